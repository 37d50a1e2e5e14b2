// The reader's screen output on the headless console: cells and attributes, row by row.
#include <gtest/gtest.h>

#include <string>

#include "reader/console/tests/console_fixture.h"
#include "tests/support/screen_golden.h"

namespace yarnspin::testing {
namespace {

using ConsoleScreen = ConsoleTest;

// Blank row of the fresh headless screen.
const std::string kBlank(80, ' ');
// One letter stands for the attribute of one cell: '7' for attribute 7, while 'F' stands for 15
// and 'R' for 112, the values the monochrome test reads as numbers.
const std::string kGrey(80, '7');

// Row y of a fresh screen after `text` was placed from column x (1-based), attrs letter a.
std::string Placed(const std::string& base, const std::string& text, int x) {
  // The text replaces as many cells as it is long, so the row stays 80 long only while x - 1 plus
  // the text's length is at most 80. An x of 0 would turn into a huge position and make replace
  // throw.
  std::string row = base;
  row.replace(static_cast<size_t>(x - 1), text.size(), text);
  return row;
}

// The plain flag picks attribute 7 or the reversed one, and bright is a byte of which only one
// value counts: 2 with plain still gives '7', and 255 without plain still gives 'R'.
TEST_F(ConsoleScreen, WriteAtAttributeFromPlainAndBright) {
  struct Case {
    bool plain;
    uint8_t bright;
    char letter;
  };
  // Only a bright of exactly 1 adds the bright bit.
  const Case cases[] = {{true, 0, '7'},  {true, 1, 'F'}, {false, 0, 'R'},
                        {false, 1, 'S'}, {true, 2, '7'}, {false, 255, 'R'}};
  // Each case writes on a row of its own, 1 to 6, so no case can hide what an earlier one left
  // behind.
  int row = 1;
  for (const Case& c : cases) {
    WriteAt(r, "abc", 5, static_cast<int16_t>(row), c.plain, c.bright);
    EXPECT_EQ(pc.Row(row), Placed(kBlank, "abc", 5)) << pc.Dump();
    EXPECT_EQ(pc.AttrRow(row), Placed(kGrey, std::string(3, c.letter), 5))
        << "plain " << c.plain << " bright " << int(c.bright) << "\n"
        << pc.Dump();
    ++row;
  }
}

// The wanted column is the smaller of the given column and 81 - length, but at least 1; the row is
// held within 1 to 25. For column 75 and length 10 the limit is 71, so the text fills columns 71
// to 80.
TEST_F(ConsoleScreen, WriteAtPullsPositionsIntoTheScreen) {
  struct Case {
    int16_t column, row;
    int length;
    int want_column, want_row;
  };
  const Case cases[] = {
      {75, 5, 10, 71, 5},    // would pass column 80: ends there instead
      {0, 5, 10, 1, 5},      // {-5, ...} too
      {-5, 6, 10, 1, 6},     //
      {10, 0, 10, 10, 1},    // row 0 -> 1
      {10, 30, 10, 10, 25},  // row 30 -> 25
      {71, 7, 10, 71, 7},    // exactly fits
      {50, 8, 80, 1, 8},     // 80 characters always start in column 1
      {32767, 9, 5, 76, 9},  // far right, no wrap-round
      {-32768, -32768, 3, 1, 1},
  };
  for (const Case& c : cases) {
    // The loop at the end expects the other 24 rows to be blank, which holds only if the previous
    // case's text is cleared first.
    pc.ClrScr();
    const std::string text = Text(c.length, 'x');
    WriteAt(r, text, c.column, c.row, true, 1);
    EXPECT_EQ(pc.Row(c.want_row), Placed(kBlank, text, c.want_column))
        << "column " << c.column << " row " << c.row << "\n"
        << pc.Dump();
    EXPECT_EQ(pc.AttrRow(c.want_row), Placed(kGrey, Text(c.length, 'F'), c.want_column));
    // Nothing else was written.
    for (int y = 1; y <= 25; ++y) {
      if (y != c.want_row) {
        ASSERT_EQ(pc.Row(y), kBlank) << pc.Dump();
      }
    }
  }
}

// WriteAt puts cells straight on the screen, so its text neither wraps nor acts as control codes,
// and the cursor is left where it was.
TEST_F(ConsoleScreen, WriteAtCutsAt80NeverMovesTheCursorAndInterpretsNothing) {
  // The cursor is parked away from each write, so the check for 33,12 after the last one shows
  // that none of them moved it.
  pc.GotoXY(33, 12);
  // These are 85 characters: the first 80 fill row 3, and the last five must be dropped, not
  // carried over to row 4.
  const std::string long_text = Text(80, 'a') + "bcdef";
  WriteAt(r, long_text, 1, 3, true, 0);
  EXPECT_EQ(pc.RowBytes(3), Text(80, 'a')) << pc.Dump();
  EXPECT_EQ(pc.RowBytes(4), kBlank);
  // Control characters are cells like any other.
  WriteAt(r, std::string("\a\b\n\r\x1B\0z", 7), 1, 5, true, 0);
  // The length 7 is given because the text holds a NUL, at which a plain literal would end and
  // lose the 'z'.
  EXPECT_EQ(pc.RowBytes(5), Placed(kBlank, std::string("\a\b\n\r\x1B\0z", 7), 1)) << pc.Dump();
  // An empty text in the reversed, bright attribute must not recolour even the cell at its start
  // position.
  WriteAt(r, "", 10, 10, false, 1);
  EXPECT_EQ(pc.AttrRow(10), kGrey);
  EXPECT_EQ(Where(), "33,12");
  // The '\a' written on row 5 became a cell and did not ring.
  EXPECT_EQ(pc.Bells(), 0);
}

// The drawing and the cursor follow different rules. The text is pulled left to fit on its row,
// but the cursor moves on from its old column by the text's length. From column 70 with 20
// characters, the text starts at 81 - 20 = 61, while the cursor is due at column 90, which is
// column 10 of the next row.
TEST_F(ConsoleScreen, WriteAtCursorAdvancesAsThoughTheTextWrapped) {
  struct Case {
    int x, y, length;
    int drawn_at;  // column where the text starts, on row y
    std::string cursor;
  };
  const Case cases[] = {
      {70, 10, 20, 61, "10,11"},  // drawn ending at 80, cursor as if wrapped
      {61, 25, 20, 61, "1,1"},    // ends exactly at 80 on row 25: back to the top
      {1, 10, 80, 1, "1,11"},    {5, 4, 0, 0, "5,4"},  // empty: nothing moves
      {1, 10, 5, 1, "6,10"},
  };
  for (const Case& c : cases) {
    pc.ClrScr();
    pc.GotoXY(c.x, c.y);
    const std::string text = Text(c.length, 'w');
    WriteAtCursor(r, text);
    // The empty case has 0 as its drawing column, which Placed cannot take, so only the cursor is
    // checked for it.
    if (c.length > 0) {
      EXPECT_EQ(pc.Row(c.y), Placed(kBlank, text, c.drawn_at)) << pc.Dump();
      EXPECT_EQ(pc.AttrRow(c.y), Placed(kGrey, Text(c.length, 'F'), c.drawn_at));
    }
    EXPECT_EQ(Where(), c.cursor) << "from " << c.x << "," << c.y << " length " << c.length;
  }
}

// Writing two parts in one call must pull the text left and cut it by the joined length. 38 + 42
// is exactly 80; 38 + 60 is cut inside the second part, 80 + 4 just between the parts, and 90 + 3
// already inside the first.
TEST_F(ConsoleScreen, WriteAtCursorOfTwoPartsIsWriteAtCursorOfTheirJoin) {
  // The parts' lengths around the 80-character cut, from columns that fit and that do not.
  const int lengths[][2] = {{0, 0}, {0, 5}, {5, 0}, {3, 40}, {38, 42}, {38, 60}, {80, 4}, {90, 3}};
  for (const auto& n : lengths) {
    for (const int x : {1, 17, 79}) {
      const std::string first = Text(n[0], 'm'), second = Text(n[1], 's');
      Scribble();
      pc.GotoXY(x, 12);
      WriteAtCursor(r, first + second);
      const std::string joined = pc.Dump();
      // Both writes start from the same filled screen and cursor position, so any difference
      // between the dumps comes from the call itself.
      Scribble();
      pc.GotoXY(x, 12);
      WriteAtCursor(r, first, second);
      ASSERT_EQ(pc.Dump(), joined) << n[0] << " + " << n[1] << " from column " << x;
    }
  }
}

// The line end is added to wherever the text left the cursor. Eighty characters from 1,10 already
// take it to 1,11, so the line end goes on to 1,12 and row 11 stays empty.
TEST_F(ConsoleScreen, WriteLineAtCursorLeavesARowEmptyAfterAFullRow) {
  pc.GotoXY(1, 10);
  WriteLineAtCursor(r, Text(80, 'q'));
  EXPECT_EQ(Where(), "1,12");
  pc.GotoXY(7, 5);
  WriteLineAtCursor(r, "short");
  EXPECT_EQ(Where(), "1,6");
  EXPECT_EQ(pc.Row(5), Placed(kBlank, "short", 7));
  // On the bottom row the line end takes the cursor back to the top, unlike WriteCentredLine,
  // which scrolls there.
  pc.GotoXY(1, 25);
  WriteLineAtCursor(r, "last");
  EXPECT_EQ(Where(), "1,1");
  // No scrolling: row 25 keeps its text.
  EXPECT_TRUE(testsupport::ScreenIs(pc, R"(
screen (cursor at column 1, row 1):
 1 |                                                                                |
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |      short                                                                     |
 6 |                                                                                |
 7 |                                                                                |
 8 |                                                                                |
 9 |                                                                                |
10 |qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq|
11 |                                                                                |
12 |                                                                                |
13 |                                                                                |
14 |                                                                                |
15 |                                                                                |
16 |                                                                                |
17 |                                                                                |
18 |                                                                                |
19 |                                                                                |
20 |                                                                                |
21 |                                                                                |
22 |                                                                                |
23 |                                                                                |
24 |                                                                                |
25 |last                                                                            |
attributes (7 elsewhere):
 5 |777777FFFFF777777777777777777777777777777777777777777777777777777777777777777777|
10 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF|
25 |FFFF7777777777777777777777777777777777777777777777777777777777777777777777777777|
)"));
}

// The wanted column is (80 - length) / 2 rounded down, so an odd length leans left: 11 characters
// give 34. With 79 characters that is 0, so the cursor stays at column 5, from where the text is
// pulled left to 81 - 79 = 2.
TEST_F(ConsoleScreen, WriteCentredColumns) {
  struct Case {
    int length;
    int start_x;
    int want_column;
  };
  const Case cases[] = {
      {10, 1, 35},
      {52, 1, 14},
      {11, 1, 34},
      {1, 1, 39},
      {78, 1, 1},
      {79, 5, 2},   // column 0: the cursor keeps its column, the text is pulled left to
                    // fit
      {80, 50, 1},  // 80 characters start in column 1 whatever the cursor column
  };
  for (const Case& c : cases) {
    pc.ClrScr();
    pc.GotoXY(c.start_x, 8);
    const std::string text = Text(c.length, 'c');
    WriteCentred(r, text);
    EXPECT_EQ(pc.Row(8), Placed(kBlank, text, c.want_column)) << "length " << c.length << "\n"
                                                              << pc.Dump();
  }
  pc.ClrScr();
  pc.GotoXY(3, 9);
  // An empty text still moves the cursor, to 80 / 2 = 40, though no cell is written.
  WriteCentred(r, "");
  EXPECT_EQ(Where(), "40,9");
  EXPECT_EQ(pc.Row(9), kBlank);
}

TEST_F(ConsoleScreen, WriteCentredLineEndsThroughTheStandardOutputAndScrolls) {
  // The help bar puts text and reversed cells on row 1, so the later scroll has something visible
  // to push off the top.
  DrawHelpBar(r);
  pc.GotoXY(1, 12);
  WriteCentredLine(r, "middle");
  EXPECT_EQ(Where(), "1,13");
  EXPECT_EQ(pc.Row(12), Placed(kBlank, "middle", 37));
  // On row 25 the whole screen scrolls, help bar included, with a blank row at the bottom.
  pc.GotoXY(1, 25);
  // The scroll moves everything up one row: "middle" goes from row 12 to 11, and "bottom" from 25
  // to 24 with its bright attribute, while the cursor stays on row 25.
  WriteCentredLine(r, "bottom");
  EXPECT_EQ(Where(), "1,25");
  EXPECT_TRUE(testsupport::ScreenIs(pc, R"(
screen (cursor at column 1, row 25):
 1 |                                                                                |
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |                                                                                |
 9 |                                                                                |
10 |                                                                                |
11 |                                    middle                                      |
12 |                                                                                |
13 |                                                                                |
14 |                                                                                |
15 |                                                                                |
16 |                                                                                |
17 |                                                                                |
18 |                                                                                |
19 |                                                                                |
20 |                                                                                |
21 |                                                                                |
22 |                                                                                |
23 |                                                                                |
24 |                                    bottom                                      |
attributes (7 elsewhere):
11 |777777777777777777777777777777777777FFFFFF77777777777777777777777777777777777777|
24 |777777777777777777777777777777777777FFFFFF77777777777777777777777777777777777777|
)"));
}

TEST_F(ConsoleScreen, ClearTextAreaKeepsRowsOneAndTwo) {
  // The screen is filled first, so that the kept rows can be told from the cleared ones.
  Scribble();
  pc.GotoXY(40, 20);
  ClearTextArea(r);
  EXPECT_TRUE(testsupport::ScreenIs(pc, R"(
screen (cursor at column 1, row 1):
 1 |################################################################################|
 2 |################################################################################|
attributes (7 elsewhere):
 1 |********************************************************************************|
 2 |********************************************************************************|
)"));
  // The full-screen window is back: the cursor reaches rows 1 and 2 and the standard output
  // writes there.
  WriteOut(r, "top");
  // Three cells of the kept row 1 are overwritten and the fourth is still the old '#', so the
  // write neither cleared the row nor landed below it.
  EXPECT_EQ(pc.RowBytes(1).substr(0, 4), "top#");
}

// The starting row is (26 - lines) / 2 rounded down, but at least 1: 11 lines give 7, and 25 or 26
// lines give 0, which becomes 1.
TEST_F(ConsoleScreen, ClearAndCentreRows) {
  struct Case {
    int lines;
    std::string cursor;
  };
  const Case cases[] = {{11, "1,7"}, {12, "1,7"}, {14, "1,6"}, {1, "1,12"},
                        {24, "1,1"}, {25, "1,1"}, {26, "1,1"}, {0, "1,13"}};
  for (const Case& c : cases) {
    Scribble();
    pc.GotoXY(30, 20);
    ClearAndCentre(r, static_cast<uint8_t>(c.lines));
    EXPECT_EQ(Where(), c.cursor) << c.lines << " lines";
    // Rows 1 and 2 keep their content even when the cursor is placed on row 1, as for 24 lines or
    // more.
    EXPECT_EQ(pc.RowBytes(2), Text(80, '#'));
    EXPECT_EQ(pc.Row(3), kBlank);
  }
}

TEST_F(ConsoleScreen, DrawHelpBarBytesAndAttributes) {
  // With the screen filled and the cursor at 9,9, the expected picture also shows that drawing the
  // bar clears the rows below it and takes the cursor home.
  Scribble();
  pc.GotoXY(9, 9);
  DrawHelpBar(r);
  // The bar holds one byte for each cell, so 80 bytes fill the row exactly.
  ASSERT_EQ(HelpBar.size(), 80u);
  EXPECT_EQ(pc.RowBytes(1), std::string(HelpBar));
  EXPECT_TRUE(testsupport::ScreenIs(pc, R"(
screen (cursor at column 1, row 1):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
)"));
}

// Unlike the direct writes, standard output wraps and obeys control characters. From column 78,
// "abc" fills the row and 'd' starts row 4; the '\a' rings the bell and takes no cell, so the
// cursor ends at 2,4.
TEST_F(ConsoleScreen, StandardOutputIsATeletypeInTheNormalAttribute) {
  pc.GotoXY(78, 3);
  WriteOut(r, "abcd\a");
  EXPECT_EQ(pc.Row(3).substr(77), "abc");
  EXPECT_EQ(pc.Row(4).substr(0, 1), "d");
  EXPECT_EQ(Where(), "2,4");
  EXPECT_EQ(pc.Bells(), 1);
  WriteOutLine(r, "e");
  EXPECT_EQ(Where(), "1,5");
  WriteOutLine(r);
  EXPECT_EQ(Where(), "1,6");
  // The scribbled attributes must be replaced as well as the characters, which a screen already in
  // attribute 7 would not show.
  Scribble();
  ClearScreen(r);
  for (int y = 1; y <= 25; ++y) ASSERT_EQ(pc.AttrRow(y), kGrey);
  EXPECT_EQ(Where(), "1,1");
}

TEST_F(ConsoleScreen, InitConsoleResetsFlagsAndDetectsColour) {
  // Each value is set to the opposite of what is expected, so the checks fail if InitConsole
  // leaves one alone.
  r.control.SkipClosingScreen = true;
  r.console.SpecialKey = true;
  r.console.ScreenType = 'M';
  InitConsole(r);
  EXPECT_FALSE(r.control.SkipClosingScreen);
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_EQ(r.console.ScreenType, 'C');
  EXPECT_EQ(r.console.NormalAttribute, 7);
}

TEST(ConsoleScreenType, OnlyMode7IsMonochrome) {
  for (int mode : {0, 1, 2, 3, 7, 15}) {
    // The mode is fixed when the console is made, so each mode gets a console and a reader of its
    // own.
    pc::HeadlessConsole pc({.video_mode = mode});
    Reader r(pc);
    DetectScreenType(r);
    EXPECT_EQ(r.console.ScreenType, mode == 7 ? 'M' : 'C') << "mode " << mode;
  }
}

// On a monochrome screen with another start attribute: the direct writes keep their fixed
// attributes, the standard output and all clearing use the start attribute (blink cleared).
TEST(ConsoleScreenAttribute, MonochromeKeepsFixedAttributesAndUsesTheStartAttribute) {
  // 0x9F has the blink bit 0x80 set; without it 0x1F remains, the normal attribute expected below.
  pc::HeadlessConsole pc({.video_mode = 7, .start_attribute = 0x9F});  // blinking bright
  Reader r(pc);
  InitConsole(r);
  EXPECT_EQ(r.console.ScreenType, 'M');
  EXPECT_EQ(r.console.NormalAttribute, 0x1F);
  DrawHelpBar(r);
  EXPECT_EQ(pc.AttrRow(1), std::string(80, 'R'));
  EXPECT_EQ(pc.AttrAt(1, 2), 0x1F) << pc.Dump();
  EXPECT_EQ(pc.AttrAt(80, 25), 0x1F);
  pc.GotoXY(1, 5);
  WriteAtCursor(r, "bright");
  WriteAt(r, "plain", 1, 6, true, 0);
  // "bright" left the cursor at 7,5 and WriteAt did not move it, so "out" follows on row 5 and its
  // 'o' lands in column 7.
  WriteOut(r, "out");
  EXPECT_EQ(pc.AttrAt(1, 5), 15);
  EXPECT_EQ(pc.AttrAt(1, 6), 7);
  EXPECT_EQ(pc.AttrAt(7, 5), 0x1F);
  EXPECT_EQ(pc.CharAt(7, 5), 'o');
  // Clearing gives the cells of row 5 the start attribute, while the help bar on row 1 keeps its
  // 112.
  ClearTextArea(r);
  EXPECT_EQ(pc.AttrAt(1, 5), 0x1F);
  EXPECT_EQ(pc.AttrAt(1, 1), 112);
}

}  // namespace
}  // namespace yarnspin::testing
