// The help menu (F1) and its two pages.
#include <string>
#include <string_view>
#include <vector>

#include "reader/tools/tests/tools_fixture.h"
#include "reader/tools/tools.h"

namespace yarnspin::testing {
namespace {

std::string Rule(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "─";
  return s;
}

// The menu on a screen whose rows 1 and 2 are as `before` has them.
ExpectedScreen Menu(ExpectedScreen s) {
  s.Clear(3, 25)
      .Put(14, 7, "Press a letter to select the item that interests you", kBright)
      .Put(14, 8, Rule(52), kBright)
      .Put(14, 10, "[A]  Explanation of the Home, End and PgUp keys.    ", kBright)
      .Put(14, 12, "[B]  How the letter keys and Spacebar are used.     ", kBright)
      .Put(14, 14, "[X]  Exit help and return to the story.             ", kBright)
      .Put(33, 17, "Your choice:  ", kBright);
  return s;
}

ExpectedScreen KeysPage(ExpectedScreen s) {
  s.Clear(3, 25)
      .Put(1, 6, " Home    The Home key jumps back to the beginning of the story.", kBright)
      .Put(1, 8, " End     The End key quits YARNSPIN and returns you to DOS.  If you've read",
           kBright)
      .Put(1, 9, "         more than a few screens, you have the option of saving your place.",
           kBright)
      .Put(1, 11, " PgUp    Whenever you find yourself  in a part of the story that  you don't",
           kBright)
      .Put(1, 12, "         want to be in,  press the  PgUp  key to back up to  where you were",
           kBright)
      .Put(1, 13, "         before.   You can  press this key  even if the story seems to have",
           kBright)
      .Put(1, 14, "         come to the end.  You can press  PgUp  as many times as necessary,",
           kBright)
      .Put(1, 15, "         which means that you can back up to the beginning of the story.",
           kBright)
      .Put(1, 17, " Esc     If this key is more convenient than  PgUp,  it can be used for the",
           kBright)
      .Put(1, 18, "         same purpose.", kBright);
  PutSpacebarPrompt(s);
  return s;
}

ExpectedScreen LettersPage(ExpectedScreen s) {
  s.Clear(3, 25)
      .Put(1, 7, "A B C etc.  The letter keys are used to make a  decision  about  the course of",
           kBright)
      .Put(1, 8, "            the story.  You will sometimes see choices listed on the left side",
           kBright)
      .Put(1, 9, "            of the screen, in brackets.  Here's an example:", kBright)
      .Put(1, 11, "            [A] Have lunch       <--- You'd press A to have lunch", kBright)
      .Put(1, 12, "            [B] Skip lunch       <--- You'd press B to skip lunch", kBright)
      .Put(1, 15,
           "Spacebar    You will sometimes see \"Press Spacebar to continue\"  at the bottom",
           kBright)
      .Put(1, 16, "            of the screen.  This means that there is  more text to come, which",
           kBright)
      .Put(1, 17, "            will be displayed when you  press the spacebar.  You can do  that,",
           kBright)
      .Put(1, 18, "            or you can use Home, End, PgUp.", kBright);
  PutSpacebarPrompt(s);
  return s;
}

class HelpTest : public ToolsTest {
 protected:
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
    r.engine.ChoiceHistory[2] = second_;
    r.engine.ChoicesPtr = 2;
    r.engine.MaxChoicesPtr = 2;
    MoveCursor(r, kElsewhere);
    before_ = Now();
  }

  static constexpr StoryPointer kElsewhere{1, 40};
  StoryPointer second_;
  ExpectedScreen before_;
};

TEST_F(HelpTest, XInEitherCaseLeavesTheMenuAndReseatsTheCursor) {
  for (char x : {'x', 'X'}) {
    SCOPED_TRACE(std::string(1, x));
    MoveCursor(r, kElsewhere);
    pc.PushKey(x);
    HelpMenu(r);
    ExpectScreen(Menu(before_));
    EXPECT_EQ(pc.CursorColumn(), 47);
    EXPECT_EQ(pc.CursorRow(), 17);
    EXPECT_FALSE(r.console.SpecialKey);
    EXPECT_EQ(r.engine.Cursor.position, second_);
    EXPECT_EQ(r.engine.ChoicesPtr, 2);
    EXPECT_EQ(pc.KeysLeft(), 0u);
  }
}

TEST_F(HelpTest, OtherKeysAreIgnoredWithoutEchoOrSound) {
  pc.PushKeys("\x1b\r 19qzC-");
  pc.PushExtended(pc::key::kUp);
  pc.PushExtended(pc::key::F(2));
  pc.PushKey('\x82');  // é of code page 437 is no x
  pc.PushKey('x');
  HelpMenu(r);
  ExpectScreen(Menu(before_));
  EXPECT_TRUE(pc.Tones().empty());
  EXPECT_EQ(pc.Bells(), 0);
  EXPECT_EQ(pc.KeysLeft(), 0u);
  EXPECT_FALSE(r.console.SpecialKey);
}

TEST_F(HelpTest, PagesShowTheirTextAndAHotKeyAtTheirPromptEndsTheHelp) {
  struct Case {
    char letter;
    int hot_key;
    ExpectedScreen (*page)(ExpectedScreen);
  };
  for (const Case& c :
       {Case{'a', pc::key::kEnd, KeysPage}, Case{'A', pc::key::kHome, KeysPage},
        Case{'b', pc::key::kPgUp, LettersPage}, Case{'B', pc::key::kAltF6, LettersPage}}) {
    SCOPED_TRACE(std::string(1, c.letter));
    MoveCursor(r, kElsewhere);
    pc.PushKey(c.letter);
    PressExtendedLater(c.hot_key);
    HelpMenu(r);
    // No menu is drawn again: the page stays, and the key is left for the reader's dispatch.
    ExpectScreen(c.page(before_));
    EXPECT_TRUE(r.console.SpecialKey);
    EXPECT_EQ(r.console.SpecialKeyCode, c.hot_key);
    EXPECT_EQ(r.engine.Cursor.position, kElsewhere);
    EXPECT_EQ(pc.KeysLeft(), 0u);
    r.console.SpecialKey = false;
  }
}

TEST_F(HelpTest, TheMenuIsDrawnAfreshAfterAPage) {
  pc.PushKey('a');
  PressLater(' ');
  pc.PushKey('b');
  PressLater(' ');
  pc.PushKey('x');
  HelpMenu(r);
  ExpectScreen(Menu(before_));
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_EQ(r.engine.Cursor.position, second_);
  EXPECT_EQ(pc.KeysLeft(), 0u);
}

TEST_F(HelpTest, AHotKeyAtTheMenuEndsTheHelpWithTheCursorUntouched) {
  for (int hot_key : {pc::key::kHome, pc::key::kF1, pc::key::kAltF10, pc::key::kAltD}) {
    SCOPED_TRACE(hot_key);
    pc.PushKey('q');
    pc.PushExtended(hot_key);
    HelpMenu(r);
    ExpectScreen(Menu(before_));
    EXPECT_TRUE(r.console.SpecialKey);
    EXPECT_EQ(r.console.SpecialKeyCode, hot_key);
    EXPECT_EQ(r.engine.Cursor.position, kElsewhere);
    EXPECT_EQ(r.engine.ChoicesPtr, 2);
    EXPECT_EQ(pc.KeysLeft(), 0u);
  }
}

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
  ASSERT_TRUE(r.engine.ChoicePending);
  const ExpectedScreen page = ExpectedScreen::Of(f.pc);

  f.pc.PushExtended(pc::key::kF1);
  f.pc.PushKey('x');
  AwaitChoice(r);
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_FALSE(r.control.LeaveStory);
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 0}));
  ComposePage(r);
  for (int y = 1; y <= pc::kRows; ++y) {
    EXPECT_EQ(f.pc.Row(y), page.Row(y)) << "row " << y << "\n" << f.pc.Dump();
    EXPECT_EQ(f.pc.AttrRow(y), page.AttrRow(y)) << "row " << y;
  }
  EXPECT_EQ(r.engine.ChoicesPtr, 1);
  EXPECT_EQ(r.engine.MaxChoicesPtr, 1);
}

}  // namespace
}  // namespace yarnspin::testing
