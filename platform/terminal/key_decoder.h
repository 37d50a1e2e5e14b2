// Turns the bytes a terminal sends for key presses into PC keys.
//
// The decoder is a pure function of the bytes and the times they arrived: it reads no device
// and no clock, so it can be driven from a table or fed arbitrary streams. Feed() it each
// byte with the time in milliseconds, call Poll() when time passes without input (Deadline()
// says when that matters), and take the decoded keys in order with TakeKey().
//
// What it understands, whatever the terminal description says:
//   * CSI and SS3 sequences of xterm, tmux, VTE, rxvt and the Linux console for the cursor
//     keys, Home/End/PgUp/PgDn/Ins/Del, F1-F20, Shift-Tab and the keypad, with xterm's
//     modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...), and CSI u keys.
//   * Alt as an Esc prefix, but only at the speed a terminal sends it: Esc followed within
//     kSequenceMs by a letter is Alt-letter; later it is Esc and then the letter.
//   * Optionally (esc_then_fkey_is_alt) Esc and then, within kEscPairMs, F1..F10 arrive as
//     Alt-F1..F10, for desktops that take the Alt-F keys for themselves. A lone Esc is then
//     held back until the second has passed or the next key has come; nothing is lost or
//     reordered.
//   * UTF-8 characters: those in code page 437 arrive as their CP437 code; others, and
//     malformed bytes, are dropped without taking the following key with them.
//   * Backspace is 8 whether the terminal sends ^H or DEL; Ctrl-@ (byte 0) is the PC's
//     extended 3, so that a 0 from ReadKey always means an extended key follows.
//   * Ctrl-C and Ctrl-Z (raw mode passes them as bytes) come out as kInterrupt and kSuspend.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace pc {

struct DecodedKey {
  enum class Kind : uint8_t {
    kChar,       // an ordinary key: code is its CP437 byte
    kExtended,   // an extended key: ReadKey gives 0, then code
    kInterrupt,  // Ctrl-C
    kSuspend,    // Ctrl-Z
  };
  Kind kind = Kind::kChar;
  uint8_t code = 0;

  static DecodedKey Char(uint8_t c) { return {Kind::kChar, c}; }
  static DecodedKey Extended(uint8_t c) { return {Kind::kExtended, c}; }
  bool operator==(const DecodedKey&) const = default;
};

// The keys a terminal sequence can name, before modifiers are applied.
enum class NamedKey : uint8_t {
  kNone,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kCentre,  // the keypad's middle key
  kBackTab,
  kF1,  // kF1 + n - 1 for Fn, up to F20
  kF20 = kF1 + 19,
};

// Modifier bits as in xterm's parameter minus one.
constexpr int kModShift = 1;
constexpr int kModAlt = 2;
constexpr int kModCtrl = 4;

// The PC key for a named key with modifiers (Alt before Ctrl before Shift, as the PC's BIOS).
DecodedKey PcKeyFor(NamedKey key, int mods);
// The PC extended code of Alt with an ASCII character, or -1 when the PC has none.
int AltCodeFor(uint8_t ch);

class KeyDecoder {
 public:
  // Bytes of one key sent by a terminal arrive together; this long a gap ends a sequence.
  static constexpr int64_t kSequenceMs = 50;
  // How long an Esc waits for an F-key to pair with.
  static constexpr int64_t kEscPairMs = 1000;
  // The extended code of a special key the PC has no code for (not one of the hot keys).
  static constexpr uint8_t kUnknownKey = 0xFF;
  // Longest escape sequence kept; a longer one is dropped.
  static constexpr size_t kMaxSequence = 32;

  struct Options {
    bool esc_then_fkey_is_alt = false;
  };

  KeyDecoder() : KeyDecoder(Options{}) {}
  explicit KeyDecoder(Options options) : options_(options) {}

  // A sequence the terminal's description names for a key (it starts with Esc). It is
  // looked up when a sequence is complete, before the built-in meaning.
  void AddSequence(std::string_view bytes, NamedKey key, int mods = 0);

  void Feed(uint8_t byte, int64_t now_ms);
  void Feed(std::string_view bytes, int64_t now_ms);
  // Lets time pass: ends a sequence or an Esc wait that has run out.
  void Poll(int64_t now_ms);
  // The time at which Poll() would change something, or -1 when nothing waits on time.
  int64_t Deadline() const;

  bool HasKey() const { return !out_.empty(); }
  DecodedKey TakeKey();
  // True while bytes are held (a sequence, a UTF-8 character, an Esc waiting to pair).
  bool Holding() const { return !seq_.empty() || utf8_.Pending() || esc_held_; }
  // True while a lone Esc waits for an F-key to pair with and nothing else is held.
  bool EscHeld() const { return esc_held_ && seq_.empty() && !utf8_.Pending(); }
  // Gives up the wait: the held Esc comes out as a key of its own now.
  void ReleaseHeldEsc() {
    if (!EscHeld()) return;
    esc_held_ = false;
    out_.push_back(DecodedKey::Char(27));
  }

 private:
  struct Mapped {
    NamedKey key;
    int mods;
  };

  void Start(uint8_t byte, int64_t now_ms);
  void ContinueSequence(uint8_t byte, int64_t now_ms);
  void ContinueUtf8(uint8_t byte, int64_t now_ms);
  void CompleteSequence();
  void ResolveStaleSequence();
  void LoneEsc(int64_t esc_ms);
  void PlainByte(uint8_t byte);
  void AltByte(uint8_t byte, int64_t now_ms);
  void Emit(DecodedKey key);
  void EmitCodePoint(uint32_t cp, int mods);
  void AbortSequence() {
    seq_.clear();
    alt_prefix_ = false;
    overlong_ = false;
  }

  Options options_;
  std::map<std::string, Mapped, std::less<>> table_;
  std::deque<DecodedKey> out_;

  std::string seq_;  // an escape sequence being read, starting with Esc
  int64_t seq_last_ms_ = 0;
  int64_t seq_esc_ms_ = 0;   // when its Esc came
  bool alt_prefix_ = false;  // an Esc came right before the sequence's own Esc
  bool overlong_ = false;    // the sequence grew past kMaxSequence: dropped at its end

  Utf8Decoder utf8_;  // a UTF-8 character being read

  bool esc_held_ = false;  // a lone Esc waiting for an F-key
  int64_t esc_held_ms_ = 0;
};

}  // namespace pc
