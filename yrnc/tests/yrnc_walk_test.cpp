// yrnc walk: the real engine on the headless console, choices at random, the same walk for
// the same seed.
#include <gtest/gtest.h>

#include <sstream>

#include "yrnc/walk.h"

namespace yrnc {
namespace {

std::string Compile(const std::string& source) {
  const storykit::CompiledSource c = storykit::CompileSource(source);
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.findings.front().message);
  return c.file;
}

// Three endings, a typed name, a pause, a loop back, and one line nobody reaches.
const char* const kStory =
    "/P N Your name?\n"
    " Hello, \\N.\n"
    "//\n"
    "@:hub\n"
    "[A] Left -> left\n"
    "[B] Right -> right\n"
    "[C] Stay -> hub\n"
    "@:left\n"
    "[A] Door -> door\n"
    "[B] Back -> hub\n"
    "@:door\n"
    "/E\n"
    "@:right\n"
    "[A] Sea -> sea\n"
    "[B] Sky -> sky\n"
    "@:sea\n"
    "/E\n"
    "@:sky\n"
    "/E\n"
    "@:nowhere\n"
    "Nobody comes here.\n"
    "/E\n";

std::string Printed(const WalkReport& report) {
  std::ostringstream out;
  PrintWalkReport(out, "T.YRN", report);
  return out.str();
}

TEST(YrncWalk, SameSeedSameWalk) {
  const std::string file = Compile(kStory);
  WalkOptions options;
  options.runs = 30;
  options.seed = 7;
  const WalkReport a = WalkStory(file, options, nullptr);
  const WalkReport b = WalkStory(file, options, nullptr);
  EXPECT_EQ(Printed(a), Printed(b));
  EXPECT_EQ(a.endings, b.endings);
  // A different seed spreads the runs differently over the endings.
  options.seed = 8;
  const WalkReport c = WalkStory(file, options, nullptr);
  EXPECT_NE(a.endings, c.endings);
}

TEST(YrncWalk, ReportsPagesLinesAndEndings) {
  WalkOptions options;
  options.runs = 60;
  const WalkReport report = WalkStory(Compile(kStory), options, nullptr);
  EXPECT_EQ(report.endings.size(), 3u) << Printed(report);
  uint64_t ended = 0;
  for (const auto& [at, runs] : report.endings) ended += runs;
  EXPECT_EQ(ended, 60u);
  EXPECT_TRUE(report.stuck.empty()) << Printed(report);
  EXPECT_EQ(report.pages_seen, report.pages_known);
  EXPECT_EQ(report.pages_known, 8);  // the name, after it, hub, left, door, right, sea, sky
  // Every line but the one on the page nobody reaches (and its /E).
  EXPECT_EQ(report.lines_total, 15);
  EXPECT_EQ(report.lines_seen, 13);
  EXPECT_NE(Printed(report).find("endings reached: 3 of 3"), std::string::npos);
}

TEST(YrncWalk, EndingsAndPagesNeverSeenAreNamedByLabel) {
  storykit::CompileOptions compile;
  compile.record_origins = true;
  const storykit::CompiledSource c = storykit::CompileSource(kStory, compile);
  ASSERT_TRUE(c.ok());
  WalkOptions options;
  options.runs = 60;
  for (const auto& label : c.labels) options.named.push_back(label.text_index);
  const WalkReport report = WalkStory(c.file, options, nullptr);
  std::ostringstream out;
  PrintWalkReport(out, "t.spin", report, Places(c.origins, c.labels));
  const std::string printed = out.str();
  // The page nobody reaches is named by its label, and counted among the pages.
  for (const char* line :
       {"  pages seen: 8 of 9\n", "    ending 'door' (line 11): ", "    ending 'sea' (line 16): ",
        "    ending 'sky' (line 18): ", "  pages never seen: 1\n    'nowhere' (line 20)\n"}) {
    EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
  }
  // A page that no label names is named by its line and the label it lies in.
  options.runs = 1;
  options.named.clear();
  const storykit::CompiledSource d =
      storykit::CompileSource("@:top\n Hello.\n//\n Bye.\n/E\n", compile);
  std::ostringstream end;
  PrintWalkReport(end, "t.spin", WalkStory(d.file, options, nullptr), Places(d.origins, d.labels));
  EXPECT_NE(end.str().find("    ending at line 4, in 'top': 1 run\n"), std::string::npos)
      << end.str();
}

// A page that the reader passes over unseen (a choice block without choice lines) is neither
// seen nor missed by a walk.
TEST(YrncWalk, APagePassedOverUnseenIsNeitherSeenNorMissed) {
  const std::string file = Compile(
      " On.\n"
      "[A] Go -> passed\n"
      "@:passed\n"
      " Never shown to anyone.\n"
      "@choices end\n"
      "@:end\n"
      " The end.\n"
      "/E\n");
  WalkOptions options;
  options.runs = 5;
  const WalkReport report = WalkStory(file, options, nullptr);
  EXPECT_EQ(report.pages_known, 2) << Printed(report);
  EXPECT_EQ(report.pages_seen, 2) << Printed(report);
  EXPECT_TRUE(report.pages_missed.empty()) << Printed(report);
  EXPECT_NE(Printed(report).find("pages seen: 2 of 2"), std::string::npos) << Printed(report);
}

TEST(YrncWalk, RunsThatNeverEndAreCounted) {
  WalkOptions options;
  options.runs = 5;
  options.max_steps = 40;
  const WalkReport report = WalkStory(
      Compile("@:a\n[A] Again -> a\n[B] Stop -> b\n@:b\nround\n@goto a\n"), options, nullptr);
  EXPECT_EQ(report.unfinished, 5u);
  EXPECT_TRUE(report.endings.empty());
  EXPECT_NE(Printed(report).find("runs that did not end within 40 keys: 5"), std::string::npos);
}

TEST(YrncWalk, DamagedStoriesDoNotStopTheWalk) {
  // A pointer out of the file ends the story, as the reader does it; a partial block at the
  // end reads line ends.
  WalkOptions options;
  options.runs = 10;
  const WalkReport report = WalkStory(
      Compile("[A] a -> 900:0\n[B] b -> 40000:3\n@:x\n@raw 1B 02 00\n"), options, nullptr);
  EXPECT_TRUE(report.stuck.empty()) << Printed(report);
  EXPECT_EQ(report.unfinished, 0u);
  EXPECT_EQ(WalkStory("", options, nullptr).failure, "the file holds no story text");
}

TEST(YrncWalk, EndingsOutsideTheTextAreCountedAndNamedByTheirPosition) {
  // The reader shows THE END after a jump into the header record, after one whose high byte
  // is above 127 (which leads to record 0, offset 0) and after one past the end of the file:
  // each is an ending of its own, and no source line names it.
  storykit::CompileOptions compile;
  compile.record_origins = true;
  const storykit::CompiledSource c =
      storykit::CompileSource("[A] a -> 0:10\n[B] b -> 40000:0\n[C] c -> 900:0\n", compile);
  ASSERT_TRUE(c.ok());
  WalkOptions options;
  options.runs = 40;
  const WalkReport report = WalkStory(c.file, options, nullptr);
  std::ostringstream printed;
  PrintWalkReport(printed, "t.spin", report, Places(c.origins, c.labels));
  uint64_t ended = 0;
  for (const auto& [at, runs] : report.endings) ended += runs;
  EXPECT_EQ(ended, 40u) << printed.str();
  EXPECT_EQ(report.endings.size(), 3u) << printed.str();
  EXPECT_EQ(report.pages_seen, report.pages_known) << printed.str();
  for (const char* place : {"record 0, offset 10 (outside the story text): ",
                            "record 0, offset 0 (outside the story text): ",
                            "record 900, offset 0 (outside the story text): "}) {
    EXPECT_NE(printed.str().find(place), std::string::npos) << place << '\n' << printed.str();
  }
  EXPECT_EQ(printed.str().find("line 3:"), std::string::npos) << printed.str();
}

}  // namespace
}  // namespace yrnc
