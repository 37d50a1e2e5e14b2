// Starting, taking the terminal and giving it back.
//
// The terminal is taken (the alternate screen, xterm's Alt mode, the first clear) only when
// the program first shows its screen, so that a program that ends before (a folder without
// stories) writes its lines below what the terminal showed, as on the PC. However the
// terminal treats the alternate screen (honoured, ignored as by GNU screen's default, or
// absent as on the Linux console), the ending looks the same: the program's screen is cleared
// before the alternate screen is left, and the last screen's rows above the cursor are written
// after it, followed by the shell's prompt.
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/terminal_internal.h"

namespace pc::terminal {

TerminalConsole* g_console = nullptr;

TerminalConsole::TerminalConsole(const TerminalOptions& options, bool utf8)
    : options_(options), utf8_(utf8), decoder_({options.esc_then_fkey_is_alt}) {}

TerminalConsole::~TerminalConsole() {
  EndNormally();
  if (g_console == this) g_console = nullptr;
}

void TerminalConsole::SetProgramTtyModes() {
  struct termios t;
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  // Raw: every key reaches the program as it is, flow control off, 8-bit input kept; output
  // unchanged by the terminal driver, so that a line feed only moves down.
  t.c_iflag &= static_cast<tcflag_t>(
      ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | INPCK | PARMRK));
  t.c_oflag &= static_cast<tcflag_t>(~OPOST);
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
  t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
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
  SetProgramTtyModes();
  const TerminalCaps caps = ReadCaps();
  const char* no_color = std::getenv("NO_COLOR");
  const bool colour_wanted = no_color == nullptr || no_color[0] == '\0';
  const bool has_colours = caps.has[static_cast<int>(ParamCap::kSetaf)] &&
                           caps.has[static_cast<int>(ParamCap::kSetab)] && caps.colours >= 8;
  if (colour_wanted && has_colours) {
    colour_mode_ = caps.colours >= 16 ? ColourMode::kColour16 : ColourMode::kColour8;
  }
  SetVideoMode(colour_mode_ == ColourMode::kMonochrome ? 7 : 3);
  SetStartAttribute(7);
  bel_ = caps.bel;
  cnorm_ = caps.cnorm;
  clear_ = caps.clear;
  smcup_ = Cap("smcup");
  rmcup_ = Cap("rmcup");
  if (!utf8_) enacs_ = Cap("enacs");
  writer_ = std::make_unique<ScreenWriter>(
      caps, ScreenWriterOptions{colour_mode_, options_.plain_text_in_terminal_colours, utf8_});
  out_.reserve(16384);

  AddTerminfoKeys();
  have_alt_screen_ = !smcup_.empty();
  const char* term = std::getenv("TERM");
  alt_sends_esc_ = term != nullptr && std::strncmp(term, "xterm", 5) == 0;

  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    columns_ = ws.ws_col;
    rows_ = ws.ws_row;
  } else {
    columns_ = NumCap("cols") > 0 ? NumCap("cols") : kColumns;
    rows_ = NumCap("lines") > 0 ? NumCap("lines") : kRows;
  }

  // The PC speaker of a Linux virtual console, where we may drive it.
  int kb_type = 0;
  if (ioctl(STDOUT_FILENO, KDGKBTYPE, &kb_type) == 0 && ioctl(STDOUT_FILENO, KIOCSOUND, 0) == 0) {
    sound_fd_ = STDOUT_FILENO;
  }
  SetRestoreBytes("");
  g_sig.active = 1;
  last_poll_us_ = NowUs();
}

// What puts the terminal back from the program's screen: attributes, cursor, a clear screen
// (so that a terminal that ignores the alternate screen does not keep the program's), the
// normal screen, xterm's Alt mode.
void TerminalConsole::UpdateRestoreBytes() {
  std::string bytes;
  if (taken_) {
    bytes += Cap("sgr0");
    if (!utf8_) bytes += Cap("rmacs");
    bytes += cnorm_;
    bytes += clear_;
    bytes += rmcup_;
    if (alt_sends_esc_) bytes += kAltSendsEscRestore;
  }
  SetRestoreBytes(bytes);
}

void TerminalConsole::TakeTerminal() {
  out_ += smcup_;
  if (alt_sends_esc_) out_ += kAltSendsEscOn;
  out_ += enacs_;
  writer_->Forget();  // the first frame starts with a clear screen
  flushed_valid_ = false;
  taken_ = true;
  UpdateRestoreBytes();
}

void TerminalConsole::GiveBackTerminal(EndKind kind) {
  if (!g_sig.active) return;
  if (sound_fd_ >= 0) ioctl(sound_fd_, KIOCSOUND, 0);
  g_sig.sound_fd = -1;
  if (taken_) {
    writer_->Plain(out_);
    out_ += cnorm_;
    out_ += clear_;
    out_ += rmcup_;
    if (alt_sends_esc_) out_ += kAltSendsEscRestore;
    writer_->Forget();
  }
  if (kind == EndKind::kKeepScreen) out_ += LastScreenText();
  WriteOut();
  if (g_sig.have_shell_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_sig.shell_modes);
  taken_ = false;
  g_sig.active = 0;
  SetRestoreBytes("");
}

void TerminalConsole::EndNormally() {
  GiveBackTerminal(EndKind::kKeepScreen);
}

void TerminalConsole::Interrupt() {
  // Ctrl-C, the PC's Ctrl-Break: the program ends at once. The exit action still runs (it
  // is not a signal), then the terminal is put back with nothing written on it.
  interrupted_ = true;
  Halt(130);
}

void TerminalConsole::Suspend() {
  GiveBackTerminal(EndKind::kQuiet);
  kill(0, SIGTSTP);  // the whole job stops, as when the terminal sends the signal
  g_sig.resumed = 0;
  SetProgramTtyModes();
  g_sig.active = 1;
  g_sig.resized = 1;  // the window may have changed meanwhile; redraw it all
  Flush();
}

void TerminalConsole::TerminalGone() {
  // The terminal hung up: end as on SIGHUP.
  ReraiseAndExit(SIGHUP, 129);
}

void TerminalConsole::DoEnd(int code, std::string_view message, bool failed) {
  GiveBackTerminal(failed || interrupted_ ? EndKind::kQuiet : EndKind::kKeepScreen);
  if (!message.empty()) {
    // The message may quote a file name, and a file name may hold any byte.
    std::string line = ControlsAsText(message);
    line += '\n';
    WriteAll(STDERR_FILENO, line.data(), line.size());
  }
  std::exit(code);
}

namespace {

void EndAtExit() {
  if (g_console != nullptr) g_console->EndNormally();
}

}  // namespace

}  // namespace pc::terminal

namespace pc {

std::unique_ptr<Console> StartTerminalConsole(const TerminalOptions& options) {
  using namespace terminal;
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

  if (!LoadTerminfo()) {
    std::fprintf(stderr, "%s: the terminal type \"%s\" is unknown here\n", name, term);
    std::exit(1);
  }
  // A terminal that cannot place the cursor (TERM=dumb) would show the screen as a stream of
  // garbage.
  if (Cap("cup")[0] == '\0' || Cap("clear")[0] == '\0') {
    std::fprintf(stderr, "%s: the terminal type \"%s\" cannot place the cursor\n", name, term);
    std::exit(1);
  }
  InstallSignalHandlers();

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
