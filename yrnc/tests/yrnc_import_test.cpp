// yrnc import: Twee 3 and published HTML read into passages, and the .spin and reports that
// a story gives, on small stories of our own.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "reader/testing/reader_fixture.h"
#include "storykit/source.h"
#include "tests/support/yrnc_runner.h"
#include "yrnc/check.h"
#include "yrnc/cli.h"
#include "yrnc/import/twine.h"
#include "yrnc/play.h"

namespace yrnc::twine {
namespace {

struct Imported {
  std::string spin;
  std::vector<std::string> reports;  // "LINE:COL: level: message [code]"
  ImportSummary summary;
  Story story;
  // A part of a line is enough, so a test can leave out the code in brackets or the end of a long
  // message.
  bool Has(const std::string& report) const {
    for (const std::string& r : reports) {
      if (r.find(report) != std::string::npos) return true;
    }
    return false;
  }
  std::string All() const {
    std::string out;
    for (const std::string& r : reports) out += r + "\n";
    return out + spin;
  }
};

Imported Import(const std::string& text, Format format = Format::kUnknown,
                const std::string& name = "t.twee") {
  Imported r;
  r.story.files.push_back(std::make_unique<InputText>(name, text));
  std::vector<Report> reports;
  ReadStory(r.story, *r.story.files.back(), reports);
  ImportOptions options;
  options.format = format;
  const ImportResult result = ImportStory(r.story, options, reports);
  r.spin = result.source;
  r.summary = result.summary;
  for (const Report& report : reports) {
    std::string line = FormatReport(report);
    if (line.rfind(name + ":", 0) == 0) line = line.substr(name.size() + 1);
    r.reports.push_back(line);
  }
  return r;
}

// The lines of the .spin that belong to a passage's page (from its label to the next
// passage comment), without the comment.
std::string Page(const Imported& r, const std::string& label) {
  // The newline after the label makes the match whole: the page End is not found in a label such
  // as Ending. A missing page gives a text in brackets, which then shows up in the failed
  // comparison.
  const size_t at = r.spin.find("@:" + label + "\n");
  if (at == std::string::npos) return "(no page " + label + ")";
  size_t end = r.spin.find("\n@# ", at);
  end = end == std::string::npos ? r.spin.size() : end + 1;
  std::string page = r.spin.substr(at, end - at);
  while (!page.empty() && page.back() == '\n') page.pop_back();
  return page + "\n";
}

// The story of a source read through the real reader with the given answers (a letter
// chooses, an empty line is the spacebar), as yrnc play prints it.
std::string Played(const std::string& spin, const std::string& answers) {
  const storykit::CompiledSource c = storykit::CompileSource(spin);
  if (!c.ok()) return "(does not build: " + c.findings.front().message + ")";
  std::istringstream in(answers);
  std::ostringstream out, err;
  PlayStory(c.file, "T.YRN", in, out, err);
  return out.str();
}

// What the reader shows of a source: the story played through the real reader up to its
// first wait, with every blank and line end taken out (the formatter places the words).
std::string Shown(const std::string& spin) {
  const std::string played = Played(spin, "");
  if (played.rfind("(does not build: ", 0) == 0) return played;
  std::string words;
  for (char ch : played) {
    if (ch != ' ' && ch != '\n') words += ch;
  }
  // A no-break space shows as a blank too.
  for (size_t at; (at = words.find("\xC2\xA0")) != std::string::npos;) words.erase(at, 2);
  return words;
}

TEST(TweeReader, HeadersNamesTagsAndEscapes) {
  // In a header a backslash takes the next character as it stands: t\]x is one tag with a bracket
  // in it, and \q is just q. An empty tag block gives no tags, and metadata ends the name even
  // without a space before it.
  struct Case {
    const char* header;
    const char* name;
    std::vector<std::string> tags;
  } cases[] = {
      {":: An overgrown path", "An overgrown path", {}},
      {"::Path", "Path", {}},
      {":: An overgrown path [forest spooky]", "An overgrown path", {"forest", "spooky"}},
      {":: Path [forest] {\"position\":\"600,400\",\"size\":\"100,200\"}", "Path", {"forest"}},
      {":: Path{\"position\":\"600,400\"}", "Path", {}},
      {":: Path [  a   b ]", "Path", {"a", "b"}},
      {":: Path []", "Path", {}},
      {":: a\\[1\\] \\{x\\} back\\\\slash [t\\]x]", "a[1] {x} back\\slash", {"t]x"}},
      {":: \\q", "q", {}},
  };
  for (const Case& c : cases) {
    const Imported r = Import(std::string(c.header) + "\nText\n");
    ASSERT_EQ(r.story.passages.size(), 1u) << c.header;
    EXPECT_EQ(r.story.passages[0].name, c.name) << c.header;
    EXPECT_EQ(r.story.passages[0].tags, c.tags) << c.header;
    EXPECT_EQ(r.story.passages[0].text, "Text") << c.header;
  }
}

TEST(TweeReader, ContentSpecialPassagesAndFaults) {
  const Imported r = Import(
      "Notes before any passage.\n"
      ":: StoryTitle\n"
      "The Test\n"
      "\n"
      ":: StoryData\n"
      "{\n  \"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\n  \"start\": \"Begin\"\n}\n"
      "\n"
      ":: Start\n"
      "Not the first.\n"
      ":: Begin\n"
      "\\:: not a header\n"
      "last line\n"
      "\n"
      "   \n"
      ":: Code [script]\n"
      "window.x = 1;\n"
      ":: Bad {\"position\"}\n"
      "x\n"
      ":: Open [tag]\n"
      ":: Begin\n"
      "again\n");
  EXPECT_TRUE(r.Has("1:1: note: text before the first passage header is not part of the story"))
      << r.All();
  // StoryData names the start; a later passage of the same name replaces the first.
  EXPECT_EQ(r.story.start, "Begin");
  EXPECT_EQ(r.story.title, "The Test");
  EXPECT_TRUE(r.Has("23:1: warning: a second passage named \"Begin\" replaces the first"))
      << r.All();
  EXPECT_TRUE(r.Has("20:19: warning: the passage metadata is not valid JSON")) << r.All();
  const Imported open = Import(":: Start\nx\n:: Open [tag\ny\n");
  EXPECT_TRUE(open.Has("3:13: warning: the tag block of this header has no closing ']'"))
      << open.All();
  EXPECT_EQ(open.story.passages.at(1).tags, std::vector<std::string>{"tag"});
  EXPECT_TRUE(r.Has("18:1: note: a script passage (JavaScript) is left out [script]")) << r.All();
  // The start comes first, under the title.
  EXPECT_EQ(r.spin.substr(0, r.spin.find("@:")),
            "@# Imported from a Twine story by yrnc import; import mark 654a2160f20c9a78\n"
            "@title The Test\n@# Passage: Begin\n");
  EXPECT_EQ(Page(r, "Begin"), "@:Begin\n again\n/E\n");

  const Imported kept = Import(":: Start\n\\:: not a header\nlast line\n\n   \n\n");
  EXPECT_EQ(kept.story.passages[0].text, ":: not a header\nlast line");
  EXPECT_EQ(Page(kept, "Start"), "@:Start\n :: not a header\n last line\n/E\n");
}

TEST(TweeReader, StoryDataFaultsAndMissingStart) {
  const Imported bad =
      Import(":: StoryData\n{\n  \"ifid\": 2B68,\n  \"start\": \"X\"\n}\n:: Start\nHello\n");
  EXPECT_TRUE(bad.Has("3:12: warning: StoryData is not valid JSON")) << bad.All();
  EXPECT_EQ(Page(bad, "Start"), "@:Start\n Hello\n/E\n");

  const Imported nostart = Import(":: First\nOne\n:: Second\nTwo\n");
  EXPECT_TRUE(nostart.Has("1:1: warning: no passage is named Start")) << nostart.All();
  EXPECT_LT(nostart.spin.find("@:First"), nostart.spin.find("@:Second"));

  const Imported named =
      Import(":: StoryData\n{\"ifid\":\"A\",\"start\":\"Nowhere\"}\n:: First\ny\n:: Start\nx\n");
  EXPECT_TRUE(
      named.Has("1:1: warning: the start passage \"Nowhere\" is not in the story: it "
                "starts at the passage Start"))
      << named.All();
  EXPECT_LT(named.spin.find("@:Start"), named.spin.find("@:First")) << named.All();
}

TEST(HtmlReader, StoryDataPassagesEntitiesAndStart) {
  const std::string html =
      "<html><body><tw-storydata name=\"Caf&eacute; &amp; Co\" startnode=\"2\" "
      "format=\"SugarCube\" format-version=\"2.36.1\" hidden>"
      "<style role=\"stylesheet\" type=\"text/twine-css\">body{}</style>"
      "<script role=\"script\" type=\"text/twine-javascript\"></script>"
      "<tw-passagedata pid=\"1\" name=\"Other\" tags=\"\" position=\"1,1\">"
      "It&#39;s &lt;b&gt;x&lt;/b&gt; &quot;q&quot;</tw-passagedata>\n"
      "<tw-passagedata pid=\"2\" name=\"Front &amp; Back\" tags=\"a b\">Go "
      "[[on|Other]]\nor &#x41;&#65;.</tw-passagedata>"
      "</tw-storydata></body></html>";
  const Imported r = Import(html, Format::kUnknown, "t.html");
  ASSERT_EQ(r.story.passages.size(), 2u);
  EXPECT_EQ(r.story.title, "Café & Co");
  EXPECT_EQ(r.story.start, "Front & Back");
  EXPECT_EQ(r.story.passages[1].tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.story.passages[0].text, "It's <b>x</b> \"q\"");
  EXPECT_EQ(r.summary.format, Format::kSugarCube);
  EXPECT_TRUE(r.Has("1:119: note: the story's stylesheet is left out [stylesheet]")) << r.All();
  EXPECT_FALSE(r.Has("JavaScript")) << r.All();  // the script element is empty
  EXPECT_EQ(Page(r, "Front_Back"), "@:Front_Back\n Go on\n or AA.\n\n[A] on -> Other\n");
  // A report inside a passage names the place of the escaped source: the <b> of "&lt;b&gt;".
  EXPECT_TRUE(r.Has("1:309: note: <b> left out [formatting]")) << r.All();

  // Twine 1's published story: tiddlers with \n for their line breaks.
  const Imported old = Import(
      "<html><div id=\"storeArea\"><div tiddler=\"StoryTitle\">Old</div>"
      "<div tiddler=\"Start\" tags=\"\">x &lt;&lt;display &quot;Bit&quot;&gt;&gt;\\n[[y]]</div>"
      "<div tiddler=\"Bit\">bit \\\\o/</div><div tiddler=\"y\">z</div></div>",
      Format::kUnknown, "t.html");
  EXPECT_TRUE(old.Has("1:1: note: a story published by Twine 1")) << old.All();
  EXPECT_EQ(old.story.title, "Old");
  EXPECT_EQ(Page(old, "Start"), "@:Start\n x bit \\\\o/\n\n[A] y -> y\n") << old.All();
  const Imported none = Import("<html><p>hello</p></html>", Format::kUnknown, "t.html");
  EXPECT_TRUE(none.Has("error: no Twine 2 story in this file")) << none.All();
}

TEST(Links, EveryFormOfLinkBecomesAChoice) {
  // With several marks the link is split at the last right arrow or bar, but at the first left
  // arrow, so the rest of the marks stay in the text: a->b->Target gives the text a->b, and
  // Target<-a<-b the text a<-b. Spaces around both parts are taken off.
  struct Case {
    const char* link;
    const char* text;    // in the paragraph and on the choice
    const char* target;  // label
  } cases[] = {
      {"[[Target]]", "Target", "Target"},       {"[[Go on|Target]]", "Go on", "Target"},
      {"[[Go on->Target]]", "Go on", "Target"}, {"[[Target<-Go on]]", "Go on", "Target"},
      {"[[a->b->Target]]", "a->b", "Target"},   {"[[a|b|Target]]", "a|b", "Target"},
      {"[[Target<-a<-b]]", "a<-b", "Target"},   {"[[ Go on | Target ]]", "Go on", "Target"},
  };
  for (const Case& c : cases) {
    const Imported r = Import(std::string(":: Start\nSay ") + c.link + ".\n:: Target\nEnd.\n");
    EXPECT_EQ(Page(r, "Start"), std::string("@:Start\n Say ") + c.text + ".\n\n[A] " + c.text +
                                    " -> " + c.target + "\n")
        << c.link << "\n"
        << r.All();
  }
}

TEST(Links, ALineOfLinksIsThePagesChoicesAndIsNotShownAgain) {
  struct Case {
    const char* passage;
    const char* page;  // from the label on
  } cases[] = {
      // A line of links only: the choices, not text too.
      {"The hall.\n[[North]] | [[South]]\n",
       "@:Start\n The hall.\n\n[A] North -> North\n[B] South -> South\n"},
      {"The hall.\n[[North]]\n[[South]]\n",
       "@:Start\n The hall.\n\n[A] North -> North\n[B] South -> South\n"},
      // A link in a sentence stays in it; two side by side stay apart.
      {"Go [[North]][[South]] now.\n",
       "@:Start\n Go North South now.\n\n[A] North -> North\n[B] South -> South\n"},
      // A link back: a choice to the one page that leads here (Start has none: a note).
      {"[[North]]\n", "@:Start\n[A] North -> North\n"},
  };
  for (const Case& c : cases) {
    const Imported r = Import(std::string(":: Start\n") + c.passage +
                              ":: North\nCold. [[Back|previous()]]\n:: South\nWarm.\n");
    EXPECT_EQ(Page(r, "Start"), c.page) << c.passage << r.All();
    EXPECT_EQ(Page(r, "North"), "@:North\n Cold. Back\n\n[A] Back -> Start\n") << r.All();
  }
  const Imported top = Import(":: Start\nHere. [[Back|previous()]]\n");
  EXPECT_TRUE(top.Has("2:7: note: a link back to the passage before: the reader's PgUp goes back"))
      << top.All();
  EXPECT_EQ(Page(top, "Start"), "@:Start\n Here.\n/E\n") << top.All();
}

TEST(Links, WebLinksKeepTheirText) {
  const Imported r = Import(":: Start\nRead «[[the site->https://example.org/x]]».\n");
  // The column counts characters: "«" is two bytes and one column.
  EXPECT_TRUE(
      r.Has("2:7: note: a link to a web page (https://example.org/x): its text is kept, "
            "the link is not [web-link]"))
      << r.All();
  EXPECT_EQ(Page(r, "Start"), "@:Start\n Read «the site».\n/E\n");
}

// What a story being written lacks gives a warning and a draft, with a page where something
// is missing: the writer gets the draft and a list of what to finish.
TEST(Drafts, WhatIsMissingIsAWarningAndAPageThatSaysSo) {
  const Imported r = Import(
      ":: Start\nGo to the [[Hall]], the [[Cellar]] or [[$next]].\n"
      ":: Hal\nA hall.\n:: Cellar\nA cellar.\n");
  EXPECT_TRUE(
      r.Has("2:11: warning: no passage is named \"Hall\": the choice leads to a page "
            "that says so [missing-passage]"))
      << r.All();
  EXPECT_TRUE(r.Has("2:39: warning: the passage of this link is computed ($next)")) << r.All();
  EXPECT_EQ(Page(r, "Hall"), "@:Hall\n The passage \"Hall\" is missing.\n/E\n") << r.All();
  const storykit::CompiledSource c = storykit::CompileSource(r.spin);
  ASSERT_TRUE(c.ok()) << r.All();
  EXPECT_EQ(CheckStory(c.file).errors, 0);
  // The fix names the passage of the nearest name.
  std::vector<Report> reports;
  Story story;
  story.files.push_back(std::make_unique<InputText>("t.twee", ":: Start\n[[Hall]]\n:: Hal\nx\n"));
  ReadTwee(story, *story.files.back(), reports);
  ImportStory(story, {}, reports);
  bool fixed = false;
  for (const Report& rep : reports) fixed = fixed || rep.fix == "did you mean \"Hal\"?";
  EXPECT_TRUE(fixed);

  // No ending at all: a warning, and check's own.
  const Imported loop = Import(":: Start\n[[Again->Start]]\n");
  EXPECT_TRUE(loop.Has("1:1: warning: no page that the story reaches from its start is an ending"))
      << loop.All();
  ASSERT_TRUE(storykit::CompileSource(loop.spin).ok()) << loop.All();
}

TEST(Drafts, MoreLinksThanAPageHoldsGoOnAPageOfTheirOwn) {
  std::string many = ":: Start\nPick one.\n";
  for (int k = 0; k < 40; ++k) many += "[[T" + std::to_string(k) + "->T]]\n";
  many += ":: T\nx\n";
  const Imported m = Import(many);
  EXPECT_TRUE(m.Has("note: this passage has 40 links, more than one page holds")) << m.All();
  const storykit::CompiledSource c = storykit::CompileSource(m.spin);
  ASSERT_TRUE(c.ok()) << m.All();
  const CheckReport check = CheckStory(c.file);
  EXPECT_EQ(check.errors + check.warnings, 0) << check.findings[0].message << "\n" << m.spin;
  // Every link is offered: the first page's, then the rest after "...".
  const std::string shown = Shown(m.spin);
  EXPECT_NE(shown.find("Pickone."), std::string::npos) << shown;
  for (int k = 0; k < 17; ++k) {
    EXPECT_NE(m.spin.find("] T" + std::to_string(k) + " -> T\n"), std::string::npos) << k;
  }
  EXPECT_NE(m.spin.find("] ... -> Start-more\n"), std::string::npos) << m.spin;
  EXPECT_NE(m.spin.find("] T39 -> T\n"), std::string::npos) << m.spin;
  EXPECT_EQ(m.summary.choices, 40 + 2);  // and two choices "..."
}

TEST(Links, HtmlAndMarkdownLinks) {
  // Only the anchor with data-passage leads to a passage and becomes a choice; its inner bold tags
  // are gone from the sentence and from the choice. The other anchor keeps its text and gives a
  // note.
  const Imported sugar = Import(
      ":: Start\nGo <a data-passage=\"Next\" class=\"x\">through <b>the</b> door</a> or "
      "<a href=\"https://example.org\">read</a>.\n:: Next\nEnd.\n",
      Format::kSugarCube);
  EXPECT_EQ(Page(sugar, "Start"),
            "@:Start\n Go through the door or read.\n\n[A] through the door -> Next\n")
      << sugar.All();
  EXPECT_TRUE(sugar.Has("2:68: note: an HTML link: its text is kept")) << sugar.All();
  const Imported snow =
      Import(":: Start\nSee [the site](https://example.org/a).\n", Format::kSnowman);
  EXPECT_EQ(Page(snow, "Start"), "@:Start\n See the site.\n/E\n") << snow.All();
  EXPECT_TRUE(snow.Has("2:5: note: a link to a web page (https://example.org/a)")) << snow.All();
}

TEST(Mapping, LinesParagraphsEndingsAndEscapes) {
  // Harlowe and SugarCube: a line break is a new line; Chapbook and Snowman read Markdown,
  // where lines of a paragraph are joined. A blank line is a paragraph break. A blank before
  // what looks like a page command becomes a no-break space: the word wrap never puts it
  // at the start of a row, whatever the variables hold.
  const std::string text = ":: Start\nOne\ntwo\n\n\nThree \\ @four\n@five\n/E six\n[A] seven\n";
  const Imported harlowe = Import(text, Format::kSugarCube);
  EXPECT_EQ(Page(harlowe, "Start"),
            "@:Start\n One\n two\n\n Three \\\\ @four\n @five\n /E six\n [A] seven\n/E\n");
  const Imported chapbook = Import(text, Format::kChapbook);
  EXPECT_EQ(Page(chapbook, "Start"),
            "@:Start\n One two\n\n Three \\\\ @four @five\u00A0/E six [A] seven\n/E\n");
  EXPECT_TRUE(storykit::CompileSource(harlowe.spin).ok());
  EXPECT_TRUE(storykit::CompileSource(chapbook.spin).ok());
}

TEST(Mapping, LongPassagesArePausedAtParagraphEndsSoNoPageScrolls) {
  // Twelve paragraphs of 162 or 163 characters, then one of 560, more than a story line can hold.
  // So the text needs both kinds of split, into lines and into pages.
  std::string text = ":: Start\n";
  for (int k = 0; k < 12; ++k) {
    text += "Paragraph " + std::to_string(k) + ":";
    for (int w = 0; w < 30; ++w) text += " word";
    text += "\n\n";
  }
  // One paragraph too long for one story line (255 characters).
  for (int w = 0; w < 80; ++w) text += "longer ";
  text += "[[Next]]\n:: Next\nx\n";
  const Imported r = Import(text, Format::kHarlowe);
  const std::string page = Page(r, "Start");
  EXPECT_NE(page.find("Paragraph 3: word"), std::string::npos);
  int pauses = 0;
  for (size_t at = 0; (at = page.find("\n//\n", at)) != std::string::npos; ++at) ++pauses;
  EXPECT_EQ(pauses, 2) << page;  // 5, 5 and 2 paragraphs of 3 rows, the long one and the choice
  for (size_t at = 0; (at = page.find("//\n", at)) != std::string::npos; ++at) {
    // The short paragraphs end in "word" and the long one is made of "longer", so these five
    // characters show that no pause cuts the long one.
    EXPECT_EQ(page.substr(at - 5, 5), "word\n") << "a pause only at a paragraph end\n" << page;
  }
  std::istringstream lines(r.spin);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 255u) << line;
  const storykit::CompiledSource c = storykit::CompileSource(r.spin);
  ASSERT_TRUE(c.ok()) << c.findings[0].message;
  const CheckReport check = CheckStory(c.file);
  EXPECT_EQ(check.errors + check.warnings, 0) << check.findings[0].message;
  EXPECT_EQ(r.summary.pages, 4);
}

TEST(Mapping, AParagraphLongerThanAPageIsBrokenAtASentenceEnd) {
  std::string text = ":: Start\n";
  // Forty sentences of 40 or 41 characters with no blank line between them: 1630 characters in one
  // paragraph, which offers no paragraph end to pause at.
  for (int k = 0; k < 40; ++k)
    text += "Sentence number " + std::to_string(k) + " goes on a while here. ";
  const Imported r = Import(text + "\n", Format::kSugarCube);
  EXPECT_TRUE(r.Has("1:1: note: a paragraph longer than a page is broken at a sentence end"))
      << r.All();
  const std::string page = Page(r, "Start");
  const size_t pause = page.find("\n//\n");
  ASSERT_NE(pause, std::string::npos) << page;
  EXPECT_EQ(page[pause - 1], '.') << page;
  EXPECT_NE(page.find("\n Sentence number", pause), std::string::npos) << page;
  const storykit::CompiledSource c = storykit::CompileSource(r.spin);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(CheckStory(c.file).warnings, 0);
}

TEST(Mapping, ARunWithoutABlankIsCutWhereTheRestReadsAsText) {
  // A run of 250 bytes with no blank is cut by force: the piece after the cut must not begin
  // with what the reader takes for a command, a choice or a variable, and measuring the
  // page must not stop at it.
  for (const size_t length : {248, 249}) {
    const std::string run(length, 'a');
    for (const std::string next : {"/I", "/P", "//", "/S", "/E", "/C", "/R", "/U", "[X]", "@x",
                                   "\\A", "/imgs", "\xe2\x80\x94"}) {
      SCOPED_TRACE(std::to_string(length) + " " + next);
      const Imported r = Import(":: Start\n" + run + next + "mages/b.png here.\n");
      ASSERT_FALSE(r.spin.empty()) << r.All();
      const std::string shown = Shown(r.spin);
      EXPECT_EQ(shown.substr(0, shown.find("(restart")),
                run + (next == "\xe2\x80\x94" ? "--" : next) + "mages/b.pnghere.THEEND")
          << r.spin;
    }
  }
}

TEST(Mapping, NoRowOfTheWordWrapBeginsWithAPageCommand) {
  // Page display carries out a page line that begins with '//', '/E', '/I' or '/P', also one
  // that the word wrap made: every place of these words on the row is tried.
  for (const std::string& words :
       std::vector<std::string>{"go /Exit now", "see https://twinery.org/cookbook", "try /p or /i",
                                "a-//b", std::string(300, '/')}) {
    for (size_t k = 0; k < 80; ++k) {
      SCOPED_TRACE(std::to_string(k) + " " + words);
      const std::string text = std::string(k, 'x') + " " + words + " the end.";
      for (const std::string& link : {std::string(), "[[" + text + "->End]]"}) {
        const Imported r =
            Import(":: Start\n" + (link.empty() ? text : link) + "\n:: End\nThe end.\n");
        std::string expected;
        for (char ch : text) {
          if (ch != ' ') expected += ch;
        }
        const std::string shown = Shown(r.spin);
        if (link.empty()) {
          ASSERT_EQ(shown.substr(0, shown.find("(restart")), expected + "THEEND") << r.spin;
        } else if (text.size() < 200) {
          // The choice is the last thing on its page.
          ASSERT_TRUE(shown.substr(0, shown.find("(back")).ends_with("[A]" + expected))
              << shown << "\n"
              << r.spin;
        }
      }
      if (words.size() == 300) break;
    }
  }
}

TEST(Mapping, IncludesStopWhereTheStoryPassesTheLargestStoryFile) {
  // Each passage includes the next one twice: 2^24 copies of the last one, far past the
  // 8 MiB of text a story file holds, from a source of 1 KB.
  for (const auto& [format, include] : {std::pair{Format::kSugarCube, "<<include \"P%\">>"},
                                        {Format::kHarlowe, "(display: \"P%\")"},
                                        {Format::kChapbook, "{embed passage: 'P%'}"}}) {
    SCOPED_TRACE(FormatName(format));
    std::string text = ":: Start\nBegin. " + std::string(include) + "\n";
    for (int k = 0; k < 24; ++k) {
      std::string twice = std::string(include) + " and " + include;
      for (size_t at; (at = twice.find('%')) != std::string::npos;)
        twice.replace(at, 1, std::to_string(k + 1));
      text += ":: P" + std::to_string(k) + "\nWords " + std::to_string(k) + " " + twice + "\n";
    }
    text += ":: P24\nThe last words.\n";
    for (size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, "0");
    const Imported r = Import(text, format);
    EXPECT_TRUE(r.spin.empty());
    EXPECT_TRUE(r.Has("error: the included passages make the story larger than a story file holds"))
        << r.All().substr(0, 2000);
  }
}

TEST(Mapping, CharactersAsTheReaderShowsThem) {
  const Imported r = Import(
      ":: Start\n“Quote” — cafe\u0301, naïve, 🙂 and ♪.\n"
      "Não são pães, õ, łódź.\n"
      "&lt;&amp;&gt; a&nbsp;b &eacute;&#233;&#xE9; &mdash; &bogus; &#0;\n");
  EXPECT_EQ(Page(r, "Start"),
            "@:Start\n \"Quote\" -- café, naïve, ? and ?.\n Nao sao paes, o, lódz.\n <&> a b ééé "
            "-- &bogus; &#0;\n/E\n")
      << r.All();
  // One report for each line, naming each character once.
  EXPECT_TRUE(
      r.Has("2:25: warning: '🙂' (U+1F642) and '♪' (U+266A) cannot be shown in code page "
            "437, the reader's character set: written as '?' and '?' [character]"))
      << r.All();
  EXPECT_TRUE(
      r.Has("3:2: note: 'ã' (U+00E3), 'õ' (U+00F5), 'ł' (U+0142) and 'ź' (U+017A) cannot "
            "be shown in code page 437, the reader's character set: written as 'a', 'o', "
            "'l' and 'z' [character]"))
      << r.All();
  EXPECT_TRUE(storykit::CompileSource(r.spin).ok());
}

TEST(Mapping, SugarCubeMacros) {
  const Imported r = Import(
      ":: StoryInit\n<<set $hero to \"Ann\">>\n"
      ":: Start\n"
      "<<if $x>>Hi $hero.<<else>>Bye.<</if>>\n"
      "<<textbox \"$name\" \"\">>\n"
      "Hello, <<print $name>>! <<include \"Part\">>\n"
      "<<link \"Leave\" \"End\">><<set $y to 2>><</link>>\n"
      "<<link \"Stay\">><<goto \"End\">><</link>> [[Back|previous()]]\n"
      ":: Part\nA part [[End]].\n"
      ":: End\n<<goto \"Fin\">>\n"
      ":: Fin\nThe end.\n"
      ":: Widgets [widget]\n<<widget \"w\">>x<</widget>>\n");
  EXPECT_TRUE(
      r.Has("7:23: warning: setting y when the link is chosen does not map: it is never shown "
            "or tested [set]"))
      << r.All();
  EXPECT_TRUE(r.Has("15:1: note: a SugarCube widget passage is left out")) << r.All();
  EXPECT_EQ(Page(r, "Start"),
            "@:Start\n"
            "/S H Ann\n"
            "@if x\n"
            " Hi \\H.\n"
            "@else\n"
            " Bye.\n"
            "@end\n"
            "/P N >\n"
            " Hello, \\N! A part End.\n"
            "\n"
            "[A] End -> End\n"
            "[B] Leave -> End\n"
            "[C] Stay -> End\n")
      << r.All();
  EXPECT_EQ(Page(r, "End"), "@:End\n@goto Fin\n");
  EXPECT_EQ(r.spin.find("@:Part"), std::string::npos) << "a passage only included is no page";
  EXPECT_EQ(r.summary.mapped.at("link"), 2);
  EXPECT_EQ(r.summary.mapped.at("goto"), 2);
  EXPECT_EQ(r.summary.mapped.at("include"), 1);
  EXPECT_EQ(r.summary.mapped.at("input"), 1);
  EXPECT_EQ(r.summary.mapped.at("set"), 1);
  EXPECT_EQ(r.summary.mapped.at("condition"), 2);
  EXPECT_TRUE(storykit::CompileSource(r.spin).ok());
}

TEST(Mapping, HarloweMacrosAndHooks) {
  const Imported r = Import(
      ":: Start\n"
      "(set: $name to (prompt: \"Your name?\", \"\"))(set: $n to 1)\n"
      "(if: $n is 1)[Hello (print: $name), ''friend''.](else:)[No.]\n"
      "(link-goto: \"Onward\", \"Next\") (link-goto: \"Next\") (display: \"Bit\")\n"
      "|h>[named] (click: ?h)[(replace: ?h)[gone]]\n"
      "(link: \"Away\")[ (go-to: \"Fin\") ] (link: \"More\")[more]\n"
      ":: Next\n(go-to: \"Fin\")\n"
      ":: Fin\nThe end.\n"
      ":: Bit\n(text-colour: red)[a bit]\n",
      Format::kHarlowe);
  EXPECT_TRUE(r.Has("3:37: note: the formatting marks '' left out [formatting]")) << r.All();
  EXPECT_TRUE(r.Has("5:12: warning: (click:) does not map (interaction)")) << r.All();
  EXPECT_TRUE(r.Has("5:24: warning: (replace:) does not map (replace)")) << r.All();
  EXPECT_TRUE(r.Has("12:1: note: (text-colour:) is styling; it is left out [style]")) << r.All();
  EXPECT_TRUE(r.Has("6:34: warning: (link:) shows its hook when chosen and goes to no passage"))
      << r.All();
  EXPECT_EQ(Page(r, "Start"),
            "@:Start\n"
            "/P N Your name?\n"
            "@set n = 1\n"
            "@if n = 1\n"
            " Hello \\N, friend.\n"
            "@else\n"
            " No.\n"
            "@end\n"
            " Onward Next a bit\n"
            " named gone\n"
            " Away more\n"
            "\n"
            "[A] Onward -> Next\n"
            "[B] Next -> Next\n"
            "[C] Away -> Fin\n")
      << r.All();
  EXPECT_EQ(Page(r, "Next"), "@:Next\n@goto Fin\n");
  EXPECT_TRUE(storykit::CompileSource(r.spin).ok());
}

TEST(Mapping, ChapbookVarsInsertsAndModifiers) {
  const Imported r = Import(
      ":: Start\n"
      "color: 'red'\n"
      "count: 2\n"
      "--\n"
      "# The Title\n"
      "Your color is {color}. {text input for: 'name'}\n"
      "[if count > 1]\n"
      "Hi {name}. {back link} {restart link}\n"
      "{link to: 'Next', label: 'Onward'} {embed passage: 'Bit'} {cycling link for: 'x'}\n"
      ":: Bit\n_a_ **bit**\n"
      ":: Next\nEnd.\n",
      Format::kChapbook);
  EXPECT_TRUE(r.Has("9:59: warning: the insert {cycling link for} does not map (interaction)"))
      << r.All();
  EXPECT_EQ(Page(r, "Start"),
            "@:Start\n"
            "/S C red\n"
            "@set count = 2\n"
            "/C The Title\n"
            "/P N Your color is \\C.\n"
            "@if count > 1\n"
            "Hi \\N. Restart Onward a bit\n"
            "@end\n"
            "@if not (count > 1)\n"  // a state that shows no link ends the story
            "/E\n"
            "@end\n"
            "\n"
            "@if count > 1\n"
            "[A] Restart -> Start\n"
            "@end\n"
            "@if count > 1\n"
            "[B] Onward -> Next\n"
            "@end\n")
      << r.All();
  EXPECT_TRUE(storykit::CompileSource(r.spin).ok());
}

TEST(Mapping, ChapbookCodeAndNoteSectionsAreNotText) {
  const Imported r = Import(
      ":: Start\nBefore.\n[JavaScript]\nengine.state.set('x', 1);\n[continue]\nMiddle.\n[CSS]\n"
      "body { color: red }\n[note]\nFix this later.\n[continue]\nAfter.\n",
      Format::kChapbook);
  EXPECT_EQ(Page(r, "Start"), "@:Start\n Before.\n\n Middle.\n\n After.\n/E\n") << r.All();
  EXPECT_TRUE(
      r.Has("3:1: warning: the [JavaScript] section is code; it is dropped, not shown as "
            "text [javascript]"))
      << r.All();
  EXPECT_TRUE(r.Has("7:1: warning: the [CSS] section is code")) << r.All();
  EXPECT_TRUE(r.Has("9:1: note: the [note] section is the writer's note")) << r.All();
}

TEST(Mapping, SnowmanCode) {
  const Imported r = Import(
      ":: Start\n"
      "<% s.hero = \"Ann\" %><% if (s.x) { %>Hi <%= s.hero %>.<% } %>\n"
      "<%= story.render('Bit') %> [[Next]]\n"
      ":: Bit\nA bit.\n"
      ":: Next\n<% story.show('Fin') %>\n"
      ":: Fin\nThe end.\n",
      Format::kSnowman);
  EXPECT_EQ(Page(r, "Start"),
            "@:Start\n/S H Ann\n@if x\n Hi \\H.\n@end\nA bit. Next\n\n[A] Next -> Next\n")
      << r.All();
  EXPECT_EQ(Page(r, "Next"), "@:Next\n@goto Fin\n");
}

// Whether the texts stand in this order in `text`.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& p : parts) {
    at = text.find(p, at);
    if (at == std::string::npos) return false;
    at += p.size();
  }
  return true;
}

// The same small game in each story format: a lamp to take, coins to pick up, a door that
// opens with two, a passage that knows whether it was seen. Played through the reader, the
// imported story goes as the Twine story does.
TEST(State, EachFormatsVariablesAndConditionsAreTheStoryState) {
  struct Case {
    Format format;
    const char* source;
  } cases[] = {
      {Format::kSugarCube,
       ":: StoryInit\n<<set $coins to 0>><<set $lamp to false>>\n"
       ":: Start\nCoins: $coins.\n<<if $lamp>>It is lit.<<else>>It is dark.<</if>>\n"
       "<<if not $lamp>>[[Take the lamp|Start][$lamp to true]]<</if>>\n"
       "<<link \"Pick up a coin\" \"Start\">><<set $coins += 1>><</link>>\n"
       "<<if $coins gte 2>>[[Open the door|Door]]<</if>>\n"
       ":: Door\nYou go through<<if visited(\"Door\") is 1>> for the first time<</if>>.\n"},
      {Format::kHarlowe,
       ":: Begin [startup]\n(set: $coins to 0)(set: $lamp to false)\n"
       ":: Start\nCoins: $coins.\n(if: $lamp)[It is lit.](else:)[It is dark.]\n"
       "(unless: $lamp)[(link: \"Take the lamp\")[(set: $lamp to true)(go-to: \"Start\")]]\n"
       "(link: \"Pick up a coin\")[(set: $coins to it + 1)(go-to: \"Start\")]\n"
       "(if: $coins >= 2)[[[Open the door->Door]]]\n"
       ":: Door\nYou go through(if: visits is 1)[ for the first time].\n"},
      {Format::kChapbook,
       ":: Start\nCoins: {coins}.\n[if lamp]\nIt is lit.\n[else]\nIt is dark.\n[continue]\n"
       "[if !lamp]\n[[Take the lamp->Lamp]]\n[continue]\n[[Pick up a coin->Coin]]\n"
       "[if coins >= 2]\n[[Open the door->Door]]\n"
       ":: Lamp\nlamp: true\n--\n{embed passage: 'Start'}\n"
       ":: Coin\ncoins: coins + 1\n--\n{embed passage: 'Start'}\n"
       ":: Door\nYou go through.\n"},
      {Format::kSnowman,
       ":: Start\nCoins: <%= s.coins %>.\n<% if (s.lamp) { %>It is lit.<% } else { %>It is "
       "dark.<% } %>\n<% if (!s.lamp) { %>[[Take the lamp->Lamp]]<% } %>\n"
       "[[Pick up a coin->Coin]]\n<% if (s.coins >= 2) { %>[[Open the door->Door]]<% } %>\n"
       ":: Lamp\n<% s.lamp = true %><%= story.render('Start') %>\n"
       ":: Coin\n<% s.coins = s.coins + 1 %><%= story.render('Start') %>\n"
       ":: Door\nYou go through.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    const Imported r = Import(c.source, c.format);
    ASSERT_FALSE(r.spin.empty()) << r.All();
    EXPECT_FALSE(r.Has("does not map")) << r.All();
    // The coins are shown, and grow without bound in Twine: kept within bounds here.
    EXPECT_TRUE(
        r.Has("warning: coins is shown and grows without bound: the reader's pages keep "
              "it from 0 to 12"))
        << r.All();
    const storykit::CompiledSource compiled = storykit::CompileSource(r.spin);
    ASSERT_TRUE(compiled.ok()) << compiled.findings.front().message << "\n" << r.All();
    EXPECT_EQ(CheckStory(compiled.file).errors, 0) << r.All();
    // In the dark: the lamp and a coin are offered, the door is not.
    const std::string dark = Played(r.spin, "");
    EXPECT_TRUE(InOrder(dark, {"It is dark.", "[A] Take the lamp", "[B] Pick up a coin"})) << dark;
    EXPECT_EQ(dark.find("Open the door"), std::string::npos) << dark;
    // With the lamp: lit, and the lamp is no longer offered.
    const std::string lit = Played(r.spin, "A\n");
    EXPECT_TRUE(InOrder(lit, {"It is lit."})) << lit;
    EXPECT_EQ(lit.rfind("Take the lamp"), lit.find("Take the lamp")) << lit;
    // Two coins open the door.
    const std::string two = Played(r.spin, "B\nB\n");
    EXPECT_TRUE(InOrder(two, {"Coins: 0.", "Coins: 1.", "Coins: 2.", "Open the door"})) << two;
  }
}

// Eighteen choices of two ways, each remembered to the end: 2^18 states of the last pages,
// more than a story file holds. What multiplies the pages is left out and the rest is kept.
TEST(State, WhatWouldMakeTooManyPagesIsLeftOutAndTheRestKept) {
  const auto story = [](const std::string& remember, const std::string& test) {
    std::string text = ":: Start\n[[Go->P 1]]\n";
    std::string end = ":: End\n(if: $lamp)[Lit.]\n";
    for (int i = 1; i <= 18; ++i) {
      const std::string n = std::to_string(i);
      const std::string next = i < 18 ? "P " + std::to_string(i + 1) : "End";
      text += ":: P " + n + "\n[[Left->A " + n + "]]\n[[Right->B " + n + "]]\n";
      std::string a = remember;
      for (size_t at; (at = a.find('%')) != std::string::npos;) a.replace(at, 1, n);
      text += ":: A " + n + "\n" + a + (i == 1 ? "(set: $lamp to true)" : "") + "[[On->" + next +
              "]]\n";
      text += ":: B " + n + "\n[[On->" + next + "]]\n";
      std::string t = test;
      for (size_t at; (at = t.find('%')) != std::string::npos;) t.replace(at, 1, n);
      end += "(if: " + t + ")[Left " + n + ".]\n";
    }
    return text + end;
  };
  struct Case {
    std::string source;
    const char* why;   // a report of what is left out
    const char* kept;  // a condition still kept
  } cases[] = {
      // Whether passages were read: those tests go, the lamp stays.
      {story("", "(history:) contains \"A %\""),
       "the story's pages cannot also hold apart whether \"A 7\" was read", "\n@if lamp\n"},
      // Eighteen flags: those the build names go, as many as it takes.
      {story("(set: $f% to true)", "$f%"),
       "the reader cannot keep f1 (it takes more values than the story's pages can hold apart)",
       "\n@if f7\n"},
  };
  for (const Case& c : cases) {
    const Imported r = Import(c.source, Format::kHarlowe);
    ASSERT_FALSE(r.spin.empty()) << r.All().substr(0, 3000);
    EXPECT_TRUE(r.Has(c.why)) << r.All().substr(0, 3000);
    EXPECT_NE(r.spin.find(c.kept), std::string::npos) << r.spin;
    const storykit::CompiledSource compiled = storykit::CompileSource(r.spin);
    ASSERT_TRUE(compiled.ok()) << compiled.findings.front().message;
    EXPECT_EQ(CheckStory(compiled.file).errors, 0);
  }
}

// A link or a jump to the passage a variable names: a choice (one letter) or a jump for each
// passage its texts name, under the condition that it holds that text.
TEST(State, ALinkToThePassageAVariableNamesFollowsItsValue) {
  struct Case {
    Format format;
    const char* source;
    const char* left;  // the keys to the cellar and its choice (a jump waits for the spacebar)
  } cases[] = {
      {Format::kSugarCube,
       ":: Start\n[[Left]] [[Right]]\n"
       ":: Left\n<<set $next to \"Cellar\">>[[Go on|Way]]\n"
       ":: Right\n<<set $next to \"Hall\">>[[Go on|$next]]\n"
       ":: Way\nOn you go.<<goto $next>>\n"
       ":: Cellar\nDark. [[Again|passage()]]\n:: Hall\nA hall.\n",
       "A\nA\n\nA\n"},
      {Format::kHarlowe,
       ":: Start\n[[Left]] [[Right]]\n"
       ":: Left\n(set: $next to \"Cellar\")[[Go on->Way]]\n"
       ":: Right\n(set: $next to \"Hall\")(link-goto: \"Go on\", $next)\n"
       ":: Way\nOn you go.(go-to: $next)\n"
       ":: Cellar\nDark. [[Again->Cellar]]\n:: Hall\nA hall.\n",
       "A\nA\n\nA\n"},
      {Format::kSnowman,
       ":: Start\n[[Left]] [[Right]]\n"
       ":: Left\n<% s.next = \"Cellar\" %>[[Go on->Way]]\n"
       ":: Right\n<% s.next = \"Hall\" %>[[Go on-><%= s.next %>]]\n"
       ":: Way\nOn you go. [[On-><%= s.next %>]]\n"
       ":: Cellar\nDark. [[Again->Cellar]]\n:: Hall\nA hall.\n",
       "A\nA\nA\nA\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    const Imported r = Import(c.source, c.format);
    ASSERT_FALSE(r.spin.empty()) << r.All();
    EXPECT_FALSE(r.Has("warning")) << r.All();
    EXPECT_NE(Page(r, "Right")
                  .find("@if next = Cellar\n[A] Go on -> Cellar\n@end\n@if next = "
                        "Hall\n[A] Go on -> Hall\n@end\n"),
              std::string::npos)
        << Page(r, "Right");
    const std::string left = Played(r.spin, c.left);
    EXPECT_TRUE(InOrder(left, {"On you go.", "Dark.", "Dark."})) << left;
    EXPECT_EQ(left.find("A hall."), std::string::npos) << left;
    const std::string right = Played(r.spin, "B\nA\n");
    EXPECT_TRUE(InOrder(right, {"A hall."})) << right;
  }
  // Texts that name no passage: the choice leads to a page that says so.
  const Imported r =
      Import(":: Start\n<<set $next to \"Nowhere\">>[[Go on|$next]]\n", Format::kSugarCube);
  EXPECT_TRUE(
      r.Has("warning: the passage of this link is the value of next, and not each of its "
            "texts (a few at most) names a passage of the story"))
      << r.All();
  EXPECT_NE(r.spin.find("The passage \"$next\" is missing."), std::string::npos) << r.spin;
}

TEST(Mapping, TheFormatIsToldByTheContentWhenTheStoryDoesNotSay) {
  EXPECT_EQ(Import(":: Start\n<<set $a to 1>>\n").summary.format, Format::kSugarCube);
  EXPECT_EQ(Import(":: Start\n(set: $a to 1)\n").summary.format, Format::kHarlowe);
  EXPECT_EQ(Import(":: Start\na: 1\n--\n{a}\n").summary.format, Format::kChapbook);
  EXPECT_EQ(Import(":: Start\n<% s.a = 1 %>\n").summary.format, Format::kSnowman);
  // One word in doubled angle brackets is enough for SugarCube, while a word in round brackets
  // without a colon does not speak for Harlowe.
  const Imported plain = Import(":: Start\nJust (text): <<and>> more.\n");
  EXPECT_EQ(plain.summary.format, Format::kSugarCube);
  const Imported none = Import(":: Start\nJust text.\n");
  EXPECT_EQ(none.summary.format, Format::kUnknown);
  EXPECT_TRUE(none.Has("note: the story does not name its story format")) << none.All();
}

// The command: files written, exit codes, --strict and --build.
using Ran = testsupport::YrncResult;
using testsupport::Yrnc;

TEST(ImportCommand, WritesTheSourceReportsAndExitCodes) {
  yarnspin::testing::TempFolder folder;
  folder.WriteFile("story.twee",
                   ":: Start\n<<if random(1, 2) is 1>>Hi<</if>> [[Next]]\n:: Next\nEnd.\n");
  Ran r = Yrnc({"import", "story.twee"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(folder.Exists("story.spin"));
  EXPECT_NE(r.err.find("story.twee:2:1: warning: <<if>> does not map (condition): its test is code "
                       "the reader cannot run; it is dropped, the text of every branch is kept"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("story.spin: 0 errors, 0 warnings"), std::string::npos) << r.err;
  // The summary names the story format and counts as yrnc stats does.
  EXPECT_NE(r.err.find("story.twee: SugarCube (told by the text; --format names it): 2 passages, "
                       "2 pages, 1 choice, 1 ending; 1 dropped (1 condition); 0 kept\n"),
            std::string::npos)
      << r.err;
  Ran stats = Yrnc({"stats", "story.spin"});
  EXPECT_NE(stats.out.find("2 pages, 1 choice, 1 ending"), std::string::npos) << stats.out;
  EXPECT_FALSE(folder.Exists("STORY.YRN"));

  r = Yrnc({"import", "story.twee", "--strict", "-o", "strict.spin"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_FALSE(folder.Exists("strict.spin"));
  EXPECT_NE(r.err.find("story.twee:2:1: error: <<if>> does not map"), std::string::npos) << r.err;

  r = Yrnc({"import", "story.twee", "--build", "-o", "built.spin"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(folder.Exists("BUILT.YRN"));

  r = Yrnc({"import", "story.twee", "-o", "-"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.out, folder.ReadFile("story.spin"));

  // A story that leaves no story at all is an error.
  folder.WriteFile("broken.twee", ":: StoryTitle\nNothing\n");
  r = Yrnc({"import", "broken.twee", "--build"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_NE(r.err.find("broken.twee:1:1: error: the story has no passages"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("yrnc: broken.twee: nothing written\n"), std::string::npos) << r.err;
  EXPECT_FALSE(folder.Exists("broken.spin"));
  EXPECT_FALSE(folder.Exists("BROKEN.YRN"));

  EXPECT_EQ(Yrnc({"import"}).code, kExitUsage);
  EXPECT_EQ(Yrnc({"import", "story.twee", "--format", "ink"}).code, kExitUsage);
  EXPECT_EQ(Yrnc({"import", "missing.twee"}).code, kExitFault);
}

TEST(ImportCommand, SeveralFilesAndFoldersAreOneStory) {
  yarnspin::testing::TempFolder folder;
  std::filesystem::create_directories("tale/part");
  folder.WriteFile("tale/a.twee", ":: StoryTitle\nTale\n:: Start\n[[Middle]]\n");
  folder.WriteFile("tale/part/b.tw", ":: Middle\n[[End]]\n");
  folder.WriteFile("tale/notes.txt", ":: End\nnot read\n");
  folder.WriteFile("end.twee", ":: End\nThe end.\n");
  Ran r = Yrnc({"import", "tale", "end.twee", "-o", "tale.spin"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  const std::string spin = folder.ReadFile("tale.spin");
  EXPECT_NE(spin.find("@title Tale\n"), std::string::npos);
  EXPECT_NE(spin.find("@:End\n The end.\n/E"), std::string::npos) << spin;
  // Without the file that holds End, the draft has a page that says End is missing.
  r = Yrnc({"import", "tale", "-o", "draft.spin"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_NE(r.err.find("tale/part/b.tw:2:1: warning: no passage is named \"End\""),
            std::string::npos)
      << r.err;
  EXPECT_NE(folder.ReadFile("draft.spin").find("@:End\n The passage \"End\" is missing.\n/E"),
            std::string::npos);
}

TEST(ImportCommand, ReportsAsTheCompilerGivesThem) {
  yarnspin::testing::TempFolder folder;
  folder.WriteFile("story.twee", ":: Start\nGo to the [[Hall]].\n:: Hal\nx\n");
  Ran r = Yrnc({"import", "story.twee"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // The place, the input line with a caret under the place, and the fix.
  EXPECT_NE(
      r.err.find("story.twee:2:11: warning: no passage is named \"Hall\": the choice leads to "
                 "a page that says so [missing-passage]\n"
                 "    2 | Go to the [[Hall]].\n"
                 "      |           ^\n"
                 "      = fix: did you mean \"Hal\"?\n"),
      std::string::npos)
      << r.err;
  // As JSON lines on standard output, the import's findings and the result's.
  r = Yrnc({"import", "story.twee", "--json", "-o", "json.spin"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.out.find("{\"file\":\"story.twee\",\"line\":2,\"column\":11,\"level\":\"warning\","
                       "\"code\":\"missing-passage\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"level\":\"note\""), std::string::npos) << r.out;
  EXPECT_EQ(Yrnc({"import", "story.twee", "--json", "-o", "-"}).code, kExitUsage);
  // The command's help, from the table as every command's.
  r = Yrnc({"import", "--help"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.out.rfind("Usage: yrnc import ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("--force"), std::string::npos) << r.out;
  EXPECT_EQ(Yrnc({"import", "story.twee", "--watch"}).code, kExitUsage);
}

TEST(ImportCommand, ALongInputLineIsQuotedAroundItsPlace) {
  yarnspin::testing::TempFolder folder;
  folder.WriteFile("long.twee", ":: Start\n" + std::string(1500, 'a') + " [[Gone]] " +
                                    std::string(1500, 'b') + "\n");
  const Ran r = Yrnc({"import", "long.twee"});
  const std::string quoted = "    2 | ..." + std::string(59, 'a') + " [[Gone]] " +
                             std::string(51, 'b') + "...\n      | " + std::string(63, ' ') + "^\n";
  EXPECT_NE(r.err.find("long.twee:2:1502: warning: no passage is named \"Gone\""),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(quoted), std::string::npos) << r.err;
}

TEST(ImportCommand, AnEditedSourceIsNotWrittenOverWithoutForce) {
  yarnspin::testing::TempFolder folder;
  folder.WriteFile("story.twee", ":: Start\nHello.\n");
  ASSERT_EQ(Yrnc({"import", "story.twee"}).code, kExitOk);
  // Imported again onto an untouched import: written.
  folder.WriteFile("story.twee", ":: Start\nHello again.\n");
  ASSERT_EQ(Yrnc({"import", "story.twee"}).code, kExitOk);
  EXPECT_NE(folder.ReadFile("story.spin").find("Hello again."), std::string::npos);
  // Edited by the writer: kept, unless --force.
  const std::string edited = folder.ReadFile("story.spin") + "@# my note\n";
  folder.WriteFile("story.spin", edited);
  Ran r = Yrnc({"import", "story.twee"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_NE(r.err.find("yrnc: story.spin: edited since the import that wrote it; not written over "
                       "(--force writes over it, or -o names another file)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(folder.ReadFile("story.spin"), edited);
  // A source written by hand is no import's to replace either.
  folder.WriteFile("hand.spin", " My own story.\n/E\n");
  EXPECT_EQ(Yrnc({"import", "story.twee", "-o", "hand.spin"}).code, kExitFault);
  EXPECT_EQ(folder.ReadFile("hand.spin"), " My own story.\n/E\n");
  r = Yrnc({"import", "story.twee", "--force"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(OriginOfSpin(folder.ReadFile("story.spin")), SpinOrigin::kImportUnedited);
  EXPECT_EQ(OriginOfSpin(edited), SpinOrigin::kImportEdited);
}

}  // namespace
}  // namespace yrnc::twine
