// A private CUPS scheduler for the tests of this process: its own configuration, spool, logs
// and socket in a temporary folder (made by cups_test_server.sh), started before the first
// test as a child of this process and stopped by its PID after the last. Clients of this
// process, and the commands it runs, are pointed at it alone.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orderform::testing {

// A shell command's exit status and its output (stdout and stderr together).
struct CommandResult {
  int status;
  std::string output;
};
CommandResult Shell(const std::string& command);
// `s` quoted for the shell.
std::string Quoted(const std::string& s);
std::string ReadFile(const std::filesystem::path& path);

class CupsServer : public ::testing::Environment {
 public:
  // The one of this process (registered with GoogleTest, which owns it).
  static CupsServer& Get();

  void SetUp() override;
  void TearDown() override;

  // Empty when the server runs; otherwise why it does not.
  const std::string& Unavailable() const { return unavailable_; }
  // Without cupsd there is nothing to test against, and a test may skip; but as root it could
  // have been installed (./test installs it), so there its absence fails the tests: they
  // never pass unseen.
  static bool MaySkip();

  const std::filesystem::path& Dir() const { return dir_; }
  std::string Socket() const { return (dir_ / "cups.sock").string(); }
  // Runs `cups_test_server.sh command DIR [arg]`.
  CommandResult Script(const std::string& command, const std::string& arg = "") const;
  // The scheduler's own output and its error log, for failure messages.
  std::string Logs() const;

 private:
  bool Answers() const;

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string unavailable_;
};

// A test with a raw queue of its own on the server, made the default destination.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes a new queue the one of this test.
  void NewQueue(const std::string& prefix);
  // Runs an administration command (cupsenable, cupsdisable, ...) on the queue.
  void Admin(const std::string& command);
  // Makes the queue's backend fail every job from now on.
  void FailJobs();
  // Makes the queue's backend wait `seconds` before it writes each job from now on.
  void SlowJobs(int seconds);
  // The jobs the backend wrote, whole.
  std::vector<std::string> Captured() const;
  // The queue's jobs as lpstat lists them: every job it ever had (completed and cancelled ones
  // too) when `all`, else those not yet done.
  std::string Jobs(bool all) const;

  std::string queue_;
};

}  // namespace orderform::testing
