// The yrnc command line: files written or not, names, exit codes, and a play session.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/files.h"
#include "reader/testing/reader_fixture.h"
#include "storykit/source.h"
#include "tests/support/yrnc_runner.h"
#include "yrnc/cli.h"
#include "yrnc/session.h"

namespace yrnc {
namespace {

using yarnspin::testing::TempFolder;

using Result = testsupport::YrncResult;
using testsupport::Yrnc;

const char* const kStory =
    "@title Two Doors\n"
    " You stand before two doors.\n"
    "[A] The red door -> red\n"
    "[B] The blue door -> blue\n"
    "\n"
    "@:red\n"
    "/P N A voice asks your name:\n"
    " \"Welcome, \\N.\"\n"
    "/E\n"
    "\n"
    "@:blue\n"
    " Cold air.\n"
    "//\n"
    "/E\n";

TEST(YrncCli, BuildWritesTheStoryNamedInCapitals) {
  TempFolder folder;
  folder.WriteFile("doors.spin", kStory);
  const Result r = Yrnc({"build", "doors.spin"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(folder.Exists("DOORS.YRN"));
  EXPECT_EQ(DefaultStoryName("some/dir/my.story.spin"), "some/dir/MY.STORY.YRN");
  EXPECT_EQ(Yrnc({"build", "doors.spin", "-o", "OTHER.YRN"}).code, kExitOk);
  EXPECT_EQ(folder.ReadFile("OTHER.YRN"), folder.ReadFile("DOORS.YRN"));
}

TEST(YrncCli, BuildErrorsWriteNothing) {
  TempFolder folder;
  folder.WriteFile("bad.spin", "[A] a -> nowhere\n[B] b\n");
  folder.WriteFile("BAD.YRN", "old story");
  const Result r = Yrnc({"build", "bad.spin"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_NE(r.err.find("bad.spin:1:10: error: undefined label 'nowhere'"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("bad.spin:2:1: error: this choice line has no target"), std::string::npos)
      << r.err;
  EXPECT_EQ(folder.ReadFile("BAD.YRN"), "old story");
  // No temporary file is left behind either.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST(YrncCli, BuildNeverReplacesItsSource) {
  TempFolder folder;
  folder.WriteFile("s.spin", "/E\n");
  const Result r = Yrnc({"build", "s.spin", "-o", "s.spin"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_EQ(folder.ReadFile("s.spin"), "/E\n");
}

TEST(YrncCli, BuildKeepsTheModeOfTheFileItReplacesAndLeavesAProtectedOneAlone) {
  namespace fs = std::filesystem;
  TempFolder folder;
  folder.WriteFile("s.spin", "/E\n");
  folder.WriteFile("S.YRN", "old");
  fs::permissions(folder.Path() / "S.YRN", fs::perms(0640));
  ASSERT_EQ(Yrnc({"build", "s.spin"}).code, kExitOk);
  EXPECT_EQ(fs::status(folder.Path() / "S.YRN").permissions(), fs::perms(0640));
  EXPECT_EQ(folder.ReadFile("S.YRN").size(), 512u);
  // A write-protected story file is not replaced, whoever runs the build.
  folder.WriteFile("P.YRN", "protected");
  fs::permissions(folder.Path() / "P.YRN", fs::perms(0444));
  const Result r = Yrnc({"build", "s.spin", "-o", "P.YRN"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_NE(r.err.find("P.YRN: Permission denied"), std::string::npos) << r.err;
  EXPECT_EQ(folder.ReadFile("P.YRN"), "protected");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 3);
}

TEST(YrncCli, DumpThenBuildGivesTheSameFile) {
  TempFolder folder;
  folder.WriteFile("doors.spin", kStory);
  ASSERT_EQ(Yrnc({"build", "doors.spin"}).code, kExitOk);
  const Result dumped = Yrnc({"dump", "DOORS.YRN"});
  ASSERT_EQ(dumped.code, kExitOk) << dumped.err;
  EXPECT_NE(dumped.out.find("[A] The red door -> r"), std::string::npos) << dumped.out;
  ASSERT_EQ(Yrnc({"dump", "DOORS.YRN", "-o", "again.spin"}).code, kExitOk);
  EXPECT_EQ(folder.ReadFile("again.spin"), dumped.out);
  ASSERT_EQ(Yrnc({"build", "again.spin", "-o", "AGAIN.YRN"}).code, kExitOk);
  EXPECT_EQ(folder.ReadFile("AGAIN.YRN"), folder.ReadFile("DOORS.YRN"));
}

TEST(YrncCli, CheckExitCodes) {
  TempFolder folder;
  folder.WriteFile("good.spin", kStory);
  folder.WriteFile("bad.spin", "Go.\n@goto 99:0\n");
  folder.WriteFile("broken.spin", "@goto\n");
  const Result good = Yrnc({"check", "good.spin"});
  EXPECT_EQ(good.code, kExitOk);
  EXPECT_EQ(good.out, "good.spin: 0 errors, 0 warnings\n");
  const Result bad = Yrnc({"check", "bad.spin"});
  EXPECT_EQ(bad.code, kExitFault);
  EXPECT_NE(bad.out.find("bad.spin:2: error:"), std::string::npos) << bad.out;
  const Result broken = Yrnc({"check", "broken.spin"});
  EXPECT_EQ(broken.code, kExitFault);
  EXPECT_NE(broken.out.find("broken.spin:1:1: error: @goto takes one target"), std::string::npos)
      << broken.out;
  // What check calls an error, build refuses to write.
  EXPECT_EQ(Yrnc({"build", "bad.spin"}).code, kExitFault);
  EXPECT_FALSE(folder.Exists("BAD.YRN"));
  folder.WriteFile("BAD.YRN", storykit::CompileSource("Go.\n@goto 99:0\n").file);
  EXPECT_EQ(Yrnc({"check", "BAD.YRN"}).code, kExitFault);
}

// One verdict: build and check give the same findings for a source, build writes the story
// despite warnings unless -Werror says otherwise, and --json says what the text says.
TEST(YrncCli, BuildAndCheckAgreeAndWarningsFailOnlyWithWerror) {
  TempFolder folder;
  // A page that runs on into the next label (a slip in the source), and a page from which
  // no path reaches THE END (what the reader would make of the story).
  const std::string source =
      "@:start\n"
      " Hello.\n"
      "@:next\n"
      "[A] Loop -> loop\n"
      "[B] Stop -> stop\n"
      "@:loop\n"
      " Round and round.\n"
      "@goto loop\n"
      "@:stop\n"
      "/E\n";
  folder.WriteFile("w.spin", source);
  const Result build = Yrnc({"build", "w.spin"});
  EXPECT_EQ(build.code, kExitOk) << build.err;
  EXPECT_TRUE(folder.Exists("W.YRN"));
  EXPECT_NE(build.err.find("w.spin:3:1: warning: the page of line 2 has no end"), std::string::npos)
      << build.err;
  // The source line and a caret under the column, then the fix.
  EXPECT_NE(build.err.find("    3 | @:next\n      | ^\n      = fix: end the page above"),
            std::string::npos)
      << build.err;
  EXPECT_NE(build.err.find("w.spin:7: warning: no path from the page 'loop' reaches THE END"),
            std::string::npos)
      << build.err;
  EXPECT_NE(build.err.find("w.spin: 0 errors, 2 warnings\n"), std::string::npos) << build.err;

  const Result check = Yrnc({"check", "w.spin"});
  EXPECT_EQ(check.code, kExitOk);
  EXPECT_EQ(check.out, build.err);

  std::filesystem::remove(folder.Path() / "W.YRN");
  for (const char* strict : {"-Werror", "--strict"}) {
    const Result r = Yrnc({"build", strict, "w.spin"});
    EXPECT_EQ(r.code, kExitFault);
    EXPECT_NE(r.err.find("nothing written (-Werror: warnings fail the build)"), std::string::npos);
    EXPECT_FALSE(folder.Exists("W.YRN"));
  }
  // The story goes out while it is checked: a build that fails leaves the story file before
  // it as it was, and nothing beside it.
  folder.WriteFile("W.YRN", "the last edition");
  EXPECT_EQ(Yrnc({"build", "--strict", "w.spin"}).code, kExitFault);
  EXPECT_EQ(folder.ReadFile("W.YRN"), "the last edition");
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
  std::filesystem::remove(folder.Path() / "W.YRN");

  const Result json = Yrnc({"build", "--json", "w.spin", "-o", "J.YRN"});
  EXPECT_EQ(json.code, kExitOk);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(
      json.out,
      "{\"file\":\"w.spin\",\"line\":3,\"column\":1,\"level\":\"warning\",\"code\":"
      "\"runs-on\",\"message\":\"the page of line 2 has no end, so the reader runs on into "
      "the text of this label and shows both on one page\",\"fix\":\"end the page above the "
      "label: with // (a pause), @goto next, choice lines or /E\"}\n"
      "{\"file\":\"w.spin\",\"line\":7,\"column\":0,\"level\":\"warning\",\"code\":"
      "\"no-way-to-end\",\"message\":\"no path from the page 'loop' reaches THE END (the reader "
      "can only back up, restart or leave)\",\"fix\":\"\"}\n");
  EXPECT_EQ(Yrnc({"check", "--json", "w.spin"}).out, json.out);
  EXPECT_EQ(Yrnc({"walk", "--json", "w.spin"}).code, kExitUsage);
}

TEST(YrncCli, ErrorsShowTheLineAndACaretAndAnEmptySourceIsNoStory) {
  TempFolder folder;
  folder.WriteFile("q.spin", "\xE2\x80\x9CHi,\xE2\x80\x9D she said \xE2\x98\x83.\n/E\n");
  const Result r = Yrnc({"build", "q.spin"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_EQ(
      r.err,
      "q.spin:1:1: error: '\xE2\x80\x9C' (U+201C), '\xE2\x80\x9D' (U+201D) and '\xE2\x98\x83' "
      "(U+2603) have no form in code page 437, the reader's character set [no-cp437]\n"
      "    1 | \xE2\x80\x9CHi,\xE2\x80\x9D she said \xE2\x98\x83.\n"
      "      | ^\n"
      "      = fix: write '\"' for '\xE2\x80\x9C' and '\"' for '\xE2\x80\x9D'; take out "
      "'\xE2\x98\x83' or write it with characters that code page 437 has\n"
      "q.spin: 1 error, 0 warnings\n"
      "yrnc: q.spin: nothing written\n");
  // A choice block whose count differs from its page's choice lines: check calls it an error,
  // so build writes nothing.
  folder.WriteFile("c.spin", "[A] a\n[B] b\n[C] c\n@choices left right\n@:left\n/E\n@:right\n/E\n");
  const Result count = Yrnc({"build", "c.spin"});
  EXPECT_EQ(count.code, kExitFault);
  EXPECT_NE(count.err.find("c.spin:4: error: a choice block of 2 targets after 3 choice lines"),
            std::string::npos)
      << count.err;
  EXPECT_FALSE(folder.Exists("C.YRN"));
  for (const char* empty : {"", "@# nothing yet\n\n"}) {
    folder.WriteFile("e.spin", empty);
    const Result e = Yrnc({"build", "e.spin"});
    EXPECT_EQ(e.code, kExitFault);
    EXPECT_NE(e.err.find("e.spin: error: the story has no text"), std::string::npos) << e.err;
    EXPECT_FALSE(folder.Exists("E.YRN"));
  }
}

TEST(YrncCli, WalkExitCodes) {
  TempFolder folder;
  folder.WriteFile("good.spin", kStory);
  folder.WriteFile("HEADER.YRN", std::string(256, '\0'));
  const Result good = Yrnc({"walk", "good.spin", "--runs", "5"});
  EXPECT_EQ(good.code, kExitOk) << good.out << good.err;
  // A file with no story text cannot be walked at all: that is no success.
  const Result empty = Yrnc({"walk", "HEADER.YRN"});
  EXPECT_EQ(empty.code, kExitFault) << empty.out;
  EXPECT_NE(empty.out.find("HEADER.YRN: cannot walk: the file holds no story text"),
            std::string::npos)
      << empty.out;
}

TEST(YrncCli, CommandLineFaults) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"bulid", "x.spin"}, "unknown command 'bulid'"},
      {{"build"}, "'build' needs a file"},
      {{"build", "a.spin", "b.spin"}, "takes one file"},
      {{"build", "a.spin", "--frobnicate"}, "unknown option '--frobnicate'"},
      {{"build", "a.spin", "-o"}, "needs a value"},
      {{"walk", "A.YRN", "--runs", "many"}, "takes a number"},
      {{"check", "A.YRN", "-o", "x"}, "-o is for build, dump, export, import and map only"},
      {{"check", "A.YRN", "--watch"}, "--watch is for build only"},
      {{"build", "a.spin", "--watch=yes"}, "option '--watch' takes no value"},
      {{"walk", "A.YRN", "--svg", "m.svg"}, "--svg is for map only"},
      {{"build", "a.spin", "--seed", "3"}, "for walk only"},
  };
  for (const Case& c : cases) {
    const Result r = Yrnc(c.args);
    EXPECT_EQ(r.code, kExitUsage) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  const Result missing = Yrnc({"build", "no-such.spin"});
  EXPECT_EQ(missing.code, kExitFault);
  EXPECT_NE(missing.err.find("no-such.spin: No such file or directory"), std::string::npos);
}

// Every command of the table answers --help with its own usage, its options and nothing of
// the others'; an option another command takes is refused with the commands that take it.
TEST(YrncCli, EveryCommandAnswersHelpFromTheTable) {
  for (const Command& c : Commands()) {
    for (const char* help : {"--help", "-h"}) {
      const Result r = Yrnc({c.name, help});
      EXPECT_EQ(r.code, kExitOk) << c.name;
      EXPECT_EQ(r.out.rfind(std::string("Usage: yrnc ") + c.name + " ", 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    }
    const std::string help = Yrnc({c.name, "--help"}).out;
    EXPECT_EQ(help.find("--version"), std::string::npos) << help;
    for (size_t k = 0; k < static_cast<size_t>(Opt::kCount); ++k) {
      const Opt o = static_cast<Opt>(k);
      const bool takes = std::find(c.options.begin(), c.options.end(), o) != c.options.end();
      const std::string option = std::string(OptionName(o)) + " ";
      EXPECT_EQ(help.find(option) != std::string::npos, takes) << c.name << " " << option;
    }
    // The whole help has every command.
    EXPECT_NE(HelpText().find(std::string("\n  ") + c.name + " "), std::string::npos) << c.name;
  }
  const Result stats = Yrnc({"stats", "S.YRN", "--json"});
  EXPECT_EQ(stats.code, kExitUsage);
  EXPECT_NE(stats.err.find("--json is for build, check and import only"), std::string::npos)
      << stats.err;
  // The language server takes --stdio and nothing else, as the table says.
  EXPECT_EQ(Yrnc({"lsp", "--stdio", "story.spin"}).code, kExitUsage);
  EXPECT_EQ(Yrnc({"lsp", "--json"}).code, kExitUsage);
  // Options may stand before the command, as before; '--' ends them.
  TempFolder folder;
  folder.WriteFile("-x.spin", "/E\n");
  EXPECT_EQ(Yrnc({"-o", "X.YRN", "build", "--", "-x.spin"}).code, kExitOk);
  EXPECT_TRUE(folder.Exists("X.YRN"));
}

TEST(YrncCli, OutputDashIsStandardOutputForEveryCommand) {
  TempFolder folder;
  folder.WriteFile("doors.spin", kStory);
  const Result build = Yrnc({"build", "doors.spin", "-o", "-"});
  EXPECT_EQ(build.code, kExitOk) << build.err;
  EXPECT_EQ(build.out, storykit::CompileSource(kStory).file);
  EXPECT_FALSE(folder.Exists("-"));
  EXPECT_FALSE(folder.Exists("DOORS.YRN"));
  EXPECT_EQ(Yrnc({"build", "doors.spin", "-o", "-", "--json"}).code, kExitUsage);
  EXPECT_EQ(Yrnc({"build", "doors.spin", "-o", "-", "--watch"}).code, kExitUsage);
  folder.WriteFile("DOORS.YRN", build.out);
  EXPECT_EQ(Yrnc({"dump", "DOORS.YRN", "-o", "-"}).out, Yrnc({"dump", "DOORS.YRN"}).out);
  EXPECT_EQ(Yrnc({"map", "DOORS.YRN", "-o", "-"}).out, Yrnc({"map", "DOORS.YRN"}).out);
  EXPECT_FALSE(folder.Exists("-"));
}

// dump reports a file that no source can describe as every command reports a finding.
TEST(YrncCli, DumpReportsAFileBeyondRecord32767AsAFinding) {
  TempFolder folder;
  folder.WriteFile("BIG.YRN", std::string(256 * 32769, 'W'));
  const Result r = Yrnc({"dump", "BIG.YRN"});
  EXPECT_EQ(r.code, kExitFault);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("BIG.YRN: error: the file has more than 32768 records", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("[too-many-records]\n"), std::string::npos) << r.err;
}

// A story file's findings name their record and offset, in text and in JSON alike.
TEST(YrncCli, CheckOfAStoryFileNamesRecordAndOffset) {
  TempFolder folder;
  folder.WriteFile("GO.YRN", storykit::CompileSource("Go.\n@goto 99:0\n").file);
  const Result text = Yrnc({"check", "GO.YRN"});
  EXPECT_EQ(text.code, kExitFault);
  EXPECT_EQ(text.out.rfind("GO.YRN: record 1, offset 6: error: a pointer to record 99", 0), 0u)
      << text.out;
  EXPECT_NE(text.out.find("GO.YRN: 1 error, 0 warnings\n"), std::string::npos) << text.out;
  const Result json = Yrnc({"check", "GO.YRN", "--json"});
  EXPECT_EQ(json.out.rfind("{\"file\":\"GO.YRN\",\"line\":0,\"column\":0,\"level\":\"error\","
                           "\"code\":",
                           0),
            0u)
      << json.out;
  EXPECT_NE(json.out.find("\"message\":\"record 1, offset 6: a pointer to record 99"),
            std::string::npos)
      << json.out;
}

TEST(YrncCli, HelpAndVersion) {
  const Result help = Yrnc({"--help"});
  EXPECT_EQ(help.code, kExitOk);
  EXPECT_NE(help.out.find("Usage: yrnc COMMAND"), std::string::npos);
  EXPECT_NE(help.out.find("[A] Go north -> north"), std::string::npos);
  const Result version = Yrnc({"--version"});
  EXPECT_EQ(version.code, kExitOk);
  EXPECT_EQ(version.out.rfind("yrnc ", 0), 0u);
}

TEST(YrncCli, PlayPrintsPagesAndTakesAnswersAsLines) {
  TempFolder folder;
  folder.WriteFile("doors.spin", kStory);
  // A letter chooses, 'back' is PgUp (here at a pause), a line that is no answer gets a
  // hint, the typed line answers /P, and an empty line is the spacebar (here: the key that
  // leaves THE END).
  const Result r = Yrnc({"play", "doors.spin"}, "b\nback\nx y\na\nmary-jane smith\n\n");
  EXPECT_EQ(r.code, kExitOk) << r.err;
  const std::string& out = r.out;
  const size_t first = out.find("You stand before two doors.");
  const size_t cold = out.find("Cold air.");
  const size_t hint = out.find("(answer with a letter");
  const size_t again = out.find("You stand before two doors.", first + 1);
  const size_t voice = out.find("A voice asks your name:");
  const size_t welcome = out.find("\"Welcome, Mary-Jane Smith.\"");
  const size_t end = out.find("THE");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_LT(first, cold) << out;
  EXPECT_LT(cold, again) << out;
  EXPECT_LT(again, hint) << out;
  EXPECT_LT(hint, voice) << out;
  EXPECT_LT(voice, welcome) << out;
  EXPECT_LT(welcome, end) << out;
  // Plain text: no drawing characters and no escape sequences.
  EXPECT_EQ(out.find("\x1b"), std::string::npos);
  EXPECT_EQ(out.find("\xE2\x96\x88"), std::string::npos);  // a full block
  EXPECT_NE(out.find("PRESS SPACEBAR TO CONTINUE"), std::string::npos);
}

TEST(YrncCli, PlayPrintsWholeParagraphsAndEachChoiceOnce) {
  // The page as the reader composed it, not as its rows: a paragraph that wraps over three
  // rows is one line, and a choice that wraps, or whose text holds another choice's key, is
  // printed once, whole.
  TempFolder folder;
  const std::string paragraph =
      "The rain has not stopped for three days, and the river has risen over the lower road, "
      "so that the mill stands in brown water to its door and the miller's well-known cart "
      "waits on the hill.";
  const std::string choice =
      "[B] Wade through the water to the mill, past the drowned hedges and the gate that "
      "[A] marks";
  folder.WriteFile("rain.spin",
                   " " + paragraph + "\n\n[A] Stay -> end\n" + choice + " -> end\n@:end\n/E\n");
  const Result r = Yrnc({"play", "rain.spin"}, "b\n\n");
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out.find(paragraph + "\n\n[A] Stay\n" + choice + "\n"), 0u) << r.out;
  EXPECT_EQ(r.out.find("[A] Stay", r.out.find("[A] Stay") + 1), std::string::npos) << r.out;
}

TEST(YrncCli, PlayTypesTheAnswerLineAsItStands) {
  // The glyphs of the line editor's Enter, Backspace and Ctrl-X bytes cannot be typed into a
  // line; they are left out instead of ending or erasing the answer, so the rest of the line
  // is not taken as the answers of the waits after it.
  TempFolder folder;
  folder.WriteFile("name.spin", "/I N Name?\n Hi \\N.\n[A] On -> on\n@:on\n/E\n");
  const Result r = Yrnc({"play", "name.spin"},
                        "ab\xE2\x99\xAA"  // the note, byte 13
                        "c\xE2\x97\x98"   // the inverse bullet, byte 8
                        "d\xE2\x86\x91"   // the up arrow, byte 24
                        "e\n");
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.out.find("Hi abcde."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[A] On"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("THE"), std::string::npos) << r.out;
}

TEST(YrncCli, PlayTakesTheAnswerInUtf8AndDropsWhatIsNotUtf8) {
  TempFolder folder;
  folder.WriteFile("name.spin", "/I N Name?\n Hi \\N.\n/E\n");
  const Result r = Yrnc({"play", "name.spin"},
                        "Jos\xC3\xA9"     // e acute, CP437 byte 130
                        "\xFF"            // no UTF-8 text holds this byte
                        "\xC0\xAF"        // an overlong '/'
                        "\xE2\x82\xAC"    // the euro sign, which CP437 lacks
                        "!e\xCC\x81\n");  // e and a combining acute: one key, e acute
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.out.find("Hi Jos\xC3\xA9!\xC3\xA9."), std::string::npos) << r.out;
}

TEST(YrncCli, TheTemporaryStoryHasNoNameWhileItIsRead) {
  // walk and play read the story from a temporary file; it has no name in the temporary
  // folder while they run, so that a walk or play ended by a signal leaves nothing behind.
  TempFolder folder;
  std::filesystem::create_directory(folder.Path() / "tmp");
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", (folder.Path() / "tmp").c_str(), 1);
  {
    TempStory story("story bytes");
    ASSERT_TRUE(story.ok()) << story.Error();
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path() / "tmp"));
    pc::RecordFile file;
    ASSERT_EQ(file.Open(story.Path()), 0) << story.Path();
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path() / "tmp"));
  if (old) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(YrncCli, TheLastPageOfAStoryWithoutTheEndIsShown) {
  // Built without a closing /E, the story still shows its last page with THE END below it,
  // not a page scrolled empty by the line ends that fill the last record.
  TempFolder folder;
  folder.WriteFile("last.spin", " Once upon a time.\n//\n The last words.\n");
  const Result r = Yrnc({"play", "last.spin"}, "\n");
  EXPECT_EQ(r.code, kExitOk) << r.err;
  const size_t last = r.out.find("The last words.");
  EXPECT_NE(last, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("THE", last), std::string::npos) << r.out;
  EXPECT_EQ(Yrnc({"check", "last.spin"}).out, "last.spin: 0 errors, 0 warnings\n");
}

TEST(YrncCli, PlayEndsQuietlyWhenTheInputEnds) {
  TempFolder folder;
  folder.WriteFile("doors.spin", kStory);
  const Result r = Yrnc({"play", "doors.spin"}, "");
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_NE(r.out.find("[A] The red door"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace yrnc
