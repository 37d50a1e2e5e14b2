// The help menu (F1) and its two pages.
#include <string>
#include <string_view>
#include <vector>

#include "reader/tools/tests/tools_fixture.h"
#include "reader/tools/tools.h"

namespace yarnspin::testing {
namespace {

// The help menu, over the help bar of the reading.
constexpr std::string_view kMenu = R"(
screen (cursor at column 47, row 17):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |             Press a letter to select the item that interests you               |
 8 |             ────────────────────────────────────────────────────               |
 9 |                                                                                |
10 |             [A]  Explanation of the Home, End and PgUp keys.                   |
11 |                                                                                |
12 |             [B]  How the letter keys and Spacebar are used.                    |
13 |                                                                                |
14 |             [X]  Exit help and return to the story.                            |
15 |                                                                                |
16 |                                                                                |
17 |                                Your choice:                                    |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
 7 |7777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777777|
 8 |7777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777777|
10 |7777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777777|
12 |7777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777777|
14 |7777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777777|
17 |77777777777777777777777777777777FFFFFFFFFFFFFF7777777777777777777777777777777777|
)";

// Page A: the Home, End and PgUp keys.
constexpr std::string_view kKeysPage = R"(
screen (cursor at column 59, row 25):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 | Home    The Home key jumps back to the beginning of the story.                 |
 7 |                                                                                |
 8 | End     The End key quits YARNSPIN and returns you to DOS.  If you've read     |
 9 |         more than a few screens, you have the option of saving your place.     |
10 |                                                                                |
11 | PgUp    Whenever you find yourself  in a part of the story that  you don't     |
12 |         want to be in,  press the  PgUp  key to back up to  where you were     |
13 |         before.   You can  press this key  even if the story seems to have     |
14 |         come to the end.  You can press  PgUp  as many times as necessary,     |
15 |         which means that you can back up to the beginning of the story.        |
16 |                                                                                |
17 | Esc     If this key is more convenient than  PgUp,  it can be used for the     |
18 |         same purpose.                                                          |
19 |                                                                                |
20 |                                                                                |
21 |                                                                                |
22 |                                                                                |
23 |                                                                                |
24 |                                                                                |
25 |                   ▒████ PRESS SPACEBAR TO CONTINUE ████▒                       |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
 6 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77777777777777777|
 8 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77777|
 9 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77777|
11 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77777|
12 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77777|
13 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77777|
14 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77777|
15 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77777777|
17 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77777|
18 |FFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777777777777777777777777777|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)";

// Page B: the letter keys and the spacebar.
constexpr std::string_view kLettersPage = R"(
screen (cursor at column 59, row 25):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |A B C etc.  The letter keys are used to make a  decision  about  the course of  |
 8 |            the story.  You will sometimes see choices listed on the left side  |
 9 |            of the screen, in brackets.  Here's an example:                     |
10 |                                                                                |
11 |            [A] Have lunch       <--- You'd press A to have lunch               |
12 |            [B] Skip lunch       <--- You'd press B to skip lunch               |
13 |                                                                                |
14 |                                                                                |
15 |Spacebar    You will sometimes see "Press Spacebar to continue"  at the bottom  |
16 |            of the screen.  This means that there is  more text to come, which  |
17 |            will be displayed when you  press the spacebar.  You can do  that,  |
18 |            or you can use Home, End, PgUp.                                     |
19 |                                                                                |
20 |                                                                                |
21 |                                                                                |
22 |                                                                                |
23 |                                                                                |
24 |                                                                                |
25 |                   ▒████ PRESS SPACEBAR TO CONTINUE ████▒                       |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
 7 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
 8 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
 9 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777777777777|
11 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777777|
12 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777777|
15 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
16 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
17 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
18 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777777|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)";

// Plants a reading in which the current history entry and the cursor differ, so that a test can
// tell the two ways out of the help apart. Leaving with X must bring the cursor back to second_,
// while leaving with a hot key must leave it at kElsewhere. If both positions were equal, neither
// check would prove anything.
class HelpTest : public ToolsTest {
 protected:
  // gtest runs this before each test, on a fixture of its own. Open comes first, and the history
  // and cursor set below are laid over the state it leaves. No page is composed here, so the
  // positions are exactly the ones written in.
  void SetUp() override {
    Open(storykit::StoryBuilder()
             .Line(" The first page.")
             .Line("//")
             .Label("second")
             .Line(" The second page.")
             .Line("/E"));
    // The reading has gone on to a second entry, and the cursor stands further on still, as it
    // does after a page has been composed.
    second_ = {1, 21};
    // The entry and both pointers belong together: X takes its position from the entry that
    // ChoicesPtr selects. With ChoicesPtr still at 1, X would go back to the first entry and
    // second_ would never be used.
    r.engine.ChoiceHistory[2] = second_;
    r.engine.ChoicesPtr = 2;
    r.engine.MaxChoicesPtr = 2;
    MoveCursor(r, kElsewhere);
  }

  // Lies in the same record as second_ and differs only in the offset, 40 against 21. A cursor put
  // back by X therefore reads {1, 21}, and one left alone reads {1, 40}.
  static constexpr StoryPointer kElsewhere{1, 40};
  StoryPointer second_;
};

// Takes the menu's own exit with the small and the capital letter. The cursor must come back to
// the current history entry while ChoicesPtr stays at 2, so leaving the help neither adds an entry
// nor steps back by one.
TEST_F(HelpTest, XInEitherCaseLeavesTheMenuAndReseatsTheCursor) {
  for (char x : {'x', 'X'}) {
    SCOPED_TRACE(std::string(1, x));
    // The pass before has already put the cursor on second_. Without moving it away again, the
    // second pass would succeed even if 'X' did nothing to the cursor.
    MoveCursor(r, kElsewhere);
    pc.PushKey(x);
    HelpMenu(r);
    ExpectScreen(kMenu);
    // The cursor still stands just after "Your choice:", so the x was taken without being echoed.
    EXPECT_EQ(pc.CursorColumn(), 47);
    EXPECT_EQ(pc.CursorRow(), 17);
    EXPECT_FALSE(r.console.SpecialKey);
    EXPECT_EQ(r.engine.Cursor.position, second_);
    EXPECT_EQ(r.engine.ChoicesPtr, 2);
    EXPECT_EQ(pc.KeysLeft(), 0u);
  }
}

// Runs a mix of plain and extended keys past the menu, none of them A, B or X. The closing x is
// what ends the call, and the empty queue afterwards shows that the keys before it were read and
// dropped rather than left for the reading.
TEST_F(HelpTest, OtherKeysAreIgnoredWithoutEchoOrSound) {
  pc.PushKeys("\x1b\r 19qzC-");
  // Up and F2 arrive as extended keys but do not count as hot keys here: SpecialKey is still false
  // at the end. Compare Home, F1, Alt-F10 and Alt-D, which end the help in
  // AHotKeyAtTheMenuEndsTheHelpWithTheCursorUntouched.
  pc.PushExtended(pc::key::kUp);
  pc.PushExtended(pc::key::F(2));
  pc.PushKey('\x82');  // é of code page 437 is no x
  pc.PushKey('x');
  HelpMenu(r);
  ExpectScreen(kMenu);
  EXPECT_TRUE(pc.Tones().empty());
  EXPECT_EQ(pc.Bells(), 0);
  EXPECT_EQ(pc.KeysLeft(), 0u);
  EXPECT_FALSE(r.console.SpecialKey);
}

// Opens each page with both cases of its letter, then presses a hot key at the page's spacebar
// prompt. HelpMenu must return at once with the key recorded in SpecialKey and SpecialKeyCode. The
// cursor stays at kElsewhere, since only X reseats it.
TEST_F(HelpTest, PagesShowTheirTextAndAHotKeyAtTheirPromptEndsTheHelp) {
  struct Case {
    char letter;
    // The code that follows the zero of an extended key; SpecialKeyCode must hold this same value
    // afterwards.
    int hot_key;
    std::string_view page;
  };
  for (const Case& c :
       {Case{'a', pc::key::kEnd, kKeysPage}, Case{'A', pc::key::kHome, kKeysPage},
        Case{'b', pc::key::kPgUp, kLettersPage}, Case{'B', pc::key::kAltF6, kLettersPage}}) {
    SCOPED_TRACE(std::string(1, c.letter));
    MoveCursor(r, kElsewhere);
    pc.PushKey(c.letter);
    // Pushed with a delay because the page's prompt drops keys that are already waiting when it
    // appears. The letter before it needs no delay, as the menu accepts keys queued ahead.
    PressExtendedLater(c.hot_key);
    HelpMenu(r);
    // No menu is drawn again: the page stays, and the key is left for the reader's dispatch.
    ExpectScreen(c.page);
    EXPECT_TRUE(r.console.SpecialKey);
    EXPECT_EQ(r.console.SpecialKeyCode, c.hot_key);
    EXPECT_EQ(r.engine.Cursor.position, kElsewhere);
    EXPECT_EQ(pc.KeysLeft(), 0u);
    // The passes share one reader, so the test clears the flag itself, in place of the dispatch
    // that would normally use up the key. A flag seen in the next pass then comes from that pass.
    r.console.SpecialKey = false;
  }
}

// Goes through both pages in a single call: a opens the first page, a space returns to the menu, b
// opens the second, another space returns, and x leaves. Each letter is read by the menu and each
// space by a page's prompt, so the order of the queue matters.
TEST_F(HelpTest, TheMenuIsDrawnAfreshAfterAPage) {
  pc.PushKey('a');
  PressLater(' ');
  pc.PushKey('b');
  PressLater(' ');
  pc.PushKey('x');
  HelpMenu(r);
  // The whole screen must match, so nothing of the last page may remain. Row 9, for example, holds
  // text on page B but is blank in the menu.
  ExpectScreen(kMenu);
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_EQ(r.engine.Cursor.position, second_);
  EXPECT_EQ(pc.KeysLeft(), 0u);
}

// Hot keys pressed at the menu itself end the help as they do on a page, F1 included: it does not
// open the menu a second time. The q before each one checks that an ignored key does not disturb
// what follows.
TEST_F(HelpTest, AHotKeyAtTheMenuEndsTheHelpWithTheCursorUntouched) {
  for (int hot_key : {pc::key::kHome, pc::key::kF1, pc::key::kAltF10, pc::key::kAltD}) {
    SCOPED_TRACE(hot_key);
    pc.PushKey('q');
    pc.PushExtended(hot_key);
    // The flag set by one pass is still set when the next begins, so this loop relies on HelpMenu
    // clearing it on entry. The cursor needs no resetting between passes, because a hot key never
    // moves it.
    HelpMenu(r);
    ExpectScreen(kMenu);
    EXPECT_TRUE(r.console.SpecialKey);
    EXPECT_EQ(r.console.SpecialKeyCode, hot_key);
    EXPECT_EQ(r.engine.Cursor.position, kElsewhere);
    EXPECT_EQ(r.engine.ChoicesPtr, 2);
    EXPECT_EQ(pc.KeysLeft(), 0u);
  }
}

// A flag still set from the key that opened the help must not be taken for a hot key pressed
// inside it. After x the flag is false and the cursor is reseated, as in a call that began with no
// key pending.
TEST_F(HelpTest, AHotKeyPendingOnEntryIsCleared) {
  r.console.SpecialKey = true;
  r.console.SpecialKeyCode = pc::key::kF1;
  pc.PushKey('x');
  HelpMenu(r);
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_EQ(r.engine.Cursor.position, second_);
}

// F1 at a choice, then X: the page that was on the screen is composed and shown again.
TEST(HelpInReading, XShowsThePageAgain) {
  // Uses a fixture of its own instead of HelpTest, because here the history and the pending choice
  // must come from a page that was really composed, not from values set by hand.
  ReaderFixture f;
  Reader& r = f.r();
  f.OpenStory("TALE.YRN", storykit::StoryBuilder()
                              .Line(" Which way?")
                              .Line("[A] North")
                              .Line("[B] South")
                              .Block(2, {"north", "south"})
                              .Label("north")
                              .Line("/E")
                              .Label("south")
                              .Line("/E"));
  InitConsole(r);
  DrawHelpBar(r);
  ComposePage(r);
  // An assertion that stops the test, since the keys queued below make sense only if AwaitChoice
  // has a choice to wait for.
  ASSERT_TRUE(r.engine.ChoicePending);
  // Taken before F1 is pressed, because the menu then overwrites the screen it is to be compared
  // with.
  const ExpectedScreen page = ExpectedScreen::Of(f.pc);

  // Both keys can be queued together: AwaitChoice takes F1 and opens the help, whose menu then
  // reads the x.
  f.pc.PushExtended(pc::key::kF1);
  f.pc.PushKey('x');
  AwaitChoice(r);
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_FALSE(r.control.LeaveStory);
  // The only history entry is the start of the story, so X puts the cursor at {1, 0}, and the
  // ComposePage below builds the same page from there.
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 0}));
  ComposePage(r);
  // Text and attributes are compared row by row, from 1 to kRows, so a failure names the row that
  // differs. The position of the screen cursor is not part of this comparison.
  for (int y = 1; y <= pc::kRows; ++y) {
    EXPECT_EQ(f.pc.Row(y), page.Row(y)) << "row " << y << "\n" << f.pc.Dump();
    EXPECT_EQ(f.pc.AttrRow(y), page.AttrRow(y)) << "row " << y;
  }
  // Composing the same page again must not add an entry: both pointers stay at 1, so a detour
  // through the help leaves no extra step to back up over.
  EXPECT_EQ(r.engine.ChoicesPtr, 1);
  EXPECT_EQ(r.engine.MaxChoicesPtr, 1);
}

}  // namespace
}  // namespace yarnspin::testing
