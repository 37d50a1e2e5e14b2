// Code page 437, the PC's character set, its Unicode glyphs, and the one UTF-8 decoder of the
// project: everything that turns text between UTF-8 and the PC's bytes goes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The Unicode glyph of every CP437 byte as the PC screen shows it (0-31 and 127 are the
// PC's picture characters, not control codes). Byte 0 shows as a blank, 255 as a no-break
// space.
inline constexpr char32_t kCp437ToUnicode[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The CP437 byte whose glyph is cp, or -1 when CP437 has none. Byte 0 and the blank share
// U+0020; this gives 32 for it.
int UnicodeToCp437(char32_t cp);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

// The UTF-8 text of CP437 bytes, each byte as its glyph.
std::string Cp437ToUtf8(std::string_view bytes);

// Strict UTF-8: decodes the code point at s[i] and returns its length in bytes, or 0 when the
// bytes there are not well-formed UTF-8 (a stray continuation byte, a lead byte no UTF-8 text
// holds, an overlong form, a surrogate, a value past U+10FFFF, or a sequence that is cut
// short, by another byte or by the end of s). i must be less than s.size().
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp);

// The same rules a byte at a time, for input that arrives in pieces (keys from a terminal).
class Utf8Decoder {
 public:
  enum class Step : uint8_t {
    kMore,      // the byte was taken; the character is not complete yet
    kChar,      // the byte completed a character: it is in cp
    kInvalid,   // the byte cannot start a character; it was dropped
    kCutShort,  // the pending character was cut short by this byte, which was not taken:
                // the pending bytes are dropped, feed this byte again
  };
  Step Feed(uint8_t byte, char32_t& cp);
  // Whether a character has begun and is not complete.
  bool Pending() const { return need_ > 0; }
  // Drops a pending character.
  void Reset() { need_ = 0; }

 private:
  char32_t cp_ = 0;
  uint8_t need_ = 0;               // continuation bytes still to come
  uint8_t lo_ = 0x80, hi_ = 0xBF;  // the range the next continuation byte must lie in
};

// Whether cp is a combining mark (it modifies the character before it).
bool IsCombiningMark(char32_t cp);

// The precomposed character of base followed by the combining mark, for the Latin letters
// with grave, acute, circumflex, tilde, diaeresis, ring and cedilla (U+00C0-U+00FF); 0 when
// there is none. "e" followed by U+0301 gives U+00E9.
char32_t ComposeMark(char32_t base, char32_t mark);

// The usual plain-text spelling of a typographic character that CP437 lacks (curly quotes,
// dashes, the ellipsis, the euro sign, ...), in characters CP437 has; empty when there is no
// such spelling.
std::string_view Cp437Replacement(char32_t cp);

// One character of UTF-8 text and what code page 437 makes of it: the one conversion of
// text into the PC's bytes, for every part that converts (the compiler, the importer, yrnc
// play, Utf8ToCp437), each of which only reports what it finds in its own way.
//
// A letter followed by a combining mark is one character, the precomposed letter, wherever
// the composition exists (U+0065 U+0301 is U+00E9, as if written so); it is then converted
// as that letter is, so "A" with a combining grave is as missing as a precomposed "À".
struct Cp437Char {
  enum Kind : uint8_t {
    kKept,      // a character code page 437 has: `byte`
    kReplaced,  // a typographic character it lacks, as its plain spelling: `replacement`
    kComposed,  // a letter and the combining mark after it, as the precomposed letter: `byte`
    kMissing,   // a character it lacks and has no spelling for (a combining mark with no
                // letter to compose with too)
    kControl,   // a control code (U+0000-U+001F, U+007F): code page 437 has pictures at
                // those bytes, which are written as their glyphs, never as control codes
    kNotUtf8,   // a byte that is not part of well-formed UTF-8
  };
  Kind kind = kKept;
  size_t at = 0;      // its first byte in the text
  size_t length = 1;  // its bytes in the text (a composed letter: the letter and its mark)
  char32_t cp = 0;    // the character (composed: the precomposed letter; not UTF-8: the byte)
  uint8_t byte = 0;   // kKept, kComposed
  std::string_view replacement;  // kReplaced
  // Whether code page 437 writes it (kKept, kComposed, kReplaced).
  bool Written() const { return kind == kKept || kind == kComposed || kind == kReplaced; }
};

// The character that begins at byte i of the text (i < text.size()).
Cp437Char Cp437At(std::string_view text, size_t i);

// UTF-8 text as CP437 bytes: what Cp437At writes of each character, and `missing` for
// every character that it does not write (a control code and a byte that is not UTF-8 too).
std::string Utf8ToCp437(std::string_view utf8, char missing = '?');

}  // namespace pc
