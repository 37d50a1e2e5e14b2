/*
 * Starts one cupsd for the whole test process and gives each QueueTest a fresh queue on it. The
 * environment's SetUp makes a temporary folder, points the CUPS variables at it, forks the server
 * and waits until its socket accepts a connection. A failure on the way is only recorded as text,
 * which QueueTest::SetUp later turns into a skip or a failure. Tests then steer the queue with
 * shell commands and marker files, and read the printed jobs from the folder's out directory.
 */
#include "orderform/tests/cups_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace orderform::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool CupsdInstalled() {
  return Shell("command -v cupsd").status == 0 || access("/usr/sbin/cupsd", X_OK) == 0;
}

// Runs during static initialisation, before main can call RUN_ALL_TESTS; an environment added
// after the tests have started would miss its SetUp.
CupsServer* const registered = [] {
  auto* server = new CupsServer;
  ::testing::AddGlobalTestEnvironment(server);
  return server;
}();

}  // namespace

CommandResult Shell(const std::string& command) {
  CommandResult result{-1, {}};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return result;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) result.output.append(buf, n);
  const int status = pclose(p);
  // -1 also stands for a shell ended by a signal, so a check for 0 covers that as well as a failed
  // popen.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quoted(const std::string& s) {
  std::string q = "'";
  // A single quote cannot stand inside single quotes, so the string is closed, the quote escaped
  // and the string reopened: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

CupsServer& CupsServer::Get() {
  return *registered;
}

bool CupsServer::MaySkip() {
  return !CupsdInstalled() && geteuid() != 0;
}

void CupsServer::SetUp() {
  if (!CupsdInstalled()) {
    unavailable_ = "cupsd is not installed (Debian package cups-daemon)";
    return;
  }
  // A short folder: the socket's path has to fit into a socket address.
  std::string base = "/tmp";
  // At most 39 characters of TMPDIR, 14 of /ofcups-XXXXXX and 10 of /cups.sock make 63, which fits
  // the 108 bytes of sun_path on Linux.
  if (const char* tmp = std::getenv("TMPDIR");
      tmp != nullptr && *tmp == '/' && std::strlen(tmp) < 40) {
    base = tmp;
  }
  std::string pattern = base + "/ofcups-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    unavailable_ = "cannot make a temporary folder in " + base;
    return;
  }
  dir_ = pattern;
  const CommandResult setup = Script("setup");
  if (setup.status != 0) {
    unavailable_ = "the test server's setup failed: " + setup.output;
    return;
  }
  // No lpoptions or client.conf of the machine or of the user takes part.
  setenv("CUPS_SERVER", Socket().c_str(), 1);
  setenv("CUPS_SERVERROOT", (dir_ / "etc").c_str(), 1);
  setenv("HOME", (dir_ / "home").c_str(), 1);
  // LPDEST or PRINTER would take precedence over the default queue that the test sets.
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  unsetenv("CUPS_USER");

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    unavailable_ = std::string("fork: ") + std::strerror(errno);
    return;
  }
  if (pid_ == 0) {
    // The server goes when this process goes, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl; one that died between fork and
    // prctl shows as a changed parent PID.
    if (getppid() != parent) _exit(127);
    const std::string log = (dir_ / "log" / "cupsd.out").string();
    if (!freopen("/dev/null", "r", stdin) || !freopen(log.c_str(), "w", stdout) ||
        !freopen(log.c_str(), "a", stderr)) {
      _exit(127);
    }
    execl("/bin/sh", "sh", ORDERFORM_CUPS_TEST_SERVER, "exec", dir_.c_str(), nullptr);
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!Answers()) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped the child, so its PID may be reused; -1 keeps TearDown from signalling
      // it.
      pid_ = -1;
      unavailable_ = "cupsd ended as it started:\n" + Logs();
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      unavailable_ = "cupsd does not answer:\n" + Logs();
      return;
    }
    std::this_thread::sleep_for(5ms);
  }
}

void CupsServer::TearDown() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int status = 0;
    // The server gets ten seconds to end on SIGTERM; after that SIGKILL, which cannot be caught,
    // lets the blocking waitpid finish.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

CommandResult CupsServer::Script(const std::string& command, const std::string& arg) const {
  return Shell("sh " + Quoted(ORDERFORM_CUPS_TEST_SERVER) + " " + command + " " +
               Quoted(dir_.string()) + (arg.empty() ? "" : " " + Quoted(arg)));
}

std::string CupsServer::Logs() const {
  return ReadFile(dir_ / "log" / "cupsd.out") + ReadFile(dir_ / "log" / "error_log");
}

bool CupsServer::Answers() const {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", Socket().c_str());
  // Only the connection is tested; no request is sent.
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

void QueueTest::SetUp() {
  CupsServer& server = CupsServer::Get();
  if (!server.Unavailable().empty()) {
    // Both macros return from SetUp, so no queue is made and the test body does not run.
    if (CupsServer::MaySkip()) GTEST_SKIP() << server.Unavailable();
    FAIL() << server.Unavailable();
  }
  NewQueue("orderq");
}

void QueueTest::TearDown() {
  if (HasFailure() && CupsServer::Get().Unavailable().empty()) {
    std::cerr << "cupsd's log:\n" << CupsServer::Get().Logs();
  }
}

void QueueTest::NewQueue(const std::string& prefix) {
  // The count runs on across tests, so no two queues share a name; Captured picks jobs by name
  // from a folder that earlier tests used too.
  static int queues = 0;
  queue_ = prefix + std::to_string(++queues);
  const CommandResult added = CupsServer::Get().Script("queue", queue_);
  ASSERT_EQ(added.status, 0) << added.output;
}

void QueueTest::Admin(const std::string& command) {
  const CommandResult r = Shell(command + " " + Quoted(queue_));
  ASSERT_EQ(r.status, 0) << command << ": " << r.output;
}

void QueueTest::FailJobs() {
  std::ofstream(CupsServer::Get().Dir() / "out" / (queue_ + ".fail")).close();
}

void QueueTest::SlowJobs(int seconds) {
  std::ofstream(CupsServer::Get().Dir() / "out" / (queue_ + ".slow")) << seconds << "\n";
}

std::vector<std::string> QueueTest::Captured() const {
  std::vector<std::string> jobs;
  for (const auto& entry : fs::directory_iterator(CupsServer::Get().Dir() / "out")) {
    const std::string name = entry.path().filename().string();
    const bool part = name.size() > 5 && name.substr(name.size() - 5) == ".part";
    const bool marker = name == queue_ + ".fail" || name == queue_ + ".slow";
    // The dot keeps queue orderq1 from taking the files of orderq12.
    if (name.rfind(queue_ + ".", 0) == 0 && !marker && !part) {
      jobs.push_back(ReadFile(entry.path()));
    }
  }
  return jobs;
}

std::string QueueTest::Jobs(bool all) const {
  // Shell adds stderr, so an lpstat error also makes the result non-empty and fails a test that
  // expects no jobs.
  return Shell(std::string("lpstat ") + (all ? "-W all " : "") + "-o " + Quoted(queue_)).output;
}

}  // namespace orderform::testing
