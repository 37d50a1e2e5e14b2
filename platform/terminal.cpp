// The PC console on a terminal, through ncursesw for the output.
//
// The video memory in pc::Console is the truth. Flush() copies the cells that changed since
// the last time onto the curses screen and refreshes it; it runs only when the program waits
// (ReadKey, KeyPressed, Delay), so a page reaches the terminal as one burst.
//
// Input does not go through curses: the bytes are read from the terminal and decoded by
// KeyDecoder, which knows the sequences of the common terminals whatever TERM says and does
// the Esc timing that ncurses cannot (Alt as an Esc prefix only at a terminal's speed, and the
// optional pairing of Esc with a later F-key).
//
// The terminal runs in raw mode, so Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q arrive as bytes: Ctrl-C
// ends the program (exit code 130), Ctrl-Z suspends it, and the flow-control keys never
// freeze the screen. Signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, the crash signals) restore
// the terminal with async-signal-safe code only and then take their default action.
#include "platform/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/term_style.h"

namespace pc {
namespace {

// ---------------------------------------------------------------------------------------
// State shared with the signal handlers. Only plain data, written before the handlers can
// need it; the handlers use write(), tcsetattr(), ioctl(), sigaction() and raise() only.

struct SignalShared {
  volatile sig_atomic_t active = 0;  // the terminal is in the program's mode
  char restore[512] = {};            // bytes that put the terminal back
  volatile sig_atomic_t restore_len = 0;
  struct termios shell_modes {};
  volatile sig_atomic_t have_shell_modes = 0;
  volatile sig_atomic_t sound_fd = -1;  // a Linux console whose speaker may be sounding
  int wake_read = -1;
  int wake_write = -1;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t resumed = 0;
  volatile sig_atomic_t input_arrived = 0;  // set on SIGURG when input reaches the terminal
};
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

void Wake() {
  if (g_sig.wake_write >= 0) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(g_sig.wake_write, &c, 1);
  }
}

// Puts the terminal back as it was, from inside a signal handler.
void RestoreFromSignal() {
  if (!g_sig.active) return;
  g_sig.active = 0;
  if (g_sig.sound_fd >= 0) ioctl(g_sig.sound_fd, KIOCSOUND, 0);
  WriteAll(STDOUT_FILENO, g_sig.restore, static_cast<size_t>(g_sig.restore_len));
  if (g_sig.have_shell_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_sig.shell_modes);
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
  if (was_active) g_sig.resumed = 1;  // the main flow puts the program's mode back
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

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The same clock at the resolution of the kernel's tick, a few times cheaper to read: enough
// to pace the polls of KeyPressed(), which a scan calls once per line.
int64_t CoarseNowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A terminfo string capability, or "" when the terminal has none.
const char* Cap(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return "";
  return s;
}

// A parameterised capability with its one parameter filled in.
std::string Param(const char* cap, int value) {
  if (cap[0] == '\0') return {};
  const char* s = tiparm(cap, value);
  return s != nullptr ? s : "";
}

bool StartsWith(const char* s, const char* prefix) {
  return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// xterm only sends an Esc prefix for Alt when asked ("metaSendsEscape"); the mode is saved
// and put back as it was when the program ends.
constexpr const char kAltSendsEscOn[] = "\033[?1036s\033[?1036h";
constexpr const char kAltSendsEscRestore[] = "\033[?1036r";

// Pauses between polls of the terminal in KeyPressed() that no input signal asked for: a
// program that asks once per line of a long scan does not pay a system call each time, the
// screen is drawn at least this often meanwhile, and without the input signal a key is still
// seen within this time.
constexpr int64_t kKeyPollIntervalUs = 2000;
// Keys typed ahead: once this many wait, the console stops reading the terminal until the
// program has taken some, so the rest waits in the terminal's own buffer and nothing is lost.
constexpr size_t kMaxTypeAhead = 256;

class TerminalConsole;
TerminalConsole* g_console = nullptr;

class TerminalConsole final : public Console {
 public:
  TerminalConsole(const TerminalOptions& options, bool utf8)
      : options_(options), utf8_(utf8), decoder_({options.esc_then_fkey_is_alt}) {}
  ~TerminalConsole() override;

  void Start();
  void EndNormally();  // the program ended without Halt(): as after Halt

 protected:
  int DoReadKey() override;
  bool DoKeyPressed() override;
  void DoSound(int hz) override;
  void DoDelay(int ms) override;
  void DoBell() override;
  void DoCursorShape(int, int) override {}
  [[noreturn]] void DoEnd(int code, std::string_view message, bool failed) override;

 private:
  enum class EndKind { kKeepScreen, kQuiet };

  void SetProgramTtyModes();
  void AddTerminfoKeys();
  void Flush();
  void HandleEvents();
  struct Prepared {
    cchar_t wide;    // a blank in the attribute's colours and attributes
    chtype narrow;   // the same for a terminal without Unicode
    int blank_look;  // equal for two attributes in which a blank looks the same
    bool invisible;
    bool ready = false;
  };
  const Prepared& PreparedFor(uint8_t attr) {
    return prepared_[attr].ready ? prepared_[attr] : Prepare(attr);
  }
  const Prepared& Prepare(uint8_t attr);
  void DrawRow(int y, int first, int last);
  void DrawNotice();
  short PairFor(int fg, int bg);
  void PumpInput(int timeout_ms);
  void TakeDecodedKeys();
  [[noreturn]] void Interrupt();
  void Suspend();
  [[noreturn]] void TerminalGone();
  void EndTerminal(EndKind kind);
  std::string LastScreenText();

  TerminalOptions options_;
  bool utf8_;
  KeyDecoder decoder_;
  std::deque<uint8_t> keys_;
  ColourMode colour_mode_ = ColourMode::kMonochrome;
  short pairs_[17][9] = {};
  short next_pair_ = 1;
  bool alt_sends_esc_ = false;
  bool have_alt_screen_ = false;

  Prepared prepared_[256] = {};
  uint8_t shown_video_[kVideoBytes] = {};  // the video memory as last drawn
  uint8_t row_before_[kRows] = {};         // the drawn attribute before each row's first cell
  uint16_t drawn_[kRows * kColumns] = {};  // each cell as drawn: glyph | attribute << 8
  bool shown_valid_ = false;
  bool notice_shown_ = false;
  bool fits_ = true;
  int origin_x_ = 0, origin_y_ = 0;
  int shown_cursor_x_ = -1, shown_cursor_y_ = -1;
  int shown_cursor_visible_ = -1;

  int sound_fd_ = -1;
  int64_t last_poll_us_ = 0;
  bool interrupted_ = false;
};

TerminalConsole::~TerminalConsole() {
  EndNormally();
  if (g_console == this) g_console = nullptr;
}

void TerminalConsole::SetProgramTtyModes() {
  struct termios t;
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  // Raw: every key reaches the program as it is, flow control off, 8-bit input kept.
  t.c_iflag &= static_cast<tcflag_t>(
      ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | INPCK | PARMRK));
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
  t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
  def_prog_mode();
}

void TerminalConsole::AddTerminfoKeys() {
  // The terminal description's own sequences count first, for terminals whose keys follow
  // none of the common conventions. Only the keys whose meaning is the same in every
  // description are taken; the built-in decoding covers the modified keys.
  struct {
    const char* cap;
    NamedKey key;
  } const kCaps[] = {
      {"khome", NamedKey::kHome},  {"kend", NamedKey::kEnd},     {"kpp", NamedKey::kPgUp},
      {"knp", NamedKey::kPgDn},    {"kich1", NamedKey::kIns},    {"kdch1", NamedKey::kDel},
      {"kcuu1", NamedKey::kUp},    {"kcud1", NamedKey::kDown},   {"kcub1", NamedKey::kLeft},
      {"kcuf1", NamedKey::kRight}, {"kcbt", NamedKey::kBackTab}, {"kb2", NamedKey::kCentre},
  };
  for (const auto& c : kCaps) decoder_.AddSequence(Cap(c.cap), c.key);
  for (int n = 1; n <= 12; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "kf%d", n);
    decoder_.AddSequence(Cap(name), static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + n - 1));
  }
}

void TerminalConsole::Start() {
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  typeahead(-1);  // never hold a screen update back because keys are waiting
  meta(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  SetProgramTtyModes();

  const char* no_color = std::getenv("NO_COLOR");
  const bool colour_wanted = no_color == nullptr || no_color[0] == '\0';
  if (colour_wanted && has_colors() && start_color() == OK && COLORS >= 8) {
    use_default_colors();
    colour_mode_ = COLORS >= 16 ? ColourMode::kColour16 : ColourMode::kColour8;
  }
  SetVideoMode(colour_mode_ == ColourMode::kMonochrome ? 7 : 3);
  SetStartAttribute(7);

  AddTerminfoKeys();
  have_alt_screen_ = Cap("smcup")[0] != '\0';
  const char* term = std::getenv("TERM");
  alt_sends_esc_ = StartsWith(term, "xterm");
  if (alt_sends_esc_) WriteAll(STDOUT_FILENO, kAltSendsEscOn, sizeof kAltSendsEscOn - 1);

  // What the signal handlers send to put the terminal back.
  std::string restore;
  if (alt_sends_esc_) restore += kAltSendsEscRestore;
  restore += Cap("sgr0");
  restore += Cap("cnorm");
  restore += Cap("rmcup");
  if (!have_alt_screen_) restore += "\r\n";
  if (restore.size() < sizeof g_sig.restore) {
    std::memcpy(g_sig.restore, restore.data(), restore.size());
    g_sig.restore_len = static_cast<sig_atomic_t>(restore.size());
  }

  // The PC speaker of a Linux virtual console, where we may drive it.
  int kb_type = 0;
  if (ioctl(STDOUT_FILENO, KDGKBTYPE, &kb_type) == 0 && ioctl(STDOUT_FILENO, KIOCSOUND, 0) == 0) {
    sound_fd_ = STDOUT_FILENO;
  }

  g_sig.active = 1;
  curs_set(0);
  shown_cursor_visible_ = 0;
  last_poll_us_ = NowUs();
}

short TerminalConsole::PairFor(int fg, int bg) {
  if (fg < 0 && bg < 0) return 0;
  short& pair = pairs_[fg + 1][bg + 1];
  if (pair == 0) {
    if (next_pair_ >= COLOR_PAIRS ||
        init_pair(next_pair_, static_cast<short>(fg), static_cast<short>(bg)) != OK) {
      return 0;  // out of pairs: the terminal's default colours
    }
    pair = next_pair_++;
  }
  return pair;
}

const TerminalConsole::Prepared& TerminalConsole::Prepare(uint8_t attr) {
  Prepared& p = prepared_[attr];
  const CellStyle style =
      StyleForAttribute(attr, colour_mode_, options_.plain_text_in_terminal_colours);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.reverse) attrs |= A_REVERSE;
  if (style.underline) attrs |= A_UNDERLINE;
  if (style.blink) attrs |= A_BLINK;
  const short pair = PairFor(style.fg, style.bg);
  const wchar_t blank[2] = {L' ', 0};
  setcchar(&p.wide, blank, attrs, pair, nullptr);
  p.narrow = attrs | static_cast<chtype>(COLOR_PAIR(pair));
  p.invisible = style.invisible;
  // What a blank in this attribute looks like: its background, underline and blink (which
  // some terminals show as a bright background). The foreground and bold of a blank show
  // nothing, except in reverse video, where the foreground is the blank's colour (and bold
  // may brighten it).
  if (style.reverse) {
    p.blank_look = 0x10000 | attr;
  } else {
    p.blank_look = ((style.bg + 1) << 2) | (style.blink ? 2 : 0) | (style.underline ? 1 : 0);
  }
  p.ready = true;
  return p;
}

void TerminalConsole::DrawRow(int y, int first, int last) {
  // Cells first..last (0-based) of row y, as they are in drawn_.
  const int row = origin_y_ + y;
  const uint16_t* cells = drawn_ + y * kColumns;
  bool ascii = true;
  for (int x = first; x <= last && ascii; ++x) {
    const uint8_t ch = static_cast<uint8_t>(cells[x]);
    ascii = ch >= 0x20 && ch < 0x7F;
  }
  if (utf8_ && !ascii) {
    cchar_t line[kColumns];
    for (int x = first; x <= last; ++x) {
      const uint8_t ch = static_cast<uint8_t>(cells[x]);
      line[x] = PreparedFor(static_cast<uint8_t>(cells[x] >> 8)).wide;
      // Every CP437 glyph stands for one character of width 1: the prepared blank only needs
      // its character replaced.
      line[x].chars[0] = static_cast<wchar_t>(kCp437ToUnicode[ch]);
    }
    mvadd_wchnstr(row, origin_x_ + first, line + first, last - first + 1);
  } else if (ascii) {
    // Printable ASCII is the same in CP437 and Unicode, and the narrow form of the call spares
    // curses the width of every character.
    chtype line[kColumns];
    for (int x = first; x <= last; ++x) {
      line[x] =
          static_cast<uint8_t>(cells[x]) | PreparedFor(static_cast<uint8_t>(cells[x] >> 8)).narrow;
    }
    mvaddchnstr(row, origin_x_ + first, line + first, last - first + 1);
  } else {
    chtype line[kColumns];
    for (int x = first; x <= last; ++x) {
      const AsciiGlyph g = AsciiStandIn(static_cast<uint8_t>(cells[x]));
      const chtype c = g.acs != '\0' ? NCURSES_ACS(g.acs) : static_cast<chtype>(g.ascii);
      line[x] = c | PreparedFor(static_cast<uint8_t>(cells[x] >> 8)).narrow;
    }
    mvaddchnstr(row, origin_x_ + first, line + first, last - first + 1);
  }
}

void TerminalConsole::DrawNotice() {
  char text[96];
  std::snprintf(text, sizeof text, "Please enlarge the window to %dx%d (it is %dx%d)", kColumns,
                kRows, COLS, LINES);
  // Broken at blanks into lines as wide as the window, so that a narrow one still shows both
  // sizes; each line centred.
  std::vector<std::string> lines;
  std::string line;
  for (const char* p = text; *p != '\0';) {
    const char* end = std::strchr(p, ' ');
    if (end == nullptr) end = p + std::strlen(p);
    const std::string word(p, end);
    if (line.empty()) {
      line = word;
    } else if (static_cast<int>(line.size() + 1 + word.size()) <= COLS) {
      line += ' ' + word;
    } else {
      lines.push_back(line);
      line = word;
    }
    p = *end == ' ' ? end + 1 : end;
  }
  lines.push_back(line);
  erase();
  const int count = static_cast<int>(lines.size());
  const int top = count < LINES ? (LINES - count) / 2 : 0;
  for (int i = 0; i < count && top + i < LINES; ++i) {
    const int len = std::min(static_cast<int>(lines[i].size()), COLS);
    mvaddnstr(top + i, (COLS - len) / 2, lines[i].c_str(), len);
  }
}

void TerminalConsole::HandleEvents() {
  if (g_sig.resumed) {
    // Back from a stop that a signal caused: the handler gave the terminal back to the
    // shell, so take it again as after a suspend.
    g_sig.resumed = 0;
    endwin();
    g_sig.active = 1;
    if (alt_sends_esc_) WriteAll(STDOUT_FILENO, kAltSendsEscOn, sizeof kAltSendsEscOn - 1);
    g_sig.resized = 1;
  }
  if (g_sig.resized) {
    g_sig.resized = 0;
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      resizeterm(ws.ws_row, ws.ws_col);
    }
    clearok(curscr, TRUE);
    shown_valid_ = false;
    notice_shown_ = false;
  }
}

void TerminalConsole::Flush() {
  HandleEvents();
  fits_ = LINES >= kRows && COLS >= kColumns;
  if (!fits_) {
    if (!notice_shown_) {
      DrawNotice();
      curs_set(0);
      shown_cursor_visible_ = 0;
      refresh();
      notice_shown_ = true;
      shown_valid_ = false;
    }
    return;
  }
  bool changed = false;
  if (!shown_valid_) {
    origin_x_ = (COLS - kColumns) / 2;
    origin_y_ = (LINES - kRows) / 2;
    erase();
    notice_shown_ = false;
  }
  // Each cell as it is drawn: its glyph and the attribute it is drawn in. A blank (and an
  // invisible cell) is drawn in the attribute of the cell before it when a blank looks the
  // same in both, so that a line of bright text and the blanks after it are one run for the
  // terminal: curses then clears the rest of a line without leaving bold first, and starts
  // the next line without setting it again.
  const uint8_t* video = Video();
  const bool same = shown_valid_ && std::memcmp(shown_video_, video, kVideoBytes) == 0;
  uint8_t before = video[1];
  for (int y = 0; y < kRows && !same; ++y) {
    uint16_t row[kColumns];
    const uint8_t* cells = video + y * kColumns * 2;
    uint8_t* shown_cells = shown_video_ + y * kColumns * 2;
    // A row whose cells and whose first blanks' neighbour are as before is drawn as before.
    if (shown_valid_ && row_before_[y] == before &&
        std::memcmp(shown_cells, cells, kColumns * 2) == 0) {
      before = static_cast<uint8_t>(drawn_[y * kColumns + kColumns - 1] >> 8);
      continue;
    }
    row_before_[y] = before;
    std::memcpy(shown_cells, cells, kColumns * 2);
    for (int x = 0; x < kColumns; ++x) {
      uint8_t ch = cells[2 * x];
      const uint8_t attr = cells[2 * x + 1];
      const Prepared& p = PreparedFor(attr);
      if (p.invisible) ch = ' ';
      uint8_t drawn_attr = attr;
      if ((ch == ' ' || ch == 0 || ch == 255) && attr != before &&
          PreparedFor(before).blank_look == p.blank_look) {
        drawn_attr = before;
      }
      before = drawn_attr;
      row[x] = static_cast<uint16_t>(ch | drawn_attr << 8);
    }
    uint16_t* shown = drawn_ + y * kColumns;
    if (shown_valid_ && std::memcmp(shown, row, sizeof row) == 0) continue;
    int first = 0, last = kColumns - 1;
    if (shown_valid_) {
      while (shown[first] == row[first]) ++first;
      while (shown[last] == row[last]) --last;
    }
    std::memcpy(shown + first, row + first, (last - first + 1) * sizeof row[0]);
    DrawRow(y, first, last);
    changed = true;
  }
  shown_valid_ = true;
  const int cx = origin_x_ + CursorColumn() - 1;
  const int cy = origin_y_ + CursorRow() - 1;
  const int visible = (CursorFirstLine() & 0x20) ? 0 : 1;
  if (!changed && cx == shown_cursor_x_ && cy == shown_cursor_y_ &&
      visible == shown_cursor_visible_) {
    return;
  }
  move(cy, cx);
  if (visible != shown_cursor_visible_) {
    curs_set(visible);
    shown_cursor_visible_ = visible;
  }
  shown_cursor_x_ = cx;
  shown_cursor_y_ = cy;
  refresh();
}

void TerminalConsole::PumpInput(int timeout_ms) {
  // With the type-ahead full only the signals' wake-ups are waited for (a negative fd is
  // skipped by poll).
  const int input = keys_.size() < kMaxTypeAhead ? STDIN_FILENO : -1;
  struct pollfd fds[2] = {{input, POLLIN, 0}, {g_sig.wake_read, POLLIN, 0}};
  const int n = poll(fds, 2, timeout_ms);
  const int64_t now = NowMs();
  if (n > 0) {
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (read(g_sig.wake_read, drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      uint8_t buf[256];
      const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
      if (got > 0) {
        for (ssize_t i = 0; i < got; ++i) decoder_.Feed(buf[i], now);
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        TerminalGone();
      }
    }
  }
  decoder_.Poll(now);
  TakeDecodedKeys();
}

void TerminalConsole::TakeDecodedKeys() {
  while (decoder_.HasKey()) {
    const DecodedKey key = decoder_.TakeKey();
    switch (key.kind) {
      case DecodedKey::Kind::kInterrupt:
        Interrupt();
      case DecodedKey::Kind::kSuspend:
        Suspend();
        break;
      case DecodedKey::Kind::kChar:
        keys_.push_back(key.code);
        break;
      case DecodedKey::Kind::kExtended:
        keys_.push_back(0);
        keys_.push_back(key.code);
        break;
    }
  }
}

int TerminalConsole::DoReadKey() {
  last_poll_us_ = 0;  // the next KeyPressed() draws and polls at once
  for (;;) {
    Flush();
    if (!keys_.empty()) {
      const int key = keys_.front();
      keys_.pop_front();
      return key;
    }
    int timeout = -1;
    const int64_t deadline = decoder_.Deadline();
    if (deadline >= 0) {
      const int64_t left = deadline - NowMs();
      timeout = left < 0 ? 0 : static_cast<int>(left);
    }
    PumpInput(timeout);
  }
}

bool TerminalConsole::DoKeyPressed() {
  if (!keys_.empty()) {
    Flush();
    return true;
  }
  const int64_t now_us = CoarseNowUs();
  const int64_t deadline = decoder_.Deadline();
  const bool due = deadline >= 0 && now_us / 1000 >= deadline;
  // Between two polls the call costs next to nothing: a scan that asks once per line (and
  // moves a spinner every few lines) neither redraws nor asks the terminal each time. The
  // terminal is asked at once when the input signal says that something came, and otherwise
  // on a timer; the screen is drawn then, and always on the first call after a wait.
  if (!g_sig.input_arrived && !due && !g_sig.resized && !g_sig.resumed &&
      now_us - last_poll_us_ < kKeyPollIntervalUs)
    return false;
  g_sig.input_arrived = 0;  // before the read: input that comes after it raises it again
  last_poll_us_ = now_us;
  Flush();
  PumpInput(0);
  return !keys_.empty();
}

void TerminalConsole::DoDelay(int ms) {
  last_poll_us_ = 0;  // the next KeyPressed() draws and polls at once
  Flush();
  if (ms <= 0) return;
  const int64_t end = NowMs() + ms;
  for (;;) {
    const int64_t now = NowMs();
    if (now >= end) break;
    int64_t wait = end - now;
    const int64_t deadline = decoder_.Deadline();
    if (deadline >= 0 && deadline - now < wait) wait = deadline > now ? deadline - now : 0;
    PumpInput(static_cast<int>(wait));
    if (g_sig.resized || g_sig.resumed) Flush();
  }
}

void TerminalConsole::DoSound(int hz) {
  if (sound_fd_ < 0) return;
  // The PC's timer divides 1193180 Hz; the Linux console takes the same divisor.
  const int divisor = hz > 0 ? 1193180 / hz : 0;
  if (ioctl(sound_fd_, KIOCSOUND, divisor) == 0) g_sig.sound_fd = divisor != 0 ? sound_fd_ : -1;
}

void TerminalConsole::DoBell() {
  beep();
}

void TerminalConsole::Interrupt() {
  // Ctrl-C, the PC's Ctrl-Break: the program ends at once. The exit action still runs (it
  // is not a signal), then the terminal is put back with nothing written on it.
  interrupted_ = true;
  Halt(130);
}

void TerminalConsole::Suspend() {
  if (sound_fd_ >= 0) ioctl(sound_fd_, KIOCSOUND, 0);
  if (alt_sends_esc_) WriteAll(STDOUT_FILENO, kAltSendsEscRestore, sizeof kAltSendsEscRestore - 1);
  endwin();
  g_sig.active = 0;  // the handler has nothing to put back
  kill(0, SIGTSTP);  // the whole job stops, as when the terminal sends the signal
  g_sig.resumed = 0;
  g_sig.active = 1;
  if (alt_sends_esc_) WriteAll(STDOUT_FILENO, kAltSendsEscOn, sizeof kAltSendsEscOn - 1);
  g_sig.resized = 1;  // the window may have changed meanwhile; redraw it all
  Flush();
}

void TerminalConsole::TerminalGone() {
  // The terminal hung up: end as on SIGHUP.
  RestoreFromSignal();
  Reraise(SIGHUP);
  _exit(129);
}

std::string TerminalConsole::LastScreenText() {
  // The rows above the cursor as lines in their attributes, trailing blanks left off.
  std::string out;
  const std::string sgr0 = Cap("sgr0");
  const bool colours = colour_mode_ != ColourMode::kMonochrome;
  for (int y = 1; y < CursorRow(); ++y) {
    int end = kColumns;
    for (; end >= 1; --end) {
      const uint8_t ch = CharAt(end, y);
      const CellStyle s =
          StyleForAttribute(AttrAt(end, y), colour_mode_, options_.plain_text_in_terminal_colours);
      const bool blank = ch == ' ' || ch == 0 || ch == 255 || s.invisible;
      if (!blank || s.reverse || s.underline || (s.bg > 0)) break;
    }
    bool styled = false;
    CellStyle current;
    for (int x = 1; x <= end; ++x) {
      const CellStyle s =
          StyleForAttribute(AttrAt(x, y), colour_mode_, options_.plain_text_in_terminal_colours);
      if (x == 1 || !(s == current)) {
        if (styled) out += sgr0;
        styled = false;
        if (s.bold) out += Cap("bold");
        if (s.reverse) out += Cap("rev");
        if (s.underline) out += Cap("smul");
        if (s.blink) out += Cap("blink");
        if (colours && s.fg >= 0) out += Param(Cap("setaf"), s.fg);
        if (colours && s.bg >= 0) out += Param(Cap("setab"), s.bg);
        styled = s.bold || s.reverse || s.underline || s.blink || s.fg >= 0 || s.bg >= 0;
        current = s;
      }
      const uint8_t ch = s.invisible ? ' ' : CharAt(x, y);
      if (utf8_) {
        AppendUtf8(out, kCp437ToUnicode[ch]);
      } else {
        out += AsciiStandIn(ch).ascii;
      }
    }
    if (styled) out += sgr0;
    out += '\n';
  }
  return out;
}

void TerminalConsole::EndTerminal(EndKind kind) {
  if (!g_sig.active) return;
  if (sound_fd_ >= 0) ioctl(sound_fd_, KIOCSOUND, 0);
  g_sig.sound_fd = -1;
  if (alt_sends_esc_) WriteAll(STDOUT_FILENO, kAltSendsEscRestore, sizeof kAltSendsEscRestore - 1);
  curs_set(1);
  endwin();
  g_sig.active = 0;
  std::fflush(stdout);
  if (kind == EndKind::kKeepScreen) {
    std::string text;
    // Without an alternate screen the last screen is still in view: start from a clear one
    // so that it is not shown twice.
    if (!have_alt_screen_) text += Cap("clear");
    text += LastScreenText();
    WriteAll(STDOUT_FILENO, text.data(), text.size());
  }
}

void TerminalConsole::EndNormally() {
  EndTerminal(EndKind::kKeepScreen);
}

void TerminalConsole::DoEnd(int code, std::string_view message, bool failed) {
  if (failed || interrupted_) {
    EndTerminal(EndKind::kQuiet);
  } else {
    EndTerminal(EndKind::kKeepScreen);
  }
  if (!message.empty()) {
    // The message may quote a file name, and a file name may hold any byte.
    std::string line = ControlsAsText(message);
    line += '\n';
    WriteAll(STDERR_FILENO, line.data(), line.size());
  }
  std::exit(code);
}

void EndAtExit() {
  if (g_console != nullptr) g_console->EndNormally();
}

}  // namespace

std::unique_ptr<Console> StartTerminalConsole(const TerminalOptions& options) {
  const char* name = options.program_name != nullptr && options.program_name[0] != '\0'
                         ? options.program_name
                         : "console";
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: needs a terminal: standard input and output must be a terminal\n",
                 name);
    std::exit(1);
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') {
    std::fprintf(stderr, "%s: TERM is not set, so the terminal type is unknown\n", name);
    std::exit(1);
  }

  // Unicode glyphs need a UTF-8 locale; without one take C.UTF-8 where it exists, else the
  // terminal's line drawing and ASCII stand-ins.
  // Only the character type: the programs' own number formatting and collation stay "C".
  std::setlocale(LC_CTYPE, "");
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (!utf8 && (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr ||
                std::setlocale(LC_CTYPE, "C.utf8") != nullptr)) {
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  }

  if (tcgetattr(STDIN_FILENO, &g_sig.shell_modes) == 0) g_sig.have_shell_modes = 1;
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    g_sig.wake_read = wake[0];
    g_sig.wake_write = wake[1];
  }
  // Installed before curses starts, so that it installs none of its own (its SIGINT and
  // SIGTERM handlers are not safe in a signal and end with status 1).
  UseSignalStack();
  for (int sig : kFatalSignals) InstallHandler(sig, OnFatalSignal, SA_ONSTACK);
  InstallHandler(SIGTSTP, OnSuspendSignal, SA_RESTART);
  InstallHandler(SIGWINCH, OnResizeSignal, SA_RESTART);
  // After a stop we did not see coming (SIGSTOP), redraw everything once we run again.
  InstallHandler(SIGCONT, OnResizeSignal, SA_RESTART);
  WatchInputArrival();
  if (std::get_terminate() != OnTerminate) g_previous_terminate = std::set_terminate(OnTerminate);

  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    std::fprintf(stderr, "%s: the terminal type \"%s\" is unknown here\n", name, term);
    std::exit(1);
  }
  set_term(screen);
  // A terminal that cannot place the cursor (TERM=dumb) would show the screen as a stream of
  // garbage, yet curses starts on it all the same.
  if (Cap("cup")[0] == '\0') {
    endwin();
    delscreen(screen);
    std::fprintf(stderr, "%s: the terminal type \"%s\" cannot place the cursor\n", name, term);
    std::exit(1);
  }

  auto console = std::make_unique<TerminalConsole>(options, utf8);
  console->Start();
  g_console = console.get();
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(EndAtExit);
    at_exit_registered = true;
  }
  return console;
}

}  // namespace pc
