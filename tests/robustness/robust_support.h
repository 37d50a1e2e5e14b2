// Support for the robustness tests: scratch folders, snapshots of a folder tree, the real
// yarnspin in a private tmux server, and the raw output of a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tmux_session.h"

namespace robust {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the temporary directory, removed with everything in it (a tmpfs
// mounted on it is unmounted first).
class Scratch {
 public:
  explicit Scratch(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("yarn-robust-" + tag + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    chmod(path_.c_str(), 0755);  // others (nobody) may enter
  }
  ~Scratch() {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    std::error_code ec;
    // Folders made read-only by a test are opened up again so that they can be removed.
    for (auto& e : fs::recursive_directory_iterator(path_, ec)) {
      if (e.is_directory(ec) && !e.is_symlink(ec)) chmod(e.path().c_str(), 0755);
    }
    fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

  // Mounts a tmpfs of `bytes` bytes on a new folder `name`; false when this process may not.
  bool MountTmpfs(const std::string& name, size_t bytes) {
    const fs::path dir = path_ / name;
    fs::create_directories(dir);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounts_.push_back(dir);
    return true;
  }

 private:
  fs::path path_;
  std::vector<fs::path> mounts_;
};

// Every entry under a folder: its kind, and the bytes of regular files (or a link's target).
using Snapshot = std::map<std::string, std::string>;
inline Snapshot TakeSnapshot(const fs::path& root) {
  Snapshot out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string key = fs::relative(p, root).string();
    if (it->is_symlink(ec)) {
      out[key] = "link:" + fs::read_symlink(p, ec).string();
    } else if (it->is_directory(ec)) {
      out[key] = "dir";
    } else if (it->is_regular_file(ec)) {
      out[key] = "file:" + ReadFile(p);
    } else {
      out[key] = "other";
    }
  }
  return out;
}

// Names that differ between two snapshots.
inline std::string Differences(const Snapshot& a, const Snapshot& b) {
  std::string out;
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end())
      out += "removed " + k + "\n";
    else if (it->second != v)
      out += "changed " + k + "\n";
  }
  for (const auto& [k, v] : b) {
    if (!a.count(k)) out += "created " + k + "\n";
  }
  return out;
}

// Polls the condition until it holds. The default allows for a loaded machine (two cores,
// sanitizers, other tests at the same time): a passing test never waits that long.
inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 30000) {
  return testsupport::WaitUntil(condition, timeout_ms);
}

// Whether the process is blocked waiting for a key with no timer running: the terminal
// console's key read polls its input with no time limit (poll with -1, or ppoll without a
// timeout). While it waits for the second half of an Esc pair, plays a tone or pauses, the
// poll has a limit, and the process counts as busy. Where the kernel does not show the system
// call (another user's process without the right to trace it), a sleeping process counts.
inline bool WaitingForKey(pid_t pid) {
  if (pid <= 0) return false;
  const testsupport::PollWait wait = testsupport::HowItWaits(pid);
  if (wait != testsupport::PollWait::kUnknown) return wait == testsupport::PollWait::kForever;
  return testsupport::ProcessState(pid).state == 'S';
}

using testsupport::HaveTmux;
using testsupport::Quote;
using testsupport::Shell;

using testsupport::ProcessAlive;

// The real yarnspin in a private tmux server (its socket in the control folder, no
// configuration, no status line), in an 80x25 pane (or 80 x `rows`), started in `folder`. The pane
// runs a small script that records the terminal settings before and after the program, its process
// id, its exit status and its standard error, each in a file of the control folder.
//
// Keys go in only once the program shows the screen that takes them and waits for a key
// (WaitForScreen): a key sent earlier may reach a part of the program that was not meant to
// read it (a line editor instead of a choice), and a text that an earlier screen showed too
// proves nothing.
class TmuxReader {
 public:
  TmuxReader(const fs::path& folder, const fs::path& control, const std::string& program,
             const std::string& run_as_prefix = "", int rows = 25)
      : control_(control), tmux_((fs::create_directories(control), control / "tmux.sock")) {
    const std::string c = control_.string();
    // The launcher keeps its process id through exec, so the id it writes is the reader's.
    WriteFile(control_ / "launch.sh", "echo $$ > " + Quote(c + "/pid") + "\nexec " + run_as_prefix +
                                          " " + Quote(program) + "\n");
    // "ended" is written last, once the exit status and the settings are in their files. The
    // pane then stays (tmux shows a pane's last screen only while it lives) until the test
    // process has gone, so that a test killed halfway leaves no server behind for long.
    const std::string script = "stty -g > " + Quote(c + "/stty.before") + "\n" +  //
                               "cd " + Quote(folder.string()) + "\n" +            //
                               "sh " + Quote(c + "/launch.sh") + " 2> " + Quote(c + "/stderr") +
                               "\n" + "echo $? > " + Quote(c + "/exit") + "\n" +  //
                               "stty -g > " + Quote(c + "/stty.after") + "\n" +   //
                               "echo > " + Quote(c + "/ended") + "\n" +           //
                               "while kill -0 " + std::to_string(getpid()) +
                               " 2>/dev/null; do sleep 1; done\n";
    WriteFile(control_ / "pane.sh", script);
    started_ = tmux_.Start("env -u TMUX TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh " +
                               Quote((control_ / "pane.sh").string()),
                           80, rows);
  }

  bool Started() const { return started_; }

  std::string Tmux(const std::string& args, int* status = nullptr) {
    return tmux_.Tmux(args, status);
  }
  std::string Screen() { return tmux_.Screen(); }
  bool WaitForText(const std::string& text, int timeout_ms = 30000) {
    return tmux_.WaitForText(text, timeout_ms);
  }
  // Waits until the screen shows `text` (empty: anything), the program waits for a key, and
  // tmux has drawn all it wrote (two captures agree while the program still waits). The
  // screen then is the one that takes the next key.
  bool WaitForScreen(const std::string& text, int timeout_ms = 30000) {
    const pid_t pid = Pid();
    return WaitUntil(
        [&] {
          if (!WaitingForKey(pid)) return false;
          const std::string first = Screen();
          if (first.find(text) == std::string::npos) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return WaitingForKey(pid) && Screen() == first;
        },
        timeout_ms);
  }
  // Keys in send-keys notation ("Space", "F1", "End", "-l text").
  void Keys(const std::string& keys) { tmux_.Keys(keys); }
  void Text(const std::string& text) { tmux_.Text(text); }
  std::string Format(const std::string& format) { return tmux_.Format(format); }
  void Resize(int columns, int rows) { tmux_.Resize(columns, rows); }

  pid_t Pid() {
    if (pid_ > 0) return pid_;
    WaitUntil([&] {
      std::error_code ec;
      return fs::exists(control_ / "pid", ec) && fs::file_size(control_ / "pid", ec) > 0;
    });
    pid_ = static_cast<pid_t>(std::atoi(ReadFile(control_ / "pid").c_str()));
    return pid_;
  }
  bool Ended(int timeout_ms = 30000) {
    return WaitUntil([&] { return fs::exists(control_ / "ended"); }, timeout_ms);
  }
  int ExitStatus() { return std::atoi(ReadFile(control_ / "exit").c_str()); }
  std::string Stderr() { return ReadFile(control_ / "stderr"); }
  bool TerminalSettingsRestored() {
    return ReadFile(control_ / "stty.before") == ReadFile(control_ / "stty.after");
  }

 private:
  fs::path control_;
  testsupport::TmuxSession tmux_;
  pid_t pid_ = -1;
  bool started_ = false;
};

// The real yarnspin on a pseudo-terminal of our own: every byte it writes to the terminal is
// kept, exactly as it was written.
class PtyReader {
 public:
  PtyReader(const fs::path& folder, const std::string& program, const std::string& term) {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(120);
      setenv("TERM", term.c_str(), 1);
      setenv("LANG", "C.UTF-8", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("TMUX");
      unsetenv("NO_COLOR");
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyReader() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      int st;
      waitpid(pid_, &st, 0);
    }
    if (master_ >= 0) close(master_);
  }
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;

  bool Started() const { return pid_ > 0 && master_ >= 0; }

  // Reads until the program has written nothing for `quiet_ms` (or `limit_ms` have passed).
  void Settle(int quiet_ms = 250, int limit_ms = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < end) {
      struct pollfd p {
        master_, POLLIN, 0
      };
      const int n = poll(&p, 1, quiet_ms);
      if (n <= 0) return;
      char buf[4096];
      const ssize_t got = read(master_, buf, sizeof buf);
      if (got <= 0) return;  // the program ended (EIO)
      output_.append(buf, static_cast<size_t>(got));
    }
  }
  // Reads until the program waits for a key and has written everything (nothing comes for a
  // moment while it waits), or `limit_ms` have passed: the next bytes sent then reach the
  // screen that should take them.
  bool UntilWaitingForKey(int limit_ms = 30000) {
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < end) {
      const size_t before = output_.size();
      if (WaitingForKey(pid_)) {
        Settle(20, 200);
        if (output_.size() == before && WaitingForKey(pid_)) return true;
      } else {
        Settle(10, 50);
      }
    }
    return false;
  }
  void Send(std::string_view bytes) {
    size_t put = 0;
    while (put < bytes.size()) {
      const ssize_t n = write(master_, bytes.data() + put, bytes.size() - put);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
          Settle(10, 100);
          continue;
        }
        return;
      }
      put += static_cast<size_t>(n);
    }
  }
  // Waits for the program to end; its exit status, or -1 when it did not end in time.
  int Wait(int timeout_ms = 30000) {
    int st = 0;
    const bool done = WaitUntil(
        [&] {
          Settle(10, 50);
          return waitpid(pid_, &st, WNOHANG) == pid_;
        },
        timeout_ms);
    if (!done) return -1;
    ended_ = true;
    Settle(10, 200);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  std::string output_;
};

}  // namespace robust
