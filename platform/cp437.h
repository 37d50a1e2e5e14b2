// Code page 437, the PC's character set, and its Unicode glyphs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The Unicode glyph of every CP437 byte as the PC screen shows it (0-31 and 127 are the
// PC's picture characters, not control codes).
extern const char32_t kCp437ToUnicode[256];

// The CP437 byte whose glyph is cp, or -1 when CP437 has none. Byte 0 and the blank share
// U+0020; this gives 32 for it.
int UnicodeToCp437(char32_t cp);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

// The UTF-8 text of CP437 bytes, each byte as its glyph.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace pc
