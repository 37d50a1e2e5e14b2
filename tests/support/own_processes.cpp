// Every test ends the processes it starts. This file, part of every program of tests that
// start processes (yarn_add_e2e_test), makes the test program the reaper of the orphans among
// its descendants, so that a process a test started and then lost track of (a server that
// made itself a daemon, a GNU screen session that detached when its terminal went) becomes a
// child of the test program instead of init's. After each test, a child that was not there
// before the test is a process the test left behind: the test fails, naming it, and the
// process is ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/process_support.h"

namespace {

// A process by its id and its start time (an id may be used again).
using Process = std::pair<pid_t, unsigned long long>;

using testsupport::ReadProc;

std::set<Process> Children() {
  std::set<Process> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::atol(name.c_str()));
    const testsupport::ProcessStat s = testsupport::ProcessState(pid);
    if (s.fields && s.parent == getpid()) out.insert({pid, s.start});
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
