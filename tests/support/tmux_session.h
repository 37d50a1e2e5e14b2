// A private tmux server for the tests that drive a built program in a real terminal: its
// socket is a file the test names (in its scratch folder), it reads no configuration, shows
// no status line and has one session, "t", whose window is exactly the size asked for. Keys go
// in with send-keys, the screen comes back with capture-pane.
//
// The server is ended (kill-server, then the server process itself if it lingers) when the
// session is started again, ended, or destroyed; End returns only once the server has gone,
// so the same socket can be used again at once.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/process_support.h"

namespace testsupport {

class TmuxSession {
 public:
  // The window of the session, for send-keys and capture-pane's -t.
  static constexpr const char* kTarget = "t";

  explicit TmuxSession(std::filesystem::path socket) : socket_(std::move(socket)) {}
  ~TmuxSession() { End(); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Starts a fresh server (ending one that runs) with `command` (a shell command line) in a
  // window of columns x rows; `options` are tmux commands run after it (" \\; set -g
  // alternate-screen off"). On a loaded machine a server now and then fails to come up: it is
  // tried again. Returns false, with what tmux said in `said`, when it never does.
  bool Start(const std::string& command, int columns = 80, int rows = 25,
             const std::string& options = "", std::string* said = nullptr) {
    int status = 0;
    std::string output;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      End();
      output = Shell("{ " + Prefix() + "start-server \\; set -g status off \\; new-session -d -x " +
                         std::to_string(columns) + " -y " + std::to_string(rows) + " -s " +
                         kTarget + " " + Quote(command) + options + " 2>&1; }",
                     &status);
      if (status == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    }
    if (said) *said = output;
    if (status != 0) return false;
    server_pid_ = static_cast<pid_t>(std::atoi(Format("#{pid}").c_str()));
    return true;
  }

  // Ends the server and everything in its windows (they get SIGHUP from it).
  void End() {
    if (server_pid_ <= 0 && !std::filesystem::exists(socket_)) return;
    Tmux("kill-server");
    // A server that did not take the command (a loaded machine, a lost client) is ended.
    if (server_pid_ > 0 && !WaitUntil([&] { return !ProcessAlive(server_pid_); }, 5000)) {
      kill(server_pid_, SIGKILL);
      WaitUntil([&] { return !ProcessAlive(server_pid_); }, 5000);
    }
    server_pid_ = -1;
    std::error_code ec;
    std::filesystem::remove(socket_, ec);
  }

  std::string Tmux(const std::string& args, int* status = nullptr) {
    return Shell(Prefix() + args, status);
  }
  // The window's text, a line a row (flags: "-e" for the escapes of its attributes, "-N" for
  // the blanks at the ends of lines).
  std::string Screen(const std::string& flags = "") {
    return Tmux("capture-pane -p " + (flags.empty() ? "" : flags + " ") + "-t " + kTarget);
  }
  // Waits (generously: the machine may be loaded) until the window shows `text`.
  bool WaitForText(const std::string& text, int timeout_ms = 20000) {
    return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, timeout_ms);
  }
  // Keys in send-keys notation ("Space", "F1", "End", "C-c").
  void Keys(const std::string& keys) { Tmux(std::string("send-keys -t ") + kTarget + " " + keys); }
  // Text typed as it stands.
  void Text(const std::string& text) {
    Tmux(std::string("send-keys -t ") + kTarget + " -l " + Quote(text));
  }
  // A tmux format of the window ("#{pane_width}"), without the line end.
  std::string Format(const std::string& format) {
    std::string out = Tmux(std::string("display -p -t ") + kTarget + " " + Quote(format));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void Resize(int columns, int rows) {
    Tmux(std::string("resize-window -t ") + kTarget + " -x " + std::to_string(columns) + " -y " +
         std::to_string(rows));
  }

 private:
  std::string Prefix() const {
    return "env -u TMUX tmux -S " + Quote(socket_.string()) + " -f /dev/null ";
  }

  std::filesystem::path socket_;
  pid_t server_pid_ = -1;
};

}  // namespace testsupport
