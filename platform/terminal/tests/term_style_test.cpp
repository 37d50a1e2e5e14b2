#include "platform/terminal/term_style.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace pc {
namespace {

CellStyle Style(int fg, int bg, bool bold = false) {
  CellStyle s;
  s.fg = fg;
  s.bg = bg;
  s.bold = bold;
  return s;
}

TEST(TerminalColourFor, PcOrderToCursesOrder) {
  // black blue green cyan red magenta brown grey -> 0 4 2 6 1 5 3 7
  const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(TerminalColourFor(c), expected[c]) << c;
}

TEST(StyleForAttribute, PcColoursOnSixteenColours) {
  EXPECT_EQ(StyleForAttribute(0x07, ColourMode::kColour16, false), Style(7, 0));
  EXPECT_EQ(StyleForAttribute(0x0F, ColourMode::kColour16, false), Style(15, 0));
  EXPECT_EQ(StyleForAttribute(0x1E, ColourMode::kColour16, false), Style(11, 4));  // yellow on blue
  EXPECT_EQ(StyleForAttribute(0x70, ColourMode::kColour16, false), Style(0, 7));
  EXPECT_EQ(StyleForAttribute(0x4C, ColourMode::kColour16, false),
            Style(9, 1));  // light red on red
}

TEST(StyleForAttribute, BrightAsBoldOnEightColours) {
  EXPECT_EQ(StyleForAttribute(0x0F, ColourMode::kColour8, false), Style(7, 0, true));
  EXPECT_EQ(StyleForAttribute(0x78, ColourMode::kColour8, false), Style(0, 7, true));
  EXPECT_EQ(StyleForAttribute(0x02, ColourMode::kColour8, false), Style(2, 0));
}

TEST(StyleForAttribute, BlinkBit) {
  CellStyle s = StyleForAttribute(0x87, ColourMode::kColour16, false);
  EXPECT_TRUE(s.blink);
  EXPECT_EQ(s.fg, 7);
  EXPECT_TRUE(StyleForAttribute(0xF0, ColourMode::kMonochrome, false).blink);
}

TEST(StyleForAttribute, PlainTextInTerminalColours) {
  CellStyle normal;
  CellStyle bold;
  bold.bold = true;
  CellStyle reverse;
  reverse.reverse = true;
  for (ColourMode mode : {ColourMode::kColour8, ColourMode::kColour16}) {
    EXPECT_EQ(StyleForAttribute(7, mode, true), normal);
    EXPECT_EQ(StyleForAttribute(15, mode, true), bold);
    EXPECT_EQ(StyleForAttribute(112, mode, true), reverse);
  }
  // Every other attribute keeps its PC colours, background included.
  EXPECT_EQ(StyleForAttribute(0x0A, ColourMode::kColour16, true), Style(10, 0));
  EXPECT_EQ(StyleForAttribute(0x78, ColourMode::kColour16, true), Style(8, 7));
  EXPECT_EQ(StyleForAttribute(0x17, ColourMode::kColour16, true), Style(7, 4));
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
    for (bool plain : {false, true}) {
      const CellStyle s = StyleForAttribute(c.attr, ColourMode::kMonochrome, plain);
      EXPECT_EQ(s.fg, -1) << int{c.attr};
      EXPECT_EQ(s.bg, -1) << int{c.attr};
      EXPECT_EQ(s.bold, c.bold) << int{c.attr};
      EXPECT_EQ(s.reverse, c.reverse) << int{c.attr};
      EXPECT_EQ(s.underline, c.underline) << int{c.attr};
      EXPECT_EQ(s.invisible, c.invisible) << int{c.attr};
    }
  }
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
  EXPECT_EQ(AsciiStandIn(0xC9).acs, 'l');  // double top-left corner
  EXPECT_EQ(AsciiStandIn(0xBB).acs, 'k');
  EXPECT_EQ(AsciiStandIn(0xC8).acs, 'm');
  EXPECT_EQ(AsciiStandIn(0xBC).acs, 'j');
  EXPECT_EQ(AsciiStandIn(0xCD).acs, 'q');
  EXPECT_EQ(AsciiStandIn(0xBA).acs, 'x');
  EXPECT_EQ(AsciiStandIn(0xC5).acs, 'n');
  EXPECT_EQ(AsciiStandIn(0xC4).ascii, '-');
  EXPECT_EQ(AsciiStandIn(0xB3).ascii, '|');
  EXPECT_EQ(AsciiStandIn(0xDA).ascii, '+');
  EXPECT_EQ(AsciiStandIn(0x82).ascii, 'e');  // e acute
}

TEST(ControlsAsText, ControlCodesBecomeVisibleTextAndTheRestStays) {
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
