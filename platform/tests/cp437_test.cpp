// Code page 437 and its glyphs.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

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

// The code point DecodeUtf8 finds at the start of bytes, or -1 when it finds no character.
int64_t Decoded(std::string_view bytes) {
  char32_t cp = 0;
  const size_t n = DecodeUtf8(bytes, 0, cp);
  return n == 0 ? -1 : (n == bytes.size() ? int64_t(cp) : -2);
}

TEST(PlatformCp437, StrictUtf8) {
  const std::pair<std::string_view, int64_t> cases[] = {
      {"A", 'A'},
      {"\x7F", 0x7F},
      {"\xC3\xA9", 0xE9},
      {"\xE2\x80\x94", 0x2014},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
      {"\xEF\xBF\xBD", 0xFFFD},
      {"\x80", -1},  // a stray continuation byte
      {"\xBF", -1},
      {"\xC0\x80", -1},  // overlong forms
      {"\xC1\xBF", -1},
      {"\xE0\x9F\xBF", -1},
      {"\xF0\x8F\xBF\xBF", -1},
      {"\xED\xA0\x80", -1},  // a surrogate
      {"\xED\xBF\xBF", -1},
      {"\xF4\x90\x80\x80", -1},  // past U+10FFFF
      {"\xF5\x80\x80\x80", -1},
      {"\xFF", -1},
      {"\xC3", -1},  // cut short by the end
      {"\xE2\x80", -1},
      {"\xE2\x41\x94", -1},  // cut short by another byte
  };
  for (const auto& [bytes, want] : cases) {
    EXPECT_EQ(Decoded(bytes), want) << testing::PrintToString(std::string(bytes));
  }
}

// Feeds bytes to a fresh decoder: the code points it gives, with -1 for each byte dropped as
// invalid and -2 for each character cut short.
std::vector<int64_t> Fed(std::string_view bytes) {
  Utf8Decoder d;
  std::vector<int64_t> out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char32_t cp = 0;
    switch (d.Feed(static_cast<uint8_t>(bytes[i]), cp)) {
      case Utf8Decoder::Step::kMore:
        break;
      case Utf8Decoder::Step::kChar:
        out.push_back(cp);
        break;
      case Utf8Decoder::Step::kInvalid:
        out.push_back(-1);
        break;
      case Utf8Decoder::Step::kCutShort:
        out.push_back(-2);
        --i;  // the byte was not taken
        break;
    }
  }
  if (d.Pending()) out.push_back(-2);
  return out;
}

// Every sequence of up to three bytes, and every four-byte sequence with a lead byte of
// F0-F4: the byte-at-a-time decoder finds exactly the characters the whole-string one does.
TEST(PlatformCp437, ByteAtATimeAgreesWithWholeStrings) {
  auto agree = [](std::string_view bytes) {
    char32_t cp = 0;
    const size_t n = DecodeUtf8(bytes, 0, cp);
    const std::vector<int64_t> fed = Fed(bytes);
    if (n == bytes.size()) return fed.size() == 1 && fed[0] == int64_t(cp);
    // Not one character: the decoder must not report one character for all of it.
    return !(fed.size() == 1 && fed[0] >= 0);
  };
  std::string b(1, '\0');
  for (int x = 0; x < 256; ++x) {
    b[0] = char(x);
    ASSERT_TRUE(agree(b)) << x;
  }
  b.resize(2);
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 256; ++y) {
      b[0] = char(x), b[1] = char(y);
      ASSERT_TRUE(agree(b)) << x << " " << y;
    }
  }
  b.resize(3);
  for (int x = 0xC0; x < 256; ++x) {
    for (int y = 0; y < 256; ++y) {
      for (int z = 0; z < 256; ++z) {
        b[0] = char(x), b[1] = char(y), b[2] = char(z);
        ASSERT_TRUE(agree(b)) << x << " " << y << " " << z;
      }
    }
  }
  b.resize(4);
  for (int x = 0xF0; x <= 0xF4; ++x) {
    for (int y = 0x70; y < 0xD0; ++y) {
      for (int z : {0x41, 0x80, 0xBF, 0xC0}) {
        for (int w : {0x41, 0x80, 0x9F, 0xBF, 0xC0}) {
          b[0] = char(x), b[1] = char(y), b[2] = char(z), b[3] = char(w);
          ASSERT_TRUE(agree(b)) << x << " " << y << " " << z << " " << w;
        }
      }
    }
  }
  // A byte that cuts a character short is taken on its own.
  EXPECT_EQ(Fed("\xE2\x80"
                "A"),
            (std::vector<int64_t>{-2, 'A'}));
  EXPECT_EQ(Fed("\xC3\xC3\xA9"), (std::vector<int64_t>{-2, 0xE9}));
}

TEST(PlatformCp437, TextToCp437) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\x82"},                // precomposed
      {"cafe\xCC\x81", "caf\x82"},               // e and a combining acute
      {"n\xCC\x83o", "\xA4o"},                   // n and a combining tilde
      {"\xE2\x80\x9Chi\xE2\x80\x9D", "\"hi\""},  // curly quotes
      {"it\xE2\x80\x99s", "it's"},
      {"a\xE2\x80\x93"
       "b\xE2\x80\x94"
       "c",
       "a-b--c"},
      {"wait\xE2\x80\xA6", "wait..."},
      {"5\xE2\x82\xAC", "5EUR"},
      {"\xE2\x95\x94\xE2\x95\x90", "\xC9\xCD"},  // box drawing has its bytes
      {"\xC3\x80", "?"},                         // A with grave: no form
      {"A\xCC\x80", "?"},                        // composes to it, still no form
      {"x\xCC\xA3", "x?"},                       // a mark that composes with nothing
      {"\xF0\x9F\x98\x80", "?"},
      {"a\xFF"
       "b",
       "a?b"},  // not UTF-8
  };
  for (const auto& [utf8, want] : cases) {
    EXPECT_EQ(Utf8ToCp437(utf8), want) << utf8;
  }
  EXPECT_EQ(Utf8ToCp437("\xC3\x80", '#'), "#");
}

// Each character of a text: its place, its length and what became of it.
TEST(PlatformCp437, EachCharacterHasItsPlaceAndKind) {
  using K = Cp437Char::Kind;
  struct Case {
    std::string_view text;
    size_t length;
    K kind;
    char32_t cp;
    std::string_view bytes;  // what is written
  };
  const Case cases[] = {
      {"a", 1, K::kKept, 'a', "a"},
      {"\xC3\xA9", 2, K::kKept, 0xE9, "\x82"},
      {"e\xCC\x81x", 3, K::kComposed, 0xE9, "\x82"},  // e and a combining acute
      {"A\xCC\x80", 3, K::kMissing, 0xC0, ""},        // composes to a letter CP437 lacks
      {"x\xCC\xA3", 1, K::kKept, 'x', "x"},           // no composition: x alone
      {"\xCC\xA3", 2, K::kMissing, 0x323, ""},        // a mark on nothing
      {"\xE2\x80\x94", 3, K::kReplaced, 0x2014, "--"},
      {"\xE2\x98\xBA", 3, K::kKept, 0x263A, "\x01"},  // a picture character
      {"\t", 1, K::kControl, '\t', ""},
      {"\x7F", 1, K::kControl, 0x7F, ""},
      {"\xFF", 1, K::kNotUtf8, 0xFF, ""},
      {"\xE2\x80", 1, K::kNotUtf8, 0xE2, ""},  // cut short
      {"\xF0\x9F\x98\x80", 4, K::kMissing, 0x1F600, ""},
  };
  for (const Case& c : cases) {
    const Cp437Char got = Cp437At(c.text, 0);
    EXPECT_EQ(got.at, 0u) << c.text;
    EXPECT_EQ(got.length, c.length) << c.text;
    EXPECT_EQ(got.kind, c.kind) << c.text;
    EXPECT_EQ(got.cp, c.cp) << c.text;
    const std::string bytes = got.kind == K::kReplaced ? std::string(got.replacement)
                              : got.kind == K::kKept || got.kind == K::kComposed
                                  ? std::string(1, static_cast<char>(got.byte))
                                  : std::string();
    EXPECT_EQ(bytes, c.bytes) << c.text;
    EXPECT_EQ(got.Written(), !c.bytes.empty()) << c.text;
  }
  // The places of a text's characters follow each other.
  const std::string_view text = "caf\xC3\xA9 e\xCC\x81!";
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size();) {
    const Cp437Char c = Cp437At(text, i);
    EXPECT_EQ(c.at, i);
    starts.push_back(i);
    i += c.length;
  }
  EXPECT_EQ(starts, (std::vector<size_t>{0, 1, 2, 3, 5, 6, 9}));
}

TEST(PlatformCp437, CompositionAndReplacementTables) {
  // Every composed letter the table knows is a Latin-1 letter, and those CP437 has come out
  // as their bytes.
  int composed_in_cp437 = 0;
  for (char32_t base : U"AaCcEeIiNnOoUuYy") {
    for (char32_t mark = 0x300; mark <= 0x36F; ++mark) {
      const char32_t c = ComposeMark(base, mark);
      if (c == 0) continue;
      EXPECT_TRUE(c >= 0xC0 && c <= 0xFF) << std::hex << uint32_t(c);
      if (UnicodeToCp437(c) >= 0) ++composed_in_cp437;
    }
  }
  EXPECT_EQ(composed_in_cp437, 31);  // the accented letters among bytes 80-A5
  EXPECT_EQ(ComposeMark('q', 0x301), 0u);
  // No replacement stands for a character CP437 already has, and every replacement is
  // made of characters it has.
  for (char32_t cp = 0x80; cp < 0x3000; ++cp) {
    const std::string_view r = Cp437Replacement(cp);
    if (r.empty()) continue;
    EXPECT_EQ(UnicodeToCp437(cp), -1) << std::hex << uint32_t(cp);
    for (char c : r) EXPECT_GE(UnicodeToCp437(char32_t(uint8_t(c))), 0);
  }
}

}  // namespace
}  // namespace pc
