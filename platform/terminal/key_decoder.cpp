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

constexpr NamedKey FKey(int n) {
  return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + n - 1);
}

// The meanings of a sequence's final byte: the key, and the modifiers it adds.
struct FinalKey {
  char final;
  NamedKey key;
  int mods;
};

// Alike after Esc O and after Esc [: the cursor keys, Home, End, the keypad's centre, F1-F4.
constexpr FinalKey kCommonFinals[] = {
    {'A', NamedKey::kUp, 0},     {'B', NamedKey::kDown, 0}, {'C', NamedKey::kRight, 0},
    {'D', NamedKey::kLeft, 0},   {'H', NamedKey::kHome, 0}, {'F', NamedKey::kEnd, 0},
    {'E', NamedKey::kCentre, 0}, {'P', NamedKey::kF1, 0},   {'Q', FKey(2), 0},
    {'R', FKey(3), 0},           {'S', FKey(4), 0},
};
// After Esc O only: rxvt's Ctrl-arrows.
constexpr FinalKey kSs3Finals[] = {
    {'a', NamedKey::kUp, kModCtrl},
    {'b', NamedKey::kDown, kModCtrl},
    {'c', NamedKey::kRight, kModCtrl},
    {'d', NamedKey::kLeft, kModCtrl},
};
// After Esc [ only: the keypad's centre, Shift-Tab, rxvt's Shift-arrows.
constexpr FinalKey kCsiFinals[] = {
    {'G', NamedKey::kCentre, 0},        {'Z', NamedKey::kBackTab, 0},
    {'a', NamedKey::kUp, kModShift},    {'b', NamedKey::kDown, kModShift},
    {'c', NamedKey::kRight, kModShift}, {'d', NamedKey::kLeft, kModShift},
};

template <size_t N>
const FinalKey* FindFinal(const FinalKey (&table)[N], uint8_t final) {
  for (const FinalKey& f : table) {
    if (static_cast<uint8_t>(f.final) == final) return &f;
  }
  return nullptr;
}

// The keypad in application mode (after Esc O) sends its characters.
struct KeypadChar {
  char final;
  char ch;
};
constexpr KeypadChar kKeypadChars[] = {
    {'M', 13},  {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'},
    {'n', '.'}, {'o', '/'}, {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'},
    {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
};

// The keys of Esc [ number ~ (and rxvt's ^ $ @ endings): the VT220 numbering.
struct NumberedKey {
  int number;
  NamedKey key;
};
constexpr NumberedKey kNumberedKeys[] = {
    {1, NamedKey::kHome}, {7, NamedKey::kHome}, {2, NamedKey::kIns},  {3, NamedKey::kDel},
    {4, NamedKey::kEnd},  {8, NamedKey::kEnd},  {5, NamedKey::kPgUp}, {6, NamedKey::kPgDn},
    {11, FKey(1)},        {12, FKey(2)},        {13, FKey(3)},        {14, FKey(4)},
    {15, FKey(5)},        {17, FKey(6)},        {18, FKey(7)},        {19, FKey(8)},
    {20, FKey(9)},        {21, FKey(10)},       {23, FKey(11)},       {24, FKey(12)},
    {25, FKey(13)},       {26, FKey(14)},       {28, FKey(15)},       {29, FKey(16)},
    {31, FKey(17)},       {32, FKey(18)},       {33, FKey(19)},       {34, FKey(20)},
};

// rxvt's endings of a numbered key that carry modifiers.
struct ModifierFinal {
  char final;
  int mods;
};
constexpr ModifierFinal kModifierFinals[] = {
    {'~', 0}, {'^', kModCtrl}, {'$', kModShift}, {'@', kModCtrl | kModShift}};

// The PC's Alt codes of the symbol keys (Alt ignores Shift on the PC, so both characters of a
// key have its code), and of Backspace, Enter and Tab.
struct AltSymbol {
  char plain, shifted;
  uint8_t code;
};
constexpr AltSymbol kAltSymbols[] = {
    {'-', '_', 130}, {'=', '+', 131}, {'[', '{', 26},  {']', '}', 27}, {';', ':', 39},
    {'\'', '"', 40}, {'`', '~', 41},  {'\\', '|', 43}, {',', '<', 51}, {'.', '>', 52},
    {'/', '?', 53},  {8, 127, 14},    {13, 13, 28},    {9, 9, 165},
};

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
    if (mods & kModAlt) return DecodedKey::Extended(static_cast<uint8_t>(104 + n));
    if (mods & kModCtrl) return DecodedKey::Extended(static_cast<uint8_t>(94 + n));
    if (mods & kModShift) return DecodedKey::Extended(static_cast<uint8_t>(84 + n));
    return DecodedKey::Extended(static_cast<uint8_t>(59 + n));
  }
  if (k == f1 + 10 || k == f1 + 11) {
    const int n = k - f1 - 10;
    if (mods & kModAlt) return DecodedKey::Extended(static_cast<uint8_t>(139 + n));
    if (mods & kModCtrl) return DecodedKey::Extended(static_cast<uint8_t>(137 + n));
    if (mods & kModShift) return DecodedKey::Extended(static_cast<uint8_t>(135 + n));
    return DecodedKey::Extended(static_cast<uint8_t>(133 + n));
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
  for (const AltSymbol& a : kAltSymbols) {
    if (c == static_cast<uint8_t>(a.plain) || c == static_cast<uint8_t>(a.shifted)) return a.code;
  }
  return -1;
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
  } else if (utf8_.Pending()) {
    ContinueUtf8(byte, now_ms);
  } else {
    Start(byte, now_ms);
  }
}

void KeyDecoder::Poll(int64_t now_ms) {
  if (!seq_.empty() && now_ms - seq_last_ms_ >= kSequenceMs) ResolveStaleSequence();
  if (utf8_.Pending() && now_ms - seq_last_ms_ >= kSequenceMs) utf8_.Reset();
  if (esc_held_ && seq_.empty() && !utf8_.Pending() && now_ms - esc_held_ms_ >= kEscPairMs) {
    esc_held_ = false;
    out_.push_back(DecodedKey::Char(27));
  }
}

int64_t KeyDecoder::Deadline() const {
  if (!seq_.empty() || utf8_.Pending()) return seq_last_ms_ + kSequenceMs;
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
  char32_t cp = 0;
  if (utf8_.Feed(byte, cp) == Utf8Decoder::Step::kMore) seq_last_ms_ = now_ms;
}

void KeyDecoder::ContinueUtf8(uint8_t byte, int64_t now_ms) {
  char32_t cp = 0;
  switch (utf8_.Feed(byte, cp)) {
    case Utf8Decoder::Step::kMore:
      seq_last_ms_ = now_ms;
      return;
    case Utf8Decoder::Step::kChar:
      EmitCodePoint(cp, 0);
      return;
    case Utf8Decoder::Step::kCutShort:
      // The character was cut short: it is dropped and this byte taken on its own.
      Start(byte, now_ms);
      return;
    case Utf8Decoder::Step::kInvalid:
      return;
  }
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
    if (const FinalKey* f = FindFinal(kCommonFinals, final)) return Emit(PcKeyFor(f->key, mods));
    if (const FinalKey* f = FindFinal(kSs3Finals, final))
      return Emit(PcKeyFor(f->key, mods | f->mods));
    for (const KeypadChar& k : kKeypadChars) {
      if (static_cast<uint8_t>(k.final) == final) return EmitCodePoint(k.ch, mods);
    }
    return Emit(unknown);
  }

  if (s.size() == 4 && s[2] == '[') {  // Esc [ [ A..E
    if (final >= 'A' && final <= 'E') return Emit(PcKeyFor(FKey(final - 'A' + 1), prefix_mods));
    return Emit(unknown);
  }

  if (!body.empty() && (body[0] == '<' || body[0] == '=' || body[0] == '>' || body[0] == '?'))
    return;  // a report from the terminal, not a key
  if (!ParseParams(body, params)) return Emit(unknown);
  const int p0 = params[0];
  const int mods = (params.size() > 1 ? ModsFromParam(params[1]) : 0) | prefix_mods;

  for (const ModifierFinal& m : kModifierFinals) {
    if (static_cast<uint8_t>(m.final) != final) continue;
    for (const NumberedKey& k : kNumberedKeys) {
      if (k.number == p0) return Emit(PcKeyFor(k.key, mods | m.mods));
    }
    // xterm's modifyOtherKeys: Esc [ 27 ; mods ; code ~
    if (p0 == 27 && params.size() == 3 && final == '~')
      return EmitCodePoint(static_cast<uint32_t>(params[2]), mods);
    if (p0 == 200 || p0 == 201) return;  // bracketed paste markers
    return Emit(unknown);
  }
  if (const FinalKey* f = FindFinal(kCommonFinals, final)) return Emit(PcKeyFor(f->key, mods));
  if (const FinalKey* f = FindFinal(kCsiFinals, final))
    return Emit(PcKeyFor(f->key, mods | f->mods));
  if (final == 'u') return EmitCodePoint(static_cast<uint32_t>(p0), mods);  // CSI u keys
  if ((final == 'I' || final == 'O') && body.empty()) return;               // focus in / out
  return Emit(unknown);
}

}  // namespace pc
