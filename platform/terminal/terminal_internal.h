// The terminal console's parts, shared by its files and nothing else:
//   signals.cpp  the state the signal handlers share, the handlers, putting the terminal back
//   terminfo.cpp the terminal's description (libtinfo), the one file that sees <term.h>
//   output.cpp   drawing: frames through the screen writer, the size notice, the last screen
//   input.cpp    keys, the waits and the clock
//   start.cpp    starting, taking the terminal, ending
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_writer.h"
#include "platform/terminal/term_style.h"

namespace pc::terminal {

// ---- signals.cpp ------------------------------------------------------------------------
// State shared with the signal handlers: plain data, written before the handlers can need it;
// the handlers use write(), tcsetattr(), ioctl(), sigaction() and raise() only.
struct SignalShared {
  volatile sig_atomic_t active = 0;  // the terminal is in the program's modes
  // Bytes that put the terminal back; two buffers, so that the main flow can prepare the next
  // while a handler may read the one in use.
  char restore[2][512] = {};
  volatile sig_atomic_t restore_len[2] = {};
  volatile sig_atomic_t restore_in_use = 0;
  struct termios shell_modes {};
  volatile sig_atomic_t have_shell_modes = 0;
  volatile sig_atomic_t sound_fd = -1;  // a Linux console whose speaker may be sounding
  int wake_read = -1;
  int wake_write = -1;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t resumed = 0;
  volatile sig_atomic_t input_arrived = 0;  // set on SIGURG when input reaches the terminal
};
extern SignalShared g_sig;

void WriteAll(int fd, const char* data, size_t len);
// Sets what a signal writes to put the terminal back (at most 511 bytes).
void SetRestoreBytes(std::string_view bytes);
// Puts the terminal back as it was, from inside a signal handler or outside.
void RestoreFromSignal();
[[noreturn]] void ReraiseAndExit(int sig, int code);
// Installs the handlers (before anything changes on the terminal) and the input watch.
void InstallSignalHandlers();

// ---- terminfo.cpp -----------------------------------------------------------------------
// Reads the description of $TERM; false when there is none.
bool LoadTerminfo();
// A string capability, or "" when the terminal has none.
const char* Cap(const char* name);
int NumCap(const char* name);  // -1 when absent
bool FlagCap(const char* name);
// The capabilities the screen writer needs, with parameters filled in through tparm.
TerminalCaps ReadCaps();

// ---- input.cpp --------------------------------------------------------------------------
int64_t NowMs();
int64_t NowUs();
int64_t CoarseNowUs();

// ---- The console ------------------------------------------------------------------------
// xterm only sends an Esc prefix for Alt when asked ("metaSendsEscape"); the mode is saved
// and put back as it was when the program ends.
constexpr std::string_view kAltSendsEscOn = "\033[?1036s\033[?1036h";
constexpr std::string_view kAltSendsEscRestore = "\033[?1036r";

// Pauses between polls of the terminal in KeyPressed() that no input signal asked for.
constexpr int64_t kKeyPollIntervalUs = 2000;
// Keys typed ahead: once this many wait, the console stops reading the terminal until the
// program has taken some, so the rest waits in the terminal's own buffer and nothing is lost.
constexpr size_t kMaxTypeAhead = 256;

class TerminalConsole final : public Console {
 public:
  TerminalConsole(const TerminalOptions& options, bool utf8);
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

  // start.cpp
  void SetProgramTtyModes();
  void AddTerminfoKeys();
  void TakeTerminal();
  void GiveBackTerminal(EndKind kind);
  void UpdateRestoreBytes();
  void Suspend();
  [[noreturn]] void Interrupt();
  [[noreturn]] void TerminalGone();
  // output.cpp
  void Flush();
  void HandleEvents();
  void DrawNotice();
  std::string LastScreenText();
  void WriteOut();
  // input.cpp
  void PumpInput(int timeout_ms);
  void WaitUntil(int64_t until_ms);
  void TakeDecodedKeys();

  TerminalOptions options_;
  bool utf8_;
  KeyDecoder decoder_;
  std::deque<uint8_t> keys_;
  ColourMode colour_mode_ = ColourMode::kMonochrome;
  std::unique_ptr<ScreenWriter> writer_;
  std::string out_;  // what the next write sends
  std::string bel_, smcup_, rmcup_, enacs_, cnorm_, clear_;

  // The frame last drawn, to skip a flush that has nothing new.
  uint8_t flushed_video_[kVideoBytes] = {};
  int flushed_cursor_ = -1;
  bool flushed_valid_ = false;

  bool alt_sends_esc_ = false;
  bool have_alt_screen_ = false;
  bool taken_ = false;  // the terminal shows the program's screen
  bool notice_shown_ = false;
  bool fits_ = true;
  int columns_ = 80, rows_ = 25;  // the terminal's size

  int sound_fd_ = -1;
  bool silent_tone_ = false;   // a tone is on that the terminal cannot sound
  int64_t owed_until_ms_ = 0;  // its waits pass before the next key is taken
  int64_t last_poll_us_ = 0;
  bool interrupted_ = false;
};

extern TerminalConsole* g_console;

}  // namespace pc::terminal
