// The PC text console that yarnspin and orderform stand on.
//
// Contract (both backends keep it; the tests in platform/tests hold them to it):
//
// Screen
//   * 80 columns x 25 rows of cells, columns and rows counted from 1 at the top left.
//   * Video() is the video memory in the PC layout: 4000 bytes, the cell of column x, row y at
//     byte (y-1)*160 + (x-1)*2, first the character (code page 437), then the attribute
//     (low nibble foreground, bits 4-6 background, bit 7 blink). Programs write it directly;
//     nothing is drawn until the program waits (ReadKey, KeyPressed, Delay) or ends.
//   * VideoMode() is the BIOS video mode: 3 for a colour screen, 7 for a monochrome one.
//   * StartAttribute() is the attribute that was under the cursor at start with the blink bit
//     cleared (7 on a terminal). TextAttr() is the current text attribute; it starts as
//     StartAttribute() and is used by every teletype write and every clear.
//
// Window and cursor (the console library's model)
//   * Window(l, t, r, b) restricts teletype output and clearing to that rectangle (screen
//     coordinates) and puts the cursor at its top left. A rectangle that does not fit the
//     screen, or is empty, is ignored. The full screen is Window(1, 1, 80, 25).
//   * GotoXY(x, y) and WhereX()/WhereY() are relative to the window, so with the full-screen
//     window they are screen columns and rows. A position outside the window is ignored.
//   * ClrScr() fills the window with blanks in TextAttr() and puts the cursor at its top left.
//
// Teletype output: Write(bytes) at the cursor in TextAttr(), inside the window
//   * 7 (bell) sounds the bell and writes nothing; 8 (backspace) moves one column left, never
//     past the window's first column, erasing nothing; 10 (line feed) moves one row down;
//     13 (carriage return) moves to the window's first column. Every other byte, 0 and 27
//     included, is drawn as its CP437 glyph.
//   * After a character lands in the window's last column the cursor moves to the first column
//     of the next row. A line feed or such a wrap on the window's last row scrolls the window
//     up one row, with a blank row in TextAttr() at the bottom.
//   * WriteLn() is carriage return then line feed.
//
// Keyboard
//   * ReadKey() waits for one key and returns it in the PC form: an ordinary key gives its
//     CP437 code (Enter 13, Backspace 8, Esc 27, Ctrl-X 24); an extended key gives 0, and its
//     extended code (see pc::key) is returned by the next ReadKey().
//   * KeyPressed() tells, without waiting, whether ReadKey() would return at once (so it is
//     true between the 0 of an extended key and its code).
//
// Tone and time
//   * Sound(hz) starts a tone, NoSound() stops it, Delay(ms) waits. A backend without a tone
//     device stays silent but keeps the waits.
//
// Cursor
//   * SetCursorShape(first, last) sets the cursor's scan lines as the video BIOS does; a
//     first line with bit 5 set (0x20) hides the cursor. Backends map this onto what the
//     display can show; whatever a program did to the cursor is undone when it ends.
//
// Program end
//   * SetExitProc()/GetExitProc() hold the exit action (a chain, as with the PC's ExitProc:
//     an action that replaces another calls the one it replaced). It runs once when the
//     program ends through Halt() or Fail(). On a signal the terminal backend restores the
//     terminal with signal-safe code only; exit actions then do not run.
//   * Halt(code) ends the program normally: the exit action runs, then the backend ends.
//     The terminal backend leaves the last screen in view on the terminal's normal screen
//     (rows 1 to the row above the cursor) and exits with the code.
//   * Fail(code, message) ends the program after an error: the exit action runs, the terminal
//     is restored, message is written as one line to stderr, and the exit code is code.
//   * FailOnScreen(code, message) is Fail for an error that the program has also written on
//     its screen: the last screen stays in view as after Halt(), then message follows on
//     stderr.
//   * The headless backend throws pc::ProgramEnded from Halt() and Fail() instead of ending
//     the process, so that a test can run a whole program in-process.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pc {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kVideoBytes = kColumns * kRows * 2;

// Byte offset of the cell of column x, row y (both from 1) in the video memory.
constexpr int CellOffset(int x, int y) {
  return (y - 1) * kColumns * 2 + (x - 1) * 2;
}

// Extended key codes (the second byte after a 0 from ReadKey).
namespace key {
constexpr int kShiftTab = 15;
constexpr int kAltQ = 16;  // Alt-Q W E R T Y U I O P: 16-25
constexpr int kAltA = 30;  // Alt-A S D F G H J K L: 30-38
constexpr int kAltD = 32;
constexpr int kAltZ = 44;  // Alt-Z X C V B N M: 44-50
constexpr int kF1 = 59;    // F1-F10: 59-68
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPgUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPgDn = 81;
constexpr int kIns = 82;
constexpr int kDel = 83;
constexpr int kShiftF1 = 84;  // Shift-F1..F10: 84-93
constexpr int kCtrlF1 = 94;   // Ctrl-F1..F10: 94-103
constexpr int kAltF1 = 104;   // Alt-F1..F10: 104-113
constexpr int kAltF2 = 105;
constexpr int kAltF6 = 109;
constexpr int kAltF10 = 113;
constexpr int kAlt1 = 120;  // Alt-1..Alt-0: 120-129
constexpr int kF11 = 133;
constexpr int kF12 = 134;
// F1..F10 and Alt-F1..Alt-F10.
constexpr int F(int n) {
  return kF1 + n - 1;
}
constexpr int AltF(int n) {
  return kAltF1 + n - 1;
}
}  // namespace key

// Thrown by the headless backend's Halt() and Fail().
struct ProgramEnded {
  int code = 0;
  std::string message;  // empty after Halt()
};

class Console {
 public:
  Console();
  virtual ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Screen.
  uint8_t* Video() { return video_.data(); }
  const uint8_t* Video() const { return video_.data(); }
  uint8_t CharAt(int x, int y) const { return video_[CellOffset(x, y)]; }
  uint8_t AttrAt(int x, int y) const { return video_[CellOffset(x, y) + 1]; }
  // Draws `chars` into the cells of row y from column x on, each in attribute `attr`, as a
  // program writing the video memory directly does: no window, no cursor, no control
  // characters. The characters must fit in the row (x + size <= 81).
  void PutCells(int x, int y, std::string_view chars, uint8_t attr);
  int VideoMode() const { return video_mode_; }
  uint8_t StartAttribute() const { return start_attribute_; }
  uint8_t TextAttr() const { return text_attr_; }
  void SetTextAttr(uint8_t attr) { text_attr_ = attr; }

  // Window and cursor.
  void Window(int left, int top, int right, int bottom);
  void ClrScr();
  void GotoXY(int x, int y);
  int WhereX() const { return cursor_x_ - win_left_ + 1; }
  int WhereY() const { return cursor_y_ - win_top_ + 1; }
  // The cursor in screen coordinates, whatever the window.
  int CursorColumn() const { return cursor_x_; }
  int CursorRow() const { return cursor_y_; }

  // Teletype output.
  void Write(std::string_view bytes);
  void WriteChar(uint8_t ch);
  void WriteLn();

  // Keyboard.
  int ReadKey() { return DoReadKey(); }
  bool KeyPressed() { return DoKeyPressed(); }

  // Tone and time.
  void Sound(int hz) { DoSound(hz); }
  void NoSound() { DoSound(0); }
  void Delay(int ms) { DoDelay(ms); }

  // Cursor shape.
  void SetCursorShape(int first, int last);
  int CursorFirstLine() const { return cursor_first_; }
  int CursorLastLine() const { return cursor_last_; }

  // Program end.
  using ExitProc = std::function<void()>;
  ExitProc GetExitProc() const { return exit_proc_; }
  void SetExitProc(ExitProc proc) { exit_proc_ = std::move(proc); }
  [[noreturn]] void Halt(int code);
  [[noreturn]] void Fail(int code, std::string_view message);
  [[noreturn]] void FailOnScreen(int code, std::string_view message);

 protected:
  // Backend hooks.
  virtual int DoReadKey() = 0;
  virtual bool DoKeyPressed() = 0;
  virtual void DoSound(int hz) = 0;  // 0: silence
  virtual void DoDelay(int ms) = 0;
  virtual void DoBell() = 0;
  virtual void DoCursorShape(int first, int last) = 0;
  // failed: end without leaving the last screen in view. A message, when not empty, goes to
  // stderr as one line after the terminal has been put back.
  [[noreturn]] virtual void DoEnd(int code, std::string_view message, bool failed) = 0;

  // Set by a backend while it starts.
  void SetVideoMode(int mode) { video_mode_ = mode; }
  void SetStartAttribute(uint8_t attr) {
    start_attribute_ = attr & 0x7F;
    text_attr_ = start_attribute_;
  }

 private:
  void RunExitProc();
  void LineFeed();
  void ScrollWindowUp();
  // Fills `rows` rows of the window, from screen row `top` on, with blanks in TextAttr().
  void BlankRows(int top, int rows);

  std::array<uint8_t, kVideoBytes> video_{};
  int video_mode_ = 3;
  uint8_t start_attribute_ = 7;
  uint8_t text_attr_ = 7;
  int win_left_ = 1, win_top_ = 1, win_right_ = kColumns, win_bottom_ = kRows;
  int cursor_x_ = 1, cursor_y_ = 1;  // screen coordinates
  int cursor_first_ = 6, cursor_last_ = 7;
  ExitProc exit_proc_;
  bool exit_ran_ = false;
};

}  // namespace pc
