// bench_pty: runs a program on a pseudo-terminal of a given size, types keys when the
// program has written given texts, and reports when each text appeared, the bytes written
// and the program's peak memory (its maximum resident set size, from wait4).
//
//   bench_pty [--size 80x25] [--env NAME=VALUE]... [--dir DIR] [--runs N] [--timeout MS]
//             [--settle MS] [--step TEXT KEYS]... [--quit KEYS] -- PROGRAM [ARGS...]
//
// A step waits until TEXT has appeared in the output written since the keys of the step
// before were typed, then types KEYS (\r, \n, \e, \\ and \xHH are understood). After the
// last step the --quit keys are typed and the program is waited for; one that has not ended
// within the timeout is killed, and so is one given no --quit keys. Each run prints one line:
//
//   run=1 step1_us=2410 step1_after_us=2410 step2_us=... bytes=5120 maxrss_kb=2260 status=0
//
// where stepN_us counts from the start of the program and stepN_after_us from the keys of
// step N-1. A step that never saw its text gives -1 and ends the run. With --settle, a step
// whose text has appeared waits until the program has written nothing more for MS, and its
// times are those of the last byte written before that (the keys go in after the pause).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int64_t NowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 'e':
        out += '\033';
        break;
      case 'x':
        if (i + 2 < s.size() + 1) {
          out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
          i += 2;
        }
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

struct Step {
  std::string expect;
  std::string keys;
};

struct Options {
  unsigned short cols = 80, rows = 25;
  std::vector<std::string> env;
  std::string dir;
  int runs = 1;
  int timeout_ms = 20000;
  int settle_ms = 0;
  std::vector<Step> steps;
  std::string quit;
  bool has_quit = false;
  std::vector<char*> argv;
};

void WriteAll(int fd, const std::string& s) {
  size_t put = 0;
  while (put < s.size()) {
    const ssize_t n = write(fd, s.data() + put, s.size() - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    put += static_cast<size_t>(n);
  }
}

int RunOnce(const Options& o, int run) {
  winsize ws{};
  ws.ws_col = o.cols;
  ws.ws_row = o.rows;
  int master = -1;
  const int64_t start = NowUs();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("bench_pty: forkpty");
    return 1;
  }
  if (pid == 0) {
    for (const auto& e : o.env) putenv(const_cast<char*>(e.c_str()));
    if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) _exit(126);
    execvp(o.argv[0], o.argv.data());
    _exit(127);
  }
  std::string seen;
  int64_t bytes = 0;
  size_t step = 0;
  int64_t last_keys = start;
  std::vector<int64_t> at(o.steps.size(), -1), after(o.steps.size(), -1);
  bool quit_sent = o.steps.empty() && !o.has_quit;
  bool ended = false;
  int64_t deadline = start + int64_t{o.timeout_ms} * 1000;
  if (o.steps.empty() && o.has_quit) {
    WriteAll(master, o.quit);
    quit_sent = true;
  }
  int64_t settle_until = -1;  // the text of the step has appeared: quiet until then
  int64_t last_byte = start;
  auto type_keys = [&](int64_t seen_at) {
    at[step] = seen_at - start;
    after[step] = seen_at - last_keys;
    seen.clear();
    WriteAll(master, o.steps[step].keys);
    last_keys = NowUs();
    ++step;
  };
  for (;;) {
    const int64_t now = NowUs();
    if (now >= deadline) break;
    const int64_t until = settle_until >= 0 ? settle_until : deadline;
    pollfd p{master, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>((until - now + 999) / 1000));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      if (settle_until < 0) break;
      settle_until = -1;
      type_keys(last_byte);
    } else {
      char buf[65536];
      const ssize_t got = read(master, buf, sizeof buf);
      if (got <= 0) {
        ended = true;  // the program closed the terminal (it ended)
        break;
      }
      const int64_t t = NowUs();
      last_byte = t;
      bytes += got;
      seen.append(buf, static_cast<size_t>(got));
      if (settle_until >= 0) settle_until = t + int64_t{o.settle_ms} * 1000;
      while (settle_until < 0 && step < o.steps.size() &&
             seen.find(o.steps[step].expect) != std::string::npos) {
        if (o.settle_ms > 0) {
          settle_until = t + int64_t{o.settle_ms} * 1000;
        } else {
          type_keys(t);
        }
      }
    }
    if (step == o.steps.size() && !quit_sent) {
      if (!o.has_quit) break;  // nothing more to see: the program is ended at once
      WriteAll(master, o.quit);
      quit_sent = true;
      deadline = NowUs() + int64_t{o.timeout_ms} * 1000;
    }
    if (seen.size() > (1u << 20)) seen.erase(0, seen.size() - 4096);
  }
  int status = 0;
  rusage ru{};
  if (!ended || step < o.steps.size()) kill(pid, SIGKILL);
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  close(master);
  std::printf("run=%d", run);
  for (size_t i = 0; i < o.steps.size(); ++i) {
    std::printf(" step%zu_us=%lld step%zu_after_us=%lld", i + 1, static_cast<long long>(at[i]),
                i + 1, static_cast<long long>(after[i]));
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf(" bytes=%lld maxrss_kb=%ld status=%d\n", static_cast<long long>(bytes), ru.ru_maxrss,
              code);
  std::fflush(stdout);
  return step == o.steps.size() ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_pty [--size CxR] [--env N=V]... [--dir DIR] [--runs N] "
               "[--timeout MS] [--step TEXT KEYS]... [--quit KEYS] -- PROGRAM [ARGS...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    auto need = [&](int n) { return i + n < argc; };
    if (a == "--") {
      ++i;
      break;
    } else if (a == "--size" && need(1)) {
      unsigned c = 80, r = 25;
      if (std::sscanf(argv[++i], "%ux%u", &c, &r) != 2) return Usage();
      o.cols = static_cast<unsigned short>(c);
      o.rows = static_cast<unsigned short>(r);
    } else if (a == "--env" && need(1)) {
      o.env.emplace_back(argv[++i]);
    } else if (a == "--dir" && need(1)) {
      o.dir = argv[++i];
    } else if (a == "--runs" && need(1)) {
      o.runs = std::atoi(argv[++i]);
    } else if (a == "--timeout" && need(1)) {
      o.timeout_ms = std::atoi(argv[++i]);
    } else if (a == "--settle" && need(1)) {
      o.settle_ms = std::atoi(argv[++i]);
    } else if (a == "--step" && need(2)) {
      o.steps.push_back({Unescape(argv[i + 1]), Unescape(argv[i + 2])});
      i += 2;
    } else if (a == "--quit" && need(1)) {
      o.quit = Unescape(argv[++i]);
      o.has_quit = true;
    } else {
      return Usage();
    }
  }
  if (i >= argc) return Usage();
  for (; i < argc; ++i) o.argv.push_back(argv[i]);
  o.argv.push_back(nullptr);
  signal(SIGPIPE, SIG_IGN);
  int failed = 0;
  for (int run = 1; run <= o.runs; ++run) failed |= RunOnce(o, run);
  return failed;
}
