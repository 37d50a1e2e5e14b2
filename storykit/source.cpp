// The .spin compiler. One pass over the source, line by line, writing the story text as it
// goes; label pointers are patched at the end. Nothing in the per-line path allocates once the
// buffers have grown, so an 8 MB source compiles in a few tens of milliseconds.
#include "storykit/source.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/cp437.h"
#include "storykit/story_format.h"

namespace storykit {

namespace {

using storyfile::kRecordSize;
constexpr int64_t kMaxText = int64_t{storyfile::kMaxRecords - 1} * kRecordSize;
constexpr char kCR = static_cast<char>(storyfile::kLineEnd);
constexpr char kESC = static_cast<char>(storyfile::kBranchStart);

// The highest code point among the glyphs of code page 437 is U+266B.
constexpr char32_t kTableEnd = 0x2670;

const std::array<int16_t, kTableEnd>& ReverseTable() {
  static const std::array<int16_t, kTableEnd> table = [] {
    std::array<int16_t, kTableEnd> t;
    t.fill(-1);
    // Later bytes never override earlier ones, and the blank wins over byte 0 (both show as
    // U+0020).
    for (int b = 255; b >= 0; --b) {
      const char32_t cp = pc::kCp437ToUnicode[b];
      if (cp < kTableEnd) t[cp] = static_cast<int16_t>(b);
    }
    t[0x20] = 0x20;
    return t;
  }();
  return table;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsTargetChar(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '_' || c == '-' || c == '.' || c == ':';
}
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
using storyfile::IsEndCommandLine;
using storyfile::IsPageCommandLine;

bool ParseUint(std::string_view s, uint32_t max, uint32_t& value) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// The column (1-based, in code points) of byte `at` of a UTF-8 line.
int ColumnOf(std::string_view line, size_t at) {
  int col = 1;
  for (size_t i = 0; i < at && i < line.size(); ++i) {
    if ((static_cast<uint8_t>(line[i]) & 0xC0) != 0x80) ++col;
  }
  return col;
}

std::string Hex2(uint32_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "U+";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = digits[v & 15];
    v >>= 4;
  } while (v != 0 || n < 4);
  while (n > 0) s += buf[--n];
  return s;
}

// Decodes one code point of UTF-8 at s[i]; returns its length, or 0 when the bytes there are
// not valid UTF-8.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  size_t n;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// What to write in place of a character that code page 437 lacks, where there is an obvious
// answer.
const char* Suggestion(char32_t cp) {
  switch (cp) {
    case 0x2018:
    case 0x2019:
      return "write ' instead";
    case 0x201C:
    case 0x201D:
      return "write \" instead";
    case 0x2013:
      return "write - instead";
    case 0x2014:
      return "write -- instead";
    case 0x2026:
      return "write ... instead";
    case 0x20AC:
      return "write EUR instead";
    default:
      return "write it with characters that code page 437 has";
  }
}

struct Target {
  std::string_view name;  // empty for a written position
  int32_t label = -1;     // the name's id
  uint8_t bytes[3] = {0, 0, 0};
  int line = 0;
  int column = 0;
};

struct LabelDef {
  std::string_view name;  // into the source, which outlives the compiler
  int64_t at = -1;
  int line = 0;  // 0: not (yet) defined
};

// Label names to dense ids, by open addressing in one flat array. A name gets its id when it
// is first seen, as a target or as a label, while its line is still in the cache; pointers
// then refer to the id, and resolving them at the end reads the dense table in order instead
// of looking names up all over the source again.
class LabelTable {
 public:
  void Reserve(size_t n) {
    size_t cap = 64;
    while (cap < n * 2) cap *= 2;
    slots_.assign(cap, Slot{});
    defs_.reserve(n);
  }
  // The id of a name, new or known.
  int32_t Intern(std::string_view name) {
    if ((defs_.size() + 1) * 2 > slots_.size()) Grow();
    const uint64_t h = Hash(name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.id < 0) {
        s.hash = h;
        s.id = static_cast<int32_t>(defs_.size());
        s.size = static_cast<uint32_t>(name.size());
        std::memcpy(s.prefix, name.data(), std::min(name.size(), sizeof s.prefix));
        defs_.push_back({name, -1, 0});
        return s.id;
      }
      if (s.hash == h && Same(s, name)) return s.id;
    }
  }
  LabelDef& operator[](int32_t id) { return defs_[static_cast<size_t>(id)]; }
  const std::vector<LabelDef>& All() const { return defs_; }

 private:
  // The first bytes of the name are kept in the slot, so that comparing a name seldom has
  // to look at the source.
  struct Slot {
    uint64_t hash = 0;
    int32_t id = -1;
    uint32_t size = 0;
    char prefix[16] = {};
  };
  bool Same(const Slot& s, std::string_view name) const {
    if (s.size != name.size()) return false;
    const size_t inline_size = std::min(name.size(), sizeof s.prefix);
    if (std::memcmp(s.prefix, name.data(), inline_size) != 0) return false;
    return name.size() <= sizeof s.prefix || defs_[static_cast<size_t>(s.id)].name.substr(
                                                 sizeof s.prefix) == name.substr(sizeof s.prefix);
  }
  static uint64_t Hash(std::string_view name) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a, then a final mix for the low bits
    for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& o : old) {
      if (o.id < 0) continue;
      size_t i = o.hash & mask;
      while (slots_[i].id >= 0) i = (i + 1) & mask;
      slots_[i] = o;
    }
  }

  std::vector<Slot> slots_;
  std::vector<LabelDef> defs_;
};

class Compiler {
 public:
  Compiler(std::string_view source, const CompileOptions& options)
      : src_(source), options_(options) {
    labels_.Reserve(source.size() / 256 + 16);
    fixups_.reserve(source.size() / 64 + 16);
  }

  CompiledSource Run() {
    file_.reserve(kRecordSize + src_.size() + kRecordSize);
    file_.assign(kRecordSize, '\0');
    size_t pos = 0;
    if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
    while (pos < src_.size()) {
      const char* base = src_.data();
      const void* nl = std::memchr(base + pos, '\n', src_.size() - pos);
      const size_t end =
          nl ? static_cast<size_t>(static_cast<const char*>(nl) - base) : src_.size();
      std::string_view line = src_.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ++line_no_;
      raw_ = line;
      Line(line);
      pos = end + 1;
    }
    // Faults found at the end of the file are reported at its last line.
    if (line_no_ == 0) line_no_ = 1;
    raw_ = {};
    FinishSegment();
    return Finish();
  }

 private:
  int64_t TextSize() const { return static_cast<int64_t>(file_.size()) - kRecordSize; }

  void Error(int line, int column, std::string message) {
    if (result_.errors.size() >= options_.max_errors) {
      ++result_.more_errors;
      return;
    }
    result_.errors.push_back({line, column, std::move(message)});
  }
  void Error(int column, std::string message) { Error(line_no_, column, std::move(message)); }
  // An error at byte `at` of the current (UTF-8) source line.
  void ErrorAt(size_t at, std::string message) { Error(ColumnOf(raw_, at), std::move(message)); }

  void NoteOrigin(int line) {
    if (!options_.record_origins) return;
    auto& o = result_.origins;
    if (!o.empty() && o.back().line == line) return;
    if (!o.empty() && o.back().text_index == TextSize()) {
      o.back().line = line;
      return;
    }
    o.push_back({TextSize(), line});
  }
  void CheckSize() {
    if (!too_large_ && TextSize() > kMaxText) {
      too_large_ = true;
      Error(1,
            "the story text passes record 32767 here; a story file holds at most 32767 records of "
            "text (8,388,352 bytes): make the story shorter");
    }
  }
  void Emit(std::string_view bytes, int line) {
    NoteOrigin(line);
    file_.append(bytes);
    CheckSize();
  }
  void EmitLine(std::string_view text, int line) {
    NoteOrigin(line);
    file_.append(text);
    file_.push_back(kCR);
    CheckSize();
  }

  // Converts UTF-8 to code page 437 into out. `column` is the column of text[0]. In a raw
  // text every byte goes, CR and ESC included; in a story line they are errors. Reports the
  // first fault and returns false.
  bool ToCp437(std::string_view text, int column, bool raw, std::string& out) {
    const auto& table = ReverseTable();
    size_t i = 0;
    while (i < text.size()) {
      // Printable ASCII stands for itself: copy a whole run at once.
      size_t run = i;
      while (run < text.size() && static_cast<uint8_t>(text[run]) - 0x20u < 0x5Fu) ++run;
      if (run > i) {
        out.append(text.data() + i, run - i);
        column += static_cast<int>(run - i);
        i = run;
        continue;
      }
      const auto c = static_cast<uint8_t>(text[i]);
      char32_t cp;
      const size_t n = DecodeUtf8(text, i, cp);
      if (n == 0) {
        Error(column,
              "this is not UTF-8 (byte " + Hex2(c).substr(4) + "): save the source as UTF-8");
        return false;
      }
      const int b = cp < kTableEnd ? table[cp] : -1;
      if (b < 0) {
        if (cp == '\t') {
          Error(column,
                "a tab: the reader shows a tab as the symbol \xE2\x97\x8B, not as space; write "
                "blanks instead");
        } else if (cp == '\r') {
          Error(column,
                "a carriage return inside a line: it would end the story line here; break the "
                "line, or take the character out");
        } else if (cp == 0x1B) {
          Error(column,
                "an escape character: in a story line it would start a branch block; take it "
                "out (blocks are written with @goto, @choices or a choice line's -> target)");
        } else if (cp < 0x20 || cp == 0x7F) {
          Error(column, "the control character " + Hex2(cp) +
                            " has no form in code page 437; take it out (the PC's picture "
                            "characters are written as their glyphs, such as \xE2\x98\xBA)");
        } else {
          std::string glyph;
          pc::AppendUtf8(glyph, cp);
          Error(column, "'" + glyph + "' (" + Hex2(cp) +
                            ") has no form in code page 437, the reader's character set; " +
                            Suggestion(cp));
        }
        return false;
      }
      if (!raw && b == storyfile::kLineEnd) {
        Error(column,
              "'\xE2\x99\xAA' is byte 13 in code page 437, the reader's line end, so no story line "
              "can hold it (write @raw 0D for the byte itself)");
        return false;
      }
      if (!raw && b == storyfile::kBranchStart) {
        Error(column,
              "'\xE2\x86\x90' is byte 27 in code page 437, which starts a branch block, so no "
              "story line can hold it (write @raw 1B for the byte itself)");
        return false;
      }
      out.push_back(static_cast<char>(b));
      i += n;
      ++column;
    }
    return true;
  }

  void Line(std::string_view line) {
    if (!line.empty() && line[0] == '@') {
      Directive(line);
      return;
    }
    // Most lines are printable ASCII, which is its own code page 437 form: no copy then.
    size_t ascii = 0;
    while (ascii < line.size() && static_cast<uint8_t>(line[ascii]) - 0x20u < 0x5Fu) ++ascii;
    if (ascii == line.size()) {
      StoryLine(line, false, 0);
      return;
    }
    line_.assign(line.substr(0, ascii));
    ToCp437(line.substr(ascii), static_cast<int>(ascii) + 1, false, line_);
    StoryLine(line_, false, 0);
  }

  // A story line (code page 437). `shift` is how many more source columns stand before it
  // than its own characters (1 for "@@", 2 for "@|").
  void StoryLine(std::string_view line, bool verbatim, int shift) {
    const bool choice = spin::IsChoiceLine(line);
    const spin::Arrow arrow = choice && !verbatim ? spin::FindArrow(line) : spin::Arrow{};
    // The limit is on the story line as written: a choice's " -> target" is not part of it.
    const size_t length = arrow.kind == spin::Arrow::kTarget ? arrow.text_end : line.size();
    if (length > 255) {
      Error(256 + shift, "a story line of " + std::to_string(length) +
                             " characters; the reader keeps only the first 255: break it into "
                             "shorter lines (the lines of a paragraph are joined)");
    }
    if (choice && !verbatim) {
      if (arrow.kind == spin::Arrow::kBadTarget) {
        Error(static_cast<int>(arrow.target_at) + 1 + shift,
              "'->' must be followed by the choice's target: a label name (such as north) or "
              "a position RECORD:OFFSET");
        return;
      }
      if (arrow.kind == spin::Arrow::kTarget) {
        // The target's name must outlive this line's buffer: take it from the source
        // itself, which ends with the same ASCII target and blanks.
        const size_t after = line.size() - arrow.target_at - arrow.target.size();
        const std::string_view name =
            raw_.substr(raw_.size() - after - arrow.target.size(), arrow.target.size());
        Target t;
        if (ParseTarget(name, static_cast<int>(arrow.target_at) + 1 + shift, t)) {
          ArrowedChoice(line.substr(0, arrow.text_end), t);
        }
        return;
      }
    }
    if (choice) {
      if (!arrows_.empty()) {
        Error(1 + shift,
              "this choice line has no target, but the other choice lines of its page have: "
              "add ' -> label' at its end (or give none of them a target and end the page "
              "with @choices)");
        // Still a choice line of the page: what stands before it is between choices, and it
        // is no text after the page's last choice line.
        FlushHeld(true);
        EmitLine(line, line_no_);
        return;
      } else if (plain_choice_line_ == 0) {
        plain_choice_line_ = line_no_;
      }
    }
    const bool page_command = IsPageCommandLine(line);
    if (!arrows_.empty()) {
      if (page_command) {
        Error(1 + shift,
              "a page command after choice lines with targets: the page's choice block comes "
              "right after its last choice line, so no reader would come here; move the "
              "command above the choices, or give what follows a label of its own");
        FinishSegment();
        EmitLine(line, line_no_);
        return;
      }
      Hold(line.empty() && !verbatim ? Held::kEmpty
           : verbatim                ? Held::kVerbatim
                                     : Held::kText,
           line);
      return;
    }
    if (line.empty() && !verbatim && dropping_) return;
    EmitLine(line, line_no_);
    if (page_command) {
      plain_choice_line_ = 0;
      dropping_ = IsEndCommandLine(line);
    } else if (!line.empty()) {
      dropping_ = false;
    }
  }

  void ArrowedChoice(std::string_view text, const Target& target) {
    if (plain_choice_line_ != 0) {
      Error(plain_choice_line_, 1,
            "this choice line has no target, but the other choice lines of its page have: add "
            "' -> label' at its end (or give none of them a target and end the page with "
            "@choices)");
      plain_choice_line_ = 0;
    }
    FlushHeld(true);
    EmitLine(text, line_no_);
    arrows_.push_back(target);
    if (arrows_.size() == 256) {
      Error(1,
            "a page with more than 255 choices: the choice block's count holds at most 255 "
            "(and the reader offers at most 50)");
    }
    dropping_ = false;
  }

  struct Held {
    enum Kind { kEmpty, kText, kVerbatim } kind;
    size_t at, size;
    int line;
  };
  void Hold(Held::Kind kind, std::string_view line) {
    held_.push_back({kind, held_bytes_.size(), line.size(), line_no_});
    held_bytes_.append(line);
  }
  // Writes the lines held back after a page's last choice line: all of them when another
  // choice line follows (they stand between choice lines), or, at the end of the page, only
  // the verbatim ones (empty lines there are layout; text there is an error).
  void FlushHeld(bool between_choices) {
    bool reported = false;
    for (const Held& h : held_) {
      const std::string_view bytes(held_bytes_.data() + h.at, h.size);
      if (between_choices || h.kind == Held::kVerbatim) {
        EmitLine(bytes, h.line);
      } else if (h.kind == Held::kText && !reported) {
        reported = true;
        Error(h.line, 1,
              "text after the last choice line of a page would stand after its choice block, "
              "where no reader comes: move it above the choice lines, or start a new page with "
              "a label before it");
      }
    }
    held_.clear();
    held_bytes_.clear();
  }

  // Ends the page of an implicit choice block: writes the block after the last choice line.
  void FinishSegment() {
    plain_choice_line_ = 0;
    if (arrows_.empty()) return;
    NoteOrigin(arrows_.back().line);
    std::string block;
    block.push_back(kESC);
    block.push_back(static_cast<char>(std::min<size_t>(arrows_.size(), 255)));
    file_.append(block);
    for (const Target& t : arrows_) EmitTarget(t);
    arrows_.clear();
    FlushHeld(false);
    dropping_ = true;
  }

  void EmitTarget(const Target& t) {
    if (!t.name.empty()) fixups_.push_back({file_.size(), t});
    file_.append(reinterpret_cast<const char*>(t.bytes), 3);
    CheckSize();
  }

  bool ParseTarget(std::string_view s, int column, Target& t) {
    t.line = line_no_;
    t.column = column;
    if (!s.empty() && IsDigit(s[0])) {
      const size_t colon = s.find(':');
      uint32_t record = 0, offset = 0;
      if (colon == std::string_view::npos || !ParseUint(s.substr(0, colon), 65535, record) ||
          !ParseUint(s.substr(colon + 1), 255, offset)) {
        Error(column, "'" + std::string(s) +
                          "' is neither a label nor a position: a position is RECORD:OFFSET, "
                          "record 0 to 65535 and offset 0 to 255 (such as 12:0)");
        return false;
      }
      t.bytes[0] = static_cast<uint8_t>(record >> 8);
      t.bytes[1] = static_cast<uint8_t>(record & 0xFF);
      t.bytes[2] = static_cast<uint8_t>(offset);
      return true;
    }
    if (!spin::IsLabelName(s)) {
      Error(column, "'" + std::string(s) +
                        "' is not a label name: a name begins with a letter or '_' and goes on "
                        "with letters, digits, '_', '-' and '.'");
      return false;
    }
    t.name = s;
    t.label = labels_.Intern(s);
    return true;
  }

  // The blank-separated words of a directive's arguments, with their byte offsets in raw_.
  struct Word {
    std::string_view text;
    size_t at;
  };
  std::vector<Word> Words(size_t from) {
    std::vector<Word> words;
    size_t i = from;
    while (i < raw_.size()) {
      while (i < raw_.size() && IsBlank(raw_[i])) ++i;
      if (i >= raw_.size()) break;
      const size_t start = i;
      while (i < raw_.size() && !IsBlank(raw_[i])) ++i;
      words.push_back({raw_.substr(start, i - start), start});
    }
    return words;
  }

  bool Targets(const std::vector<Word>& words, size_t first, std::vector<Target>& out) {
    bool ok = true;
    for (size_t k = first; k < words.size(); ++k) {
      Target t;
      if (ParseTarget(words[k].text, ColumnOf(raw_, words[k].at), t)) {
        out.push_back(t);
      } else {
        ok = false;
      }
    }
    return ok;
  }

  // Bytes written as hex pairs and "quoted text" (code page 437, CR and ESC allowed).
  bool Bytes(size_t from, std::string& out) {
    size_t i = from;
    while (i < raw_.size()) {
      if (IsBlank(raw_[i])) {
        ++i;
        continue;
      }
      if (raw_[i] == '"') {
        const size_t close = raw_.find('"', i + 1);
        if (close == std::string_view::npos) {
          ErrorAt(i, "this quoted text has no closing '\"' (a quote inside is written as 22)");
          return false;
        }
        if (!ToCp437(raw_.substr(i + 1, close - i - 1), ColumnOf(raw_, i + 1), true, out)) {
          return false;
        }
        i = close + 1;
        continue;
      }
      const size_t start = i;
      while (i < raw_.size() && !IsBlank(raw_[i]) && raw_[i] != '"') ++i;
      const std::string_view word = raw_.substr(start, i - start);
      for (size_t k = 0; k < word.size(); ++k) {
        if (HexValue(word[k]) < 0) {
          ErrorAt(start + k, "'" + std::string(word) +
                                 "' is not bytes: write pairs of hex digits (such as 1B 00) "
                                 "or text in double quotes");
          return false;
        }
      }
      if (word.size() % 2 != 0) {
        ErrorAt(start, "'" + std::string(word) +
                           "' has an odd number of hex digits: every byte takes two (0D, "
                           "not D)");
        return false;
      }
      for (size_t k = 0; k < word.size(); k += 2) {
        out.push_back(static_cast<char>(HexValue(word[k]) * 16 + HexValue(word[k + 1])));
      }
    }
    return true;
  }

  void Directive(std::string_view line) {
    if (line.size() >= 2 && line[1] == '#') return;
    if (line.size() >= 2 && line[1] == '@') {
      line_.assign(1, '@');
      ToCp437(line.substr(2), 3, false, line_);
      StoryLine(line_, false, 1);
      return;
    }
    if (line.size() >= 2 && line[1] == '|') {
      line_.clear();
      ToCp437(line.substr(2), 3, false, line_);
      StoryLine(line_, true, 2);
      return;
    }
    if (line.size() >= 2 && line[1] == ':') {
      const auto words = Words(2);
      if (words.size() != 1 || words[0].at != 2) {
        Error(2, "a label is written @:name, with the name right after the colon");
        return;
      }
      DefineLabel(words[0]);
      return;
    }
    size_t i = 1;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    const std::string_view name = line.substr(1, i - 1);
    const auto words = Words(i);

    if (name == "label") {
      if (words.size() != 1) {
        Error(1, "@label takes one name: @label north");
        return;
      }
      DefineLabel(words[0]);
    } else if (name == "goto" || name == "choices" || name == "block") {
      ExplicitBlock(name, words);
    } else if (name == "pointer") {
      std::vector<Target> targets;
      if (words.empty()) {
        Error(1, "@pointer takes one or more targets: @pointer north 12:0");
        return;
      }
      FinishSegment();
      dropping_ = false;
      plain_choice_line_ = 0;
      if (!Targets(words, 0, targets)) return;
      NoteOrigin(line_no_);
      for (const Target& t : targets) EmitTarget(t);
    } else if (name == "raw") {
      FinishSegment();
      dropping_ = false;
      plain_choice_line_ = 0;
      scratch_.clear();
      if (!Bytes(i, scratch_)) return;
      Emit(scratch_, line_no_);
    } else if (name == "title") {
      line_.clear();
      const size_t from = std::min(line.size(), i + 1);
      if (!ToCp437(line.substr(from), ColumnOf(line, from), true, line_)) return;
      if (line_.size() > 239) {
        Error(ColumnOf(line, from) + 239, "a title holds at most 239 characters");
        return;
      }
      std::fill(header_.begin() + 17, header_.end(), '\0');
      std::copy(line_.begin(), line_.end(), header_.begin() + 17);
      header_used_ = line_no_;
    } else if (name == "header") {
      uint32_t offset = 0;
      if (words.empty() || !ParseUint(words[0].text, 255, offset)) {
        Error(i + 2 <= line.size() ? ColumnOf(line, i + 1) : 1,
              "@header takes a header offset (0 to 255) and then bytes: @header 0 \"LH\" 01");
        return;
      }
      scratch_.clear();
      if (!Bytes(words[0].at + words[0].text.size(), scratch_)) return;
      const size_t end = offset + scratch_.size();
      if (end > 256) {
        Error(ColumnOf(line, words[0].at), "these bytes run past the end of the header (byte 255)");
        return;
      }
      if (offset <= 16 && end > 15) {
        Error(ColumnOf(line, words[0].at),
              "header bytes 15 and 16 hold the read count, which the reader updates; write the "
              "bytes elsewhere (0 to 14, 17 to 255), or set the count with @readcount");
        return;
      }
      std::copy(scratch_.begin(), scratch_.end(), header_.begin() + offset);
      header_used_ = line_no_;
    } else if (name == "readcount") {
      uint32_t count = 0;
      if (words.size() != 1 || !ParseUint(words[0].text, 65535, count)) {
        Error(1, "@readcount takes one number, 0 to 65535");
        return;
      }
      header_[storyfile::kReadCountLow] = static_cast<char>(count & 0xFF);
      header_[storyfile::kReadCountHigh] = static_cast<char>(count >> 8);
      header_used_ = line_no_;
    } else if (name == "tail") {
      if (!Bytes(i, tail_)) return;
      if (tail_.size() >= 256) {
        Error(1,
              "a tail of 256 bytes or more would be a whole record; a tail is what follows "
              "the last whole record (0 to 255 bytes)");
      }
    } else if (name == "noheader") {
      if (!words.empty()) {
        Error(ColumnOf(line, words[0].at), "@noheader takes nothing after it");
        return;
      }
      noheader_ = line_no_;
    } else {
      std::string message = "unknown directive '@" + std::string(name) +
                            "'; the directives are @label (or @:), @goto, @choices, @block, "
                            "@pointer, @raw, @title, @header, @readcount, @tail, @noheader, "
                            "@# (a comment), @@ (a line that begins with @) and @| (a line "
                            "as it stands)";
      Error(1, std::move(message));
    }
  }

  void DefineLabel(const Word& word) {
    FinishSegment();
    dropping_ = false;
    if (!spin::IsLabelName(word.text)) {
      Error(ColumnOf(raw_, word.at),
            "'" + std::string(word.text) +
                "' is not a label name: a name begins with a letter or '_' and goes on with "
                "letters, digits, '_', '-' and '.'");
      return;
    }
    LabelDef& def = labels_[labels_.Intern(word.text)];
    if (def.line == 0) {
      def.at = TextSize();
      def.line = line_no_;
      ++defined_labels_;
      // The next story line takes this place over; a label that nothing follows keeps it, so
      // that the line ends that fill the last record are named by the label's line.
      NoteOrigin(line_no_);
    } else {
      Error(ColumnOf(raw_, word.at),
            "duplicate label '" + std::string(word.text) + "': it is already defined at line " +
                std::to_string(def.line) + "; give one of the two another name");
    }
  }

  void ExplicitBlock(std::string_view name, const std::vector<Word>& words) {
    if (!arrows_.empty()) {
      Error(1, "@" + std::string(name) +
                   " after choice lines with targets: their page's choice block is written "
                   "after the last of them already; take the targets off the lines or leave "
                   "out the @" +
                   std::string(name));
      FinishSegment();
    }
    FinishSegment();
    plain_choice_line_ = 0;
    std::vector<Target> targets;
    uint32_t count = 0;
    if (name == "goto") {
      if (words.size() != 1) {
        Error(1, "@goto takes one target: @goto north");
        return;
      }
      if (!Targets(words, 0, targets)) return;
    } else if (name == "choices") {
      if (words.empty()) {
        Error(1,
              "@choices takes the targets of the page's choice lines, in their order: "
              "@choices north south (a jump with no choice is @goto)");
        return;
      }
      if (words.size() > 255) {
        Error(ColumnOf(raw_, words[255].at), "a choice block holds at most 255 targets");
        return;
      }
      if (!Targets(words, 0, targets)) return;
      count = static_cast<uint32_t>(targets.size());
    } else {
      if (words.empty() || !ParseUint(words[0].text, 255, count)) {
        Error(words.empty() ? 1 : ColumnOf(raw_, words[0].at),
              "@block takes a count (0 to 255) and then any number of targets: @block 2 north "
              "south");
        return;
      }
      if (!Targets(words, 1, targets)) return;
    }
    NoteOrigin(line_no_);
    file_.push_back(kESC);
    file_.push_back(static_cast<char>(count));
    CheckSize();
    for (const Target& t : targets) EmitTarget(t);
    dropping_ = true;
  }

  // The closest label name to a misspelt one, if one is close (an edit distance of at most
  // two, or a third of the name).
  std::string Closest(std::string_view name) const {
    const size_t limit = std::max<size_t>(2, name.size() / 3);
    std::string best;
    size_t best_d = limit + 1;
    std::vector<size_t> prev, cur;
    for (const LabelDef& def : labels_.All()) {
      if (def.line == 0) continue;
      const std::string_view candidate = def.name;
      const size_t n = name.size(), m = candidate.size();
      if ((n > m ? n - m : m - n) > limit) continue;
      prev.assign(m + 1, 0);
      cur.assign(m + 1, 0);
      for (size_t j = 0; j <= m; ++j) prev[j] = j;
      for (size_t a = 1; a <= n; ++a) {
        cur[0] = a;
        for (size_t j = 1; j <= m; ++j) {
          const size_t sub = prev[j - 1] + (name[a - 1] == candidate[j - 1] ? 0 : 1);
          cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
        }
        std::swap(prev, cur);
      }
      if (prev[m] < best_d || (prev[m] == best_d && candidate < best)) {
        best_d = prev[m];
        best = std::string(candidate);
      }
    }
    return best_d <= limit ? best : std::string();
  }

  CompiledSource Finish() {
    for (const Fixup& f : fixups_) {
      const LabelDef& def = labels_[f.target.label];
      if (def.line == 0) {
        std::string message = "undefined label '" + std::string(f.target.name) + "'";
        if (result_.errors.size() < options_.max_errors) {
          const std::string near = Closest(f.target.name);
          if (!near.empty()) message += " (did you mean '" + near + "'?)";
        }
        message += "; define it with '@:" + std::string(f.target.name) +
                   "' before the story line it names, or correct the name";
        Error(f.target.line, f.target.column, std::move(message));
        continue;
      }
      const int64_t at = def.at;
      if (at >= kMaxText) {
        Error(def.line, 1,
              "this label lies past record 32767, where no story pointer reaches: make the "
              "story shorter");
        continue;
      }
      const auto bytes = storyfile::EncodePointer(storyfile::PointerToTextByte(at));
      file_[f.at] = static_cast<char>(bytes.high);
      file_[f.at + 1] = static_cast<char>(bytes.low);
      file_[f.at + 2] = static_cast<char>(bytes.offset);
    }
    if (noheader_ != 0 && (TextSize() > 0 || defined_labels_ > 0 || header_used_ != 0)) {
      Error(noheader_, 1,
            "@noheader makes a file of its tail alone; it cannot hold story text, labels or "
            "header bytes");
    }
    if (!result_.ok()) {
      // Undefined labels and faults found at the end are known last; a writer reads the
      // errors in the order of the source.
      std::stable_sort(result_.errors.begin(), result_.errors.end(),
                       [](const SourceError& a, const SourceError& b) {
                         return a.line != b.line ? a.line < b.line : a.column < b.column;
                       });
      result_.origins.clear();
      return std::move(result_);
    }
    if (noheader_ != 0) {
      result_.file = std::move(tail_);
      return std::move(result_);
    }
    std::copy(header_.begin(), header_.end(), file_.begin());
    file_ += spin::LastRecordFilling(std::string_view(file_).substr(kRecordSize));
    // Through a plain pointer: a write through char& could alias the string's own size and
    // keep the compiler from vectorising the loop.
    uint8_t* text = reinterpret_cast<uint8_t*>(file_.data());
    const size_t end = file_.size();
    size_t k = kRecordSize;
    constexpr uint64_t kKey8 = 0x0101010101010101ull * storyfile::kScrambleKey;
    for (; k + 8 <= end; k += 8) {
      uint64_t w;
      std::memcpy(&w, text + k, 8);
      w ^= kKey8;
      std::memcpy(text + k, &w, 8);
    }
    for (; k < end; ++k) text[k] = storyfile::Scramble(text[k]);
    file_ += tail_;
    result_.file = std::move(file_);
    return std::move(result_);
  }

  struct Fixup {
    size_t at;  // index in file_
    Target target;
  };

  std::string_view src_;
  CompileOptions options_;
  CompiledSource result_;
  int line_no_ = 0;
  std::string_view raw_;
  std::string line_, scratch_;
  std::string file_;  // the header record's place, then the story text (unscrambled)
  std::array<char, kRecordSize> header_{};
  int header_used_ = 0;
  int noheader_ = 0;
  std::string tail_;
  LabelTable labels_;
  size_t defined_labels_ = 0;
  std::vector<Fixup> fixups_;
  bool too_large_ = false;

  // The page being written: targets of its choice lines, the lines held back after the last
  // of them, and the first choice line without a target.
  std::vector<Target> arrows_;
  std::vector<Held> held_;
  std::string held_bytes_;
  int plain_choice_line_ = 0;
  // Empty lines are layout here (after a branch block or a /E line): nobody can read them.
  bool dropping_ = false;
};

}  // namespace

int Cp437Byte(char32_t cp) {
  return cp < kTableEnd ? ReverseTable()[cp] : -1;
}

namespace spin {

bool IsLabelName(std::string_view name) {
  if (name.empty() || !(IsAlpha(name[0]) || name[0] == '_')) return false;
  for (char c : name) {
    if (!(IsAlpha(c) || IsDigit(c) || c == '_' || c == '-' || c == '.')) return false;
  }
  return true;
}

std::string LastRecordFilling(std::string_view text, size_t last_line) {
  const size_t room = (kRecordSize - text.size() % kRecordSize) % kRecordSize;
  std::string filling;
  if (room >= 3 && last_line != std::string_view::npos &&
      !IsEndCommandLine(text.substr(last_line, text.size() - 1 - last_line))) {
    filling = "/E\r";
  }
  filling.resize(room, kCR);
  return filling;
}

std::string LastRecordFilling(std::string_view text) {
  const size_t room = (kRecordSize - text.size() % kRecordSize) % kRecordSize;
  size_t last_line = std::string_view::npos;
  if (room >= 3 && !text.empty() && text.back() == kCR) {
    // Lines and branch blocks from the start, as the reader takes them (a block's pointers
    // may hold CR and ESC bytes), to find where the last line begins.
    const char* const data = text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
      size_t j = i;
      while (j < n && data[j] != kCR && data[j] != kESC) ++j;
      if (j == n) break;
      if (data[j] == kCR) {
        last_line = i;
        i = j + 1;
        continue;
      }
      last_line = std::string_view::npos;
      if (j + 1 >= n) break;
      const size_t count = static_cast<uint8_t>(data[j + 1]);
      i = j + 2 + 3 * (count == 0 ? 1 : count);
    }
    if (i != n) last_line = std::string_view::npos;
  }
  return LastRecordFilling(text, last_line);
}

Arrow FindArrow(std::string_view line) {
  Arrow a;
  size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  size_t start = end;
  while (start > 0 && IsTargetChar(line[start - 1])) --start;
  // The target cannot swallow the arrow's own '-': "->x" scans back to 'x' only, because '>'
  // is not a target character.
  size_t p = start;
  while (p > 0 && line[p - 1] == ' ') --p;
  if (p < 6 || line[p - 1] != '>' || line[p - 2] != '-' || line[p - 3] != ' ') return a;
  size_t text_end = p - 3;
  while (text_end > 3 && line[text_end - 1] == ' ') --text_end;
  a.text_end = text_end;
  a.target_at = start;
  a.target = line.substr(start, end - start);
  a.kind = Arrow::kTarget;
  if (a.target.empty()) {
    a.kind = Arrow::kBadTarget;
    a.target_at = p;
  } else if (!IsLabelName(a.target)) {
    // A position (digits ':' digits) is checked when it is parsed; anything else is not a
    // target at all.
    const bool position = IsDigit(a.target[0]);
    if (!position) a.kind = Arrow::kBadTarget;
  }
  return a;
}

}  // namespace spin

CompiledSource CompileSource(std::string_view source, const CompileOptions& options) {
  return Compiler(source, options).Run();
}

}  // namespace storykit
