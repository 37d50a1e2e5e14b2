// A document's lines and the positions the protocol names in it: a line and a character,
// counted in UTF-16 code units unless client and server agreed on UTF-8 (bytes). Lines end
// at a line feed, as the compiler's do (a CR before it belongs to the line end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace yrnc::lsp {

enum class Encoding { kUtf16, kUtf8 };

struct Position {
  int64_t line = 0;
  int64_t character = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

class TextLines {
 public:
  explicit TextLines(std::string_view text);

  size_t Count() const { return starts_.size(); }
  // Line n (0-based) without its line end; empty past the last line.
  std::string_view Line(size_t n) const;
  size_t Start(size_t n) const { return n < starts_.size() ? starts_[n] : text_.size(); }
  // The line (0-based) that holds byte `at`.
  size_t LineOf(size_t at) const;

  // The byte of a position; a character past its line's end is its line's end, a line past
  // the last is the end of the text, and a character inside a UTF-8 sequence (or between the
  // two halves of a surrogate pair) is the start of that character.
  size_t Offset(Position p, Encoding e) const;
  Position PositionOf(size_t at, Encoding e) const;
  // The character of a finding's column (1-based, in code points of the line as the compiler
  // reads it: after the byte order mark on line 1); 0 gives the line's start.
  int64_t CharacterOfColumn(size_t line, int column, Encoding e) const;
  // The byte of the text where that column stands.
  size_t ByteOfColumn(size_t line, int column) const;
  // The end of line n, as a character.
  int64_t LineEnd(size_t line, Encoding e) const;

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

// The width of the character that starts with byte `lead` in the encoding (a byte that starts
// no character has none).
int CharWidth(unsigned char lead, Encoding e);

}  // namespace yrnc::lsp
