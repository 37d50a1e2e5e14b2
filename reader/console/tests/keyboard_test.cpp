// The reader's keyboard on the headless console: hot keys, the key click, the line editor.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"
#include "reader/console/tests/console_fixture.h"
#include "tests/support/screen_golden.h"

namespace yarnspin::testing {
namespace {

using ConsoleKeyboard = ConsoleTest;

// Scripts keys into a headless console, runs one keyboard function and then compares its result,
// the flags in r.console and the screen. Keys have to be pushed before the call, because reading
// past the script throws instead of waiting. Each TEST_F starts with a new console and reader, so
// flags and cursor carry over only within one test. The last two tests cover pure text helpers and
// need no console.
const std::string kBlank(80, ' ');

TEST_F(ConsoleKeyboard, GetKeyReturnsOrdinaryKeysAndLeavesTheFlags) {
  pc.PushKeys("a\x1B\r");
  EXPECT_EQ(GetKey(r), 'a');
  EXPECT_EQ(GetKey(r), 27);
  EXPECT_EQ(GetKey(r), 13);
  // GetKey writes the flag and the code only after reading a 0, so ordinary keys, Esc among them,
  // leave both at their starting values.
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_EQ(r.console.SpecialKeyCode, 0);
  EXPECT_EQ(r.console.LastKey, 0);  // only the prompts set it
}

TEST_F(ConsoleKeyboard, EachHotKeyEndsTheWait) {
  struct Case {
    const char* name;
    int code;
  };
  const Case cases[] = {{"Alt-D", pc::key::kAltD},     {"Home", pc::key::kHome},
                        {"End", pc::key::kEnd},        {"PgUp", pc::key::kPgUp},
                        {"Alt-F2", pc::key::kAltF2},   {"Alt-F6", pc::key::kAltF6},
                        {"Alt-F10", pc::key::kAltF10}, {"F1", pc::key::kF1}};
  // Ties the table to HotKeys: a ninth hot key fails here until it gets a case of its own.
  ASSERT_EQ(HotKeys.size(), 8u);
  for (const Case& c : cases) {
    // GetKey never clears the flag. Left set by the case before, it would let any extended key end
    // the wait, and the test would prove nothing about this code.
    r.console.SpecialKey = false;
    pc.PushExtended(c.code);
    pc.PushKeys("z");  // must stay unread
    EXPECT_EQ(GetKey(r), 0) << c.name;
    EXPECT_TRUE(r.console.SpecialKey) << c.name;
    EXPECT_EQ(r.console.SpecialKeyCode, c.code) << c.name;
    EXPECT_EQ(pc.KeysLeft(), 1u) << c.name;
    // Also empties the script, so that the next case again counts exactly one key left.
    EXPECT_EQ(GetKey(r), 'z');  // an ordinary key still comes through, the flag stays
    EXPECT_TRUE(r.console.SpecialKey);
  }
}

// These codes end no wait, so each needs an ordinary key behind it for GetKey to return. The
// recorded code outlives that key. Plain F2 is in the list although Alt-F2 is hot, because the two
// have different codes.
TEST_F(ConsoleKeyboard, OtherExtendedKeysAreSwallowedButRecorded) {
  const int others[] = {pc::key::kUp,  pc::key::kDown,   pc::key::kLeft,    pc::key::kRight,
                        pc::key::F(2), pc::key::F(10),   pc::key::kPgDn,    pc::key::kIns,
                        pc::key::kDel, pc::key::AltF(1), pc::key::AltF(3),  pc::key::kAltQ,
                        pc::key::kF11, pc::key::kF12,    pc::key::kShiftF1, pc::key::kCtrlF1};
  for (int code : others) {
    pc.PushExtended(code);
    pc.PushKeys("k");
    EXPECT_EQ(GetKey(r), 'k') << "code " << code;
    EXPECT_FALSE(r.console.SpecialKey) << "code " << code;
    EXPECT_EQ(r.console.SpecialKeyCode, code);
  }
  // Nothing visible happened.
  EXPECT_TRUE(testsupport::ScreenIs(pc, R"(
screen (cursor at column 1, row 1):
attributes (7 elsewhere):
)"));
}

TEST_F(ConsoleKeyboard, ALoneZeroCountsAsAltD) {
  // With nothing queued after the 0, KeyPressed is false and the code keeps the 32 that GetKey put
  // there beforehand.
  pc.PushKey(0);
  EXPECT_EQ(GetKey(r), 0);
  EXPECT_TRUE(r.console.SpecialKey);
  EXPECT_EQ(r.console.SpecialKeyCode, 32);
}

// Down is not a hot key, yet GetKey returns 0 because its loop tests the flag and not the key just
// read. Code that handles a hot key therefore has to clear the flag before it waits again.
TEST_F(ConsoleKeyboard, AnUnhandledHotKeyLetsAnyExtendedKeyEndTheWait) {
  r.console.SpecialKey = true;
  pc.PushExtended(pc::key::kDown);
  EXPECT_EQ(GetKey(r), 0);
  EXPECT_TRUE(r.console.SpecialKey);
  EXPECT_EQ(r.console.SpecialKeyCode, pc::key::kDown);
}

TEST_F(ConsoleKeyboard, KeyClickIsTwoSevenMillisecondTones) {
  KeyClick(r);
  const auto& tones = pc.Tones();
  // Three records for two tones: the silence at the end is recorded as 0 Hz, and its time shows
  // how long the second tone lasted.
  ASSERT_EQ(tones.size(), 3u);
  EXPECT_EQ(tones[0].hz, 1000);
  EXPECT_EQ(tones[0].at_ms, 0);
  EXPECT_EQ(tones[1].hz, 1500);
  EXPECT_EQ(tones[1].at_ms, 7);
  EXPECT_EQ(tones[2].hz, 0);
  EXPECT_EQ(tones[2].at_ms, 14);
  EXPECT_EQ(pc.ElapsedMs(), 14);
}

// Five characters from column 5 leave the cursor at column 10. It stays on row 10 because Enter
// ends the edit without being written.
TEST_F(ConsoleKeyboard, EditLineEchoesAndEndsOnEnterWithoutEcho) {
  pc.GotoXY(5, 10);
  pc.PushKeys("Hello\r");
  EXPECT_EQ(EditLine(r), "Hello");
  EXPECT_EQ(r.console.InputLine, "Hello");
  EXPECT_TRUE(testsupport::ScreenIs(pc, R"(
screen (cursor at column 10, row 10):
 1 |                                                                                |
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |                                                                                |
 9 |                                                                                |
10 |    Hello                                                                       |
attributes (7 elsewhere):
)"));
  EXPECT_EQ(pc.KeysLeft(), 0u);
}

TEST_F(ConsoleKeyboard, EditLineStartsEmptyAndEnterAloneGivesEmpty) {
  r.console.InputLine = "left over";
  pc.PushKeys("\r");
  EXPECT_EQ(EditLine(r), "");
  EXPECT_TRUE(testsupport::ScreenIs(pc, R"(
screen:
attributes (7 elsewhere):
)"));
}

TEST_F(ConsoleKeyboard, BackspaceRubsOutOneAndNothingOnAnEmptyLine) {
  // The first backspace meets an empty line and does nothing. Then abc shrinks to a, X makes it
  // aX, two of the last three backspaces erase that, and the third is ignored.
  pc.PushKeys("\babc\b\bX\b\b\b\r");
  EXPECT_EQ(EditLine(r), "");
  EXPECT_EQ(pc.Row(1), kBlank) << pc.Dump();
  EXPECT_EQ(pc.WhereX(), 1);
  pc.PushKeys("ab\bc\r");
  pc.GotoXY(1, 2);
  EXPECT_EQ(EditLine(r), "ac");
  EXPECT_EQ(pc.Row(2).substr(0, 3), "ac ");
  EXPECT_EQ(pc.WhereX(), 3);
}

TEST_F(ConsoleKeyboard, CtrlXErasesTheWholeLineAndTypingGoesOn) {
  pc.GotoXY(1, 4);
  // The x after \x18 is not a hex digit and so ends the escape. A letter from a to f in its place
  // would be taken into the escape.
  pc.PushKeys("abc\x18xy\r");
  EXPECT_EQ(EditLine(r), "xy");
  EXPECT_EQ(pc.Row(4).substr(0, 4), "xy  ") << pc.Dump();
  EXPECT_EQ(pc.WhereX(), 3);
  // Ctrl-X on an empty line does nothing.
  pc.PushKeys("\x18\r");
  EXPECT_EQ(EditLine(r), "");
}

TEST_F(ConsoleKeyboard, RubOutWritesBackspaceBlankBackspace) {
  pc.GotoXY(1, 3);
  // RubOut changes the buffer and the screen together, so the test has to set up both by hand to
  // match.
  r.console.InputLine = "ab";
  WriteOut(r, "ab");
  RubOut(r);
  EXPECT_EQ(r.console.InputLine, "a");
  EXPECT_EQ(pc.Row(3).substr(0, 2), "a ");
  EXPECT_EQ(pc.WhereX(), 2);
  // Only the buffer is emptied and the screen still shows a. The unmoved cursor proves that RubOut
  // returns before writing anything.
  r.console.InputLine.Clear();
  RubOut(r);
  EXPECT_EQ(pc.WhereX(), 2);
  EXPECT_EQ(pc.Row(3).substr(0, 2), "a ");
}

TEST_F(ConsoleKeyboard, TypingPast80KeepsAndShowsTheFirst80) {
  std::string typed;
  // The letters repeat every 26 columns, so a lost or shifted character would show in the
  // comparison.
  for (int i = 0; i < 85; ++i) typed += static_cast<char>('A' + i % 26);
  pc.GotoXY(1, 5);
  pc.PushKeys(typed + "\r");
  EXPECT_EQ(EditLine(r), typed.substr(0, 80));
  EXPECT_EQ(pc.RowBytes(5), typed.substr(0, 80)) << pc.Dump();
  EXPECT_EQ(pc.Row(6), kBlank);  // the five extra were not echoed
  EXPECT_EQ(pc.WhereX(), 1);
  // The 80th character fills row 5 and wraps the cursor to column 1 of row 6, where it stays since
  // the other five are dropped.
  EXPECT_EQ(pc.WhereY(), 6);
}

TEST_F(ConsoleKeyboard, BackspaceNeverLeavesTheRow) {
  // 3 characters from column 79 wrap: the third lands on the next row.
  pc.GotoXY(79, 5);
  // The letters land at columns 79 and 80 and at column 1 of row 6. The first backspace blanks c.
  // The second cannot move left of column 1, so it blanks that cell again while b leaves the
  // buffer.
  pc.PushKeys("abc\b\b\r");
  EXPECT_EQ(EditLine(r), "a");
  EXPECT_EQ(pc.RowBytes(5).substr(78), "ab") << pc.Dump();  // b stays visible
  EXPECT_EQ(pc.RowBytes(6).substr(0, 1), " ");
  EXPECT_EQ(pc.WhereX(), 1);
  EXPECT_EQ(pc.WhereY(), 6);
}

TEST_F(ConsoleKeyboard, EscAndControlCharactersAreTextAndEchoed) {
  pc.GotoXY(1, 7);
  pc.PushKeys("a\x1B\x07\nb\r");
  const BoundedString<80> line = EditLine(r);
  EXPECT_EQ(line, "a\x1B\x07\nb");
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_EQ(pc.Bells(), 1);
  // Row gives UTF-8, in which the arrow takes three bytes, so four bytes cover two cells. RowBytes
  // gives one byte per cell.
  EXPECT_EQ(pc.Row(7).substr(0, 4), "a←") << pc.Dump();  // Esc shows as its glyph
  // The bell takes no cell and the line feed keeps the column, so b lands in column 3.
  EXPECT_EQ(pc.RowBytes(8).substr(0, 3), "  b");         // line feed moved down a row
}

TEST_F(ConsoleKeyboard, AHotKeyEndsTheEditWithWhatWasTyped) {
  pc.GotoXY(1, 9);
  pc.PushKeys("ab");
  pc.PushExtended(pc::key::kF1);
  pc.PushKeys("cd\r");  // must stay unread
  EXPECT_EQ(EditLine(r), "ab");
  EXPECT_TRUE(r.console.SpecialKey);
  EXPECT_EQ(r.console.SpecialKeyCode, 59);
  // The three are c, d and Enter: the edit stops at the hot key and leaves later keys for whoever
  // reads next.
  EXPECT_EQ(pc.KeysLeft(), 3u);
  EXPECT_EQ(pc.WhereX(), 3);
}

TEST_F(ConsoleKeyboard, ANonHotExtendedKeyWhileEditingIsIgnored) {
  pc.PushKeys("a");
  pc.PushExtended(pc::key::kLeft);
  pc.PushKeys("b\r");
  // GetKey swallows the Left key itself and returns b, so the editor never sees a key to ignore.
  EXPECT_EQ(EditLine(r), "ab");
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_EQ(pc.RowBytes(1).substr(0, 3), "ab ");
}

TEST_F(ConsoleKeyboard, EditLineAndNewLineEndsTheLineAlsoAfterAHotKey) {
  pc.GotoXY(4, 10);
  pc.PushKeys("name\r");
  EXPECT_EQ(EditLineAndNewLine(r), "name");
  EXPECT_EQ(pc.WhereX(), 1);
  EXPECT_EQ(pc.WhereY(), 11);
  pc.PushKeys("x");
  pc.PushExtended(pc::key::kEnd);
  // This edit begins at column 1 of row 11. The line end is written however the edit ended, which
  // puts the cursor on row 12.
  EXPECT_EQ(EditLineAndNewLine(r), "x");
  EXPECT_TRUE(r.console.SpecialKey);
  EXPECT_EQ(pc.WhereX(), 1);
  EXPECT_EQ(pc.WhereY(), 12);
}

TEST_F(ConsoleKeyboard, EditLineNeverReadsPastItsScript) {
  // Without Enter the editor asks for a fourth key. The exception makes a script that lacks its
  // ending fail at once instead of hanging.
  pc.PushKeys("abc");
  EXPECT_THROW(EditLine(r), pc::KeysExhausted);
}

TEST(ConsoleUpperCaseCopy, OnlyAsciiLettersChange) {
  // The characters @ [ ` { are the direct neighbours of A to Z and a to z, so a range wrong by one
  // at either end would change one of them.
  EXPECT_EQ(UpperCaseCopy("abc xyz 09 @[`{ ABC"), "ABC XYZ 09 @[`{ ABC");
  // Accented letters of code page 437 stay as they are: ü é â Ç ñ.
  EXPECT_EQ(UpperCaseCopy("\x81\x82\x83\x80\xA4z"), "\x81\x82\x83\x80\xA4Z");
  EXPECT_EQ(UpperCaseCopy(""), "");
  // The result holds 80 characters, so the last ten of the 90 are cut.
  EXPECT_EQ(UpperCaseCopy(std::string(90, 'q')), std::string(80, 'Q'));
}

// Includes both ends of the 16-bit range; -32768 is the longest text, at six characters.
TEST(ConsoleNumberToText, ShortestDecimal) {
  const std::pair<int16_t, const char*> cases[] = {
      {0, "0"}, {-5, "-5"}, {5, "5"}, {32767, "32767"}, {-32768, "-32768"}, {1000, "1000"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(NumberToText(number), text);
}

}  // namespace
}  // namespace yarnspin::testing
