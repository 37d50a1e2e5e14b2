// yrnc lsp driven through the protocol, as an editor drives it: the built program on pipes,
// a test client for an editor. Its diagnostics against `yrnc check --json`, its pages against
// the reader's own, and what it answers to requests, to changes and to malformed messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/engine/engine.h"
#include "reader/testing/reader_fixture.h"
#include "storykit/source.h"
#include "tests/support/process_support.h"
#include "yrnc/lsp/server.h"
#include "yrnc/lsp/tests/lsp_client.h"
#include "yrnc/session.h"

namespace yrnc::lsp {
namespace {

namespace fs = std::filesystem;

class LspTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("yrnc-lsp-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A client with the server initialized, as VS Code initializes it.
  std::unique_ptr<LspClient> Start(bool utf8 = false) {
    auto c = std::make_unique<LspClient>(YRNC_PATH);
    Json caps;
    Json hover;
    hover.Set("contentFormat", Json::Array().Push("markdown").Push("plaintext"));
    Json symbols;
    symbols.Set("hierarchicalDocumentSymbolSupport", true);
    Json text;
    text.Set("hover", hover).Set("documentSymbol", symbols);
    caps.Set("textDocument", text);
    if (utf8) {
      Json general;
      general.Set("positionEncodings", Json::Array().Push("utf-8").Push("utf-16"));
      caps.Set("general", general);
    }
    Json params;
    params.Set("processId", Json()).Set("rootUri", Json()).Set("capabilities", caps);
    const auto r = c->Response(c->Request("initialize", params));
    EXPECT_TRUE(r && (*r)["result"].IsObject());
    c->Notify("initialized");
    return c;
  }
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  static std::string Uri(const std::string& path) { return "file://" + path; }
  static void Open(LspClient& c, const std::string& uri, const std::string& text, int version = 1) {
    Json doc;
    doc.Set("uri", uri).Set("languageId", "spin").Set("version", version).Set("text", text);
    Json p;
    p.Set("textDocument", doc);
    c.Notify("textDocument/didOpen", p);
  }
  static Json At(const std::string& uri, int64_t line, int64_t character) {
    Json doc, pos, p;
    doc.Set("uri", uri);
    pos.Set("line", line).Set("character", character);
    p.Set("textDocument", doc).Set("position", pos);
    return p;
  }
  static Json Result(LspClient& c, const std::string& method, Json params) {
    const auto r = c.Response(c.Request(method, std::move(params)));
    EXPECT_TRUE(r.has_value()) << method;
    return r ? (*r)["result"] : Json();
  }
  static Json ErrorOf(LspClient& c, const std::string& method, Json params) {
    const auto r = c.Response(c.Request(method, std::move(params)));
    EXPECT_TRUE(r.has_value()) << method;
    return r ? (*r)["error"] : Json();
  }

  fs::path dir_;
};

// "line:character" of a position.
std::string Pos(const Json& p) {
  return std::to_string(p["line"].Integer()) + ":" + std::to_string(p["character"].Integer());
}

// The findings of `yrnc check --json` on a file, each as the diagnostic it must be published
// as: "line:character severity code message | fix" (for ASCII lines).
std::vector<std::string> CheckJson(const std::string& path) {
  const std::string out =
      testsupport::Shell(std::string(YRNC_PATH) + " check --json " + testsupport::Quote(path));
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    const size_t nl = out.find('\n', at);
    Json f;
    std::string error;
    EXPECT_TRUE(ParseJson(out.substr(at, nl - at), f, error)) << error;
    const int64_t line = std::max<int64_t>(f["line"].Integer() - 1, 0);
    const int64_t character = std::max<int64_t>(f["column"].Integer() - 1, 0);
    lines.push_back(std::to_string(line) + ":" + std::to_string(character) + " " +
                    (f["level"].String() == "error" ? "1" : "2") + " " + f["code"].String() + " " +
                    f["message"].String() + " | " + f["fix"].String());
    at = nl == std::string::npos ? out.size() : nl + 1;
  }
  return lines;
}

std::vector<std::string> Published(const Json& diagnostics) {
  std::vector<std::string> lines;
  for (const Json& d : diagnostics["params"]["diagnostics"].Items()) {
    EXPECT_EQ(d["source"].String(), "yrnc");
    lines.push_back(Pos(d["range"]["start"]) + " " + std::to_string(d["severity"].Integer()) + " " +
                    d["code"].String() + " " + d["message"].String() + " | " +
                    d["data"]["fix"].String());
  }
  return lines;
}

const char* const kFaulty[] = {
    // A misspelt label and a misspelt directive, with their did-you-mean.
    "@:start\n"
    " The forest.\n"
    "[A] North -> nrth\n"
    "[B] South -> south\n"
    "@lable north\n"
    "@:south\n"
    "/E\n",
    // Pages that run on, text no path reaches, a page that never reaches THE END, text after
    // THE END, a long page, an unknown command.
    "@:start\n"
    " One.\n"
    "@:two\n"
    " Two.\n"
    "/X marks\n"
    "[A] Loop -> loop\n"
    "[B] End -> end\n"
    "@:loop\n"
    " Round.\n"
    "@goto loop\n"
    "@:lost\n"
    " Nobody comes here.\n"
    "//\n"
    "@:end\n"
    " 1\n 2\n 3\n 4\n 5\n 6\n 7\n 8\n 9\n 10\n 11\n 12\n 13\n 14\n 15\n 16\n 17\n 18\n 19\n 20\n"
    " 21\n"
    "/E and some text\n",
    // Text after the last choice, a choice without its key, an arrow in text, curly quotes.
    "[A] Go -> a\n"
    "[B Back -> a\n"
    "Go back -> a\n"
    "@:a\n"
    " \xE2\x80\x9CQuoted\xE2\x80\x9D\n"
    "[A] x -> a\n"
    "stray text\n"
    "@:b\n"
    "/E\n",
    // No text at all.
    "@# nothing but a comment\n",
    // A story with state: a variable never declared, a condition that never ends.
    "@flag lantern\n"
    "@:hall\n"
    " The hall, {coins} coins.\n"
    "@if lantern\n"
    "[A] Down -> hall\n"
    "/E\n",
};

TEST_F(LspTest, DiagnosticsAreTheFindingsOfCheckJson) {
  auto c = Start();
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* story : {"tour.spin", "lamp.spin"}) {
    std::ifstream in(std::string(YRN_STORIES_DIR) + "/" + story, std::ios::binary);
    files.push_back({story, std::string(std::istreambuf_iterator<char>(in), {})});
    ASSERT_FALSE(files.back().second.empty()) << story;
  }
  for (size_t k = 0; k < std::size(kFaulty); ++k) {
    files.push_back({"fault" + std::to_string(k) + ".spin", kFaulty[k]});
  }
  size_t findings = 0;
  for (const auto& [name, text] : files) {
    const std::string path = Write(name, text);
    const std::vector<std::string> expected = CheckJson(path);
    findings += expected.size();
    Open(*c, Uri(path), text);
    const auto d = c->Diagnostics(Uri(path));
    ASSERT_TRUE(d) << name;
    EXPECT_EQ((*d)["params"]["version"].Integer(), 1);
    EXPECT_EQ(Published(*d), expected) << name;
  }
  EXPECT_GE(findings, 12u);  // the faulty sources hold that many
}

TEST_F(LspTest, ChangesAreTakenAsTheyComeAndEachVersionIsDiagnosed) {
  auto c = Start();
  const std::string uri = "file:///story.spin";
  Open(*c, uri, "@:start\n[A] Go -> nrth\n[B] Stay -> start\n@:north\n/E\n");
  auto d = c->Diagnostics(uri);
  ASSERT_TRUE(d);
  ASSERT_EQ((*d)["params"]["diagnostics"].Items().size(), 1u);
  const Json& range = (*d)["params"]["diagnostics"].Items()[0]["range"];
  EXPECT_EQ(Pos(range["start"]) + "-" + Pos(range["end"]), "1:10-1:14");  // the name

  // An incremental change puts the 'o' in: no findings in version 2.
  Json change, doc, p, r, s, e;
  s.Set("line", 1).Set("character", 11);
  e.Set("line", 1).Set("character", 11);
  r.Set("start", s).Set("end", e);
  change.Set("range", r).Set("text", "o");
  doc.Set("uri", uri).Set("version", 2);
  p.Set("textDocument", doc).Set("contentChanges", Json::Array().Push(change));
  c->Notify("textDocument/didChange", p);
  d = c->Diagnostics(uri);
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)["params"]["version"].Integer(), 2);
  EXPECT_TRUE((*d)["params"]["diagnostics"].Items().empty());

  // A whole new text, and a request right after it sees the new text.
  Json whole, doc3, p3;
  whole.Set("text", "@:a\n@goto b\n@:b\n/E\n");
  doc3.Set("uri", uri).Set("version", 3);
  p3.Set("textDocument", doc3).Set("contentChanges", Json::Array().Push(whole));
  c->Notify("textDocument/didChange", p3);
  const Json def = Result(*c, "textDocument/definition", At(uri, 1, 7));
  EXPECT_EQ(Pos(def["range"]["start"]), "2:2");
  d = c->Diagnostics(uri);
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)["params"]["version"].Integer(), 3);

  // Closing takes its diagnostics away.
  Json closed, pc;
  closed.Set("uri", uri);
  pc.Set("textDocument", closed);
  c->Notify("textDocument/didClose", pc);
  d = c->Diagnostics(uri);
  ASSERT_TRUE(d);
  EXPECT_TRUE((*d)["params"]["diagnostics"].Items().empty());
  EXPECT_EQ(ErrorOf(*c, "textDocument/hover", At(uri, 0, 2))["code"].Integer(), kInvalidParams);
}

TEST_F(LspTest, PositionsAreUtf16UnlessTheClientOffersUtf8) {
  // A tab after an emoji: the tab is the third character, 3 UTF-16 units or 5 bytes in.
  const std::string text = " \xF0\x9F\x98\x80\tx\n/E\n";
  for (bool utf8 : {false, true}) {
    auto c = Start(utf8);
    Open(*c, "file:///u.spin", text);
    const auto d = c->Diagnostics("file:///u.spin");
    ASSERT_TRUE(d);
    std::string places;
    for (const Json& x : (*d)["params"]["diagnostics"].Items()) {
      places += x["code"].String() + "@" + Pos(x["range"]["start"]) + " ";
    }
    EXPECT_EQ(places, utf8 ? "no-cp437@0:1 tab@0:5 " : "no-cp437@0:1 tab@0:3 ");
  }
}

const char* const kStory =
    "@:start\n"  // 0
    " The storm has blown for three days.\n"
    "[A] Go in -> stairs\n"  // 2
    "[B] Wait -> wait\n"     // 3
    "@:wait\n"               // 4
    " You wait.\n"
    "//\n"        // 6
    "@:stairs\n"  // 7
    " Two hundred steps.\n"
    "@goto lamp\n"            // 9
    "@:lamp\n"                // 10
    "@choices stairs wait\n"  // 11
    "@:end\n"                 // 12
    "/E\n";

TEST_F(LspTest, DefinitionReferencesAndRename) {
  auto c = Start();
  const std::string uri = "file:///s.spin";
  Open(*c, uri, kStory);
  // From a choice's target, from @goto and from the definition itself.
  EXPECT_EQ(Pos(Result(*c, "textDocument/definition", At(uri, 2, 14))["range"]["start"]), "7:2");
  EXPECT_EQ(Pos(Result(*c, "textDocument/definition", At(uri, 9, 8))["range"]["start"]), "10:2");
  EXPECT_EQ(Pos(Result(*c, "textDocument/definition", At(uri, 7, 4))["range"]["start"]), "7:2");
  EXPECT_TRUE(Result(*c, "textDocument/definition", At(uri, 1, 5)).IsNull());

  // Every way into 'stairs': two choices and the pause before it; with the definition too.
  Json p = At(uri, 7, 3);
  Json context;
  context.Set("includeDeclaration", false);
  p.Set("context", context);
  std::string places;
  const Json refs = Result(*c, "textDocument/references", p);
  for (const Json& l : refs.Items()) {
    places += Pos(l["range"]["start"]) + " ";
  }
  EXPECT_EQ(places, "2:13 11:9 6:0 ");
  p = At(uri, 7, 3);
  context.Set("includeDeclaration", true);
  p.Set("context", context);
  EXPECT_EQ(Result(*c, "textDocument/references", p).Items().size(), 4u);

  // Rename: every mention; refused for a name that is taken or that is no label name.
  const Json prepared = Result(*c, "textDocument/prepareRename", At(uri, 3, 13));
  EXPECT_EQ(prepared["placeholder"].String(), "wait");
  Json rename = At(uri, 3, 13);
  rename.Set("newName", "linger");
  const Json edit = Result(*c, "textDocument/rename", rename);
  std::string edits;
  for (const Json& e : edit["changes"][uri].Items()) {
    edits += Pos(e["range"]["start"]) + "=" + e["newText"].String() + " ";
  }
  EXPECT_EQ(edits, "3:12=linger 4:2=linger 11:16=linger ");
  for (const char* name : {"lamp", "two words", "9lives", ""}) {
    Json bad = At(uri, 3, 13);
    bad.Set("newName", name);
    const Json error = ErrorOf(*c, "textDocument/rename", bad);
    EXPECT_EQ(error["code"].Integer(), kRequestFailed) << name;
    EXPECT_NE(
        error["message"].String().find(std::string(name) == "lamp" ? "is taken" : "not a label"),
        std::string::npos)
        << error["message"].String();
  }
  const Json nothing = ErrorOf(*c, "textDocument/prepareRename", At(uri, 1, 3));
  EXPECT_NE(nothing["message"].String().find("only a label"), std::string::npos);
}

TEST_F(LspTest, CompletionOfLabelsDirectivesAndCommands) {
  auto c = Start();
  const std::string uri = "file:///s.spin";
  std::string text = kStory;
  text += "[A] Up -> st\n@goto \n@bl\n/\n@block 2 \n";
  Open(*c, uri, text);
  const auto labels = [&](int64_t line, int64_t character) {
    std::string out;
    const Json list = Result(*c, "textDocument/completion", At(uri, line, character));
    for (const Json& i : list["items"].Items()) {
      out += i["label"].String() + " ";
    }
    return out;
  };
  // The labels that hold what is typed, its letters in order, a prefix first; the nearest
  // to the cursor first.
  EXPECT_EQ(labels(14, 12), "stairs start ");               // after "-> st"
  EXPECT_EQ(labels(15, 6), "end lamp stairs wait start ");  // after "@goto "
  EXPECT_EQ(labels(16, 3),
            "label goto choices block pointer raw title language header readcount tail noheader "
            "flag "
            "number text set if else end ");
  EXPECT_EQ(labels(17, 1), "/C /R /S /U // /E /I /P ");
  EXPECT_EQ(labels(18, 7), "");  // @block's count comes first
  EXPECT_EQ(labels(18, 9), "end lamp stairs wait start ");
  EXPECT_EQ(labels(1, 10), "");  // in story text: nothing
  // The edit replaces what has been typed of the name.
  const Json item = Result(*c, "textDocument/completion", At(uri, 14, 12))["items"].Items()[1];
  EXPECT_EQ(Pos(item["textEdit"]["range"]["start"]) + "-" + Pos(item["textEdit"]["range"]["end"]),
            "14:10-14:12");

  // Of thousands of labels, a hundred at a time: the editor asks again as more is typed.
  std::string many = "@goto \n";
  for (int k = 0; k < 3000; ++k) many += "@:label" + std::to_string(k) + "\n/E\n";
  Open(*c, "file:///many.spin", many);
  Json list = Result(*c, "textDocument/completion", At("file:///many.spin", 0, 6));
  EXPECT_EQ(list["items"].Items().size(), 100u);
  EXPECT_TRUE(list["isIncomplete"].Bool());
  EXPECT_EQ(list["items"].Items()[0]["label"].String(), "label0");  // the nearest
  Json change, p;
  change.Set("text", "@goto label2999\n" + many.substr(7));
  p.Set("textDocument", Json().Set("uri", "file:///many.spin").Set("version", 2))
      .Set("contentChanges", Json::Array().Push(change));
  c->Notify("textDocument/didChange", p);
  list = Result(*c, "textDocument/completion", At("file:///many.spin", 0, 15));
  ASSERT_FALSE(list["items"].Items().empty());
  EXPECT_EQ(list["items"].Items()[0]["label"].String(), "label2999");
  EXPECT_FALSE(list["isIncomplete"].Bool());
}

TEST_F(LspTest, TheVariablesOfAStoryWithState) {
  const std::string text =
      "@flag lantern\n"                 // 0
      "@number coins = 0, 0 to 3\n"     // 1
      "@:hall\n"                        // 2
      " You have {coins} coins.\n"      // 3
      "@if not lantern\n"               // 4
      "[A] Take the lantern -> hall\n"  // 5
      "@set lantern\n"                  // 6
      "@end\n"                          // 7
      "[B] A coin -> hall\n"            // 8
      "@set coins += 1\n"               // 9
      "@if lantern and coins >= 2\n"    // 10
      "[C] Down -> cellar\n"            // 11
      "@end\n"                          // 12
      "@:cellar\n"                      // 13
      "/E\n"                            // 14
      "@set \n"                         // 15
      " {co\n";                         // 16
  auto c = Start();
  const std::string uri = "file:///state.spin";
  Open(*c, uri, text);
  const auto names = [&](int64_t line, int64_t character) {
    std::string out;
    const Json list = Result(*c, "textDocument/completion", At(uri, line, character));
    for (const Json& i : list["items"].Items()) out += i["label"].String() + " ";
    return out;
  };
  EXPECT_EQ(names(15, 5), "coins lantern ");  // @set, the nearest first
  EXPECT_EQ(names(16, 4), "coins ");          // in a {name}
  EXPECT_EQ(names(10, 4), "coins lantern ");  // @if
  EXPECT_EQ(names(3, 5), "");                 // story text
  // From a reading and from a change to the declaration; every mention of it.
  EXPECT_EQ(Pos(Result(*c, "textDocument/definition", At(uri, 3, 12))["range"]["start"]), "1:8");
  EXPECT_EQ(Pos(Result(*c, "textDocument/definition", At(uri, 6, 7))["range"]["start"]), "0:6");
  Json p = At(uri, 4, 10);
  p.Set("context", Json().Set("includeDeclaration", true));
  std::string places;
  const Json refs = Result(*c, "textDocument/references", p);
  for (const Json& l : refs.Items()) places += Pos(l["range"]["start"]) + " ";
  EXPECT_EQ(places, "0:6 4:8 6:5 10:4 ");
  // A label's page in each state a reading comes to it in (in the story without the
  // unfinished lines at its end).
  Open(*c, "file:///whole.spin", text.substr(0, text.find("@set \n")));
  const std::string hover =
      Result(*c, "textDocument/hover", At("file:///whole.spin", 2, 3))["contents"]["value"]
          .String();
  EXPECT_NE(hover.find("in each state a reading comes to it in (8 states)"), std::string::npos)
      << hover;
  EXPECT_NE(hover.find("**hall [not lantern, coins=0]**"), std::string::npos) << hover;
  EXPECT_NE(hover.find("You have 0 coins."), std::string::npos) << hover;
  EXPECT_NE(hover.find("and 5 more."), std::string::npos) << hover;
  // The labels of a story with state are labels all the same.
  EXPECT_EQ(Pos(Result(*c, "textDocument/definition", At(uri, 11, 13))["range"]["start"]), "13:2");
}

TEST_F(LspTest, TheEditionWarningJudgesTheBookmarkBesideThePublishedStory) {
  const std::string first =
      "@:start\n"
      " The gate of the old garden stands open in the wind.\n"
      "[A] Go in -> garden\n"
      "[B] Walk on -> road\n"
      "@:road\n"
      " The road runs on to the sea.\n"
      "/E\n"
      "@:garden\n"
      " Roses run wild in the garden, over the paths and up the walls.\n"
      "[A] The well -> well\n"
      "[B] The shed -> shed\n"
      "@:well\n"
      " The well is deep and cold.\n"
      "[A] Climb down -> shed\n"
      "@:shed\n"
      " The shed is locked.\n"
      "/E\n";
  // The published edition, and a reader's place in it, as yrnc bookmark's test makes it:
  // A, A, A and leave (the place is the well, three steps).
  yarnspin::testing::ReaderFixture f;
  const storykit::CompiledSource published = storykit::CompileSource(first);
  ASSERT_TRUE(published.ok());
  f.folder.WriteFile("tale.spin", first);
  f.folder.WriteFile("TALE.YRN", published.file);
  ASSERT_TRUE(f.ReadAndSave("TALE.YRN", "aaa"));
  ASSERT_TRUE(f.folder.Exists("TALE.SAV"));

  auto c = Start();
  const std::string uri = Uri((f.folder.Path() / "tale.spin").string());
  const auto edition = [&](const std::string& text, int version) {
    if (version == 1) {
      Open(*c, uri, text);
    } else {
      Json change, p;
      change.Set("text", text);
      p.Set("textDocument", Json().Set("uri", uri).Set("version", version))
          .Set("contentChanges", Json::Array().Push(change));
      c->Notify("textDocument/didChange", p);
    }
    const auto d = c->Diagnostics(uri);
    EXPECT_TRUE(d.has_value());
    std::string found;
    for (const Json& x : (*d)["params"]["diagnostics"].Items()) {
      if (x["code"].String() == "edition")
        found += Pos(x["range"]["start"]) + " " + x["message"].String();
    }
    return found;
  };
  // As published, and with a page added elsewhere: the place is kept, nothing to say.
  EXPECT_EQ(edition(first, 1), "");
  EXPECT_EQ(edition(first + "@:later\n Later.\n/E\n", 2), "");
  // The well taken away from the garden (and the first page changed, so that the path is
  // aligned): the reader would resume a page back, at the garden, where the warning stands.
  std::string lost = first;
  lost.erase(lost.find("[A] The well -> well\n"), 21);
  lost.insert(lost.find("[A] Go in"), "\n A blackbird sings.\n");
  const std::string said = edition(lost, 3);
  EXPECT_EQ(said.substr(0, 5), "10:0 ") << said;
  EXPECT_NE(said.find("a reader's bookmark beside the published TALE.YRN would lose its place in "
                      "this edition: TALE.SAV: the story has changed; the place itself was not "
                      "found"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("it resumes at: Roses run wild"), std::string::npos) << said;
}

// The rows the reader shows a page on (rows 4 to 23, below them the prompt or THE END), without
// the empty rows around them.
std::vector<std::string> ReaderRows(pc::HeadlessConsole& console) {
  std::vector<std::string> rows;
  for (int y = 4; y <= 23; ++y) {
    std::string row = console.Row(y);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  while (!rows.empty() && rows.front().empty()) rows.erase(rows.begin());
  return rows;
}

// The rows of the first code block of a hover.
std::vector<std::string> HoverRows(const std::string& hover, size_t block = 0) {
  size_t at = 0;
  for (size_t k = 0; k <= block; ++k) at = hover.find("```text\n", at) + 8;
  const std::string body = hover.substr(at, hover.find("```", at) - at);
  std::vector<std::string> rows;
  for (size_t k = 0; k < body.size();) {
    const size_t nl = body.find('\n', k);
    rows.push_back(body.substr(k, nl - k));
    k = nl + 1;
  }
  return rows;
}

TEST_F(LspTest, HoverShowsThePageAsTheReaderShowsIt) {
  const std::string text =
      "@:start\n"
      "/C THE LIGHTHOUSE\n"
      " The storm has blown for three days. Tonight, at last, the lamp of the old "
      "lighthouse has gone dark, and somebody will have to climb up there.\n"
      "[A] Go in -> stairs\n"
      "[B] Wait -> wait\n"
      "@:wait\n"
      " You wait. The storm does not ease.\n"
      "//\n"
      " An hour later you give up.\n"
      "@goto stairs\n"
      "@:stairs\n"
      " Two hundred steps.\n"
      "/E\n";
  auto c = Start();
  const std::string uri = "file:///h.spin";
  Open(*c, uri, text);
  const std::string start =
      Result(*c, "textDocument/hover", At(uri, 0, 3))["contents"]["value"].String();
  const std::string wait =
      Result(*c, "textDocument/hover", At(uri, 4, 14))["contents"]["value"].String();

  // The reader's own screens at each of its waits on the way start, B, wait.
  const storykit::CompiledSource compiled = storykit::CompileSource(text);
  ASSERT_TRUE(compiled.ok());
  CallbackConsole console;
  auto reader = std::make_unique<yarnspin::Reader>(console);
  std::vector<std::vector<std::string>> screens;
  struct Done {};
  console.next_key = [&]() -> int {
    screens.push_back(ReaderRows(console));
    if (screens.size() == 1) return 'B';  // the start page's choice
    if (screens.size() == 2) return ' ';  // the pause on 'wait'
    throw Done{};                         // the jump after it
  };
  StartReadingBytes(*reader, compiled.file, "H");
  try {
    yarnspin::ComposePage(*reader);
    yarnspin::AwaitChoice(*reader);
    yarnspin::ComposePage(*reader);
    yarnspin::ComposePage(*reader);
  } catch (const Done&) {
  }
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(HoverRows(start), screens[0]) << start;
  EXPECT_NE(start.find("The reader waits for A or B."), std::string::npos) << start;
  EXPECT_EQ(HoverRows(wait, 0), screens[1]) << wait;
  EXPECT_EQ(HoverRows(wait, 1), screens[2]) << wait;
  EXPECT_NE(wait.find("PRESS SPACEBAR TO CONTINUE, then the next page"), std::string::npos);
  EXPECT_NE(wait.find("PRESS SPACEBAR TO CONTINUE, then on at 'stairs'"), std::string::npos)
      << wait;

  // A page too long for the screen says what the reader does with it, in check's words;
  // a source with errors shows no page.
  std::string tall = "@:tall\n";
  for (int k = 1; k <= 28; ++k) tall += " line " + std::to_string(k) + "\n";
  tall += "/E\n";
  Open(*c, "file:///tall.spin", tall);
  EXPECT_NE(Result(*c, "textDocument/hover", At("file:///tall.spin", 0, 3))["contents"]["value"]
                .String()
                .find("A page of 28 lines: the reader writes them from row 4 on, past the "
                      "bottom row, so the screen scrolls 7 rows: the help bar and the page's "
                      "first 4 lines scroll out of view (5 in a window of 80x24)"),
            std::string::npos);
  Open(*c, "file:///bad.spin", "@:a\n@goto nowhere\n");
  EXPECT_NE(Result(*c, "textDocument/hover", At("file:///bad.spin", 0, 2))["contents"]["value"]
                .String()
                .find("once the story compiles"),
            std::string::npos);
}

TEST_F(LspTest, SymbolsFoldingAndWordCount) {
  auto c = Start();
  const std::string uri = "file:///s.spin";
  Open(*c, uri,
       "@# The story.\n@# Its second comment line.\n"
       "@:start\n One two three.\n//\n Four five.\n[A] Six -> end\n\n\n"
       "@:end\n Seven, eight.\n/E\n");
  std::string symbols;
  const Json doc = Json().Set("textDocument", Json().Set("uri", uri));
  const Json found = Result(*c, "textDocument/documentSymbol", doc);
  for (const Json& s : found.Items()) {
    symbols += s["name"].String() + " " + Pos(s["range"]["start"]) + "-" + Pos(s["range"]["end"]) +
               " " + s["detail"].String() + "; ";
  }
  // A section ends at its last line that is not empty.
  EXPECT_EQ(symbols, "start 2:0-6:14 6 words; end 9:0-11:2 2 words; ");
  std::string folds;
  const Json ranges = Result(*c, "textDocument/foldingRange", doc);
  for (const Json& f : ranges.Items()) {
    folds += std::to_string(f["startLine"].Integer()) + "-" +
             std::to_string(f["endLine"].Integer()) +
             (f["kind"].IsString() ? " " + f["kind"].String() : std::string()) + "; ";
  }
  EXPECT_EQ(folds, "2-6; 9-11; 3-4; 5-6; 0-1 comment; ");
  const Json words = Result(*c, "yarnspin/wordCount", doc);
  EXPECT_EQ(words["words"].Integer(), 8);
  EXPECT_EQ(words["pages"].Integer(), 3);
  EXPECT_EQ(
      words["labels"].Dump(),
      "[{\"name\":\"start\",\"line\":2,\"words\":6},{\"name\":\"end\",\"line\":9,\"words\":2}]");
}

// The text after applying a code action's edits (on one line each, as they come).
std::string Applied(std::string text, const Json& edits) {
  // Offsets from the end first, so that earlier edits stay where they are.
  std::vector<std::tuple<size_t, size_t, std::string>> spans;
  std::vector<size_t> starts{0};
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\n') starts.push_back(k + 1);
  }
  for (const Json& e : edits.Items()) {
    const auto off = [&](const Json& p) {
      return starts[static_cast<size_t>(p["line"].Integer())] +
             static_cast<size_t>(p["character"].Integer());
    };
    spans.emplace_back(off(e["range"]["start"]), off(e["range"]["end"]), e["newText"].String());
  }
  std::sort(spans.begin(), spans.end());
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    text.replace(std::get<0>(*it), std::get<1>(*it) - std::get<0>(*it), std::get<2>(*it));
  }
  return text;
}

TEST_F(LspTest, CodeActionsMendTheFindingsTheyFix) {
  struct Case {
    const char* code;
    std::string text;
    int line;              // of the finding
    std::string title;     // of the action taken (the first, unless given)
    std::string expected;  // the text after it
  };
  const Case cases[] = {
      {"undefined-label", "@:a\n[A] x -> nrth\n[B] y -> a\n@:north\n/E\n", 1, "",
       "@:a\n[A] x -> north\n[B] y -> a\n@:north\n/E\n"},
      {"unknown-directive", "@lable a\n/E\n", 0, "", "@label a\n/E\n"},
      {"bad-label", "@:the cave\n/E\n", 0, "", "@:the_cave\n/E\n"},
      {"malformed-choice", "[C Go back -> a\n@:a\n/E\n", 0, "", "[C] Go back -> a\n@:a\n/E\n"},
      {"rule-extra", "/R =-\n/E\n", 0, "", "/R =\n/E\n"},
      {"arrow-in-text", "Go back -> a\n@:a\n/E\n", 0, "", "[A] Go back -> a\n@:a\n/E\n"},
      {"arrow-in-text", "Go back -> a\n@:a\n/E\n", 0, "Keep it as text: write @| before it",
       "@|Go back -> a\n@:a\n/E\n"},
      {"no-cp437", " \xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x94 caf\xC3\xA9\n/E\n", 0, "",
       " \"Hi\" -- caf\xC3\xA9\n/E\n"},
      {"tab", " a\tb\tc\n/E\n", 0, "", " a b c\n/E\n"},
      {"runs-on", " One.\n@:two\n Two.\n/E\n", 1, "", " One.\n@goto two\n@:two\n Two.\n/E\n"},
      {"runs-on", " One.\n@:two\n Two.\n/E\n", 1, "End the page above with a pause (//)",
       " One.\n//\n@:two\n Two.\n/E\n"},
      {"text-after-end", " One.\n/E and more\n", 1, "", " One.\nand more\n/E\n"},
      {"text-after-choices", "[A] x -> a\n[B] y -> a\nC] z -> a\n@:a\n/E\n", 2, "",
       "[A] x -> a\n[B] y -> a\n[A] C] z -> a\n@:a\n/E\n"},
  };
  auto c = Start(/*utf8=*/true);  // a position's character is its byte in the line
  int k = 0;
  for (const Case& t : cases) {
    const std::string uri = "file:///fix" + std::to_string(k++) + ".spin";
    Open(*c, uri, t.text);
    Json p = At(uri, t.line, 0);
    Json range;
    range.Set("start", p["position"]).Set("end", p["position"]);
    p.Set("range", range).Set("context", Json().Set("diagnostics", Json::Array()));
    const Json actions = Result(*c, "textDocument/codeAction", p);
    const Json* taken = nullptr;
    std::string titles;
    for (const Json& a : actions.Items()) {
      titles += a["title"].String() + "; ";
      if (a["diagnostics"].Items()[0]["code"].String() != t.code) continue;
      if (t.title.empty() ? taken == nullptr : a["title"].String() == t.title) taken = &a;
    }
    ASSERT_NE(taken, nullptr) << t.code << ": " << titles;
    EXPECT_EQ((*taken)["kind"].String(), "quickfix");
    const std::string fixed = Applied(t.text, (*taken)["edit"]["changes"][uri]);
    EXPECT_EQ(fixed, t.expected) << t.code;
    // The finding is gone from the source the action leaves.
    for (const storykit::Finding& f : storykit::CompileSource(fixed).findings) {
      EXPECT_NE(f.code, t.code) << fixed;
    }
  }
}

TEST_F(LspTest, SeveralOpenFilesAreStoriesOfTheirOwn) {
  auto c = Start();
  Open(*c, "file:///one.spin", "@:a\n@goto b\n@:b\n/E\n");
  Open(*c, "file:///two.spin", "@:a\n@goto c\n");
  const auto one = c->Diagnostics("file:///one.spin");
  const auto two = c->Diagnostics("file:///two.spin");
  ASSERT_TRUE(one && two);
  EXPECT_TRUE((*one)["params"]["diagnostics"].Items().empty());
  ASSERT_EQ((*two)["params"]["diagnostics"].Items().size(), 1u);
  EXPECT_EQ((*two)["params"]["diagnostics"].Items()[0]["code"].String(), "undefined-label");
  // Each file's labels are its own.
  EXPECT_TRUE(Result(*c, "textDocument/definition", At("file:///two.spin", 1, 6)).IsNull());
  EXPECT_EQ(
      Pos(Result(*c, "textDocument/definition", At("file:///one.spin", 1, 6))["range"]["start"]),
      "2:2");
}

TEST_F(LspTest, TheLifecycleAndItsExitCodes) {
  {
    auto c = std::make_unique<LspClient>(YRNC_PATH);
    // Before initialize, a request is refused and a notification dropped.
    EXPECT_EQ(ErrorOf(*c, "textDocument/hover", At("file:///x", 0, 0))["code"].Integer(),
              kServerNotInitialized);
    c->Notify("textDocument/didOpen", Json());
    const Json init = Result(*c, "initialize", Json().Set("capabilities", Json::Object()));
    const Json& caps = init["capabilities"];
    EXPECT_EQ(caps["positionEncoding"].String(), "utf-16");
    EXPECT_EQ(caps["textDocumentSync"]["change"].Integer(), 2);
    for (const char* p : {"definitionProvider", "referencesProvider", "hoverProvider",
                          "documentSymbolProvider", "foldingRangeProvider"}) {
      EXPECT_TRUE(caps[p].Bool()) << p;
    }
    EXPECT_TRUE(caps["renameProvider"]["prepareProvider"].Bool());
    EXPECT_EQ(init["serverInfo"]["name"].String(), "yrnc");
    EXPECT_EQ(ErrorOf(*c, "initialize", Json::Object())["code"].Integer(), kInvalidRequest);
    EXPECT_TRUE(Result(*c, "shutdown", Json()).IsNull());
    EXPECT_EQ(ErrorOf(*c, "textDocument/hover", At("file:///x", 0, 0))["code"].Integer(),
              kInvalidRequest);
    c->Notify("exit");
    EXPECT_EQ(c->ExitCode(), 0);
  }
  {
    auto c = Start();
    c->Notify("exit");  // without shutdown
    EXPECT_EQ(c->ExitCode(), 1);
  }
  {
    auto c = Start();
    c->CloseInput();  // the editor has gone
    EXPECT_EQ(c->ExitCode(), 1);
  }
}

TEST_F(LspTest, MalformedMessagesAreAnsweredAndTheServerGoesOn) {
  auto c = Start();
  const auto error_after = [&](const std::string& raw) {
    c->SendRaw(raw);
    const auto m = c->WaitFor([](const Json& j) { return j.Find("error") != nullptr; });
    return m ? (*m)["error"]["code"].Integer() * 1000 + ((*m)["id"].IsNull() ? 0 : 1) : 0;
  };
  // Framing: no Content-Length, a length that is no number, a line that is no field.
  EXPECT_EQ(error_after("Content-Type: x\r\n\r\n"), kParseError * 1000);
  EXPECT_EQ(error_after("Content-Length: lots\r\n\r\n"), kParseError * 1000);
  EXPECT_EQ(error_after("garbage\r\n\r\n"), kParseError * 1000);
  // Bodies: no JSON, JSON that is no request, a request with params that are no object.
  EXPECT_EQ(error_after(Frame(R"({"jsonrpc":"2.0",)")), kParseError * 1000);
  EXPECT_EQ(error_after(Frame("[1,2]")), kInvalidRequest * 1000);
  EXPECT_EQ(error_after(Frame(R"({"jsonrpc":"1.0","id":7,"method":"shutdown"})")),
            kInvalidRequest * 1000 + 1);
  EXPECT_EQ(error_after(Frame(R"({"jsonrpc":"2.0","id":{},"method":"shutdown"})")),
            kInvalidRequest * 1000);
  EXPECT_EQ(
      error_after(Frame(R"({"jsonrpc":"2.0","id":8,"method":"textDocument/hover","params":3})")),
      kInvalidParams * 1000 + 1);
  // Unknown methods: a request is answered, a notification is not.
  c->Notify("$/unknownNotification");
  EXPECT_EQ(ErrorOf(*c, "textDocument/semanticTokens/full", Json::Object())["code"].Integer(),
            kMethodNotFound);
  // A file never opened.
  const Json never = ErrorOf(*c, "textDocument/definition", At("file:///never.spin", 0, 0));
  EXPECT_EQ(never["code"].Integer(), kInvalidParams);
  EXPECT_NE(never["message"].String().find("not open"), std::string::npos);
  // Positions and params of the wrong shape are no fault of the server.
  Json odd;
  odd.Set("textDocument", Json().Set("uri", "file:///o.spin")).Set("position", "here");
  Open(*c, "file:///o.spin", "@:a\n/E\n");
  EXPECT_TRUE(Result(*c, "textDocument/hover", odd).IsNull());
  // After all that, the server still works.
  EXPECT_TRUE(Result(*c, "shutdown", Json()).IsNull());
  c->Notify("exit");
  EXPECT_EQ(c->ExitCode(), 0);
}

}  // namespace
}  // namespace yrnc::lsp
