// Every test ends the processes it starts. This file, part of every program of tests that
// start processes (yarn_add_e2e_test), makes the test program the reaper of the orphans among
// its descendants, so that a process a test started and then lost track of (a server that
// made itself a daemon, a GNU screen session that detached when its terminal went) becomes a
// child of the test program instead of init's. After each test, a child that was not there
// before the test is a process the test left behind: the test fails, naming it, and the
// process is ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/process_support.h"

namespace {

// A process by its id and its start time (an id may be used again).
using Process = std::pair<pid_t, unsigned long long>;

// The whole of a small file of /proc. Read with plain read(): the file goes away with its
// process, and a stream would throw then.
std::string ReadProc(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

// The parent and the start time of a process, from /proc/PID/stat.
bool ReadStat(pid_t pid, pid_t& parent, unsigned long long& start) {
  const std::string stat = ReadProc("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 > stat.size()) return false;
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  // From the state (field 3) on: the parent is field 4, the start time field 22.
  for (int k = 3; k <= 22 && fields >> field; ++k) {
    if (k == 4) parent = static_cast<pid_t>(std::atol(field.c_str()));
    if (k == 22) start = std::strtoull(field.c_str(), nullptr, 10);
  }
  return !fields.fail();
}

std::set<Process> Children() {
  std::set<Process> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::atol(name.c_str()));
    pid_t parent = 0;
    unsigned long long start = 0;
    if (ReadStat(pid, parent, start) && parent == getpid()) out.insert({pid, start});
  }
  return out;
}

std::string CommandLine(pid_t pid) {
  std::string line = ReadProc("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : line) c = c == '\0' ? ' ' : c;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

class OwnProcesses : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { before_ = Children(); }

  void OnTestEnd(const testing::TestInfo&) override {
    // What is still ending (a server told to quit) is given a moment; what has ended is
    // reaped.
    std::set<Process> left;
    testsupport::WaitUntil(
        [&] {
          left.clear();
          for (const Process& p : Children()) {
            if (before_.count(p) != 0) continue;
            if (!testsupport::ProcessAlive(p.first)) {
              waitpid(p.first, nullptr, WNOHANG);
            } else {
              left.insert(p);
            }
          }
          return left.empty();
        },
        5000);
    for (const Process& p : left) {
      ADD_FAILURE() << "the test left a process of its own behind: " << p.first << " ("
                    << CommandLine(p.first) << "); it is ended now";
    }
    // Ended, and so are the processes under them, which come to this program in turn as
    // their parents go.
    for (int round = 0; round < 20 && !left.empty(); ++round) {
      for (const Process& p : left) {
        kill(p.first, SIGKILL);
        waitpid(p.first, nullptr, 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      left.clear();
      for (const Process& p : Children()) {
        if (before_.count(p) == 0) left.insert(p);
      }
    }
  }

  std::set<Process> before_;
};

const bool kWatching = [] {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  testing::UnitTest::GetInstance()->listeners().Append(new OwnProcesses);
  return true;
}();

}  // namespace
