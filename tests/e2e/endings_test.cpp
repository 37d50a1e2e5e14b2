// How yarnspin leaves the terminal, seen as the user sees it: the real program started from an
// interactive shell in terminals that honour the alternate screen (tmux), ignore it (tmux with
// alternate-screen off, GNU screen with its default settings, run inside tmux) or have none
// (TERM=linux), and the screen the shell shows afterwards read back with capture-pane.
//
// Whatever the terminal does with the alternate screen, the ending must look the same: the
// last screen's rows above the cursor once each, then the shell's prompt; nothing of an
// earlier screen; and where the program ends before it has a screen of its own ("No YRN files
// found."), its lines below what the terminal showed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "storykit/builder.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Count;
using testsupport::Lines;
using testsupport::Quote;
using testsupport::Shell;

enum class Terminal { kTmux, kTmuxAlternateScreenOff, kGnuScreen, kLinux };
enum class Ending { kLeaveStory, kNoStories, kCtrlC };

struct Case {
  const char* name;
  Terminal terminal;
  Ending ending;
};

constexpr const char* kHeading = "Thank you for spinning yarns with us.";

class Endings : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    if (GetParam().terminal == Terminal::kGnuScreen && Shell("command -v screen").empty())
      GTEST_SKIP() << "GNU screen is not installed";
    dir_ = fs::temp_directory_path() /
           ("yarn-end-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "stories");
    fs::create_directories(dir_ / "screen");
    fs::permissions(dir_ / "screen", fs::perms::owner_all);
    tmux_.emplace(dir_ / "tmux.sock");
  }
  void TearDown() override {
    EndScreen();
    tmux_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // GNU screen's session outlives the terminal it ran in (screen detaches then, as it does
  // by default when its terminal goes): it is ended by its own command.
  void EndScreen() {
    if (dir_.empty() || GetParam().terminal != Terminal::kGnuScreen) return;
    const std::string screen = "SCREENDIR=" + Quote((dir_ / "screen").string()) + " screen ";
    Shell(screen + "-X quit");
    testsupport::WaitUntil([&] { return Shell(screen + "-ls").find("(") == std::string::npos; },
                           5000);
  }

  std::string Captured() { return tmux_->Screen(); }
  std::vector<std::string> Screen() { return Lines(Captured()); }
  bool WaitForScreen(const std::string& text) {
    return testsupport::WaitUntil([&] { return Count(Screen(), text) > 0; }, 20000);
  }
  // The shell's prompt is back on the last line.
  bool WaitForPrompt(size_t after_lines) {
    return testsupport::WaitUntil(
        [&] {
          const auto lines = Screen();
          return lines.size() > after_lines && lines.back() == "PROMPT$";
        },
        20000);
  }

  void StartShell() {
    const std::string bash = "env PS1='PROMPT$ ' bash --norc --noprofile -i";
    std::string inner;
    std::string options;
    switch (GetParam().terminal) {
      case Terminal::kTmux:
        inner = "TERM=tmux-256color " + bash;
        break;
      case Terminal::kTmuxAlternateScreenOff:
        inner = "TERM=tmux-256color " + bash;
        options += " \\; set -g alternate-screen off";
        break;
      case Terminal::kGnuScreen: {
        // Its own settings but for the start-up message, and a session that ends with its
        // terminal instead of detaching, so that nothing is left should the test itself be
        // ended before its TearDown; it sets TERM=screen inside.
        std::ofstream(dir_ / "screenrc") << "startup_message off\nautodetach off\n";
        inner = "TERM=tmux-256color SCREENDIR=" + Quote((dir_ / "screen").string()) +
                " screen -c " + Quote((dir_ / "screenrc").string()) + " " + bash;
        break;
      }
      case Terminal::kLinux:
        inner = "TERM=linux " + bash;
        break;
    }
    // In the stories' folder, the program's path in $Y: a command line short enough for one row.
    std::string said;
    ASSERT_TRUE(tmux_->Start("cd " + Quote((dir_ / "stories").string()) +
                                 " && env -u TMUX -u NO_COLOR LANG=C.UTF-8 LC_ALL=C.UTF-8 Y=" +
                                 Quote(YARNSPIN_PATH) + " " + inner,
                             80, 25, options, &said))
        << said;
    ASSERT_TRUE(WaitForScreen("PROMPT$")) << Captured();
  }

  fs::path dir_;
  std::optional<testsupport::TmuxSession> tmux_;
};

TEST_P(Endings, TheShellSeesTheSameEndingOnEveryTerminal) {
  const Case& c = GetParam();
  if (c.ending != Ending::kNoStories) {
    storykit::StoryBuilder s;
    s.Line(" A page of the story.").Line("[A] On").Choices({"two"});
    s.Label("two").Line(" Page two.").Line("/E");
    std::ofstream(dir_ / "stories" / "ONE.YRN", std::ios::binary) << s.BuildString();
  }
  ASSERT_NO_FATAL_FAILURE(StartShell());
  tmux_->Keys(Quote("clear; echo BEFORE; \"$Y\"") + " Enter");
  if (c.ending == Ending::kNoStories) {
    ASSERT_TRUE(WaitForPrompt(4)) << Captured();
    const auto lines = Screen();
    // Below what the terminal showed (the clear takes the command line away too).
    ASSERT_EQ(lines.size(), 5u) << Captured();
    EXPECT_EQ(lines[0], "BEFORE");
    EXPECT_EQ(lines[1], "No YRN files found.");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "YARNSPIN must be run from its home directory.");
    EXPECT_EQ(lines[4], "PROMPT$");
    return;
  }
  ASSERT_TRUE(WaitForScreen("A page of the story."));
  tmux_->Keys(c.ending == Ending::kCtrlC ? "C-c" : "End");
  ASSERT_TRUE(WaitForPrompt(0));
  const auto lines = Screen();
  // Nothing of the story page, whatever the terminal did with its screen.
  EXPECT_EQ(Count(lines, "A page of the story."), 0) << Captured();
  EXPECT_EQ(Count(lines, "Press F1"), 0);
  if (c.ending == Ending::kCtrlC) {
    EXPECT_EQ(Count(lines, kHeading), 0);
    return;
  }
  // The closing screen once, its rows in order down to the row above the cursor, and the
  // prompt on the cursor's row.
  ASSERT_EQ(Count(lines, kHeading), 1) << Captured();
  size_t heading = 0;
  while (lines[heading].find(kHeading) == std::string::npos) ++heading;
  ASSERT_GE(lines.size(), heading + 12);
  EXPECT_EQ(lines[heading + 1], "");
  EXPECT_EQ(lines[heading + 2].rfind("╔═", 0), 0u) << lines[heading + 2];
  EXPECT_EQ(lines[heading + 10].rfind("╚═", 0), 0u) << lines[heading + 10];
  EXPECT_EQ(lines[heading + 11], "PROMPT$");
  EXPECT_EQ(lines.size(), heading + 12);
}

// On a terminal of 80x24 the screen shows whole but for one row: which one, for each screen.
// The 24 rows shown must be the 25 the same screen shows at 80x25 without that row.
class EightyByTwentyFour : public Endings {};

TEST_P(EightyByTwentyFour, OneRowLeftOut) {
  storykit::StoryBuilder s;
  s.Line(" A page of the story.").Line("[A] On").Choices({"two"});
  s.Label("two").Line(" Page two.").Line("/E");
  std::ofstream(dir_ / "stories" / "ONE.YRN", std::ios::binary) << s.BuildString();
  const struct {
    const char* what;
    const char* key;    // to reach the screen ("" for the first page)
    const char* shows;  // a text of it
    int left_out;       // the row not shown at 80x24
  } cases[] = {
      {"a page: the blank row below the help bar", "", "A page of the story.", 2},
      {"the help menu", "F1", "Press a letter to select", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each screen drawn at 80x25 first, in a terminal of its own: the 25 rows to compare with.
    ASSERT_NO_FATAL_FAILURE(StartShell());
    tmux_->Keys(Quote("clear; \"$Y\"") + " Enter");
    ASSERT_TRUE(WaitForScreen("A page of the story."));
    if (c.key[0] != '\0') tmux_->Keys(c.key);
    ASSERT_TRUE(WaitForScreen(c.shows));
    std::vector<std::string> whole = Lines(Captured());
    whole.resize(25);
    std::vector<std::string> without = whole;
    without.erase(without.begin() + (c.left_out - 1));
    // tmux cuts a row of its own when the window shrinks; the program's frame replaces it.
    tmux_->Resize(80, 24);
    std::vector<std::string> shown;
    const bool as_expected = testsupport::WaitUntil(
        [&] {
          shown = Lines(Captured());
          shown.resize(24);
          return shown == without;
        },
        10000);
    std::string both;
    for (const auto& l : whole) both += "25|" + l + "\n";
    for (const auto& l : shown) both += "24|" + l + "\n";
    EXPECT_TRUE(as_expected) << both;
  }
  // The closing screen is left on the shell's screen as text: whole, at any height.
  tmux_->Keys("x");
  ASSERT_TRUE(WaitForScreen("A page of the story."));
  tmux_->Keys("End");
  ASSERT_TRUE(WaitForPrompt(0));
  const auto lines = Screen();
  ASSERT_EQ(Count(lines, kHeading), 1) << Captured();
  EXPECT_EQ(lines.back(), "PROMPT$");
  EXPECT_EQ(lines[lines.size() - 2].rfind("╚═", 0), 0u);
  EXPECT_EQ(lines[lines.size() - 12].find(kHeading), 20u);
}

INSTANTIATE_TEST_SUITE_P(Tmux, EightyByTwentyFour,
                         ::testing::Values(Case{"Tmux", Terminal::kTmux, Ending::kLeaveStory}),
                         [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Cases, Endings,
    ::testing::Values(
        Case{"TmuxLeave", Terminal::kTmux, Ending::kLeaveStory},
        Case{"TmuxNoStories", Terminal::kTmux, Ending::kNoStories},
        Case{"TmuxCtrlC", Terminal::kTmux, Ending::kCtrlC},
        Case{"AltScreenOffLeave", Terminal::kTmuxAlternateScreenOff, Ending::kLeaveStory},
        Case{"AltScreenOffNoStories", Terminal::kTmuxAlternateScreenOff, Ending::kNoStories},
        Case{"AltScreenOffCtrlC", Terminal::kTmuxAlternateScreenOff, Ending::kCtrlC},
        Case{"GnuScreenLeave", Terminal::kGnuScreen, Ending::kLeaveStory},
        Case{"GnuScreenNoStories", Terminal::kGnuScreen, Ending::kNoStories},
        Case{"GnuScreenCtrlC", Terminal::kGnuScreen, Ending::kCtrlC},
        Case{"LinuxLeave", Terminal::kLinux, Ending::kLeaveStory},
        Case{"LinuxNoStories", Terminal::kLinux, Ending::kNoStories},
        Case{"LinuxCtrlC", Terminal::kLinux, Ending::kCtrlC}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
