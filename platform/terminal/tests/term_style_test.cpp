#include "platform/terminal/term_style.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace pc {
namespace {

// Colours are given in curses order, already converted: yellow on blue is 11 on 4, not 14 on 1.
// Fields not set here keep the values of a new CellStyle.
CellStyle Style(int fg, int bg, bool bold = false, bool blink = false) {
  CellStyle s;
  s.fg = fg;
  s.bg = bg;
  s.bold = bold;
  s.blink = blink;
  return s;
}

CellStyle Plain(bool bold = false, bool reverse = false) {
  CellStyle s;
  s.bold = bold;
  s.reverse = reverse;
  return s;
}

TEST(TerminalColourFor, PcOrderToCursesOrder) {
  // black blue green cyan red magenta brown grey -> 0 4 2 6 1 5 3 7
  const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // The two orders differ by swapping bits 0 and 2, blue and red: 3 (binary 011) becomes 6 (110),
  // while 2 and 5 stay as they are.
  for (int c = 0; c < 8; ++c) EXPECT_EQ(TerminalColourFor(c), expected[c]) << c;
}

// The low four bits of an attribute are the foreground, the next three the background, the top one
// blink. In 0x1E the foreground is 14: its low three bits, 6, become 3, and 8 for brightness makes
// 11. On eight colours that brightness bit turns into bold instead, so 0x0F gives 7 with bold.
TEST(StyleForAttribute, ColourModes) {
  constexpr ColourMode k16 = ColourMode::kColour16, k8 = ColourMode::kColour8;
  const struct {
    const char* what;
    uint8_t attr;
    ColourMode mode;
    bool plain_text_in_terminal_colours;
    CellStyle style;
  } cases[] = {
      {"grey on black", 0x07, k16, false, Style(7, 0)},
      {"bright white: the upper eight", 0x0F, k16, false, Style(15, 0)},
      {"yellow on blue", 0x1E, k16, false, Style(11, 4)},
      {"black on grey", 0x70, k16, false, Style(0, 7)},
      {"light red on red", 0x4C, k16, false, Style(9, 1)},
      {"bright as bold on eight colours", 0x0F, k8, false, Style(7, 0, true)},
      {"dark grey on grey, eight colours", 0x78, k8, false, Style(0, 7, true)},
      {"green, eight colours", 0x02, k8, false, Style(2, 0)},
      {"the blink bit", 0x87, k16, false, Style(7, 0, false, true)},
      {"7 in the terminal's colours", 7, k16, true, Plain()},
      {"15 as their bold form", 15, k16, true, Plain(true)},
      {"112 as reverse video", 112, k16, true, Plain(false, true)},
      {"the same on eight colours", 15, k8, true, Plain(true)},
      {"112 on eight colours", 112, k8, true, Plain(false, true)},
      {"other attributes keep the PC colours", 0x0A, k16, true, Style(10, 0)},
      {"...dark grey on grey", 0x78, k16, true, Style(8, 7)},
      {"...and their background", 0x17, k16, true, Style(7, 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StyleForAttribute(c.attr, c.mode, c.plain_text_in_terminal_colours), c.style)
        << c.what;
  }
}

TEST(StyleForAttribute, MonochromeReadsAttributesAsTheMonochromeAdapter) {
  struct Case {
    uint8_t attr;
    bool bold, reverse, underline, invisible;
  } const cases[] = {
      {0x07, false, false, false, false}, {0x0F, true, false, false, false},
      {0x70, false, true, false, false},  {0x78, true, true, false, false},
      {0x01, false, false, true, false},  {0x09, true, false, true, false},
      {0x00, false, false, false, true},  {0x02, false, false, false, false},
  };
  for (const Case& c : cases) {
    // With no PC colours to keep, the flag must make no difference here.
    for (bool plain : {false, true}) {
      const CellStyle s = StyleForAttribute(c.attr, ColourMode::kMonochrome, plain);
      // The cast prints the attribute as a number; a uint8_t would come out as a character.
      EXPECT_EQ(s.fg, -1) << int{c.attr};
      EXPECT_EQ(s.bg, -1) << int{c.attr};
      EXPECT_EQ(s.bold, c.bold) << int{c.attr};
      EXPECT_EQ(s.reverse, c.reverse) << int{c.attr};
      EXPECT_EQ(s.underline, c.underline) << int{c.attr};
      EXPECT_EQ(s.invisible, c.invisible) << int{c.attr};
    }
  }
  EXPECT_TRUE(StyleForAttribute(0xF0, ColourMode::kMonochrome, false).blink);
}

TEST(AsciiStandIn, EveryByteHasAPrintableAsciiCharacter) {
  for (int b = 0; b < 256; ++b) {
    const AsciiGlyph g = AsciiStandIn(static_cast<uint8_t>(b));
    EXPECT_TRUE(g.ascii >= 0x20 && g.ascii <= 0x7E) << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(g.ascii, static_cast<char>(b));
      EXPECT_EQ(g.acs, '\0') << b;
    }
    // Only blanks stand in as blanks.
    if (g.ascii == ' ') {
      EXPECT_TRUE(b == 0 || b == 0x20 || b == 0xFF) << b;
    }
  }
}

TEST(AsciiStandIn, BoxDrawingUsesTheLineDrawingSet) {
  // Single and double lines share one line-drawing letter, as 0xDA and 0xC9 are both 'l'. The
  // ASCII form still tells '=' from '-'.
  const struct {
    uint8_t ch;
    char acs, ascii;
  } cases[] = {
      {0xC9, 'l', '+'},   // double top-left corner
      {0xBB, 'k', '+'},   // double top-right
      {0xC8, 'm', '+'},   // double bottom-left
      {0xBC, 'j', '+'},   // double bottom-right
      {0xCD, 'q', '='},   // double horizontal
      {0xBA, 'x', '|'},   // double vertical
      {0xC5, 'n', '+'},   // single cross
      {0xC4, 'q', '-'},   // single horizontal
      {0xB3, 'x', '|'},   // single vertical
      {0xDA, 'l', '+'},   // single top-left
      {0x82, '\0', 'e'},  // e acute: no line drawing
  };
  for (const auto& c : cases) {
    const AsciiGlyph g = AsciiStandIn(c.ch);
    EXPECT_EQ(g.acs, c.acs) << int{c.ch};
    EXPECT_EQ(g.ascii, c.ascii) << int{c.ch};
  }
}

TEST(ControlsAsText, ControlCodesBecomeVisibleTextAndTheRestStays) {
  // Whole UTF-8 characters are judged by code point, stray bytes one at a time. So 0x98 stays
  // inside a complete three-byte character but is escaped when the third byte is missing. Literals
  // are split after a hex escape because following digits would be read as part of it.
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain text", "plain text"},
      {"\x1b[2J\x07\x7f", "\\x1B[2J\\x07\\x7F"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      {"\xc2\x9b"
       "31m",
       "\\xC2\\x9B31m"},  // CSI as UTF-8
      {"\x9b"
       "31m\x84",
       "\\x9B31m\\x84"},                                                     // raw C1 bytes
      {"\xc3\xa9 \xe2\x98\xba \xc2\xa0", "\xc3\xa9 \xe2\x98\xba \xc2\xa0"},  // é ☺ NBSP
      {"caf\xe9", "caf\xe9"},     // Latin-1, not UTF-8: kept
      {"\xe2\x98", "\xe2\\x98"},  // a cut-short character
      {"\xc0\x9b", "\xc0\\x9B"},  // overlong: not a character
  };
  for (const auto& c : cases) EXPECT_EQ(ControlsAsText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace pc
