// yarnspin in a real xterm on a private X server (Xvfb): keys go in through the X server as a
// keyboard would type them (xdotool), and the screen comes back through xterm's own print
// action, which writes the characters of its screen as text. xterm is started as a user has
// it, with its own TERM and its default meta mode (Alt-letter sends the letter with its eighth
// bit set): at 80x25, once more with titeInhibit (the alternate screen ignored), and at the
// 80x24 it opens at by default.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storykit/builder.h"
#include "tests/support/process_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Count;
using testsupport::Lines;
using testsupport::Quote;
using testsupport::Shell;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Have(const std::string& tool) {
  int status = 0;
  Shell("command -v " + tool, &status);
  return status == 0;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Starts a program with its standard output on `out_fd` (or /dev/null); its process id.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            int out_fd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(out_fd >= 0 ? out_fd : null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int st;
  if (!testsupport::WaitUntil([&] { return waitpid(pid, &st, WNOHANG) == pid; }, 5000)) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
  pid = -1;
}

constexpr const char* kHeading = "Thank you for spinning yarns with us.";
constexpr const char* kPageOne = "A page of the story.";
constexpr const char* kPageTwo = "Page two.";
constexpr const char* kHelp = "Press a letter to select the item that interests you";

struct Case {
  const char* name;
  bool tite_inhibit;
  const char* geometry;
};

// A private X server and an xterm on it, the program in the xterm.
class XtermSession : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xterm", "xdotool"}) {
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    std::string pattern = (fs::temp_directory_path() / "yarn-xterm-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "stories");
    ASSERT_NO_FATAL_FAILURE(StartX());
  }

  void TearDown() override {
    Stop(xterm_);
    Stop(xvfb_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A private X server on a display number it chooses itself (no clash with another run).
  void StartX() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = Spawn({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                  {}, fds[1]);
    close(fds[1]);
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      struct pollfd p {
        fds[0], POLLIN, 0
      };
      if (poll(&p, 1, 100) <= 0) continue;
      char c[16];
      const ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<size_t>(n));
    }
    close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
    display_ = ":" + number.substr(0, number.find('\n'));
  }

  std::string X(const std::string& command) { return Shell("DISPLAY=" + display_ + " " + command); }

  // xterm runs a script in the stories' folder: it reads what Alt-D sends in the shell, runs
  // yarnspin, writes where a shell writes its prompt, and reads Alt-D again. Each step leaves
  // a file in the folder, so the test waits for conditions, never for times.
  void StartXterm(bool tite_inhibit, const std::string& geometry) {
    const std::string c = dir_.string();
    std::ofstream(dir_ / "launch.sh")
        << "echo $$ > " << Quote(c + "/pid") << "\nexec " << Quote(YARNSPIN_PATH) << "\n";
    // A key read in raw mode: the bytes of one keypress, in hex, in the file named.
    auto read_key = [&](const std::string& name) {
      return "stty raw -echo; echo > " + Quote(c + "/" + name + ".ready") +
             "; dd bs=64 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n' > " +
             Quote(c + "/" + name + ".part") + "; mv " + Quote(c + "/" + name + ".part") + " " +
             Quote(c + "/" + name) + "; stty \"$modes\"\n";
    };
    std::ofstream(dir_ / "xterm.sh")
        << "echo \"$WINDOWID\" > " << Quote(c + "/window") << "\n"
        << "cd " << Quote((dir_ / "stories").string()) << "\n"
        << "modes=$(stty -g)\n"
        << "echo SHELL BEFORE\n"
        << read_key("alt.before")  //
        << "sh " << Quote(c + "/launch.sh") << "\n"
        << "echo $? > " << Quote(c + "/exit") << "\n"
        << "if [ \"$(stty -g)\" = \"$modes\" ]; then echo kept; else echo changed; fi > "
        << Quote(c + "/modes") << "\n"
        << "printf 'PROMPT$ '\n"
        << read_key("alt.after")  //
        << "exec sleep 600\n";
    // The print action writes the screen as plain text; the file appears when it is whole.
    const std::string print = "cat > " + Quote(c + "/print.part") + " && mv " +
                              Quote(c + "/print.part") + " " + Quote(c + "/print.txt");
    std::vector<std::string> args = {
        "xterm",
        "-geometry",
        geometry,
        "-fa",
        "DejaVu Sans Mono",
        "-fs",
        "8",
        "-xrm",
        "XTerm*printerCommand: " + print,
        "-xrm",
        "XTerm*printAttributes: 0",
        "-xrm",
        "XTerm*VT100.translations: #override Ctrl Shift <Key>P: print()",
        "-xrm",
        std::string("XTerm*titeInhibit: ") + (tite_inhibit ? "true" : "false"),
        "-e",
        "sh",
        (dir_ / "xterm.sh").string()};
    xterm_ = Spawn(args, {"DISPLAY=" + display_, "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    ASSERT_TRUE(WaitFor("window")) << "xterm did not start";
    window_ = Lines(ReadFile(dir_ / "window")).at(0);
    // Keys reach it once its window is on the screen.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Count(Lines(X("xdotool search --onlyvisible --class xterm")), window_) > 0; },
        30000))
        << "xterm's window was not mapped";
  }

  bool WaitFor(const std::string& file, int timeout_ms = 30000) {
    return testsupport::WaitUntil([&] { return fs::exists(dir_ / file); }, timeout_ms);
  }

  // A key as xdotool names it, typed into the xterm (focused first: there is no window
  // manager to give it the focus).
  void Key(const std::string& key) { X("xdotool windowfocus --sync " + window_ + " key " + key); }

  // The screen as xterm's print action writes it.
  std::vector<std::string> Print() {
    fs::remove(dir_ / "print.txt");
    Key("ctrl+shift+p");
    if (!WaitFor("print.txt", 10000)) return {"(xterm printed nothing)"};
    return Lines(ReadFile(dir_ / "print.txt"));
  }

  // Prints the screen until it shows `text` and the program waits for a key; its lines.
  std::vector<std::string> WaitForScreen(const std::string& text) {
    std::vector<std::string> lines;
    testsupport::WaitUntil(
        [&] {
          if (testsupport::HowItWaits(Pid()) != testsupport::PollWait::kForever) return false;
          lines = Print();
          return Count(lines, text) > 0;
        },
        30000);
    return lines;
  }

  pid_t Pid() {
    if (pid_ <= 0 && WaitFor("pid")) pid_ = std::atoi(ReadFile(dir_ / "pid").c_str());
    return pid_;
  }

  fs::path dir_;
  std::string display_;
  std::string window_;
  pid_t xvfb_ = -1;
  pid_t xterm_ = -1;
  pid_t pid_ = -1;

  void WriteStory() {
    storykit::StoryBuilder s;
    s.Label("start").Line(std::string(" ") + kPageOne).Line("[A] On").Choices({"two"});
    s.Label("two").Line(std::string(" ") + kPageTwo).Line("[A] Again").Choices({"start"});
    std::ofstream(dir_ / "stories" / "ONE.YRN", std::ios::binary) << s.BuildString();
  }
};

class Xterm : public XtermSession, public ::testing::WithParamInterface<Case> {};

TEST_P(Xterm, HotKeysWorkTheEndingIsCleanAndAltKeepsItsMeaning) {
  WriteStory();
  ASSERT_NO_FATAL_FAILURE(StartXterm(GetParam().tite_inhibit, GetParam().geometry));

  // What Alt-D sends in the shell before.
  ASSERT_TRUE(WaitFor("alt.before.ready"));
  Key("alt+d");
  ASSERT_TRUE(WaitFor("alt.before"));
  const std::string alt_before = ReadFile(dir_ / "alt.before");
  EXPECT_FALSE(alt_before.empty());

  std::vector<std::string> screen = WaitForScreen(kPageOne);
  ASSERT_EQ(Count(screen, kPageOne), 1) << Joined(screen);
  EXPECT_EQ(Count(screen, "Press F1 if you need help"), 1) << Joined(screen);
  Key("a");
  ASSERT_EQ(Count(WaitForScreen(kPageTwo), kPageTwo), 1);
  Key("alt+d");  // back one step
  ASSERT_EQ(Count(WaitForScreen(kPageOne), kPageOne), 1);
  Key("a");
  ASSERT_EQ(Count(WaitForScreen(kPageTwo), kPageTwo), 1);
  Key("F1");
  screen = WaitForScreen(kHelp);
  ASSERT_EQ(Count(screen, kHelp), 1) << Joined(screen);
  EXPECT_EQ(Count(screen, "[X]  Exit help and return to the story."), 1) << Joined(screen);
  Key("x");
  ASSERT_EQ(Count(WaitForScreen(kPageTwo), kPageTwo), 1);
  Key("Prior");  // PgUp: back one step
  ASSERT_EQ(Count(WaitForScreen(kPageOne), kPageOne), 1);
  Key("a");
  ASSERT_EQ(Count(WaitForScreen(kPageTwo), kPageTwo), 1);
  Key("Home");  // the story again from its start
  ASSERT_EQ(Count(WaitForScreen(kPageOne), kPageOne), 1);
  Key("End");  // leave

  ASSERT_TRUE(WaitFor("alt.after.ready")) << Joined(Print());
  EXPECT_EQ(ReadFile(dir_ / "exit"), "0\n");
  EXPECT_EQ(ReadFile(dir_ / "modes"), "kept\n");
  // The closing screen once, its rows down to the row above the cursor, the shell's prompt on
  // the cursor's row; nothing of the story's pages, whatever xterm did with the alternate
  // screen.
  screen = Print();
  const std::string shown = Joined(screen);
  EXPECT_EQ(Count(screen, kPageOne), 0) << shown;
  EXPECT_EQ(Count(screen, kPageTwo), 0) << shown;
  EXPECT_EQ(Count(screen, "Press F1"), 0) << shown;
  ASSERT_EQ(Count(screen, kHeading), 1) << shown;
  size_t heading = 0;
  while (screen[heading].find(kHeading) == std::string::npos) ++heading;
  ASSERT_EQ(screen.size(), heading + 12) << shown;
  EXPECT_EQ(screen[heading + 1], "") << shown;
  EXPECT_TRUE(screen[heading + 2].starts_with("╔═")) << shown;
  EXPECT_TRUE(screen[heading + 10].starts_with("╚═")) << shown;
  EXPECT_EQ(screen[heading + 11], "PROMPT$") << shown;
  if (!GetParam().tite_inhibit) {
    // The alternate screen was honoured: what the shell showed before is still above.
    EXPECT_EQ(
        Count(std::vector<std::string>(screen.begin(), screen.begin() + heading), "SHELL BEFORE"),
        1)
        << shown;
  }

  // Alt-D in the shell sends what it sent before the program: xterm's meta mode is back.
  Key("alt+d");
  ASSERT_TRUE(WaitFor("alt.after"));
  EXPECT_EQ(ReadFile(dir_ / "alt.after"), alt_before);
}

// 80x24 is the size xterm opens at when nobody says otherwise: the screen shows but one row
// less.
INSTANTIATE_TEST_SUITE_P(Modes, Xterm,
                         ::testing::Values(Case{"AsItComes", false, "80x25"},
                                           Case{"TiteInhibit", true, "80x25"},
                                           Case{"DefaultSize", false, "80x24"}),
                         [](const auto& p) { return std::string(p.param.name); });

// Ended by Ctrl-C or by a signal: nothing of the program's stays on the screen, and xterm's
// meta mode is back as well.
struct StopCase {
  const char* name;
  bool signal;  // SIGTERM; else Ctrl-C typed
  const char* exit;
};

class XtermStopped : public XtermSession, public ::testing::WithParamInterface<StopCase> {};

TEST_P(XtermStopped, LeavesTheTerminalAsItWas) {
  WriteStory();
  ASSERT_NO_FATAL_FAILURE(StartXterm(false, "80x25"));
  ASSERT_TRUE(WaitFor("alt.before.ready"));
  Key("alt+d");
  ASSERT_TRUE(WaitFor("alt.before"));
  const std::string alt_before = ReadFile(dir_ / "alt.before");
  ASSERT_EQ(Count(WaitForScreen(kPageOne), kPageOne), 1);
  Key("a");
  ASSERT_EQ(Count(WaitForScreen(kPageTwo), kPageTwo), 1);
  if (GetParam().signal) {
    kill(Pid(), SIGTERM);
  } else {
    Key("ctrl+c");
  }
  ASSERT_TRUE(WaitFor("alt.after.ready")) << Joined(Print());
  EXPECT_EQ(ReadFile(dir_ / "exit"), std::string(GetParam().exit) + "\n");
  EXPECT_EQ(ReadFile(dir_ / "modes"), "kept\n");
  const std::vector<std::string> screen = Print();
  EXPECT_EQ(Count(screen, kPageTwo), 0) << Joined(screen);
  EXPECT_EQ(Count(screen, "Press F1"), 0) << Joined(screen);
  EXPECT_EQ(Count(screen, "PROMPT$"), 1) << Joined(screen);
  Key("alt+d");
  ASSERT_TRUE(WaitFor("alt.after"));
  EXPECT_EQ(ReadFile(dir_ / "alt.after"), alt_before);
}

INSTANTIATE_TEST_SUITE_P(Endings, XtermStopped,
                         ::testing::Values(StopCase{"CtrlC", false, "130"},
                                           StopCase{"Sigterm", true, "143"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
