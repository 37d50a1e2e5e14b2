// A language-server client for tests and benchmarks: starts `yrnc lsp` with pipes for its
// standard input and output, sends messages and reads what it sends back. No editor needed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "yrnc/lsp/json.h"
#include "yrnc/lsp/transport.h"

namespace yrnc::lsp {

// Drives the server as a child process, one message at a time, without threads of its own.
// Requests and notifications are framed and written at once; replies are read when a caller waits
// for one. Next takes messages in arrival order, while WaitFor, and Response and Diagnostics
// through it, pick one out and park the rest in held_, so a reply and a notification can be
// awaited in either order. Calling Next directly passes over what is parked.
class LspClient {
 public:
  explicit LspClient(const std::string& program) {
    int in[2], out[2];
    // Close-on-exec keeps these four descriptors out of the started program, which keeps just the
    // copies that dup2 puts on 0 and 1. A server holding the write end of its own input would not
    // see that input end after CloseInput.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execl(program.c_str(), "yrnc", "lsp", nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~LspClient() {
    CloseInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(from_);
  }
  LspClient(const LspClient&) = delete;
  LspClient& operator=(const LspClient&) = delete;

  void SendRaw(std::string_view bytes) {
    size_t put = 0;
    while (put < bytes.size()) {
      const ssize_t n = ::write(to_, bytes.data() + put, bytes.size() - put);
      if (n <= 0) return;  // the server has gone; reading tells
      // A pipe may take part of the bytes, so the next write goes on from there.
      put += static_cast<size_t>(n);
    }
  }
  void Send(const Json& message) { SendRaw(Frame(message.Dump())); }
  int64_t Request(const std::string& method, Json params = Json::Object()) {
    const int64_t id = next_id_++;
    Json m;
    m.Set("jsonrpc", "2.0").Set("id", id).Set("method", method).Set("params", std::move(params));
    Send(m);
    return id;
  }
  void Notify(const std::string& method, Json params = Json::Object()) {
    Json m;
    m.Set("jsonrpc", "2.0").Set("method", method).Set("params", std::move(params));
    Send(m);
  }

  // The next message the server sends, within `ms` milliseconds.
  std::optional<Json> Next(int ms = 20000) {
    // Fixed once, so a message arriving in pieces does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      std::string body, error;
      // Asked before polling, because one read can bring several messages and the pipe may be
      // empty while the reader still holds one.
      const MessageReader::Result r = reader_.Next(body, error);
      if (r == MessageReader::Result::kMessage) {
        Json j;
        if (!ParseJson(body, j, error)) return Json("unreadable message: " + error);
        return j;
      }
      if (r == MessageReader::Result::kFault) return Json("bad framing: " + error);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_, POLLIN, 0};
      // A timeout or an interrupted poll goes round again, where the time left decides.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(from_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      reader_.Feed({buffer, static_cast<size_t>(n)});
    }
  }
  // The first message that `wanted` takes; the others read on the way are kept for later.
  std::optional<Json> WaitFor(const std::function<bool(const Json&)>& wanted, int ms = 20000) {
    // Parked messages come first, oldest first, since they arrived before anything still in the
    // pipe.
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (wanted(*it)) {
        Json j = std::move(*it);
        held_.erase(it);
        return j;
      }
    }
    for (;;) {
      // Each message gets the full `ms`, so the limit is on the silence between messages.
      std::optional<Json> m = Next(ms);
      if (!m) return std::nullopt;
      if (wanted(*m)) return m;
      held_.push_back(std::move(*m));
    }
  }
  std::optional<Json> Response(int64_t id) {
    return WaitFor([id](const Json& m) {
      // A request from the server may carry the same number as its id; having a method tells it
      // apart from a response.
      return m["id"].IsInteger() && m["id"].Integer() == id && !m.Find("method");
    });
  }
  // The next diagnostics published for `uri`.
  std::optional<Json> Diagnostics(const std::string& uri, int ms = 20000) {
    return WaitFor(
        [&](const Json& m) {
          return m["method"].String() == "textDocument/publishDiagnostics" &&
                 m["params"]["uri"].String() == uri;
        },
        ms);
  }

  void CloseInput() {
    if (to_ >= 0) ::close(to_);
    // Makes a second call harmless: the destructor calls this again after a test has.
    to_ = -1;
  }
  // The server's exit code, once it has ended (within `ms`); -1 when it has not.
  int ExitCode(int ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        // The process is reaped and its number may be reused, so the destructor must not signal
        // it.
        pid_ = -1;
        // Death by a signal reads as in a shell: SIGKILL, 9, gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(5000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int64_t next_id_ = 1;
  MessageReader reader_;
  std::deque<Json> held_;
};

}  // namespace yrnc::lsp
