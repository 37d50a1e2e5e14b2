/*
 * Runs a build callback once, then again after each burst of changes to one source file, until
 * SIGINT or SIGTERM arrives. A single poll loop waits on two descriptors: inotify events for the
 * source's folder, and a pipe that the signal handler writes to. Builds run inside that loop, so a
 * signal during one is acted on only after it returns. The pipe and the signal number are globals
 * shared with the handler, so only one watch can run at a time.
 */
#include "yrnc/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace yrnc {

namespace {

int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t signal_seen = 0;

void OnSignal(int sig) {
  signal_seen = sig;
  const int saved = errno;
  const char byte = 1;
  // The byte stays in the pipe, so a signal landing between the loop's test and poll still wakes
  // poll.
  [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int WatchBuild(const std::string& source, const std::string& output,
               const std::function<int()>& build, std::ostream& err) {
  const size_t slash = source.rfind('/');
  // "src/a.txt" gives "src/" and "a.txt"; a bare "a.txt" watches ".".
  const std::string dir = slash == std::string::npos ? "." : source.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? source : source.substr(slash + 1);
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0 || ::inotify_add_watch(fd, dir.c_str(),
                                    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY | IN_CREATE) < 0) {
    err << "yrnc: cannot watch " << dir << ": " << std::strerror(errno) << '\n';
    if (fd >= 0) ::close(fd);
    return 1;
  }
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    err << "yrnc: " << std::strerror(errno) << '\n';
    ::close(fd);
    return 1;
  }
  struct sigaction action {
  }, old_int{}, old_term{};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &old_int);
  ::sigaction(SIGTERM, &action, &old_term);

  auto rebuild = [&] {
    if (build() == 0) err << "yrnc: " << source << ": wrote " << output << '\n';
    err << "yrnc: watching " << source << " (Ctrl-C stops)\n";
    err.flush();
  };
  rebuild();
  alignas(inotify_event) char buffer[8192];
  bool changed = false;
  while (!signal_seen) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
    // A change is built once the folder has been quiet for a moment: an editor's save is
    // several events (a write in pieces, or a new file renamed over the old one).
    const int ready = ::poll(fds, 2, changed ? 150 : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      // Cleared so the next poll blocks; edits made during the build stay queued in inotify and
      // wake it.
      changed = false;
      if (::access(source.c_str(), F_OK) == 0) rebuild();
      continue;
    }
    if (fds[1].revents) break;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Other files in the folder, such as differently named build output, must not trigger a
        // rebuild.
        if (event->len > 0 && base == event->name) changed = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::close(signal_pipe[0]);
  ::close(signal_pipe[1]);
  ::close(fd);
  const int sig = signal_seen;
  signal_seen = 0;
  // SIGINT is 2, giving 130; 1 means poll itself failed.
  return sig == 0 ? 1 : 128 + sig;
}

}  // namespace yrnc
