// The teletype, window and cursor rules of pc::Console, held on the headless backend.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"

namespace pc {
namespace {

// GoogleTest builds a new fixture for each test, so a console starts blank and no window,
// attribute or exit action carries over.
class PlatformConsole : public ::testing::Test {
 protected:
  // Position on the screen, whatever the window; Rel() gives the same position counted from the
  // window's corner. With the window at 21,6 a cursor at 40,15 is 20,10 in Rel().
  std::string Cursor() const {
    return std::to_string(pc.CursorColumn()) + "," + std::to_string(pc.CursorRow());
  }
  std::string Rel() const {
    return std::to_string(pc.WhereX()) + "," + std::to_string(pc.WhereY());
  }
  // Every cell a letter of its row ('a' for row 1 ...) in attribute 0x1E.
  void Fill() {
    // Writes straight into video memory, so the window, the cursor and the text attribute have no
    // effect and stay as they were. A cell is two bytes, the character first and its attribute
    // after it.
    for (int y = 1; y <= kRows; ++y) {
      for (int x = 1; x <= kColumns; ++x) {
        pc.Video()[CellOffset(x, y)] = static_cast<uint8_t>('a' + (y - 1) % 26);
        pc.Video()[CellOffset(x, y) + 1] = 0x1E;
      }
    }
  }
  static std::string Repeat(int n, char ch) { return std::string(static_cast<size_t>(n), ch); }

  HeadlessConsole pc;
};

TEST_F(PlatformConsole, StartsBlankInTheStartAttributeWithTheFullWindow) {
  EXPECT_EQ(pc.VideoMode(), 3);
  EXPECT_EQ(pc.TextAttr(), 7);
  EXPECT_EQ(Cursor(), "1,1");
  for (int y = 1; y <= kRows; ++y) {
    ASSERT_EQ(pc.Row(y), Repeat(80, ' '));
    ASSERT_EQ(pc.AttrRow(y), Repeat(80, '7'));
  }
  EXPECT_EQ(CellOffset(1, 1), 0);
  // 24 full rows and 79 cells come before the last one: (24 * 80 + 79) * 2 = 3998.
  EXPECT_EQ(CellOffset(80, 25), 3998);
  EXPECT_EQ(CellOffset(3, 2), 164);
}

TEST_F(PlatformConsole, StartAttributeLosesTheBlinkBit) {
  HeadlessConsole mono({.video_mode = 7, .start_attribute = 0x8F});
  EXPECT_EQ(mono.VideoMode(), 7);
  EXPECT_EQ(mono.StartAttribute(), 0x0F);
  EXPECT_EQ(mono.TextAttr(), 0x0F);
  mono.Write("x");
  EXPECT_EQ(mono.AttrAt(1, 1), 0x0F);
}

TEST_F(PlatformConsole, WriteDrawsInTextAttrAndAdvances) {
  pc.SetTextAttr(0x1E);
  pc.GotoXY(10, 4);
  // The explicit length keeps the zero byte and what follows it; a bare literal would end after
  // "ab". None of these codes acts as a control here, each fills a cell.
  pc.Write(std::string("ab\0\x1B\x7F\xFF", 6));
  EXPECT_EQ(pc.RowBytes(4).substr(9, 6), std::string("ab\0\x1B\x7F\xFF", 6));
  EXPECT_EQ(pc.AttrAt(10, 4), 0x1E);
  EXPECT_EQ(pc.AttrAt(15, 4), 0x1E);
  EXPECT_EQ(pc.AttrAt(16, 4), 7);
  EXPECT_EQ(Cursor(), "16,4");
}

TEST_F(PlatformConsole, BellSoundsAndWritesNothing) {
  pc.GotoXY(5, 5);
  pc.Write("\a\a");
  EXPECT_EQ(pc.Bells(), 2);
  EXPECT_EQ(Cursor(), "5,5");
  EXPECT_EQ(pc.Row(5), Repeat(80, ' '));
}

TEST_F(PlatformConsole, BackspaceMovesLeftErasingNothingAndStopsAtTheWindowEdge) {
  pc.Write("abc\b\b");
  EXPECT_EQ(Cursor(), "2,1");
  EXPECT_EQ(pc.RowBytes(1).substr(0, 3), "abc");
  pc.Write("\b\b\b");
  EXPECT_EQ(Cursor(), "1,1");
  // Never onto the row above.
  pc.GotoXY(1, 3);
  pc.Write("\b");
  EXPECT_EQ(Cursor(), "1,3");
  // Inside a window, never past its first column.
  pc.Window(20, 5, 40, 10);
  // The cursor stands at column 22 after "xy", so two of the four backspaces move it and the other
  // two are ignored.
  pc.Write("xy\b\b\b\b");
  EXPECT_EQ(Cursor(), "20,5");
  EXPECT_EQ(pc.RowBytes(5).substr(19, 2), "xy");
}

TEST_F(PlatformConsole, LineFeedAndCarriageReturn) {
  pc.GotoXY(7, 3);
  pc.Write("\n");
  EXPECT_EQ(Cursor(), "7,4");  // down only
  pc.Write("\r");
  EXPECT_EQ(Cursor(), "1,4");
  pc.GotoXY(7, 3);
  pc.WriteLn();
  EXPECT_EQ(Cursor(), "1,4");
  pc.Window(11, 2, 30, 6);
  // Relative 5,2 is column 15, row 3 of the screen; the carriage return goes to the window's first
  // column, 11, not the screen's.
  pc.GotoXY(5, 2);
  pc.Write("\r");
  EXPECT_EQ(Cursor(), "11,3");
  for (int y = 1; y <= kRows; ++y) ASSERT_EQ(pc.Row(y), Repeat(80, ' ')) << pc.Dump();
}

TEST_F(PlatformConsole, WrapsAfterTheLastColumn) {
  pc.GotoXY(79, 2);
  pc.Write("ab");
  EXPECT_EQ(Cursor(), "1,3");  // the wrap comes after the character lands in column 80
  pc.Write("c");
  EXPECT_EQ(pc.RowBytes(2).substr(78), "ab");
  EXPECT_EQ(pc.RowBytes(3).substr(0, 2), "c ");
  pc.Window(11, 2, 20, 6);
  pc.GotoXY(9, 1);
  // Starts at screen column 19: x and y fill columns 19 and 20, then z wraps to the window's first
  // column on the next row. Column 21 lies outside and stays blank.
  pc.Write("xyz");
  EXPECT_EQ(pc.RowBytes(2).substr(18, 3), "xy ");
  EXPECT_EQ(pc.CharAt(11, 3), 'z');
  EXPECT_EQ(Cursor(), "12,3");
}

TEST_F(PlatformConsole, ScrollsTheWholeScreenOnItsLastRow) {
  Fill();
  pc.SetTextAttr(0x4F);
  pc.GotoXY(1, 25);
  pc.Write("\n");
  EXPECT_EQ(Cursor(), "1,25");
  for (int y = 1; y <= 24; ++y) {
    // Row y now holds what row y + 1 held, so row 1 reads 'b' and row 24 reads 'y'.
    ASSERT_EQ(pc.RowBytes(y), Repeat(80, static_cast<char>('a' + y % 26))) << pc.Dump();
  }
  EXPECT_EQ(pc.RowBytes(25), Repeat(80, ' '));
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(pc.AttrAt(x, 25), 0x4F);
  // A wrap from the last cell scrolls too.
  pc.GotoXY(80, 25);
  // The character lands in row 25 first and the scroll then carries it up, which is why it is
  // found in row 24.
  pc.Write("Z");
  EXPECT_EQ(Cursor(), "1,25");
  EXPECT_EQ(pc.CharAt(80, 24), 'Z');
  EXPECT_EQ(pc.RowBytes(25), Repeat(80, ' '));
  // A carriage return and a bell on the last row do not.
  pc.Write("\r\a");
  EXPECT_EQ(pc.CharAt(80, 24), 'Z');
}

TEST_F(PlatformConsole, ScrollsOnlyTheWindow) {
  Fill();
  pc.SetTextAttr(0x70);
  pc.Window(11, 3, 20, 5);
  pc.GotoXY(1, 3);
  pc.Write("\n");
  EXPECT_EQ(Rel(), "1,3");
  std::string row3 = Repeat(80, 'c');
  // String positions count from 0, so 10 to 19 are screen columns 11 to 20, the window's width.
  row3.replace(10, 10, Repeat(10, 'd'));
  std::string row4 = Repeat(80, 'd');
  row4.replace(10, 10, Repeat(10, 'e'));
  std::string row5 = Repeat(80, 'e');
  row5.replace(10, 10, Repeat(10, ' '));
  EXPECT_EQ(pc.RowBytes(2), Repeat(80, 'b')) << pc.Dump();
  EXPECT_EQ(pc.RowBytes(3), row3) << pc.Dump();
  EXPECT_EQ(pc.RowBytes(4), row4);
  EXPECT_EQ(pc.RowBytes(5), row5);
  EXPECT_EQ(pc.RowBytes(6), Repeat(80, 'f'));
  EXPECT_EQ(pc.AttrAt(11, 5), 0x70);
  EXPECT_EQ(pc.AttrAt(20, 5), 0x70);
  EXPECT_EQ(pc.AttrAt(10, 5), 0x1E);
  EXPECT_EQ(pc.AttrAt(21, 5), 0x1E);
  EXPECT_EQ(pc.AttrAt(11, 4), 0x1E);  // moved up with its character
}

TEST_F(PlatformConsole, WindowIgnoresRectanglesThatDoNotFit) {
  pc.Window(5, 5, 10, 10);
  pc.GotoXY(2, 2);
  struct Rect {
    int l, t, r, b;
  };
  const Rect bad[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
                      {10, 1, 9, 25}, {1, 10, 80, 9}, {-3, -3, 5, 5}};
  for (const Rect& w : bad) {
    pc.Window(w.l, w.t, w.r, w.b);
    // An accepted window would put the cursor in its top left corner. Finding it still at 6,6, and
    // at 2,2 in the window, shows that neither the window nor the cursor changed.
    EXPECT_EQ(Cursor(), "6,6") << w.l << "," << w.t << "," << w.r << "," << w.b;
    EXPECT_EQ(Rel(), "2,2");
  }
  // A single cell is a window.
  pc.Window(30, 12, 30, 12);
  EXPECT_EQ(Cursor(), "30,12");
  pc.Write("ab");  // wraps and scrolls inside the one cell
  EXPECT_EQ(pc.CharAt(30, 12), ' ');
  EXPECT_EQ(pc.CharAt(31, 12), ' ');
  EXPECT_EQ(Cursor(), "30,12");
}

TEST_F(PlatformConsole, GotoXYIsRelativeToTheWindowAndIgnoresPositionsOutside) {
  pc.GotoXY(80, 25);
  EXPECT_EQ(Cursor(), "80,25");
  const int bad[][2] = {{0, 5}, {5, 0}, {81, 5}, {5, 26}, {-1, -1}};
  for (const auto& p : bad) {
    pc.GotoXY(p[0], p[1]);
    EXPECT_EQ(Cursor(), "80,25") << p[0] << "," << p[1];
  }
  pc.Window(21, 6, 40, 15);
  EXPECT_EQ(Rel(), "1,1");
  pc.GotoXY(20, 10);
  EXPECT_EQ(Cursor(), "40,15");
  EXPECT_EQ(Rel(), "20,10");
  // The window is 20 columns by 10 rows, so column 21 and row 11 are each one past its edge,
  // though both lie on the screen.
  pc.GotoXY(21, 1);
  pc.GotoXY(1, 11);
  EXPECT_EQ(Cursor(), "40,15");
  pc.GotoXY(3, 4);
  EXPECT_EQ(Cursor(), "23,9");
}

TEST_F(PlatformConsole, ClrScrFillsTheWindowInTextAttr) {
  Fill();
  pc.SetTextAttr(0x17);
  pc.Window(3, 2, 5, 4);
  pc.GotoXY(2, 2);
  pc.ClrScr();
  EXPECT_EQ(Cursor(), "3,2");
  EXPECT_EQ(pc.RowBytes(2).substr(0, 6), "bb   b");
  EXPECT_EQ(pc.RowBytes(4).substr(0, 6), "dd   d");
  EXPECT_EQ(pc.RowBytes(5).substr(0, 6), "eeeeee");
  EXPECT_EQ(pc.RowBytes(1).substr(0, 6), "aaaaaa");
  EXPECT_EQ(pc.AttrAt(3, 2), 0x17);
  EXPECT_EQ(pc.AttrAt(5, 4), 0x17);
  EXPECT_EQ(pc.AttrAt(6, 4), 0x1E);
  // A window as wide as the screen, from row 3 to the last.
  Fill();
  pc.Window(1, 3, 80, 25);
  pc.ClrScr();
  EXPECT_EQ(Cursor(), "1,3");
  EXPECT_EQ(pc.RowBytes(2), Repeat(80, 'b'));
  EXPECT_EQ(pc.AttrAt(80, 2), 0x1E);
  for (int y = 3; y <= kRows; ++y) {
    ASSERT_EQ(pc.RowBytes(y), Repeat(80, ' ')) << y;
    for (int x = 1; x <= kColumns; ++x) ASSERT_EQ(pc.AttrAt(x, y), 0x17) << x << "," << y;
  }
  pc.Window(1, 1, 80, 25);
  pc.SetTextAttr(7);
  pc.ClrScr();
  for (int y = 1; y <= kRows; ++y) {
    ASSERT_EQ(pc.Row(y), Repeat(80, ' '));
    ASSERT_EQ(pc.AttrRow(y), Repeat(80, '7'));
  }
}

TEST_F(PlatformConsole, PutCellsDrawsEveryLengthExactlyAndLeavesTheRestAlone) {
  // Every length a row can take, at the row's start and pulled to its end, so that each way
  // the characters are taken (in blocks, and one by one) ends exactly on the last one.
  std::string text;
  for (int i = 0; i < kColumns; ++i)
    text += static_cast<char>(i % 3 == 0 ? 0xB0 + i % 7 : 'A' + i % 26);
  for (int n = 0; n <= kColumns; ++n) {
    // At length 0 the second start is column 81, just past the row, where nothing may be drawn; at
    // length 80 both starts are column 1.
    for (const int x : {1, kColumns + 1 - n}) {
      // Wipes what the previous length drew, so leftovers can't pass for this one's output.
      Fill();
      pc.GotoXY(7, 9);
      pc.PutCells(x, 12, std::string_view(text).substr(0, static_cast<size_t>(n)), 0x4E);
      std::string row = Repeat(kColumns, 'l');
      row.replace(static_cast<size_t>(x - 1), static_cast<size_t>(n), text.substr(0, n));
      ASSERT_EQ(pc.RowBytes(12), row) << "length " << n << " at column " << x;
      for (int c = 1; c <= kColumns; ++c) {
        ASSERT_EQ(pc.AttrAt(c, 12), c >= x && c < x + n ? 0x4E : 0x1E) << n << " " << c;
      }
      ASSERT_EQ(pc.RowBytes(11), Repeat(kColumns, 'k'));
      ASSERT_EQ(pc.RowBytes(13), Repeat(kColumns, 'm'));
      // These two cells lie directly before and after row 12 in video memory, so a write running
      // over either end would show here.
      ASSERT_EQ(pc.AttrAt(kColumns, 11), 0x1E);
      ASSERT_EQ(pc.AttrAt(1, 13), 0x1E);
      ASSERT_EQ(Cursor(), "7,9");  // the cursor stays where it was
    }
  }
}

TEST_F(PlatformConsole, ToneAndDelayUseVirtualTime) {
  pc.Sound(440);
  pc.Delay(250);
  pc.NoSound();
  pc.Delay(-5);  // nothing
  ASSERT_EQ(pc.Tones().size(), 2u);
  // Silence is recorded as a tone of 0 Hz, stamped with the virtual time reached by the delay.
  EXPECT_EQ(pc.Tones()[0].hz, 440);
  EXPECT_EQ(pc.Tones()[1].hz, 0);
  EXPECT_EQ(pc.Tones()[1].at_ms, 250);
  EXPECT_EQ(pc.ElapsedMs(), 250);
}

TEST_F(PlatformConsole, CursorShapeIsKept) {
  // The first line is larger than the last, and the pair must come back as given, neither swapped
  // nor clamped.
  pc.SetCursorShape(0x20, 0);
  EXPECT_EQ(pc.CursorFirstLine(), 0x20);
  EXPECT_EQ(pc.CursorLastLine(), 0);
}

TEST_F(PlatformConsole, HaltAndFailRunTheExitActionOnceAndEnd) {
  int runs = 0;
  pc.SetExitProc([&runs] { ++runs; });
  try {
    // On this backend ending the program throws ProgramEnded, so the test can go on and end it a
    // second time. FAIL() is reached only if the call returns.
    pc.Halt(0);
    FAIL() << "Halt returned";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.message, "");
  }
  try {
    pc.Fail(2, "gone");
    FAIL() << "Fail returned";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.code, 2);
    EXPECT_EQ(end.message, "gone");
  }
  // The second ending must not run the action again, even though its code and message are still
  // reported.
  EXPECT_EQ(runs, 1);
}

TEST_F(PlatformConsole, AnExitActionChainsToTheOneItReplaced) {
  std::string order;
  pc.SetExitProc([&order] { order += "first "; });
  Console::ExitProc previous = pc.GetExitProc();
  // Captures the earlier action by value, so it outlives being replaced. The console runs just the
  // latest one; the first runs only because this one calls it, after adding its own word.
  pc.SetExitProc([&order, previous] {
    order += "second ";
    previous();
  });
  EXPECT_THROW(pc.Fail(5, "x"), ProgramEnded);
  EXPECT_EQ(order, "second first ");
}

}  // namespace
}  // namespace pc
