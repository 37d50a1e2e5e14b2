// The terminal console end to end: terminal_key_echo runs in a private tmux server (its own
// socket, no configuration, no status line) at exactly 80x25, keys go in with send-keys, and
// the screen comes back with capture-pane.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testsupport::HaveTmux;
using testsupport::Lines;
using testsupport::Quote;
using testsupport::Shell;

// Polls until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 10000) {
  return testsupport::WaitUntil(condition, timeout_ms);
}

class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ =
        fs::temp_directory_path() / ("yarn-e2e-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    log_ = dir_ / "keys.log";
    tmux_.emplace(dir_ / "tmux.sock");
  }

  void TearDown() override {
    tmux_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string Tmux(const std::string& args, int* status = nullptr) {
    return tmux_->Tmux(args, status);
  }

  // Starts `command` in a fresh 80x25 pane.
  void StartPane(const std::string& command) {
    std::string said;
    ASSERT_TRUE(tmux_->Start(command, 80, 25, "", &said)) << "tmux did not start: " << said;
  }

  // Starts the program in a fresh 80x25 pane and waits until its screen is up.
  void Start(const std::string& mode = "", const std::string& env = "", bool wait_ready = true) {
    // The exit status is shown where a shell's prompt would come, on the cursor's row; the line
    // after it tells whether the terminal's modes are back as they were before the program.
    std::string program =
        "modes=$(stty -g); env -u TMUX -u NO_COLOR TERM=tmux-256color LANG=C.UTF-8 "
        "LC_ALL=C.UTF-8 " +
        env + " " + Quote(TERMINAL_KEY_ECHO_PATH) + " " + Quote(log_.string());
    if (!mode.empty()) program += " " + mode;
    program +=
        "; echo EXIT:$?; if [ \"$(stty -g)\" = \"$modes\" ]; then echo MODES:kept; else echo "
        "MODES:changed; fi; exec sleep 600";
    ASSERT_NO_FATAL_FAILURE(StartPane(program));
    if (!wait_ready) return;
    ASSERT_TRUE(WaitUntil([&] { return Screen().find("READY") != std::string::npos; })) << Screen();
    ASSERT_EQ(tmux_->Format("#{pane_width}x#{pane_height}"), "80x25");
  }

  std::string Screen(bool escapes = false) { return tmux_->Screen(escapes ? "-N -e" : "-N"); }
  std::vector<std::string> ScreenLines(bool escapes = false) {
    return Lines(Screen(escapes), true);
  }

  void Keys(const std::string& keys) { tmux_->Keys(keys); }

  std::vector<std::string> Logged() {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  // Sends keys and returns what the program logged for them, once it logged `count` more.
  std::vector<std::string> Press(const std::string& keys, size_t count = 1) {
    const size_t before = Logged().size();
    Keys(keys);
    WaitUntil([&] { return Logged().size() >= before + count; });
    std::vector<std::string> all = Logged();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(before, all.size())),
                                    all.end());
  }

  // Waits until the program has read every byte sent so far and is waiting again (a poll
  // without a time limit, or, with `holding`, one with a limit: an Esc held for its pairing).
  // The key decoder times bytes when it reads them, so a test that means two keys to come a
  // moment apart must not send the second while the first may still be unread. Where the
  // kernel does not show what the program waits in, a fixed pause stands in.
  void WaitUntilTaken(bool holding) {
    std::ifstream pid_file(log_.string() + ".pid");
    pid_t pid = 0;
    pid_file >> pid;
    using testsupport::PollWait;
    if (testsupport::HowItWaits(pid) == PollWait::kUnknown) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      return;
    }
    const PollWait wanted = holding ? PollWait::kLimited : PollWait::kForever;
    WaitUntil([&] { return testsupport::HowItWaits(pid) == wanted; });
  }

  // Waits until the program has ended; returns the row (from 0) of its exit status line.
  int WaitForExit() {
    int row = -1;
    WaitUntil([&] {
      const auto lines = ScreenLines();
      for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("EXIT:", 0) == 0 && lines[i + 1].rfind("MODES:", 0) == 0) {
          row = static_cast<int>(i);
          exit_line_ = lines[i].substr(0, lines[i].find(' '));
          modes_line_ = lines[i + 1].substr(0, lines[i + 1].find(' '));
          return true;
        }
      }
      return false;
    });
    return row;
  }

  // After WaitForExit: the terminal is back as the shell had it.
  void ExpectTerminalRestored() {
    EXPECT_EQ(modes_line_, "MODES:kept") << Screen();
    EXPECT_EQ(tmux_->Format("#{alternate_on},#{cursor_flag}"), "0,1");
  }

  std::string exit_line_;
  std::string modes_line_;

  fs::path dir_;
  fs::path log_;
  std::optional<testsupport::TmuxSession> tmux_;
};

using Entries = std::vector<std::string>;

TEST_F(TmuxTest, NamedKeysArriveAsPcCodes) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const struct {
    const char* key;
    const char* entry;
  } cases[] = {
      {"Home", "E71"}, {"End", "E79"},   {"PPage", "E73"}, {"NPage", "E81"},  {"F1", "E59"},
      {"M-d", "E32"},  {"M-F2", "E105"}, {"M-F6", "E109"}, {"M-F10", "E113"}, {"Up", "E72"},
      {"Left", "E75"}, {"IC", "E82"},    {"DC", "E83"},    {"F12", "E134"},   {"S-F2", "E85"},
      {"C-F2", "E95"}, {"M-1", "E120"},  {"BSpace", "K8"}, {"Enter", "K13"},  {"C-x", "K24"},
      {"C-s", "K19"},  {"C-q", "K17"},   {"-l é", "K130"}, {"-l ☺", "K1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Press(c.key), Entries{c.entry}) << c.key;
  }
}

TEST_F(TmuxTest, KeysArriveWhateverTermSays) {
  // Descriptions that lack Home/End (xterm-256color inside tmux) or the Alt-F keys (screen,
  // linux) still give the PC codes.
  for (const char* term : {"xterm-256color", "screen", "linux"}) {
    SCOPED_TRACE(term);
    ASSERT_NO_FATAL_FAILURE(Start("", std::string("TERM=") + term));
    EXPECT_EQ(Press("Home"), Entries{"E71"});
    EXPECT_EQ(Press("End"), Entries{"E79"});
    EXPECT_EQ(Press("F1"), Entries{"E59"});
    EXPECT_EQ(Press("M-F2"), Entries{"E105"});
    EXPECT_EQ(Press("M-F10"), Entries{"E113"});
    EXPECT_EQ(Press("M-d"), Entries{"E32"});
    tmux_->End();
  }
}

TEST_F(TmuxTest, EscThenFKeyWithinASecondIsAltFKey) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Press("F2"), Entries{"E105"});
  // A lone Esc still arrives, once the second has passed; then the next key.
  EXPECT_EQ(Press("Escape"), Entries{"K27"});
  EXPECT_EQ(Press("x"), Entries{"K120"});
  // Esc and then a letter at human speed is Esc and the letter, in order.
  Keys("Escape");
  WaitUntilTaken(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(Press("d", 2), (Entries{"K27", "K100"}));
}

// Colour codes in capture-pane -e output other than the resets to the default colours.
bool HasColourCodes(const std::string& text) {
  static const std::regex kColour("\x1b\\[(3[0-7]|4[0-7]|9[0-7]|10[0-7]|38;|48;)");
  return std::regex_search(text, kColour);
}

std::string Trimmed(const std::string& line) {
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

TEST_F(TmuxTest, ScreenShowsBoxDrawingReverseAndBrightCells) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<std::string> lines = ScreenLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(Trimmed(lines[0]), "╔═══╦═══╗");
  EXPECT_EQ(Trimmed(lines[1]), "║☺☻♥║░▒▓║");
  EXPECT_EQ(Trimmed(lines[2]), "╚═══╩═══╝");
  EXPECT_EQ(lines[4].substr(0, 6), "MODE 3");
  // The terminal's cursor stands, visible, where the program waits for a key.
  EXPECT_EQ(tmux_->Format("#{cursor_x},#{cursor_y},#{cursor_flag}"), "0,7,1");

  const std::vector<std::string> styled = ScreenLines(true);
  ASSERT_GE(styled.size(), 4u);
  const std::string& row = styled[3];
  // Plain text in the terminal's colours: reverse video for 112 and bold for 15, with no
  // colour codes for either; the yellow-on-blue cells in the PC colours.
  const size_t reverse = row.find("REVERSE");
  const size_t bright = row.find("BRIGHT");
  const size_t colour = row.find("COLOUR");
  ASSERT_NE(reverse, std::string::npos) << row;
  ASSERT_NE(bright, std::string::npos) << row;
  ASSERT_NE(colour, std::string::npos) << row;
  EXPECT_EQ(row.substr(0, reverse), "\x1b[7m") << row;
  const std::string before_bright = row.substr(reverse + 7, bright - reverse - 7);
  EXPECT_TRUE(before_bright.ends_with("\x1b[1m")) << row;
  EXPECT_FALSE(HasColourCodes(row.substr(0, bright + 6))) << row;
  const std::string before_colour = row.substr(bright + 6, colour - bright - 6);
  EXPECT_NE(before_colour.find("\x1b[93m"), std::string::npos) << row;  // bright yellow
  EXPECT_NE(before_colour.find("\x1b[44m"), std::string::npos) << row;  // on blue
}

TEST_F(TmuxTest, PcColoursDrawEveryAttributeInItsColours) {
  ASSERT_NO_FATAL_FAILURE(Start("pc-colours"));
  const std::vector<std::string> styled = ScreenLines(true);
  ASSERT_GE(styled.size(), 4u);
  EXPECT_TRUE(styled[0].starts_with("\x1b[37m\x1b[40m")) << styled[0];  // 7: grey on black
  EXPECT_TRUE(styled[3].starts_with("\x1b[30m\x1b[47mREVERSE")) << styled[3];
  EXPECT_NE(styled[3].find("\x1b[97mBRIGHT"), std::string::npos) << styled[3];
  // Without the pairing, Esc and then F2 are two keys.
  const size_t before = Logged().size();
  Keys("Escape");
  ASSERT_TRUE(WaitUntil([&] { return Logged().size() >= before + 1; }));
  Keys("F2");
  ASSERT_TRUE(WaitUntil([&] { return Logged().size() >= before + 2; }));
  const Entries logged = Logged();
  EXPECT_EQ(Entries(logged.begin() + static_cast<long>(before), logged.end()),
            (Entries{"K27", "E60"}));
}

// A blank may be drawn in the attributes of the text before it where that looks the same (it
// saves the terminal attribute changes); it must never take that text's reverse video or
// background.
TEST_F(TmuxTest, BlanksAfterTextKeepTheirOwnLook) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::string row = ScreenLines(true).at(3);
  size_t at = row.find("REVERSE");
  ASSERT_NE(at, std::string::npos) << row;
  EXPECT_EQ(row.substr(at + 7, 4), "\x1b[0m") << row;  // the blank after it is not reverse
  Keys("q");
  ASSERT_GE(WaitForExit(), 0);
  tmux_->End();

  ASSERT_NO_FATAL_FAILURE(Start("pc-colours"));
  row = ScreenLines(true).at(3);
  at = row.find("COLOUR");  // yellow on blue; the blanks after it grey on black
  ASSERT_NE(at, std::string::npos) << row;
  EXPECT_TRUE(row.substr(at + 6).starts_with("\x1b[37m\x1b[40m ")) << row;
}

TEST_F(TmuxTest, NoColorGivesMonochrome) {
  ASSERT_NO_FATAL_FAILURE(Start("", "NO_COLOR=1"));
  const std::vector<std::string> lines = ScreenLines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4].substr(0, 6), "MODE 7");
  const std::string styled = Screen(true);
  EXPECT_FALSE(HasColourCodes(styled)) << styled;
  EXPECT_NE(styled.find("\x1b[7mREVERSE"), std::string::npos) << styled;
  EXPECT_NE(styled.find("\x1b[1mBRIGHT"), std::string::npos) << styled;
}

TEST_F(TmuxTest, SmallWindowShowsANoticeAndTheScreenComesBack) {
  ASSERT_NO_FATAL_FAILURE(Start());
  tmux_->Resize(60, 20);
  EXPECT_TRUE(WaitUntil([&] { return Screen().find("80x25 (it is 60x20)") != std::string::npos; }))
      << Screen();
  // Keys typed meanwhile would act unseen: they are dropped.
  const size_t before = Logged().size();
  Keys("Home");
  Keys("x");
  WaitUntilTaken(false);
  // In a window too narrow for the notice on one line, both sizes still show.
  tmux_->Resize(24, 8);
  EXPECT_TRUE(WaitUntil([&] {
    const std::string screen = Screen();
    return screen.find("80x25") != std::string::npos && screen.find("24x8") != std::string::npos;
  })) << Screen();
  tmux_->Resize(100, 31);
  // Centred: 10 columns and 3 rows of margin.
  EXPECT_TRUE(WaitUntil([&] {
    const auto lines = ScreenLines();
    return lines.size() > 4 && lines[3].rfind(std::string(10, ' ') + "╔═══╦═══╗", 0) == 0;
  })) << Screen();
  EXPECT_EQ(Logged().size(), before);
  EXPECT_EQ(Press("End"), Entries{"E79"});
}

// At 80x24, a screen without a blank row leaves out its top row.
TEST_F(TmuxTest, EightyByTwentyFourWithoutABlankRowLeavesOutTheTopRow) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Press("F"), Entries{"K70"});
  ASSERT_TRUE(WaitUntil([&] { return Trimmed(ScreenLines()[0]).rfind("ROW 1=", 0) == 0; }));
  tmux_->Resize(80, 24);
  EXPECT_TRUE(WaitUntil([&] {
    const auto lines = ScreenLines();
    return lines.size() == 24 && lines[0].rfind("ROW 2=", 0) == 0 &&
           lines[23].rfind("ROW 25=", 0) == 0;
  })) << Screen();
}

TEST_F(TmuxTest, NormalEndLeavesTheLastScreenOnTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Press("Home");
  Keys("q");
  // The rows above the cursor (row 22) stay, in their attributes; the shell goes on at the
  // cursor's row.
  ASSERT_EQ(WaitForExit(), 21) << Screen();
  EXPECT_EQ(exit_line_, "EXIT:0");
  ExpectTerminalRestored();
  const std::vector<std::string> lines = ScreenLines();
  EXPECT_EQ(Trimmed(lines[0]), "╔═══╦═══╗");
  EXPECT_EQ(Trimmed(lines[7]), "E71 K113");
  EXPECT_EQ(Trimmed(lines[19]), "BYE");
  const std::vector<std::string> styled = ScreenLines(true);
  EXPECT_TRUE(styled[3].starts_with("\x1b[7mREVERSE")) << styled[3];
  EXPECT_NE(styled[3].find("\x1b[1mBRIGHT"), std::string::npos) << styled[3];
}

// Every way of ending other than Halt: the terminal is put back as the shell had it, with
// nothing of the program's on it but what the ending itself reports.
TEST_F(TmuxTest, EveryOtherEndingRestoresTheTerminal) {
  const struct {
    const char* what;
    const char* key;        // sent to the program, or
    const char* signal;     // sent to its process
    const char* exit;       // the shell's $?
    const char* first_row;  // the first row afterwards ("" for none)
    const char* reported;   // shown somewhere afterwards ("" for nothing)
  } cases[] = {
      {"Ctrl-C ends at once", "C-c", nullptr, "EXIT:130", "EXIT:130", ""},
      {"Fail writes only its line", "f", nullptr, "EXIT:3", "terminal_key_echo: failing as asked",
       ""},
      {"control codes in the error line show as text", "e", nullptr, "EXIT:3",
       "terminal_key_echo: \\x1B[2J\\x07<\\xC2\\x9B2J\\x9B1m\\x7F>é", ""},
      {"SIGTERM (128 + 15)", nullptr, "TERM", "EXIT:143", nullptr, ""},
      {"a stack overflow leaves no stack for the handler: it has its own (128 + SIGSEGV)", "s",
       nullptr, "EXIT:139", nullptr, ""},
      {"an uncaught exception is reported on the normal screen (128 + SIGABRT)", "t", nullptr,
       "EXIT:134", nullptr, "thrown as asked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start());
    if (c.key != nullptr) {
      Keys(c.key);
    } else {
      std::ifstream pid_file(log_.string() + ".pid");
      std::string pid;
      ASSERT_TRUE(std::getline(pid_file, pid));
      Shell(std::string("kill -") + c.signal + " " + pid);
    }
    EXPECT_GE(WaitForExit(), 0) << Screen();
    EXPECT_EQ(exit_line_, c.exit);
    EXPECT_EQ(Screen().find("READY"), std::string::npos) << Screen();
    if (c.first_row != nullptr) {
      EXPECT_EQ(Trimmed(ScreenLines()[0]), c.first_row) << Screen();
    }
    if (c.reported[0] != '\0') {
      EXPECT_NE(Screen().find(c.reported), std::string::npos) << Screen();
    }
    ExpectTerminalRestored();
    tmux_->End();
  }
}

TEST_F(TmuxTest, CtrlZSuspendsAndTheScreenComesBackOnResume) {
  // A shell with job control in the pane, as a user has it.
  ASSERT_NO_FATAL_FAILURE(
      StartPane("env -u TMUX -u NO_COLOR TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 "
                "PS1='PROMPT$ ' bash --norc --noprofile -i"));
  ASSERT_TRUE(WaitUntil([&] { return Screen().find("PROMPT$") != std::string::npos; }));
  Keys(Quote("clear; " + Quote(TERMINAL_KEY_ECHO_PATH) + " " + Quote(log_.string())) + " Enter");
  ASSERT_TRUE(WaitUntil([&] { return Screen().find("READY") != std::string::npos; })) << Screen();
  EXPECT_EQ(Press("Home"), Entries{"E71"});
  Keys("C-z");
  ASSERT_TRUE(WaitUntil([&] { return Screen().find("Stopped") != std::string::npos; })) << Screen();
  EXPECT_EQ(tmux_->Format("#{alternate_on}"), "0");
  Keys("fg Enter");
  ASSERT_TRUE(WaitUntil([&] { return Screen().find("READY") != std::string::npos; })) << Screen();
  EXPECT_EQ(Trimmed(ScreenLines()[0]), "╔═══╦═══╗");
  EXPECT_EQ(Press("End"), Entries{"E79"});
  Keys("q");
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<std::string> lines = ScreenLines();
    while (!lines.empty() && Trimmed(lines.back()).empty()) lines.pop_back();
    return !lines.empty() && Trimmed(lines.back()) == "PROMPT$";
  })) << Screen();
}

TEST_F(TmuxTest, KeysTypedDuringADelayAreAllKept) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // A paste of more keys than the console holds at once, while the program sleeps.
  std::string text;
  for (int i = 0; i < 700; ++i) text += static_cast<char>('0' + i % 10);
  const size_t before = Logged().size();
  Keys("w");
  Keys("-l " + text);
  ASSERT_TRUE(WaitUntil([&] { return Logged().size() >= before + 1 + text.size(); }))
      << Logged().size() - before;
  const Entries logged = Logged();
  ASSERT_EQ(logged.size(), before + 1 + text.size());
  EXPECT_EQ(logged[before], "K119");
  for (size_t i = 0; i < text.size(); ++i) {
    ASSERT_EQ(logged[before + 1 + i], "K" + std::to_string(static_cast<int>(text[i]))) << i;
  }
}

TEST_F(TmuxTest, KeyPressedSeesAKeyAsSoonAsItArrives) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // A scan asks KeyPressed() once per line; it must see a key at the next line, not at the
  // next tick of a timer. Medians of a few keys, so that a busy machine does not decide.
  std::vector<long> latencies;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Press("k", 2), (Entries{"K107", "SPIN"}));
    const Entries logged = Press("x", 2);
    ASSERT_EQ(logged.size(), 2u);
    ASSERT_EQ(logged[0].substr(0, 1), "L");
    EXPECT_EQ(logged[1], "K120");
    latencies.push_back(std::stol(logged[0].substr(1)));
    ASSERT_GE(latencies.back(), 0) << "the key was never seen";
  }
  std::sort(latencies.begin(), latencies.end());
  EXPECT_LT(latencies[2], 500) << latencies[0] << " " << latencies[4];
}

// An Esc held back for its pairing with an F-key still counts for KeyPressed(): a long scan
// stops on it at once (not a second later), and the Esc is then read as Esc.
TEST_F(TmuxTest, KeyPressedSeesAnEscHeldForThePairing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Press("k", 2), (Entries{"K107", "SPIN"}));
  const Entries logged = Press("Escape", 2);
  ASSERT_EQ(logged.size(), 2u);
  ASSERT_EQ(logged[0].substr(0, 1), "L");
  EXPECT_LT(std::stol(logged[0].substr(1)), 500000) << logged[0];
  EXPECT_GE(std::stol(logged[0].substr(1)), 0) << "the Esc was never seen";
  EXPECT_EQ(logged[1], "K27");
}

// Nothing of the program's stays on the terminal's descriptors that the shell shares with it.
TEST_F(TmuxTest, ShellsDescriptorKeepsItsFlags) {
  const std::string program =
      "before=$(cat /proc/self/fdinfo/0 | grep flags); env -u TMUX TERM=tmux-256color " +
      Quote(TERMINAL_KEY_ECHO_PATH) + " " + Quote(log_.string()) +
      "; after=$(cat /proc/self/fdinfo/0 | grep flags); "
      "if [ \"$before\" = \"$after\" ]; then echo FLAGS:kept; else echo FLAGS:changed; fi; "
      "exec sleep 600";
  ASSERT_NO_FATAL_FAILURE(StartPane(program));
  ASSERT_TRUE(WaitUntil([&] { return Screen().find("READY") != std::string::npos; })) << Screen();
  Keys("x");
  Keys("q");
  ASSERT_TRUE(WaitUntil([&] { return Screen().find("FLAGS:") != std::string::npos; })) << Screen();
  EXPECT_NE(Screen().find("FLAGS:kept"), std::string::npos) << Screen();
}

TEST_F(TmuxTest, TerminalThatCannotPlaceTheCursorIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Start("", "TERM=dumb", false));
  EXPECT_EQ(WaitForExit(), 1) << Screen();
  EXPECT_EQ(exit_line_, "EXIT:1");
  EXPECT_NE(ScreenLines()[0].rfind("terminal_key_echo: ", 0), std::string::npos) << Screen();
}

}  // namespace
