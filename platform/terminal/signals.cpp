// Signals and putting the terminal back.
//
// The terminal runs in raw mode, so Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q arrive as bytes. Signals
// from elsewhere (SIGINT, SIGTERM, SIGHUP, SIGQUIT, the crash signals) restore the terminal
// with async-signal-safe code only and then take their default action.
#include <fcntl.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/terminal/terminal_internal.h"

namespace pc::terminal {

SignalShared g_sig;

void WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
}

void SetRestoreBytes(std::string_view bytes) {
  const int next = 1 - g_sig.restore_in_use;
  const size_t len = bytes.size() < sizeof g_sig.restore[0] ? bytes.size() : 0;
  std::memcpy(g_sig.restore[next], bytes.data(), len);
  g_sig.restore_len[next] = static_cast<sig_atomic_t>(len);
  g_sig.restore_in_use = next;
}

void RestoreFromSignal() {
  if (!g_sig.active) return;
  g_sig.active = 0;
  if (g_sig.sound_fd >= 0) ioctl(g_sig.sound_fd, KIOCSOUND, 0);
  const int in_use = g_sig.restore_in_use;
  WriteAll(STDOUT_FILENO, g_sig.restore[in_use], static_cast<size_t>(g_sig.restore_len[in_use]));
  if (g_sig.have_shell_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_sig.shell_modes);
}

namespace {

void Wake() {
  if (g_sig.wake_write >= 0) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(g_sig.wake_write, &c, 1);
  }
}

void Reraise(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

extern "C" void OnFatalSignal(int sig) {
  RestoreFromSignal();
  Reraise(sig);
}

// The handlers run on a stack of their own: after a stack overflow the program's stack has no
// room left for them, and the terminal would stay in the program's modes.
alignas(16) char g_signal_stack[64 * 1024];

void UseSignalStack() {
  stack_t current{};
  // One set up already (a sanitizer's) serves as well.
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  stack_t ss{};
  ss.ss_sp = g_signal_stack;
  ss.ss_size = sizeof g_signal_stack;
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);
}

void InstallHandler(int sig, void (*handler)(int), int flags = 0) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

extern "C" void OnSuspendSignal(int sig) {
  const int saved_errno = errno;
  const bool was_active = g_sig.active;
  RestoreFromSignal();
  Reraise(sig);  // stops here until SIGCONT
  InstallHandler(SIGTSTP, OnSuspendSignal, SA_RESTART);
  if (was_active) g_sig.resumed = 1;  // the main flow puts the program's modes back
  Wake();
  errno = saved_errno;
}

// An exception that nothing catches: the runtime writes its report to stderr and aborts. The
// terminal is put back first, so that the report shows on the normal screen.
std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void OnTerminate() {
  RestoreFromSignal();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

extern "C" void OnResizeSignal(int) {
  const int saved_errno = errno;
  g_sig.resized = 1;
  Wake();
  errno = saved_errno;
}

extern "C" void OnInputSignal(int) {
  g_sig.input_arrived = 1;
}

// Asks the kernel for a SIGURG whenever input reaches the terminal, so that KeyPressed()
// notices a key at its next call without a system call per call. The terminal is opened
// afresh for this, so that the asynchronous mode and its owner belong to a file description
// of our own: the shell's descriptor (shared with us as standard input) keeps its flags, and
// the watch ends with the process however it ends, even on SIGKILL. SIGURG's default action
// is to ignore it, so a process that gets it by mistake (the terminal's foreground process
// group in the moment between enabling the mode and taking the ownership) is not hurt.
// Returns false when the terminal cannot be watched; KeyPressed() then polls on a timer.
bool WatchInputArrival() {
  const char* name = ttyname(STDIN_FILENO);
  if (name == nullptr) return false;
  const int fd = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat ours {
  }, input{};
  InstallHandler(SIGURG, OnInputSignal, SA_RESTART);
  const pid_t self = getpid();
  const int flags = fcntl(fd, F_GETFL);
  // The signal first, so that the mode never sends SIGIO (whose default ends a process). A
  // terminal gives the ownership to its foreground process group when the mode is enabled:
  // it is taken back right after.
  if (fstat(fd, &ours) != 0 || fstat(STDIN_FILENO, &input) != 0 || ours.st_rdev != input.st_rdev ||
      flags < 0 || fcntl(fd, F_SETSIG, SIGURG) != 0 || fcntl(fd, F_SETOWN, self) != 0 ||
      fcntl(fd, F_SETFL, flags | O_ASYNC) != 0 || fcntl(fd, F_SETOWN, self) != 0 ||
      fcntl(fd, F_GETOWN) != self) {
    close(fd);
    return false;
  }
  return true;  // fd stays open (and unused otherwise) for the life of the process
}

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS, SIGFPE,
                                 SIGILL, SIGABRT, SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ};

}  // namespace

void ReraiseAndExit(int sig, int code) {
  RestoreFromSignal();
  Reraise(sig);
  _exit(code);
}

void InstallSignalHandlers() {
  if (tcgetattr(STDIN_FILENO, &g_sig.shell_modes) == 0) g_sig.have_shell_modes = 1;
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    g_sig.wake_read = wake[0];
    g_sig.wake_write = wake[1];
  }
  UseSignalStack();
  for (int sig : kFatalSignals) InstallHandler(sig, OnFatalSignal, SA_ONSTACK);
  InstallHandler(SIGTSTP, OnSuspendSignal, SA_RESTART);
  InstallHandler(SIGWINCH, OnResizeSignal, SA_RESTART);
  // After a stop we did not see coming (SIGSTOP), redraw everything once we run again.
  InstallHandler(SIGCONT, OnResizeSignal, SA_RESTART);
  WatchInputArrival();
  if (std::get_terminate() != OnTerminate) g_previous_terminate = std::set_terminate(OnTerminate);
}

}  // namespace pc::terminal
