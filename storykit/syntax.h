// Pieces of the story source language that the compiler, dump and check share: what a choice
// line is, where a choice's " -> target" stands, what a label name is, the filling of the last
// record, and the small character tests and look-ups the source is read with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace storykit::spin {

// A choice line: '[', one character, ']' as its first three characters.
inline bool IsChoiceLine(std::string_view line) {
  return line.size() >= 3 && line[0] == '[' && line[2] == ']';
}

// The outcome of looking for a " -> target" at the end of a line (code page 437 bytes).
struct Arrow {
  enum Kind { kNone, kTarget, kBadTarget } kind = kNone;
  size_t text_end = 0;   // the line's text ends here (blanks before the arrow taken off)
  size_t target_at = 0;  // index of the target (or where it should be)
  std::string_view target;
};
Arrow FindArrow(std::string_view line);

// The names of the directives that are words (@label, @goto, ...), without their '@'.
const std::vector<std::string_view>& DirectiveNames();
// Of those, the ones of a story with state (@flag, @set, @if, ...).
std::span<const std::string_view> StateDirectiveNames();
// The words of a state expression that no variable may be named: and, or, not, true, ...
bool IsKeyword(std::string_view name);

// A label name: a letter or '_', then letters, digits, '_', '-', '.'.
bool IsLabelName(std::string_view name);

// The bytes (unscrambled) that fill the last record after a story text, as the compiler
// writes them: line ends, after a "/E" line first when the text, read as the reader reads it
// from its start, ends with a line that is not one already, and the record has room for it.
// The reader reads the filling as story text, and would otherwise take its line ends for a
// page of empty lines that scrolls the story's last page away before it shows THE END.
std::string LastRecordFilling(std::string_view text);
// The same, for a caller that knows where the text's last line begins (npos: the text does
// not end with a line).
std::string LastRecordFilling(std::string_view text, size_t last_line);

// Character tests of the source (ASCII only: everything else is neither).
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The value of a hex digit, or -1.
int HexValue(char c);
// A decimal number of at most `max`, digits only.
bool ParseUint(std::string_view s, uint32_t max, uint32_t& value);

// The words of a line as the reader shows it: runs of characters between blanks that hold a
// letter or a digit (or any character above ASCII).
int64_t CountWords(std::string_view line);

// The column (1-based, in code points) of byte `at` of a UTF-8 line.
int ColumnOf(std::string_view line, size_t at);

// "a, b and c": items as a message lists them.
std::string ListOf(const std::vector<std::string>& items);

// "4,096": a count as a message tells it, its digits in groups of three.
std::string Thousands(int64_t n);

// "U+20AC": how a code point is named in a message.
std::string CodePointName(char32_t cp);

// Of `candidates`, the one closest to a misspelt `name`, when one is close (an edit distance
// of at most two, or of a third of the name); empty when none is. Ties go to the first in
// alphabetical order.
std::string Closest(std::string_view name, const std::vector<std::string_view>& candidates);

}  // namespace storykit::spin
