// check, walk and play read a story with the same reader: the endings check finds are the
// ones walk reaches and the ones play shows.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "yrnc/check.h"
#include "yrnc/play.h"
#include "yrnc/walk.h"

namespace yrnc {
namespace {

struct AgreeCase {
  const char* name;
  const char* source;
  const char* play_input;  // answers that lead play to THE END
  size_t endings;
};

const AgreeCase kCases[] = {
    // Choice lines with no targets on a page that ends in THE END: no letter is offered, so
    // the page is an ending like any other.
    {"StrayChoiceLinesBeforeTheEnd", " Hello.\n[A] a\n[B] b\n/E\n", "\n", 1},
    {"ChoicesWithTargets", "[A] Left -> l\n[B] Right -> r\n@:l\n Left.\n/E\n@:r\n Right.\n/E\n",
     "b\n", 2},
    {"TextThatRunsOut", "@raw \"Hello.\"\n", "", 1},
    {"PauseTypedAnswerAndJump", "/I N Name?\n Hi \\N.\n//\n Then.\n@goto e\n@:e\n/E\n",
     "Bob\n\n\n\n", 1},
    {"PassedOverBlock", "Lost.\n@choices x\n@:x\n Found.\n/E\n", "", 1},
};

class YrncAgree : public ::testing::TestWithParam<AgreeCase> {};

TEST_P(YrncAgree, CheckWalkAndPlayFindTheSameEndings) {
  const AgreeCase& c = GetParam();
  const storykit::CompiledSource compiled = storykit::CompileSource(c.source);
  ASSERT_TRUE(compiled.ok()) << compiled.findings.front().message;
  const std::string& file = compiled.file;

  const CheckReport check = CheckStory(file);
  std::set<int64_t> endings;
  for (const auto& page : check.extents) {
    if (page.ending) endings.insert(page.start);
  }
  EXPECT_EQ(endings.size(), c.endings);
  EXPECT_EQ(check.endings, static_cast<int64_t>(c.endings));

  WalkOptions options;
  options.runs = 20;
  const WalkReport walk = WalkStory(file, options, nullptr);
  std::ostringstream walked;
  PrintWalkReport(walked, "t", walk);
  std::set<int64_t> reached;
  for (const auto& [at, runs] : walk.endings) reached.insert(at);
  EXPECT_EQ(reached, endings) << walked.str();
  EXPECT_EQ(walk.unfinished, 0u) << walked.str();
  EXPECT_TRUE(walk.stuck.empty()) << walked.str();
  EXPECT_EQ(walk.pages_seen, walk.pages_known) << walked.str();

  std::istringstream in(c.play_input);
  std::ostringstream out, err;
  EXPECT_EQ(PlayStory(file, "T.YRN", in, out, err), 0) << err.str();
  // The banner reads as words, on a line of its own.
  EXPECT_NE(("\n" + out.str()).find("\nTHE END\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("Press"), std::string::npos) << out.str();
}

INSTANTIATE_TEST_SUITE_P(Stories, YrncAgree, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace yrnc
