// Code page 437 and its glyphs.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pc {
namespace {

bool Printable(char32_t cp) {
  return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) && cp < 0xD800;
}

TEST(PlatformCp437, EveryByteHasADistinctPrintableGlyph) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = kCp437ToUnicode[b];
    EXPECT_TRUE(Printable(cp)) << "byte " << b << " maps to U+" << std::hex << uint32_t(cp);
    // Byte 0 shows as a blank on the PC, the one glyph two bytes share.
    if (b != 0) {
      EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats a glyph";
    }
  }
  EXPECT_EQ(kCp437ToUnicode[0], U' ');
  EXPECT_EQ(seen.size(), 255u);
}

TEST(PlatformCp437, KnownGlyphs) {
  const std::pair<int, char32_t> anchors[] = {
      {0x01, U'☺'}, {0x07, U'•'}, {0x0A, U'◙'}, {0x1B, U'←'}, {0x41, U'A'},
      {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x81, U'ü'}, {0xA4, U'ñ'},
      {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'}, {0xC4, U'─'}, {0xC9, U'╔'},
      {0xDB, U'█'}, {0xE1, U'ß'}, {0xE3, U'π'}, {0xFE, U'■'}, {0xFF, U'\u00A0'}};
  for (const auto& [b, cp] : anchors) EXPECT_EQ(kCp437ToUnicode[b], cp) << "byte " << b;
  for (int b = 0x20; b < 0x7F; ++b) EXPECT_EQ(kCp437ToUnicode[b], char32_t(b));
}

TEST(PlatformCp437, UnicodeToCp437IsTheInverse) {
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(UnicodeToCp437(kCp437ToUnicode[b]), b) << "byte " << b;
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 32);
  for (char32_t none : {U'€', U'À', U'\u0000', U'\u001B', U'\u007F', U'\U0001F600'}) {
    EXPECT_EQ(UnicodeToCp437(none), -1) << std::hex << uint32_t(none);
  }
}

TEST(PlatformCp437, Utf8OfBytes) {
  EXPECT_EQ(Cp437ToUtf8(std::string("A\x01\xB0\xE3\0", 5)), "A☺░π ");
  std::string out;
  AppendUtf8(out, U'\U0001F600');
  AppendUtf8(out, U'\u00E9');
  EXPECT_EQ(out, "\xF0\x9F\x98\x80\xC3\xA9");
}

}  // namespace
}  // namespace pc
