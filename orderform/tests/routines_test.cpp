// The order form's screen, cursor, video and printer routines on the headless console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orderform/orderform.h"
#include "orderform/tests/fake_printer.h"
#include "platform/headless.h"

namespace orderform {
namespace {

using testing::FakePrinter;

// Fixture that brings an order form to the state just after start-up. The console and printer are
// declared before the form because members are constructed in declaration order and the form's
// constructor is given both. StartUp runs before InitScreen, as in the test that calls them by
// hand.
struct Routines {
  explicit Routines(int mode = 3, uint8_t start_attribute = 7)
      : pc(pc::HeadlessConsole::Options{.video_mode = mode, .start_attribute = start_attribute}),
        o(pc, printer) {
    StartUp(o);
    InitScreen(o);
  }
  pc::HeadlessConsole pc;
  FakePrinter printer;
  OrderForm o;
};

std::string Blanks(int n) {
  return std::string(static_cast<size_t>(n), ' ');
}

// Four calls cover two full cycles, so a toggle that stuck on the second colour would be caught.
TEST(OrderformRoutines, ToggleColourAlternatesStartingWithSeven) {
  Routines t;
  EXPECT_EQ(ToggleColour(t.o), 7);
  EXPECT_EQ(ToggleColour(t.o), 11);
  EXPECT_EQ(ToggleColour(t.o), 7);
  EXPECT_EQ(ToggleColour(t.o), 11);
}

TEST(OrderformRoutines, SetColourKeepsBackgroundClearsBlinkAndDoesNothingWithoutColour) {
  struct Case {
    int mode;
    uint8_t colour;
    uint8_t expected;
  };
  // Start attribute 0x97: blink, blue background, light grey; the console clears the blink.
  const std::vector<Case> cases = {
      {3, 14, 0x1E}, {3, 2, 0x12},  {3, 20, 0x94}, {1, 9, 0x19},
      {7, 14, 0x17}, {0, 14, 0x17}, {2, 14, 0x17},
  };
  for (const Case& c : cases) {
    Routines t(c.mode, 0x97);
    SetColour(t.o, c.colour);
    EXPECT_EQ(t.pc.TextAttr(), c.expected) << "mode " << c.mode << ", colour " << int(c.colour);
  }
}

TEST(OrderformRoutines, InitScreenRecordsTheStartOnlyOnce) {
  pc::HeadlessConsole pc({.video_mode = 3, .start_attribute = 0x1F});
  FakePrinter printer;
  OrderForm o(pc, printer);
  std::vector<std::string> ran;
  // Installed before InitScreen so that it is the exit action InitScreen replaces. It records the
  // attribute and cursor at the moment it runs, which shows whether they had been restored by
  // then.
  pc.SetExitProc([&] {
    ran.push_back("previous with attribute " + std::to_string(pc.TextAttr()) + ", cursor " +
                  std::to_string(pc.CursorFirstLine()) + "-" + std::to_string(pc.CursorLastLine()));
  });
  StartUp(o);
  InitScreen(o);
  EXPECT_TRUE(o.screen.ScreenReady);
  EXPECT_TRUE(o.screen.ColourScreen);
  EXPECT_EQ(o.screen.StartMode, 3);
  EXPECT_EQ(o.screen.StartAttribute, 0x1F);
  // Attribute and cursor now differ from the recorded start, so a second InitScreen that recorded
  // again would store 0x4E, and an exit that restored nothing would show in the text.
  pc.SetTextAttr(0x4E);
  pc.SetCursorShape(0x20, 0);
  InitScreen(o);  // a second call changes nothing and registers nothing
  EXPECT_EQ(o.screen.StartAttribute, 0x1F);
  try {
    pc.Halt(0);
  } catch (const pc::ProgramEnded&) {
  }
  // RestoreOnExit ran first, then the action it replaced, once.
  EXPECT_EQ(ran, std::vector<std::string>{"previous with attribute 31, cursor 6-7"});
}

TEST(OrderformRoutines, ColourScreenIsOffInBlackAndWhiteAndMonochromeModes) {
  for (int mode : {0, 1, 2, 3, 7}) {
    Routines t(mode);
    EXPECT_EQ(t.o.screen.ColourScreen, mode == 1 || mode == 3) << "mode " << mode;
    // Monochrome mode 7 keeps its text at segment 0xB000. The black-and-white modes 0 and 2 still
    // use the colour adapter's 0xB800, so the segment doesn't follow ColourScreen.
    EXPECT_EQ(t.o.video.VideoSegment, mode == 7 ? 0xB000 : 0xB800) << "mode " << mode;
  }
}

TEST(OrderformRoutines, ResetScreenClearsAllInTheStartAttribute) {
  Routines t(3, 0x1F);
  // Leaves text in another colour and moves the cursor, so that the checks below can't pass on an
  // untouched screen.
  WriteLineInColour(t.o, 14, "some text");
  t.pc.GotoXY(40, 20);
  ResetScreen(t.o);
  EXPECT_EQ(t.pc.TextAttr(), 0x1F);
  EXPECT_EQ(t.pc.CursorColumn(), 1);
  EXPECT_EQ(t.pc.CursorRow(), 1);
  for (int y = 1; y <= pc::kRows; ++y) {
    for (int x = 1; x <= pc::kColumns; ++x) {
      // ASSERT stops at the first wrong cell, so the screen is dumped once instead of for each
      // cell.
      ASSERT_EQ(t.pc.CharAt(x, y), ' ') << t.pc.Dump();
      ASSERT_EQ(t.pc.AttrAt(x, y), 0x1F) << t.pc.Dump();
    }
  }
}

TEST(OrderformRoutines, WriteLineInColourEndsTheLineUnlessItFillsTheRow) {
  // At 79 characters the routine must end the line itself. At 80 the console has already wrapped
  // to row 2, and a further line end would leave the cursor on row 3. At 95 the last 15 characters
  // are dropped.
  for (int length : {79, 80, 95}) {
    Routines t;
    WriteLineInColour(t.o, 14, std::string(static_cast<size_t>(length), 'x'));
    const int written = length > 80 ? 80 : length;
    EXPECT_EQ(t.pc.RowBytes(1),
              std::string(static_cast<size_t>(written), 'x') + Blanks(80 - written))
        << length;
    // Colour 14 appears as the hex digit E, while cells beyond the text keep the 7 they started
    // with.
    EXPECT_EQ(t.pc.AttrRow(1), std::string(static_cast<size_t>(written), 'E') +
                                   std::string(static_cast<size_t>(80 - written), '7'))
        << length;
    EXPECT_EQ(t.pc.RowBytes(2), Blanks(80)) << length;
    EXPECT_EQ(t.pc.CursorColumn(), 1) << length;
    EXPECT_EQ(t.pc.CursorRow(), 2) << length;
  }
}

TEST(OrderformRoutines, WriteTextCentresOnTheCursorsRow) {
  struct Case {
    int length;
    int column;
  };
  // The column is 40 minus half the length, rounded down: 11 characters give 40 - 5 = 35. Empty
  // text still moves the cursor to column 40.
  for (const Case& c : std::vector<Case>{{58, 11}, {11, 35}, {67, 7}, {1, 40}, {0, 40}}) {
    Routines t;
    SetCentring(t.o, true);
    t.pc.GotoXY(3, 5);
    WriteText(t.o, std::string(static_cast<size_t>(c.length), '#'));
    EXPECT_EQ(t.pc.RowBytes(5), Blanks(c.column - 1) +
                                    std::string(static_cast<size_t>(c.length), '#') +
                                    Blanks(81 - c.column - c.length))
        << c.length;
    EXPECT_EQ(t.pc.CursorColumn(), c.column + c.length) << c.length;
  }
  // 80 characters give column 0, which is ignored: the text starts where the cursor stands.
  Routines t;
  SetCentring(t.o, true);
  t.pc.GotoXY(5, 3);
  WriteText(t.o, std::string(80, '#'));
  // From column 5 only 76 characters fit, and the remaining 4 wrap to the next row.
  EXPECT_EQ(t.pc.RowBytes(3), Blanks(4) + std::string(76, '#'));
  EXPECT_EQ(t.pc.RowBytes(4), std::string(4, '#') + Blanks(76));
  // Without centring the text starts at the cursor.
  Routines plain;
  plain.pc.GotoXY(3, 2);
  WriteText(plain.o, "abc");
  EXPECT_EQ(plain.pc.RowBytes(2), "  abc" + Blanks(75));
}

TEST(OrderformRoutines, CentreBlockCentresTheLinesBelowTheCursor) {
  struct Case {
    int row;
    int lines;
    int expected;
  };
  // Half the spare rows, rounded down, go above the block. From row 10 there are 16 rows left; 3
  // lines leave 13 spare, so the block starts at 10 + 6 = 16.
  const std::vector<Case> cases = {
      {1, 19, 4},
      {1, 1, 13},
      {1, 25, 1},
      {1, 0, 13},
      {10, 3, 16},
      {25, 1, 25},
      {24, 2, 24},
      // Taller than the rows that are left: the block starts on the cursor's row.
      {20, 10, 20},
      {1, 255, 1},
  };
  for (const Case& c : cases) {
    Routines t;
    // Column 30 is arbitrary; the block must start in column 1 wherever the cursor stood.
    t.pc.GotoXY(30, c.row);
    CentreBlock(t.o, static_cast<uint8_t>(c.lines));
    EXPECT_EQ(t.pc.CursorRow(), c.expected) << "row " << c.row << ", " << c.lines << " lines";
    EXPECT_EQ(t.pc.CursorColumn(), 1);
  }
}

TEST(OrderformRoutines, RestoreOnExitPutsTheStandardCursorAndTheStartAttributeBack) {
  for (int mode : {3, 7}) {
    Routines t(mode, 0x1F);
    SetCursorShape(t.o, 0x20, 0x00);
    SetColour(t.o, 12);
    try {
      // EndProgram ends by throwing ProgramEnded, so the console outlives the program and can be
      // inspected. With false the screen isn't reset, and what is checked below comes from the
      // exit action.
      EndProgram(t.o, false, 0);
    } catch (const pc::ProgramEnded& end) {
      EXPECT_EQ(end.code, 0);
    }
    EXPECT_EQ(t.pc.CursorFirstLine(), mode == 7 ? 12 : 6) << mode;
    EXPECT_EQ(t.pc.CursorLastLine(), mode == 7 ? 13 : 7) << mode;
    EXPECT_EQ(t.pc.TextAttr(), 0x1F) << mode;
  }
}

TEST(OrderformRoutines, EndProgramResetsTheScreenWhenAsked) {
  Routines t;
  WriteText(t.o, "left on screen");
  try {
    EndProgram(t.o, true, 5);
  } catch (const pc::ProgramEnded& end) {
    EXPECT_EQ(end.code, 5);
  }
  EXPECT_EQ(t.pc.RowBytes(1), Blanks(80));
}

TEST(OrderformRoutines, PrinterReadyExactlyWhenNotBusySelectedAndNothingElse) {
  struct Case {
    uint8_t status;
    bool ready;
  };
  // Ready means the status equals 0x90 exactly, that is 0x80 (not busy) plus 0x10 (selected).
  // Testing just those two bits would wrongly accept 0xD0, 0x98, 0xB0, 0x91 and 0xFF.
  const std::vector<Case> cases = {
      {0x90, true},  {0xD0, false},  // acknowledge
      {0x10, false},                 // busy
      {0x80, false},                 // off line
      {0x98, false},                 // I/O error
      {0xB0, false},                 // paper out
      {0x91, false},                 // time-out
      {0x00, false}, {0x01, false}, {0xFF, false},
  };
  for (const Case& c : cases) {
    Routines t;
    // The fake returns this case's status whatever argument it gets. Capturing by reference works
    // because the fixture is destroyed before the loop moves to the next case.
    t.printer.status = [&](int) { return c.status; };
    EXPECT_EQ(PrinterReady(t.o), c.ready) << std::hex << int(c.status);
  }
}

}  // namespace
}  // namespace orderform
