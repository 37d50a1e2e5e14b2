/*
 * Converts between byte offsets, protocol positions and compiler columns within one text. The
 * constructor records the byte where each line starts; the other methods find a line in that
 * table, then walk its bytes, adding up CharWidth. The text is held only as a view, so its buffer
 * must outlive the object.
 */
#include "yrnc/lsp/text.h"

#include <algorithm>
#include <cstring>

namespace yrnc::lsp {

int CharWidth(unsigned char lead, Encoding e) {
  if ((lead & 0xC0) == 0x80) return 0;  // a continuation byte
  if (e == Encoding::kUtf8) {
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  }
  return lead >= 0xF0 ? 2 : 1;  // four bytes: a surrogate pair
}

TextLines::TextLines(std::string_view text) : text_(text) {
  starts_.reserve(text.size() / 40 + 1);
  starts_.push_back(0);
  for (const char* p = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
       p != nullptr;) {
    const size_t at = static_cast<size_t>(p - text.data()) + 1;
    starts_.push_back(at);
    p = static_cast<const char*>(std::memchr(text.data() + at, '\n', text.size() - at));
  }
}

std::string_view TextLines::Line(size_t n) const {
  if (n >= starts_.size()) return {};
  const size_t from = starts_[n];
  size_t to = n + 1 < starts_.size() ? starts_[n + 1] - 1 : text_.size();
  if (to > from && text_[to - 1] == '\r') --to;
  return text_.substr(from, to - from);
}

size_t TextLines::LineOf(size_t at) const {
  return static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) -
                             starts_.begin()) -
         1;
}

size_t TextLines::Offset(Position p, Encoding e) const {
  if (p.line < 0) return 0;
  if (static_cast<size_t>(p.line) >= starts_.size()) return text_.size();
  const std::string_view line = Line(static_cast<size_t>(p.line));
  const size_t from = starts_[static_cast<size_t>(p.line)];
  int64_t units = 0;
  size_t k = 0;
  while (k < line.size()) {
    const int w = CharWidth(static_cast<unsigned char>(line[k]), e);
    if (w == 0) {  // a stray continuation byte: a character of its own
      if (units >= p.character) break;
      ++units, ++k;
      continue;
    }
    // Stops before a character that would overshoot, so UTF-16 character 1 inside a leading
    // surrogate pair gives byte 0.
    if (units + w > p.character) break;
    units += w;
    ++k;
    while (k < line.size() && (static_cast<unsigned char>(line[k]) & 0xC0) == 0x80) ++k;
  }
  return from + k;
}

Position TextLines::PositionOf(size_t at, Encoding e) const {
  at = std::min(at, text_.size());
  const size_t n = LineOf(at);
  const std::string_view line = Line(n);
  // An offset on the CR or line feed is clamped to the line's visible end.
  const size_t upto = std::min(at - starts_[n], line.size());
  int64_t units = 0;
  for (size_t k = 0; k < upto; ++k) {
    const int w = CharWidth(static_cast<unsigned char>(line[k]), e);
    units += w;
  }
  return {static_cast<int64_t>(n), units};
}

namespace {

struct ColumnAt {
  size_t byte = 0;    // in the line
  int64_t units = 0;  // the character
};

// Where a finding's column stands in `line` (the first line of the text when `first`).
ColumnAt WalkToColumn(std::string_view line, bool first, int column, Encoding e) {
  ColumnAt at;
  // Columns don't count the mark, but bytes and units do, so column 1 starts at byte 3.
  if (first && line.substr(0, 3) == "\xEF\xBB\xBF") {
    at.byte = 3;
    at.units = e == Encoding::kUtf8 ? 3 : 1;
  }
  // Column 3 of "é€x" steps over two code points: 5 bytes, 2 UTF-16 units.
  for (int c = 1; c < column && at.byte < line.size(); ++c) {
    at.units += std::max(1, CharWidth(static_cast<unsigned char>(line[at.byte]), e));
    ++at.byte;
    while (at.byte < line.size() && (static_cast<unsigned char>(line[at.byte]) & 0xC0) == 0x80) {
      ++at.byte;
    }
  }
  return at;
}

}  // namespace

size_t TextLines::ByteOfColumn(size_t n, int column) const {
  // The encoding affects only `units`, so either would give this byte.
  return Start(n) + WalkToColumn(Line(n), n == 0, column, Encoding::kUtf8).byte;
}

int64_t TextLines::CharacterOfColumn(size_t n, int column, Encoding e) const {
  return WalkToColumn(Line(n), n == 0, column, e).units;
}

int64_t TextLines::LineEnd(size_t n, Encoding e) const {
  return PositionOf(Start(n) + Line(n).size(), e).character;
}

}  // namespace yrnc::lsp
