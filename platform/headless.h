// The headless console: a Console for tests. Keys come from a script, nothing is drawn,
// time is virtual, and the cells, attributes, cursor, tones and bells can be read back.
//
// Reading a key after the script is used up throws KeysExhausted (with a dump of the screen),
// so a test that waits for a key it never scripted fails at once instead of hanging.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace pc {

struct KeysExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class HeadlessConsole : public Console {
 public:
  struct Options {
    int video_mode = 3;
    uint8_t start_attribute = 7;
  };
  HeadlessConsole() : HeadlessConsole(Options{}) {}
  explicit HeadlessConsole(Options options);

  // Key script. Keys are read in the order they were pushed.
  void PushKey(int ch);                  // one byte as ReadKey returns it
  void PushKeys(std::string_view text);  // ordinary keys, one a byte
  void PushExtended(int code);           // 0, then code
  // A key that stays hidden from KeyPressed() and ReadKey() until KeyPressed() has been asked
  // `polls` more times after every earlier key was read (a key pressed during a long scan).
  void PushKeyAfterPolls(int polls, int ch);
  size_t KeysLeft() const { return keys_.size(); }
  int KeyPolls() const { return key_polls_; }
  int KeyReads() const { return key_reads_; }

  // The screen as text: a row as UTF-8 (80 glyphs), the attributes of a row as 80 letters,
  // and a dump of both for failure messages.
  std::string Row(int y) const;
  std::string RowBytes(int y) const;  // the 80 CP437 bytes of a row
  std::string AttrRow(int y) const;
  std::string Dump() const;
  // The letter AttrRow() uses for an attribute: a hex digit for a foreground on black
  // (7 -> '7', 15 -> 'F'), 'R' for 112, 'S' for 120, '*' for anything else.
  static char AttrLetter(uint8_t attr);

  // What the program did besides the screen.
  struct Tone {
    int64_t at_ms;
    int hz;  // 0: silence
  };
  const std::vector<Tone>& Tones() const { return tones_; }
  int Bells() const { return bells_; }
  int64_t ElapsedMs() const { return elapsed_ms_; }

 protected:
  int DoReadKey() override;
  bool DoKeyPressed() override;
  void DoSound(int hz) override;
  void DoDelay(int ms) override;
  void DoBell() override { ++bells_; }
  void DoCursorShape(int, int) override {}
  [[noreturn]] void DoEnd(int code, std::string_view message, bool failed) override;

 private:
  struct ScriptedKey {
    int ch;
    int hidden_polls;
  };
  std::deque<ScriptedKey> keys_;
  int key_polls_ = 0;
  int key_reads_ = 0;
  std::vector<Tone> tones_;
  int bells_ = 0;
  int64_t elapsed_ms_ = 0;
};

}  // namespace pc
