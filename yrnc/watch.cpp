#include "yrnc/watch.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <vector>

namespace yrnc {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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

// How long the source must have been left alone before it is built: after a save that
// closed the file or renamed a new one into place, a moment (a save is several events);
// while the file is still open for writing (it was changed and not closed), long enough for
// an editor that writes it in pieces.
constexpr milliseconds kQuietAfterSave{150};
constexpr milliseconds kQuietWhileWriting{2000};
// How often a folder that was removed is looked for, and how often the folders watched are
// looked at while nothing happens.
constexpr milliseconds kLookAgain{250};
constexpr milliseconds kLookAtFolders{1000};

constexpr uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF;

// One entry of a folder on the way to the source: the source itself, or the file that a
// symbolic link on the way points to.
struct Entry {
  std::string folder, name;
};

Entry EntryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The source and, while it is a symbolic link, the entry that it points to, in turn (as
// many links as the system follows).
std::vector<Entry> WayToSource(const std::string& source) {
  std::vector<Entry> way;
  std::string path = source;
  for (int links = 0; links <= 40; ++links) {
    way.push_back(EntryOf(path));
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) break;
    const std::string to(target, static_cast<size_t>(n));
    path = to[0] == '/' ? to : way.back().folder + "/" + to;
  }
  return way;
}

// What a build is decided on: the source as it is now (a file still being written changes
// its size or its time between two looks).
struct Look {
  bool exists = false;
  off_t size = 0;
  int64_t changed_ns = 0;
  bool operator==(const Look&) const = default;
};

Look LookAt(const std::string& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return {};
  return {true, st.st_size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

// The inotify watches on every folder on the way to the source.
class Watches {
 public:
  explicit Watches(int fd) : fd_(fd) {}
  // Watches the folders of the source and of each link on the way to it (the way is found
  // again: a link may have been pointed elsewhere). Returns 0, or the error of a folder that
  // cannot be watched, which is named in `missing`.
  int Sync(const std::string& source, std::string& missing) {
    std::map<int, Folder> watched;
    for (const Entry& e : WayToSource(source)) {
      // A folder that was removed but is still open (the working folder) is gone too.
      struct stat st {};
      int wd = -1;
      if (::stat(e.folder.c_str(), &st) == 0 && st.st_nlink == 0) {
        errno = ENOENT;
      } else {
        wd = ::inotify_add_watch(fd_, e.folder.c_str(), kFolderEvents);
      }
      if (wd < 0) {
        const int err = errno;
        missing = e.folder;
        Keep({});
        return err;
      }
      watched[wd].path = e.folder;
      watched[wd].names.insert(e.name);
      watched[wd].id = {st.st_dev, st.st_ino};
    }
    Keep(std::move(watched));
    return 0;
  }
  void Clear() { Keep({}); }
  // A folder watched that is no longer at its place (inotify does not tell of the removal of
  // a folder that a program still has open, such as the working folder), or null.
  const std::string* FolderMissing() const {
    for (const auto& [wd, f] : watched_) {
      struct stat st {};
      if (::stat(f.path.c_str(), &st) != 0 || st.st_nlink == 0 ||
          std::pair(st.st_dev, st.st_ino) != f.id) {
        return &f.path;
      }
    }
    return nullptr;
  }
  // Whether an event is about the source (or a link on the way to it).
  bool AboutSource(const inotify_event& event) const {
    const auto it = watched_.find(event.wd);
    return it != watched_.end() && event.len > 0 && it->second.names.count(event.name) > 0;
  }
  // The folder that an event says went away (removed, or moved elsewhere), or null.
  const std::string* FolderGone(const inotify_event& event) const {
    const auto it = watched_.find(event.wd);
    if (it == watched_.end() || !(event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
      return nullptr;
    }
    return &it->second.path;
  }

 private:
  struct Folder {
    std::string path;
    std::set<std::string> names;  // the names on the way in it
    std::pair<dev_t, ino_t> id;   // the folder watched
  };
  // Watches `watched` from now on, and ends the watches of folders no longer in it.
  void Keep(std::map<int, Folder> watched) {
    watched_.swap(watched);
    for (const auto& [wd, unused] : watched) {
      if (watched_.count(wd) == 0) ::inotify_rm_watch(fd_, wd);
    }
  }

  int fd_;
  std::map<int, Folder> watched_;
};

// A working folder that was removed and has been made again at the same place is entered
// again, so that the source's name means the same file as before.
void EnterWorkingFolderAgain(const std::string& working) {
  struct stat here {};
  if (!working.empty() && ::stat(".", &here) == 0 && here.st_nlink == 0) {
    [[maybe_unused]] const int ignored = ::chdir(working.c_str());
  }
}

}  // namespace

int WatchBuild(const std::string& source, const std::string& output,
               const std::function<int()>& build, std::ostream& err) {
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) {
    err << "yrnc: cannot watch " << source << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  Watches watches(fd);
  std::string folder;
  if (const int e = watches.Sync(source, folder); e != 0) {
    err << "yrnc: cannot watch " << folder << ": " << std::strerror(e) << '\n';
    ::close(fd);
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
  char working[PATH_MAX];
  const std::string working_folder = ::getcwd(working, sizeof working) ? working : "";

  auto rebuild = [&] {
    if (build() == 0) err << "yrnc: " << source << ": wrote " << output << '\n';
    err << "yrnc: watching " << source << " (Ctrl-C stops)\n";
    err.flush();
  };
  rebuild();
  alignas(inotify_event) char buffer[8192];
  bool pending = false;  // the source changed and has not been built since
  bool writing = false;  // it was changed and not closed: still being written
  bool gone = false;     // a folder on the way was removed: looked for until it is back
  Look last;             // the source as it was at its last change
  Clock::time_point last_change;
  auto changed = [&] {
    pending = true;
    last_change = Clock::now();
    last = LookAt(source);
  };
  auto quiet_until = [&] { return last_change + (writing ? kQuietWhileWriting : kQuietAfterSave); };
  auto lose = [&](const std::string& path) {
    gone = true;
    pending = writing = false;
    watches.Clear();
    err << "yrnc: " << (path == "." ? working_folder : path)
        << ": the folder was removed; watching for it to come back\n";
    err.flush();
  };
  while (!signal_seen) {
    int timeout = static_cast<int>(kLookAtFolders.count());
    if (gone) {
      timeout = static_cast<int>(kLookAgain.count());
    } else if (pending) {
      const auto left = std::chrono::ceil<milliseconds>(quiet_until() - Clock::now()).count();
      timeout = static_cast<int>(std::max<int64_t>(0, left));
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready > 0 && fds[1].revents) break;
    std::string lost;
    for (ssize_t n = 0; ready > 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      bool about_source = false;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (const std::string* path = watches.FolderGone(*event); path && lost.empty()) {
          lost = *path;
        }
        if (!watches.AboutSource(*event)) continue;
        about_source = true;
        if (event->mask & IN_MODIFY) writing = true;
        if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) writing = false;
      }
      if (about_source) changed();
    }
    if (const std::string* missing = gone ? nullptr : watches.FolderMissing();
        lost.empty() && missing) {
      lost = *missing;
    }
    if (!lost.empty()) {
      lose(lost);
      continue;
    }
    if (gone) {
      // Every folder on the way is back: the source is built as after any change.
      EnterWorkingFolderAgain(working_folder);
      if (watches.Sync(source, folder) != 0) continue;
      gone = false;
      changed();
      continue;
    }
    if (!pending || Clock::now() < quiet_until()) continue;
    // Quiet for long enough. Built if the file is as it was at its last change; a program
    // that writes it without a word to inotify (a file system that does not tell) is waited
    // for again.
    const Look now = LookAt(source);
    if (!(now == last)) {
      changed();
      continue;
    }
    pending = writing = false;
    if (!now.exists) continue;
    if (watches.Sync(source, folder) != 0) {
      lose(folder);
      continue;
    }
    rebuild();
  }
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::close(signal_pipe[0]);
  ::close(signal_pipe[1]);
  ::close(fd);
  const int sig = signal_seen;
  signal_seen = 0;
  return sig == 0 ? 1 : 128 + sig;
}

}  // namespace yrnc
