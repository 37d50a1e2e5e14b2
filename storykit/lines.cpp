// The story lines of the .spin compiler: UTF-8 to code page 437, choice lines with their
// targets, and the choice block written after a page's last choice line.
#include <algorithm>
#include <array>

#include "platform/cp437.h"
#include "storykit/compiler.h"
#include "storykit/syntax.h"

namespace storykit {

namespace {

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

}  // namespace

int Cp437Byte(char32_t cp) {
  return cp < kTableEnd ? ReverseTable()[cp] : -1;
}

namespace compiler {

// Converts UTF-8 to code page 437 into out. `column` is the column of text[0]. In a raw
// text every byte goes, CR and ESC included; in a story line they are errors. Reports the
// first fault and returns false.
bool Compiler::ToCp437(std::string_view text, int column, bool raw, std::string& out) {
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
      Error(column, "this is not UTF-8 (byte " + spin::CodePointName(c).substr(4) +
                        "): save the source as UTF-8");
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
        Error(column, "the control character " + spin::CodePointName(cp) +
                          " has no form in code page 437; take it out (the PC's picture "
                          "characters are written as their glyphs, such as \xE2\x98\xBA)");
      } else {
        std::string glyph;
        pc::AppendUtf8(glyph, cp);
        Error(column, "'" + glyph + "' (" + spin::CodePointName(cp) +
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

void Compiler::Line(std::string_view line) {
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
void Compiler::StoryLine(std::string_view line, bool verbatim, int shift) {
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
  const bool page_command = storyfile::IsPageCommandLine(line);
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
    Hold(line.empty() && !verbatim ? Held::kEmpty : verbatim ? Held::kVerbatim : Held::kText, line);
    return;
  }
  if (line.empty() && !verbatim && dropping_) return;
  EmitLine(line, line_no_);
  if (page_command) {
    plain_choice_line_ = 0;
    dropping_ = storyfile::IsEndCommandLine(line);
  } else if (!line.empty()) {
    dropping_ = false;
  }
}

void Compiler::ArrowedChoice(std::string_view text, const Target& target) {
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

void Compiler::Hold(Held::Kind kind, std::string_view line) {
  held_.push_back({kind, held_bytes_.size(), line.size(), line_no_});
  held_bytes_.append(line);
}

// Writes the lines held back after a page's last choice line: all of them when another
// choice line follows (they stand between choice lines), or, at the end of the page, only
// the verbatim ones (empty lines there are layout; text there is an error).
void Compiler::FlushHeld(bool between_choices) {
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
void Compiler::FinishSegment() {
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

}  // namespace compiler

}  // namespace storykit
