// yarnspin on a terminal of 80x24, the size most terminal emulators open at: each screen is
// shown whole but for one row, the first row that is blank and does not hold the cursor, or
// the top row when there is none. The real program runs in private tmux servers; the screen
// it shows at 80x24 is compared, row for row, with the one it shows at 80x25.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "storykit/builder.h"
#include "tests/robustness/robust_support.h"

namespace {

namespace fs = std::filesystem;

// Every row of the pane, trailing blanks left off.
std::vector<std::string> Rows(const std::string& capture) {
  std::vector<std::string> rows;
  std::istringstream in(capture);
  std::string line;
  while (std::getline(in, line)) rows.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  return rows;
}

std::string Shown(const std::vector<std::string>& rows) {
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) out += std::to_string(i + 1) + "|" + rows[i] + "\n";
  return out;
}

// Three pages: a short one, one longer than the screen with no empty line (after scrolling,
// only the cursor's row is blank), one longer than the screen with an empty line in it.
std::string Story() {
  storykit::StoryBuilder s;
  s.Label("start");
  s.Line(" A short page.").Line("[A] On").Choices({"long"});
  s.Label("long");
  for (int i = 1; i <= 39; ++i) s.Line(" Long line " + std::to_string(i) + " of the long page.");
  s.Line("[A] On").Choices({"gap"});
  s.Label("gap");
  for (int i = 1; i <= 39; ++i) s.Line(i == 30 ? "" : " Gap line " + std::to_string(i) + ".");
  s.Line("[A] Again").Choices({"start"});
  return s.BuildString();
}

// The same story in two windows, 80x24 and 80x25, with the same keys: the 80x25 one shows
// what the screen holds.
class Rows24 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    for (const char* name : {"small", "whole"}) {
      fs::create_directories(scratch_ / name);
      robust::WriteFile(scratch_ / name / "ROWS.YRN", Story());
    }
    small_ = std::make_unique<robust::TmuxReader>(scratch_ / "small", scratch_ / "control-small",
                                                  YARNSPIN_PATH, "", 24);
    whole_ = std::make_unique<robust::TmuxReader>(scratch_ / "whole", scratch_ / "control-whole",
                                                  YARNSPIN_PATH, "", 25);
    ASSERT_TRUE(small_->Started());
    ASSERT_TRUE(whole_->Started());
  }

  void Keys(const std::string& keys) {
    small_->Keys(keys);
    whole_->Keys(keys);
  }

  // Waits until both programs wait for a key, the 80x25 window shows `text`, and the 80x24
  // window shows the same without row `left_out` (from 1). Both are read anew each time, so
  // that a terminal still busy drawing decides nothing.
  void ExpectShownWithout(const std::string& text, size_t left_out, int small_rows = 24) {
    std::vector<std::string> small, whole;
    const bool shown = robust::WaitUntil([&] {
      if (!robust::WaitingForKey(small_->Pid()) || !robust::WaitingForKey(whole_->Pid())) {
        return false;
      }
      whole = Rows(whole_->Screen());
      small = Rows(small_->Screen());
      if (whole.size() != 25 || whole_->Screen().find(text) == std::string::npos) return false;
      std::vector<std::string> expected = whole;
      if (small_rows == 24) expected.erase(expected.begin() + static_cast<long>(left_out - 1));
      return small == expected;
    });
    EXPECT_TRUE(shown) << "at 80x" << small_rows << ":\n"
                       << Shown(small) << "at 80x25:\n"
                       << Shown(whole);
  }

  robust::Scratch scratch_{"rows24"};
  std::unique_ptr<robust::TmuxReader> small_;
  std::unique_ptr<robust::TmuxReader> whole_;
};

// Screens that each leave out another row; the row is chosen anew for every frame, not only
// when the window changes size.
TEST_F(Rows24, EachScreenLeavesOutItsFirstBlankRowOrElseTheTopRow) {
  const struct {
    const char* name;
    const char* key;  // the key that leads to the screen
    const char* text;
    size_t left_out;
  } steps[] = {
      {"a short page: the row under the help bar", nullptr, "A short page.", 2},
      {"the help screen", "F1", "Press a letter to select the item", 2},
      {"the page again", "x", "A short page.", 2},
      // Scrolled: the text fills every row but the cursor's (the last), so the top row goes.
      {"no blank row but the cursor's", "a", "Long line 39 of the long page.", 1},
      {"an empty line in the text", "a", "Gap line 39.", 14},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.key != nullptr) Keys(s.key);
    ASSERT_NO_FATAL_FAILURE(ExpectShownWithout(s.text, s.left_out));
  }
  // Made 80x25, the window shows every row; back at 80x24, the same row is left out again.
  small_->Resize(80, 25);
  ASSERT_NO_FATAL_FAILURE(ExpectShownWithout("Gap line 39.", 0, 25));
  small_->Resize(80, 24);
  ASSERT_NO_FATAL_FAILURE(ExpectShownWithout("Gap line 39.", 14));

  // The closing screen: left on the terminal whole, its rows above the cursor once each.
  small_->Keys("End");
  ASSERT_TRUE(small_->Ended());
  EXPECT_EQ(small_->ExitStatus(), 0);
  EXPECT_TRUE(small_->TerminalSettingsRestored());
  const std::vector<std::string> rows = Rows(small_->Screen());
  const std::string shown = Shown(rows);
  ASSERT_EQ(rows.size(), 24u) << shown;
  EXPECT_EQ(rows[0], "                    Thank you for spinning yarns with us.") << shown;
  EXPECT_EQ(rows[1], "") << shown;
  EXPECT_TRUE(rows[2].starts_with("╔═")) << shown;
  EXPECT_TRUE(rows[10].starts_with("╚═")) << shown;
  for (size_t i = 11; i < rows.size(); ++i) EXPECT_EQ(rows[i], "") << shown;
  EXPECT_EQ(small_->Format("#{cursor_x},#{cursor_y}"), "0,11");
}

}  // namespace
