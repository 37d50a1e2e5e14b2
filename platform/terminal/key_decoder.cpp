#include "platform/terminal/key_decoder.h"

#include <cstring>
#include <vector>

#include "platform/cp437.h"

namespace pc {

namespace {

constexpr uint8_t kEsc = 0x1B;

bool IsFinal(uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}
bool IsParamOrIntermediate(uint8_t b) {
  return b >= 0x20 && b <= 0x3F;
}

NamedKey FKey(int n) {
  return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + n - 1);
}

// The key that a final letter names alike after Esc O and after Esc [: the cursor keys, Home,
// End, the keypad's centre and F1-F4.
bool KeyOfFinal(uint8_t final, NamedKey& key) {
  switch (final) {
    case 'A':
      key = NamedKey::kUp;
      return true;
    case 'B':
      key = NamedKey::kDown;
      return true;
    case 'C':
      key = NamedKey::kRight;
      return true;
    case 'D':
      key = NamedKey::kLeft;
      return true;
    case 'H':
      key = NamedKey::kHome;
      return true;
    case 'F':
      key = NamedKey::kEnd;
      return true;
    case 'E':
      key = NamedKey::kCentre;
      return true;
    case 'P':
      key = FKey(1);
      return true;
    case 'Q':
      key = FKey(2);
      return true;
    case 'R':
      key = FKey(3);
      return true;
    case 'S':
      key = FKey(4);
      return true;
    default:
      return false;
  }
}

// The PC's extended codes of the cursor block: plain (Shift changes nothing), Ctrl, Alt.
struct CursorCodes {
  NamedKey key;
  uint8_t plain, ctrl, alt;
};
constexpr CursorCodes kCursorCodes[] = {
    {NamedKey::kHome, 71, 119, 151},
    {NamedKey::kUp, 72, 141, 152},
    {NamedKey::kPgUp, 73, 132, 153},
    {NamedKey::kLeft, 75, 115, 155},
    {NamedKey::kCentre, 76, 143, KeyDecoder::kUnknownKey},
    {NamedKey::kRight, 77, 116, 157},
    {NamedKey::kEnd, 79, 117, 159},
    {NamedKey::kDown, 80, 145, 160},
    {NamedKey::kPgDn, 81, 118, 161},
    {NamedKey::kIns, 82, 146, 162},
    {NamedKey::kDel, 83, 147, 163},
    {NamedKey::kBackTab, 15, 148, 165},
};

// Splits the parameter bytes of a CSI sequence ("1;3") into numbers; a field's sub-parameters
// (after ':') are ignored. Missing numbers are 0. Returns false when the bytes are not plain
// parameters (a private marker or an intermediate byte).
bool ParseParams(std::string_view body, std::vector<int>& params) {
  params.clear();
  int value = 0;
  bool in_sub = false;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      if (!in_sub && value < 100000) value = value * 10 + (c - '0');
    } else if (c == ';') {
      params.push_back(value);
      value = 0;
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else {
      return false;
    }
  }
  params.push_back(value);
  return true;
}

// xterm's modifier parameter: 1 + (Shift 1 | Alt 2 | Ctrl 4 | Meta 8); Meta counts as Alt.
int ModsFromParam(int param) {
  if (param < 2) return 0;
  int bits = param - 1;
  int mods = bits & (kModShift | kModAlt | kModCtrl);
  if (bits & 8) mods |= kModAlt;
  return mods;
}

}  // namespace

DecodedKey PcKeyFor(NamedKey key, int mods) {
  const int k = static_cast<int>(key);
  const int f1 = static_cast<int>(NamedKey::kF1);
  if (k >= f1 && k < f1 + 10) {
    const int n = k - f1;
    if (mods & kModAlt) return DecodedKey::Extended(104 + n);
    if (mods & kModCtrl) return DecodedKey::Extended(94 + n);
    if (mods & kModShift) return DecodedKey::Extended(84 + n);
    return DecodedKey::Extended(59 + n);
  }
  if (k == f1 + 10 || k == f1 + 11) {
    const int n = k - f1 - 10;
    if (mods & kModAlt) return DecodedKey::Extended(139 + n);
    if (mods & kModCtrl) return DecodedKey::Extended(137 + n);
    if (mods & kModShift) return DecodedKey::Extended(135 + n);
    return DecodedKey::Extended(133 + n);
  }
  if (k >= f1 + 12 && k <= static_cast<int>(NamedKey::kF20)) {
    // F13-F20 of the VT220 numbering are what the Linux console and rxvt send for
    // Shift-F3..Shift-F10.
    return PcKeyFor(FKey(k - f1 - 9), mods | kModShift);
  }
  for (const CursorCodes& c : kCursorCodes) {
    if (c.key != key) continue;
    if (mods & kModAlt) return DecodedKey::Extended(c.alt);
    if (mods & kModCtrl) return DecodedKey::Extended(c.ctrl);
    return DecodedKey::Extended(c.plain);
  }
  return DecodedKey::Extended(KeyDecoder::kUnknownKey);
}

int AltCodeFor(uint8_t ch) {
  static const char* const kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const int kRowStart[] = {16, 30, 44};
  uint8_t c = ch;
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') {
    for (int r = 0; r < 3; ++r) {
      const char* p = std::strchr(kRows[r], c);
      if (p != nullptr) return kRowStart[r] + static_cast<int>(p - kRows[r]);
    }
  }
  // Alt ignores Shift on the PC, so a shifted symbol has the code of its unshifted key.
  static const char kDigits[] = "1234567890";
  static const char kShiftedDigits[] = "!@#$%^&*()";
  for (int i = 0; i < 10; ++i) {
    if (c == kDigits[i] || c == kShiftedDigits[i]) return 120 + i;
  }
  switch (c) {
    case '-':
    case '_':
      return 130;
    case '=':
    case '+':
      return 131;
    case '[':
    case '{':
      return 26;
    case ']':
    case '}':
      return 27;
    case ';':
    case ':':
      return 39;
    case '\'':
    case '"':
      return 40;
    case '`':
    case '~':
      return 41;
    case '\\':
    case '|':
      return 43;
    case ',':
    case '<':
      return 51;
    case '.':
    case '>':
      return 52;
    case '/':
    case '?':
      return 53;
    case 8:
    case 127:
      return 14;  // Alt-Backspace
    case 13:
      return 28;  // Alt-Enter
    case 9:
      return 165;  // Alt-Tab
    default:
      return -1;
  }
}

void KeyDecoder::AddSequence(std::string_view bytes, NamedKey key, int mods) {
  if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != kEsc || bytes.size() > kMaxSequence)
    return;
  table_[std::string(bytes)] = Mapped{key, mods};
}

void KeyDecoder::Feed(std::string_view bytes, int64_t now_ms) {
  for (char c : bytes) Feed(static_cast<uint8_t>(c), now_ms);
}

void KeyDecoder::Feed(uint8_t byte, int64_t now_ms) {
  Poll(now_ms);
  if (!seq_.empty()) {
    ContinueSequence(byte, now_ms);
  } else if (utf8_need_ > 0) {
    ContinueUtf8(byte, now_ms);
  } else {
    Start(byte, now_ms);
  }
}

void KeyDecoder::Poll(int64_t now_ms) {
  if (!seq_.empty() && now_ms - seq_last_ms_ >= kSequenceMs) ResolveStaleSequence();
  if (utf8_need_ > 0 && now_ms - seq_last_ms_ >= kSequenceMs) utf8_need_ = 0;
  if (esc_held_ && seq_.empty() && utf8_need_ == 0 && now_ms - esc_held_ms_ >= kEscPairMs) {
    esc_held_ = false;
    out_.push_back(DecodedKey::Char(27));
  }
}

int64_t KeyDecoder::Deadline() const {
  if (!seq_.empty() || utf8_need_ > 0) return seq_last_ms_ + kSequenceMs;
  if (esc_held_) return esc_held_ms_ + kEscPairMs;
  return -1;
}

DecodedKey KeyDecoder::TakeKey() {
  if (out_.empty()) return DecodedKey::Char(0);
  DecodedKey key = out_.front();
  out_.pop_front();
  return key;
}

void KeyDecoder::Start(uint8_t byte, int64_t now_ms) {
  if (byte == kEsc) {
    seq_.assign(1, static_cast<char>(kEsc));
    seq_last_ms_ = now_ms;
    seq_esc_ms_ = now_ms;
    alt_prefix_ = false;
    overlong_ = false;
    return;
  }
  if (byte < 0x80) {
    PlainByte(byte);
    return;
  }
  // A UTF-8 lead byte; stray continuation bytes and bytes no UTF-8 text holds are dropped.
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8_cp_ = byte & 0x1F;
    utf8_need_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8_cp_ = byte & 0x0F;
    utf8_need_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8_cp_ = byte & 0x07;
    utf8_need_ = 3;
  } else {
    return;
  }
  utf8_len_ = utf8_need_ + 1;
  seq_last_ms_ = now_ms;
}

void KeyDecoder::ContinueUtf8(uint8_t byte, int64_t now_ms) {
  if ((byte & 0xC0) != 0x80) {
    // The character was cut short: drop it and take this byte on its own.
    utf8_need_ = 0;
    Start(byte, now_ms);
    return;
  }
  utf8_cp_ = (utf8_cp_ << 6) | (byte & 0x3F);
  seq_last_ms_ = now_ms;
  if (--utf8_need_ > 0) return;
  const uint32_t cp = utf8_cp_;
  const bool overlong = (utf8_len_ == 3 && cp < 0x800) || (utf8_len_ == 4 && cp < 0x10000);
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (!overlong && !surrogate && cp <= 0x10FFFF) EmitCodePoint(cp, 0);
}

void KeyDecoder::PlainByte(uint8_t byte) {
  switch (byte) {
    case 0:  // Ctrl-@ is the PC's extended 3: a plain 0 would announce an extended key
      Emit(DecodedKey::Extended(3));
      return;
    case 3:
      Emit({DecodedKey::Kind::kInterrupt, 3});
      return;
    case 26:
      Emit({DecodedKey::Kind::kSuspend, 26});
      return;
    case 8:
    case 127:
      Emit(DecodedKey::Char(8));
      return;
    default:
      Emit(DecodedKey::Char(byte));
      return;
  }
}

void KeyDecoder::EmitCodePoint(uint32_t cp, int mods) {
  if (cp < 0x80) {
    uint8_t ch = static_cast<uint8_t>(cp);
    if ((mods & kModCtrl) && ((ch >= '@' && ch <= '_') || (ch >= 'a' && ch <= 'z') || ch == ' '))
      ch &= 0x1F;
    if (mods & kModAlt) {
      const int code = AltCodeFor(ch);
      if (code >= 0) {
        Emit(DecodedKey::Extended(static_cast<uint8_t>(code)));
        return;
      }
    }
    PlainByte(ch);
    return;
  }
  const int code = UnicodeToCp437(cp);
  if (code >= 0) Emit(DecodedKey::Char(static_cast<uint8_t>(code)));
}

void KeyDecoder::Emit(DecodedKey key) {
  if (esc_held_) {
    esc_held_ = false;
    if (key.kind == DecodedKey::Kind::kExtended && key.code >= 59 && key.code <= 68) {
      out_.push_back(DecodedKey::Extended(static_cast<uint8_t>(key.code - 59 + 104)));
      return;
    }
    out_.push_back(DecodedKey::Char(27));
  }
  out_.push_back(key);
}

void KeyDecoder::LoneEsc(int64_t esc_ms) {
  if (!options_.esc_then_fkey_is_alt) {
    Emit(DecodedKey::Char(27));
    return;
  }
  if (esc_held_) out_.push_back(DecodedKey::Char(27));  // an earlier Esc found no F-key
  esc_held_ = true;
  esc_held_ms_ = esc_ms;
}

void KeyDecoder::ContinueSequence(uint8_t byte, int64_t now_ms) {
  seq_last_ms_ = now_ms;
  if (seq_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      seq_ += static_cast<char>(byte);
      return;
    }
    if (byte == kEsc) {
      // Esc Esc: the first Esc is an Alt prefix for what the second one starts. A third Esc
      // makes the first a key of its own.
      if (alt_prefix_) Emit(DecodedKey::Char(27));
      alt_prefix_ = true;
      seq_esc_ms_ = now_ms;
      return;
    }
    AltByte(byte, now_ms);
    return;
  }
  if (seq_[1] == '[') {
    if (seq_.size() == 2 && byte == '[') {  // the Linux console's F1-F5: Esc [ [ A..E
      seq_ += '[';
      return;
    }
    if (seq_.size() == 3 && seq_[2] == '[') {
      if (IsFinal(byte)) {
        seq_ += static_cast<char>(byte);
        CompleteSequence();
      } else {
        AbortSequence();
        Start(byte, now_ms);
      }
      return;
    }
    // rxvt ends Shift-modified keys with '$', which would otherwise be an intermediate byte.
    if (byte == '$' && seq_.size() > 2 && seq_.back() >= '0' && seq_.back() <= '9') {
      seq_ += '$';
      CompleteSequence();
      return;
    }
    if (IsParamOrIntermediate(byte)) {
      if (overlong_ || seq_.size() >= kMaxSequence) {
        overlong_ = true;  // dropped up to its final byte
      } else {
        seq_ += static_cast<char>(byte);
      }
      return;
    }
    if (IsFinal(byte)) {
      if (overlong_) {
        AbortSequence();
        return;
      }
      seq_ += static_cast<char>(byte);
      CompleteSequence();
      return;
    }
    AbortSequence();
    Start(byte, now_ms);
    return;
  }
  // SS3: Esc O, optional modifier digits, a final byte.
  if ((byte >= '0' && byte <= '9') || byte == ';') {
    if (seq_.size() >= kMaxSequence) {
      AbortSequence();
    } else {
      seq_ += static_cast<char>(byte);
    }
    return;
  }
  if (IsFinal(byte)) {
    seq_ += static_cast<char>(byte);
    CompleteSequence();
    return;
  }
  AbortSequence();
  Start(byte, now_ms);
}

void KeyDecoder::AltByte(uint8_t byte, int64_t now_ms) {
  const bool prefix = alt_prefix_;
  const int64_t esc_ms = seq_esc_ms_;
  std::string two = seq_ + static_cast<char>(byte);
  AbortSequence();
  if (auto it = table_.find(two); it != table_.end()) {
    if (prefix) Emit(DecodedKey::Char(27));
    Emit(PcKeyFor(it->second.key, it->second.mods));
    return;
  }
  if (prefix) Emit(DecodedKey::Char(27));
  const int code = AltCodeFor(byte);
  if (code >= 0) {
    Emit(DecodedKey::Extended(static_cast<uint8_t>(code)));
    return;
  }
  // The PC has no Alt form of this key: the Esc was a key of its own.
  LoneEsc(esc_ms);
  Start(byte, now_ms);
}

void KeyDecoder::ResolveStaleSequence() {
  const std::string s = seq_;
  const bool prefix = alt_prefix_;
  const int64_t esc_ms = seq_esc_ms_;
  AbortSequence();
  if (s.size() == 1) {
    if (prefix) Emit(DecodedKey::Char(27));
    LoneEsc(esc_ms);
  } else if (s.size() == 2) {  // Esc [ or Esc O and nothing more: Alt-[ or Alt-O
    if (prefix) Emit(DecodedKey::Char(27));
    Emit(DecodedKey::Extended(static_cast<uint8_t>(AltCodeFor(static_cast<uint8_t>(s[1])))));
  }
  // A longer sequence cut short is dropped.
}

void KeyDecoder::CompleteSequence() {
  const std::string s = seq_;
  const int prefix_mods = alt_prefix_ ? kModAlt : 0;
  AbortSequence();
  if (auto it = table_.find(s); it != table_.end()) {
    Emit(PcKeyFor(it->second.key, it->second.mods | prefix_mods));
    return;
  }
  const uint8_t final = static_cast<uint8_t>(s.back());
  const std::string_view body = std::string_view(s).substr(2, s.size() - 3);
  const DecodedKey unknown = DecodedKey::Extended(kUnknownKey);
  std::vector<int> params;

  if (s[1] == 'O') {
    if (!ParseParams(body, params)) return Emit(unknown);
    const int mods = ModsFromParam(params.back()) | prefix_mods;
    if (NamedKey key; KeyOfFinal(final, key)) return Emit(PcKeyFor(key, mods));
    switch (final) {
      // rxvt's Ctrl-arrows
      case 'a':
        return Emit(PcKeyFor(NamedKey::kUp, mods | kModCtrl));
      case 'b':
        return Emit(PcKeyFor(NamedKey::kDown, mods | kModCtrl));
      case 'c':
        return Emit(PcKeyFor(NamedKey::kRight, mods | kModCtrl));
      case 'd':
        return Emit(PcKeyFor(NamedKey::kLeft, mods | kModCtrl));
      // The keypad in application mode sends its characters.
      case 'M':
        return EmitCodePoint(13, mods);
      case 'X':
        return EmitCodePoint('=', mods);
      default:
        if (final >= 'j' && final <= 'y')
          return EmitCodePoint("*+,-./0123456789"[final - 'j'], mods);
        return Emit(unknown);
    }
  }

  if (s.size() == 4 && s[2] == '[') {  // Esc [ [ A..E
    if (final >= 'A' && final <= 'E') return Emit(PcKeyFor(FKey(final - 'A' + 1), prefix_mods));
    return Emit(unknown);
  }

  if (!body.empty() && (body[0] == '<' || body[0] == '=' || body[0] == '>' || body[0] == '?'))
    return;  // a report from the terminal, not a key
  if (!ParseParams(body, params)) return Emit(unknown);
  const int p0 = params[0];
  int mods = (params.size() > 1 ? ModsFromParam(params[1]) : 0) | prefix_mods;

  switch (final) {
    case '^':
      mods |= kModCtrl;
      break;
    case '$':
      mods |= kModShift;
      break;
    case '@':
      mods |= kModCtrl | kModShift;
      break;
    default:
      break;
  }
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    switch (p0) {
      case 1:
      case 7:
        return Emit(PcKeyFor(NamedKey::kHome, mods));
      case 2:
        return Emit(PcKeyFor(NamedKey::kIns, mods));
      case 3:
        return Emit(PcKeyFor(NamedKey::kDel, mods));
      case 4:
      case 8:
        return Emit(PcKeyFor(NamedKey::kEnd, mods));
      case 5:
        return Emit(PcKeyFor(NamedKey::kPgUp, mods));
      case 6:
        return Emit(PcKeyFor(NamedKey::kPgDn, mods));
      case 11:
      case 12:
      case 13:
      case 14:
      case 15:
        return Emit(PcKeyFor(FKey(p0 - 10), mods));
      case 17:
      case 18:
      case 19:
      case 20:
      case 21:
        return Emit(PcKeyFor(FKey(p0 - 11), mods));
      case 23:
      case 24:
        return Emit(PcKeyFor(FKey(p0 - 12), mods));
      case 25:
      case 26:
        return Emit(PcKeyFor(FKey(p0 - 12), mods));
      case 28:
      case 29:
        return Emit(PcKeyFor(FKey(p0 - 13), mods));
      case 31:
      case 32:
      case 33:
      case 34:
        return Emit(PcKeyFor(FKey(p0 - 14), mods));
      case 27:  // xterm's modifyOtherKeys: Esc [ 27 ; mods ; code ~
        if (params.size() == 3 && final == '~')
          return EmitCodePoint(static_cast<uint32_t>(params[2]), mods);
        return Emit(unknown);
      case 200:
      case 201:
        return;  // bracketed paste markers
      default:
        return Emit(unknown);
    }
  }
  if (NamedKey key; KeyOfFinal(final, key)) return Emit(PcKeyFor(key, mods));
  switch (final) {
    case 'G':
      return Emit(PcKeyFor(NamedKey::kCentre, mods));
    case 'Z':
      return Emit(PcKeyFor(NamedKey::kBackTab, mods));
    // rxvt's Shift-arrows
    case 'a':
      return Emit(PcKeyFor(NamedKey::kUp, mods | kModShift));
    case 'b':
      return Emit(PcKeyFor(NamedKey::kDown, mods | kModShift));
    case 'c':
      return Emit(PcKeyFor(NamedKey::kRight, mods | kModShift));
    case 'd':
      return Emit(PcKeyFor(NamedKey::kLeft, mods | kModShift));
    case 'u':
      return EmitCodePoint(static_cast<uint32_t>(p0), mods);  // CSI u keys
    case 'I':
    case 'O':
      if (body.empty()) return;  // focus in / out
      return Emit(unknown);
    default:
      return Emit(unknown);
  }
}

}  // namespace pc
