// yrnc play: the story through the real reader engine as plain text. Whenever the reader
// waits, the rows of the story area that changed are printed as plain lines (a new page:
// the whole page), and a line read from the input answers the wait.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace yrnc {

// Returns the exit code: 0 when the story was left or the input ended.
int PlayStory(std::string_view file, const std::string& name, std::istream& in, std::ostream& out,
              std::ostream& err);

// A row of the screen as plain text: glyphs as UTF-8, the PC's drawing characters (shades,
// lines, blocks) taken out, blanks at both ends trimmed.
std::string PlainRow(const uint8_t* cells, int count);

}  // namespace yrnc
