// yrnc check on small sources: each finding, its level and its place.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "reader/console/console.h"
#include "reader/engine/engine.h"
#include "reader/testing/reader_fixture.h"
#include "storykit/findings.h"
#include "yrnc/check.h"
#include "yrnc/verdict.h"

namespace yrnc {
namespace {

// The printed findings of a source, checked as yrnc check does it.
std::string Findings(const std::string& source, CheckReport* out = nullptr) {
  storykit::CompileOptions options;
  options.record_origins = true;
  const storykit::CompiledSource c = storykit::CompileSource(source, options);
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.findings.front().message);
  const Places places(c.origins, c.labels);
  const CheckReport report = CheckStory(c.file, &places);
  // Every finding has its code, as editors get it with --json.
  for (const Finding& f : report.findings) EXPECT_FALSE(f.code.empty()) << f.message;
  if (out) *out = report;
  return storykit::FindingsText({}, StoryFindings("t.spin", c.file, report, places), 0, false) +
         storykit::Summary("t.spin", report.errors, report.warnings);
}

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The expected text may be any part of the output; some rows leave out the place and give only
// words from the message.
struct FindingCase {
  const char* name;
  std::string source;
  const char* finding;  // "t.spin:LINE: level: " and the start of the message
};

class YrncCheckFindings : public ::testing::TestWithParam<FindingCase> {};

// Looks for one finding and lets others stand beside it, so a source may cause more than the one
// its row names.
TEST_P(YrncCheckFindings, LevelPlaceAndMessage) {
  const FindingCase& c = GetParam();
  const std::string text = Findings(c.source);
  EXPECT_NE(text.find(c.finding), std::string::npos) << text;
}

const FindingCase kFindings[] = {
    {"pointer past the end", "Go.\n@goto 99:0\n",
     "t.spin:2: error: a pointer to record 99, offset 0: past the end of the story text"},
    {"pointer high byte", "Go.\n@goto 40000:0\n", "t.spin:2: error: a pointer to record 40000"},
    {"pointer into the header", "Go.\n@goto 0:5\n", "that is the header record"},
    {"pointer into a line", "@:a\nGo.\n@goto 1:1\n",
     "t.spin:3: warning: a pointer to record 1, "
     "offset 1: into the middle of a story line"},
    {"count differs", "[A] a\n[B] b\n@choices x\n@:x\n/E\n",
     "t.spin:3: error: a choice block of 1 target after 2 choice lines"},
    {"block without choice lines", "Lost text.\n@choices x\n@:x\n/E\n",
     "t.spin:2: error: a choice block of 1 on a page without choice lines"},
    {"letter twice", "[A] a -> x\n[a] b -> y\n@:x\n/E\n@:y\n/E\n",
     "t.spin:2: warning: the letter A is offered twice"},
    {"choices before a pause", "[A] a\n//\n/E\n",
     "t.spin:1: warning: choice lines with no choice block: their page ends in a pause"},
    {"choices before a jump", "[A] a\n@goto x\n@:x\n/E\n", "their page ends in a jump"},
    {"long page", " A line.\n" + Repeat("/Ux\n", 21) + "//\n/E\n",
     "t.spin:1: warning: a page of 22 lines: the reader writes them from row 4 on, past the "
     "bottom row, so the screen scrolls 1 row: the help bar scrolls away"},
    {"banner over the last line", " A line.\n" + Repeat("/Ux\n", 20) + "/E\n",
     "t.spin:1: warning: a page of 21 lines that ends in THE END: the banner on rows 24 and 25 "
     "is written over its last line"},
    {"long page command", "/I A " + std::string(90, 'q') + "\n/E\n",
     "t.spin:1: warning: a page command line of 95 characters"},
    {"input into a non-letter", "/I 1 What?\n/E\n", "t.spin:1: warning: '/I' names '1'"},
    {"variable never set", "Hello \\N.\n/E\n",
     "t.spin:1: warning: the variable \\N is read but never set"},
    {"spare variable", "Hello \\1.\n/E\n", "reads the spare variable"},
    {"unreachable text", "/E\n@:x\nNobody reads this.\nNor this.\n/E\n",
     "t.spin:3: warning: text that no path reaches: 'x' (3 lines)"},
    {"unreachable text after a page", "/E\nNobody reads this.\n/E\n",
     "t.spin:2: warning: text that no path reaches (2 lines)"},
    {"no ending at all", "@:a\nround we go\n@goto a\n",
     "t.spin:2: warning: no path from the start of the story reaches THE END"},
    {"a loop with no way out", "[A] end -> e\n[B] loop -> l\n@:e\n/E\n@:l\nround\n@goto l\n",
     "t.spin:6: warning: no path from the page 'l' reaches THE END"},
    {"a loop from a page without a label",
     "[A] end -> e\n[B] loop -> l\n@:e\n/E\n@:l\n Round.\n//\n Again.\n@goto l\n",
     "t.spin:8: warning: no path from the page that begins here reaches THE END"},
    {"text ends without /E", "@raw \"Hello.\"\n", "warning: the story text ends without /E"},
};

INSTANTIATE_TEST_SUITE_P(Table, YrncCheckFindings, ::testing::ValuesIn(kFindings),
                         [](const ::testing::TestParamInfo<FindingCase>& param_info) {
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and needs them unique. "pointer past the end" becomes
                           // pointer_past_the_end, so two row names must differ in more than
                           // punctuation.
                           std::string n = param_info.param.name;
                           for (char& ch : n) {
                             // isalnum is undefined for negative values, which a plain char can
                             // hold, hence the cast.
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

// The text reads \N one line before /P N sets it, and that must bring no finding: it is enough
// here that the story sets the variable at some point.
TEST(YrncCheck, ACleanStoryHasNoFindings) {
  CheckReport report;
  const std::string text = Findings(
      "@title Clean\n"
      " The forest is dark, \\N.\n"
      "/P N Your name?\n"
      "/S W north\n"
      "[A] Go \\W -> north\n"
      "[B] Go south -> south\n"
      "@:north\n"
      "/C The North\n"
      "/E\n"
      "@:south\n"
      " It is warm.\n"
      "//\n"
      "/E\n",
      &report);
  EXPECT_EQ(text, "t.spin: 0 errors, 0 warnings\n");
  EXPECT_EQ(report.pages, 5);  // start, after the name, north, south, after the pause
  // The north page and the one after the pause. The south page itself stops at the pause, so it is
  // no ending.
  EXPECT_EQ(report.endings, 2);
}

TEST(YrncCheck, ALabelAtTheEndOfTheSourceNamesAnEmptyPage) {
  // The label stands at the line ends that fill the last record: the reader shows an empty
  // page and THE END there. The finding names the label's line, and is the only one.
  const std::string text = Findings("[A] Go -> end\n[B] Stay -> s\n@:s\n/E\n@:end\n");
  EXPECT_EQ(text,
            "t.spin:5: warning: nothing but the end of the story text follows here: the reader "
            "shows an empty page and THE END (end the story with /E; a label at the very end of "
            "a source names no story line) [empty-page-at-end]\n"
            "t.spin: 0 errors, 1 warning\n");
}

TEST(YrncCheck, StoryFilePlacesAreRecordAndOffset) {
  const storykit::CompiledSource c = storykit::CompileSource("Go.\n@goto 99:0\n");
  ASSERT_TRUE(c.ok());
  const CheckReport report = CheckStory(c.file);
  const std::string text =
      storykit::FindingsText({}, StoryFindings("GO.YRN", c.file, report, Places()), 0, false);
  EXPECT_NE(text.find("GO.YRN: record 1, offset 6: error: a pointer to record 99"),
            std::string::npos)
      << text;
  EXPECT_EQ(report.errors, 1);
}

// One file is shorter than a record, one is a header record with no text after it; both are
// errors. Two stray bytes behind a whole story, 514 bytes in place of 512, are only a warning.
TEST(YrncCheck, FilesThatAreNoStory) {
  EXPECT_EQ(CheckStory("short").errors, 1);
  EXPECT_EQ(CheckStory(std::string(256, '\0')).errors, 1);
  const CheckReport tail = CheckStory(storykit::CompileSource("/E\n@tail 01 02\n").file);
  EXPECT_EQ(tail.errors, 0);
  ASSERT_EQ(tail.warnings, 1);
  EXPECT_NE(tail.findings.front().message.find("2 bytes after the last whole record"),
            std::string::npos);
}

}  // namespace
}  // namespace yrnc

namespace yrnc {
namespace {

// check counts a page's lines with its own copy of the reader's joining and wrapping; the
// real engine must agree on random paragraphs (words of every length, punctuation, hyphens,
// quotes, commands).
TEST(YrncCheck, PageLengthAgreesWithTheEngine) {
  // A fixed start value gives the same 60 sources on every run, so a failure can be repeated. The
  // unsigned product is meant to wrap, and the shift drops the low bits, which repeat soonest in
  // such a generator. The result lies in 0 to n - 1; n must be above zero.
  uint64_t state = 11;
  auto next = [&state](int n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
  };
  // The 15 in next(15) below is the length of this list; the two must change together.
  static const char* const kPieces[] = {
      "the", "villagers",         "well-", "known", "--",    "etc.)", "\"Quite.\"", "..",
      "a",   "longer-than-usual", "end.",  "what?", "x-ray", ":",     ";"};
  for (int round = 0; round < 60; ++round) {
    std::string source;
    const int lines = 1 + next(40);
    for (int l = 0; l < lines; ++l) {
      std::string line;
      // Values 3 to 8 all make a text line, six in nine; 3 also gives it a leading space.
      switch (next(9)) {
        case 0:
          line = "/C centred";
          break;
        case 1:
          line = "/R -";
          break;
        case 2:
          break;  // an empty line
        case 3:
          line = " ";
          [[fallthrough]];
        default:
          // Takes 1 to 30 pieces but starts none once the line has 150 characters; the last one
          // may still carry it well past that.
          for (int w = next(30); w >= 0 && line.size() < 150; --w) {
            // About one piece in eight is a run of up to 90 letters with no place to break.
            line += next(8) == 0 ? std::string(1 + next(90), 'w') : kPieces[next(15)];
            // One time in four no space follows, so pieces run together, as "well-" and "known"
            // do.
            if (next(4) != 0) line += ' ';
          }
      }
      source += line + "\n";
    }
    source += "/E\n";
    const storykit::CompiledSource c = storykit::CompileSource(source);
    ASSERT_TRUE(c.ok()) << c.findings.front().message;

    // A new reader for each round, so no line count or variable carries over. It reads the same
    // bytes that CheckStory gets below.
    yarnspin::testing::ReaderFixture f;
    f.folder.WriteFile("T.YRN", c.file);
    f.OpenExisting("T.YRN");
    yarnspin::InitConsole(f.r());
    yarnspin::ResetStoryVariables(f.r());
    yarnspin::ComposePage(f.r());
    const auto& e = f.r().engine;
    // Lines shown: all but the /E line, and the last line when it received no text.
    const int n = e.CurrentLine < 50 ? e.CurrentLine - 1 : -1;
    const CheckReport report = CheckStory(c.file);
    int counted = 0;
    for (const Finding& finding : report.findings) {
      // The prefix is 10 characters long, so the number starts at position 10: "a page of 21
      // lines" gives 21. With no such finding the count stays 0.
      if (finding.message.rfind("a page of ", 0) == 0) {
        counted = std::stoi(finding.message.substr(10));
      }
    }
    if (n < 0) continue;  // the engine's page buffer stops at 50 lines
    // check reports a length only above 20 lines, so only there can the two counts be compared;
    // for shorter pages the test is that it stays silent.
    if (n > 20) {
      EXPECT_EQ(counted, n) << source;
    } else {
      EXPECT_EQ(counted, 0) << source;
    }
  }
}

// check says of a long page what the reader does with it, as the reader's own screen shows
// it at 80x25 and in a window of 80x24: whether the help bar scrolls away, how many of the
// page's first lines go out of view, and whether THE END's banner covers the last line.
TEST(YrncCheck, ALongPageIsReportedAsTheReaderShowsIt) {
  enum End { kChoice, kPause, kTheEnd };
  for (const End end : {kChoice, kPause, kTheEnd}) {
    for (const int lines : {19, 20, 21, 22, 23, 24, 25, 27}) {
      SCOPED_TRACE(std::to_string(lines) + " lines, " +
                   (end == kChoice  ? "a choice"
                    : end == kPause ? "a pause"
                                    : "THE END"));
      // Lines l01, l02, ...; the choice line is the page's last line.
      const int text_lines = end == kChoice ? lines - 1 : lines;
      std::string source;
      for (int k = 1; k <= text_lines; ++k)
        source += " l" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "\n";
      if (end == kChoice) source += "[A] l" + std::to_string(lines) + " -> on\n";
      if (end == kPause) source += "//\n";
      source += end == kTheEnd ? "/E\n" : "@:on\n/E\n";
      // What the reader shows when the page waits.
      const storykit::CompiledSource c = storykit::CompileSource(source);
      ASSERT_TRUE(c.ok());
      yarnspin::testing::ReaderFixture f;
      f.folder.WriteFile("T.YRN", c.file);
      f.OpenExisting("T.YRN");
      yarnspin::DrawHelpBar(f.r());
      const std::string bar = f.pc.Row(1);
      try {
        yarnspin::ComposePage(f.r());
      } catch (const pc::KeysExhausted&) {
        // the pause waits for its key: the screen is the one it shows
      }
      std::vector<std::string> rows;
      for (int y = 1; y <= 25; ++y) rows.push_back(f.pc.Row(y));
      // At 80x24 the row left out is the first blank one that does not hold the cursor, or
      // else the top row.
      size_t hidden = 0;
      for (size_t y = 0; y < rows.size(); ++y) {
        if (static_cast<int>(y) + 1 != f.pc.CursorRow() &&
            rows[y].find_first_not_of(' ') == std::string::npos) {
          hidden = y;
          break;
        }
      }
      auto shown = [&](int k, bool rows24) {
        const std::string text = "l" + std::string(k < 10 ? "0" : "") + std::to_string(k);
        for (size_t y = 0; y < rows.size(); ++y) {
          if (rows24 && y == hidden) continue;
          if (rows[y].find(text) != std::string::npos) return true;
        }
        return false;
      };
      int lost25 = 0, lost24 = 0;
      while (lost25 < lines && !shown(lost25 + 1, false)) ++lost25;
      while (lost24 < lines && !shown(lost24 + 1, true)) ++lost24;
      const bool bar_gone = rows[0] != bar;
      const bool last_covered = !shown(lines, false);

      const Places places;
      const std::string found = storykit::FindingsText(
          {}, StoryFindings("T.YRN", c.file, CheckStory(c.file, &places), places), 0, false);
      EXPECT_EQ(found.find("[long-page]") != std::string::npos, bar_gone) << found;
      EXPECT_EQ(found.find("[end-covers-line]") != std::string::npos, last_covered) << found;
      if (lost25 == 1) {
        EXPECT_EQ(lost24, 2);
        EXPECT_NE(found.find("the page's first line scroll out of view (its first 2 lines in a "
                             "window of 80x24)"),
                  std::string::npos)
            << found;
      } else if (lost25 > 1) {
        EXPECT_NE(found.find("first " + std::to_string(lost25) + " lines scroll out of view (" +
                             std::to_string(lost24) + " in a window of 80x24)"),
                  std::string::npos)
            << found;
      } else if (lost24 > 0) {
        EXPECT_NE(found.find("in a window of 80x24 the page's first line is out of view"),
                  std::string::npos)
            << found;
      } else if (bar_gone) {
        EXPECT_NE(found.find("every line of the page stays in view"), std::string::npos) << found;
      }
    }
  }
}

}  // namespace
}  // namespace yrnc
