// Support shared by the tests that drive built programs from outside: shell commands, quoting,
// waiting for a condition, a captured screen's lines, and whether a process lives and what it
// is blocked in.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// The text quoted for the shell.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs a shell command; returns its standard output, and its exit status in *status.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  std::FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

inline bool HaveTmux() {
  int status = 0;
  Shell("command -v tmux", &status);
  return status == 0;
}

// The lines of a text (a captured screen) without their trailing blanks, and without the
// empty lines at its end; with `as_captured`, every line as it stands.
inline std::vector<std::string> Lines(const std::string& text, bool as_captured = false) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t end = line.find_last_not_of(" \r\f");
    lines.push_back(as_captured ? line : end == std::string::npos ? "" : line.substr(0, end + 1));
  }
  while (!as_captured && !lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// How many of the lines hold `text`.
inline int Count(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// The whole of a small file of /proc (empty when it cannot be read). Read with plain read():
// the file goes away with its process, and a stream would throw then.
inline std::string ReadProc(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

// A process as /proc/PID/stat shows it.
struct ProcessStat {
  bool read = false;             // the file was there and not empty
  char state = 0;                // field 3: R running, S sleeping, Z ended (a zombie)...; 0 if none
  bool fields = false;           // the line holds the fields up to the start time
  pid_t parent = 0;              // field 4
  unsigned long long start = 0;  // field 22: the start time (an id may be used again)
};

inline ProcessStat ProcessState(pid_t pid) {
  ProcessStat s;
  const std::string stat = ReadProc("/proc/" + std::to_string(pid) + "/stat");
  s.read = !stat.empty();
  // The name (field 2) is in parentheses and may hold any byte: the fields follow its last ')'.
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 > stat.size()) return s;
  if (paren + 2 < stat.size()) s.state = stat[paren + 2];
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  for (int k = 3; k <= 22 && fields >> field; ++k) {
    if (k == 4) s.parent = static_cast<pid_t>(std::atol(field.c_str()));
    if (k == 22) s.start = std::strtoull(field.c_str(), nullptr, 10);
  }
  s.fields = !fields.fail();
  return s;
}

// Whether the process is there and has not ended (a zombie has ended; it is only not yet
// reaped).
inline bool ProcessAlive(pid_t pid) {
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  const ProcessStat s = ProcessState(pid);
  return s.read && s.state != 'Z';
}

// Polls the condition every 10 ms until it holds or the time is up; then says whether it holds.
inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// What a process is blocked in, as /proc/PID/syscall shows it: a poll without a time limit
// (the terminal console waiting for a key), a poll with one (an Esc held for its pairing, a
// tone, a pause), something else, or unknown (no such process, or no right to see it).
enum class PollWait { kForever, kLimited, kOther, kUnknown };

inline PollWait HowItWaits(pid_t pid) {
  if (pid <= 0) return PollWait::kUnknown;
  // Plain read(): the file goes away with the process, and a stream would throw then.
  const int fd = open(("/proc/" + std::to_string(pid) + "/syscall").c_str(), O_RDONLY);
  if (fd < 0) return PollWait::kUnknown;
  char buf[512];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return PollWait::kUnknown;
  buf[n] = 0;
  std::istringstream in(buf);
  std::string number, fds, nfds, timeout;
  in >> number >> fds >> nfds >> timeout;
  if (number == "7") {  // poll: the third argument is the time limit in milliseconds
    return timeout == "0xffffffff" || timeout == "0xffffffffffffffff" ? PollWait::kForever
                                                                      : PollWait::kLimited;
  }
  if (number == "271") {  // ppoll: the third argument points at the time limit, or is null
    return timeout == "0x0" ? PollWait::kForever : PollWait::kLimited;
  }
  return PollWait::kOther;
}

}  // namespace testsupport
