// The reader's commands: answering choices, continuation jumps, passed-over blocks and the
// hot keys at a choice wait, at a pause and at THE END.
#include "reader/engine/tests/engine_fixture.h"
#include "reader/tools/tools.h"
#include "tests/support/screen_golden.h"

namespace yarnspin::testing {
namespace {

using storykit::StoryBuilder;

// Keys are queued before the call that reads them, since both ComposePage (at its prompts) and
// AwaitChoice take them from the queue without a person at the keyboard. The history starts with
// one entry, the story's start, so the first recorded move is always entry 2.
class CommandsTest : public EngineTest {};

TEST_F(CommandsTest, ExamplePageOffersTwoChoicesAndFollowsTheSecond) {
  Open(StoryBuilder()
           .Line(" The forest is dark.")
           .Line("Wolves howl far away.")
           .Line("")
           .Line("[A] Go north")
           .Line("[B] Go south")
           .Choices({"north", "south"})
           .Label("north")
           .Line("/E")
           .Label("south")
           .Line("/E"));
  ComposePage(r());
  EXPECT_TRUE(e().ChoicePending);
  EXPECT_EQ(e().ChoiceLetters, "AB");
  // The flowing second line joins the first after two blanks, which makes a text of 43 columns
  // behind a margin of 16. The choice lines start at that same margin, and the cursor waits on the
  // row below the last line, at column 18, two columns past the margin.
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 18, row 16):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |                                                                                |
 9 |                                                                                |
10 |                                                                                |
11 |                                                                                |
12 |                 The forest is dark.  Wolves howl far away.                     |
13 |                                                                                |
14 |                [A] Go north                                                    |
15 |                [B] Go south                                                    |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
12 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777777777777|
14 |FFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777777777777777777777|
15 |FFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777777777777777777777|
)"));

  // The page offers only A and B, so 'd' is read and dropped while the wait goes on. The
  // lower-case 'b' then matches because the reader compares keys upper-cased, which is also why
  // LastKey and the echo below are 'B'.
  f.pc.PushKeys("db");
  AwaitChoice(r());
  EXPECT_EQ(f.pc.Tones().size(), 6u);  // both keys click
  EXPECT_EQ(r().console.LastKey, 'B');
  // The answer is echoed where the cursor was waiting: 17 blanks, the letter in column 18, then 62
  // blanks, 80 columns in all.
  EXPECT_EQ(f.pc.RowBytes(16), Repeat(' ', 17) + "B" + Repeat(' ', 62));
  EXPECT_EQ(f.pc.AttrRow(16), Repeat(kPlain, 80));
  // Following a pointer moves the cursor first and pushes the new position afterwards, so history
  // entry 2 and the cursor must name the same place.
  EXPECT_EQ(e().ChoicesPtr, 2);
  EXPECT_EQ(e().ChoiceHistory[2], At("south"));
  EXPECT_EQ(e().Cursor.position, At("south"));
}

// One page of choice lines with its pointer block. The lines and targets are separate lists so
// that a case can have more lines than pointers.
struct ChoiceCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> targets;  // the block's pointers in order
  std::string keys;
  const char* chosen;  // the label the answer leads to
};

// An answer is the position of its line, not its letter: with "[A] one" and "[a] two" both
// upper-cased to A, the first line wins and leads to t1. With three lines and two pointers, 'c'
// has no pointer to follow, so it is ignored and the 'b' after it goes to t2.
const ChoiceCase kChoiceCases[] = {
    {"LowerCaseLetter", {"[A] a", "[B] b"}, {"t1", "t2"}, "a", "t1"},
    {"DuplicateLetterTakesTheFirst", {"[A] one", "[a] two"}, {"t1", "t2"}, "A", "t1"},
    {"DigitChoice", {"[1] One", "[2] Two"}, {"t1", "t2"}, "2", "t2"},
    {"UnofferedKeysAreIgnored", {"[A] a", "[B] b"}, {"t1", "t2"}, "\x1b\r 1cB", "t2"},
    {"ChoiceBeyondTheCountIsIgnored", {"[A] a", "[B] b", "[C] c"}, {"t1", "t2"}, "cb", "t2"},
    {"ThirdOfThree", {"[X] x", "[Y] y", "[Z] z"}, {"t1", "t2", "t3"}, "z", "t3"},
};

class ChoiceTest : public CommandsTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTest, KeyFollowsItsPointer) {
  const ChoiceCase& c = GetParam();
  StoryBuilder story;
  for (const auto& line : c.lines) story.Line(line);
  story.Choices(c.targets);
  // The filler line puts text between the block and t1, so a cursor that merely read past the
  // pointers would not pass for one that followed the first of them. Each target ends in /E and
  // has a position of its own.
  for (const auto& target : c.targets) story.Line("filler").Label(target).Line("/E");
  Open(story);
  ComposePage(r());
  f.pc.PushKeys(c.keys);
  AwaitChoice(r());
  // An empty queue shows that the ignored keys were consumed one by one before the answer, not
  // left for a later wait.
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  EXPECT_EQ(e().Cursor.position, At(c.chosen));
  EXPECT_EQ(e().ChoiceHistory[2], At(c.chosen));
}

INSTANTIATE_TEST_SUITE_P(Choices, ChoiceTest, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A jump needs no answer, so its wait happens inside ComposePage: the page is shown, the prompt
// reads keys until a blank, and only then is the pointer followed and recorded.
TEST_F(CommandsTest, ContinuationJumpShowsThePageWaitsAndRecordsTheTarget) {
  Open(StoryBuilder().Line("Before").Jump("on").Line("skipped").Label("on").Line("After").Line(
      "/E"));
  // The 'a' does not end the prompt, the blank does. That makes the two key reads checked further
  // down.
  PromptKeys("a ");
  ComposePage(r());
  EXPECT_FALSE(e().ChoicePending);
  // The prompt fills columns 20 to 58 of row 25, so the cursor rests at column 59. "skipped" is
  // absent because the page ends at the jump.
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 59, row 25):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |                                                                                |
 9 |                                                                                |
10 |                                                                                |
11 |                                                                                |
12 |                                                                                |
13 |                                   Before                                       |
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
25 |                   ▒████ PRESS SPACEBAR TO CONTINUE ████▒                       |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
13 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777777777777777777777777777777|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)"));
  EXPECT_EQ(e().ChoicesPtr, 2);
  EXPECT_EQ(e().ChoiceHistory[2], At("on"));
  // ChoicePending is false after a jump, so this call must return without reading a key. The count
  // of key reads staying at 2 proves it.
  AwaitChoice(r());  // nothing to answer
  EXPECT_EQ(f.pc.KeyReads(), 2);
  ComposePage(r());
  EXPECT_EQ(f.pc.RowBytes(13).substr(0, 40), Repeat(' ', 35) + "After");
}

// PushHistory compares no targets to avoid repeats: each jump adds an entry even when it leads to
// the place just left. Round 1 gives index 2, round 3 gives index 4.
TEST_F(CommandsTest, JumpToItselfWaitsEachTime) {
  Open(StoryBuilder().Label("loop").Line("Again").Jump("loop"));
  for (int i = 1; i <= 3; ++i) {
    PromptKeys(" ");
    ComposePage(r());
    AwaitChoice(r());
    EXPECT_EQ(f.pc.KeyReads(), i);
    EXPECT_EQ(e().ChoicesPtr, i + 1);
  }
}

TEST_F(CommandsTest, JumpFromAPageThatWrapsTheCursorToRow4StillWaits) {
  // 21 lines fill rows 4 to 24; an 80-column line on row 25 sends the cursor round to row 1,
  // and three more lines leave it on row 4, where the spacebar prompt would not wait.
  StoryBuilder story;
  story.Label("loop");
  for (int i = 0; i < 21; ++i) story.Line(" r");
  // The leading blank starts a paragraph, so each line keeps a row of its own instead of flowing
  // into the one before. One blank and 79 letters make exactly 80 columns, the full width that
  // sends the cursor on past row 25.
  story.Line(" " + Repeat('w', 79)).Lines({" s", " s", " s"}).Jump("loop");
  Open(story);
  for (int i = 1; i <= 3; ++i) {
    PromptKeys(" ");
    ComposePage(r());
    // One more key read in each round is the proof that the prompt waited. Had it been passed
    // without waiting, the count would fall behind i and the queued blank would remain.
    EXPECT_EQ(f.pc.KeyReads(), i);
    // Offset 19 is column 20, where the prompt starts. It must be readable there although the wide
    // line was drawn on the same row.
    EXPECT_EQ(f.pc.RowBytes(25).substr(19, 39), SpacebarPromptText.substr(0, 39));
  }
}

// The page's text is dropped and the block's pointers are skipped, not followed, so the cursor
// ends on the first byte after them. No wait is made and no history entry is added.
TEST_F(CommandsTest, PassedOverBlockShowsNothingAndReadsOnAfterIt) {
  Open(StoryBuilder()
           .Line("Hidden text")
           .Block(3, {"a", "b", "c"})
           .Label("after")
           .Line("Shown")
           .Line("/E")
           .Label("a")
           .Label("b")
           .Label("c"));
  ComposePage(r());
  EXPECT_FALSE(e().ChoicePending);
  EXPECT_EQ(e().Cursor.position, At("after"));
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 1, row 1):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
)"));
  AwaitChoice(r());
  EXPECT_EQ(f.pc.KeyReads(), 0);
  ComposePage(r());
  EXPECT_EQ(f.pc.RowBytes(13).substr(0, 40), Repeat(' ', 35) + "Shown");
  // Still entry 1 after two pages: reading on is not a move, so backing up would return to the
  // start of the story.
  EXPECT_EQ(e().ChoicesPtr, 1);
}

TEST_F(CommandsTest, TextBeforeAnEscOnItsLineIsNotShown) {
  // Raw adds its words without ending the line, so the choice block begins on the same line as
  // they do. The words go, but the choice line collected before them must keep its letter and its
  // pointer.
  Open(StoryBuilder().Line("[A] go").Raw("Hidden words").Choices({"on"}).Label("on").Line("/E"));
  ComposePage(r());
  EXPECT_TRUE(e().ChoicePending);
  EXPECT_EQ(e().ChoiceLetters, "A");
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 37, row 14):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |                                                                                |
 9 |                                                                                |
10 |                                                                                |
11 |                                                                                |
12 |                                                                                |
13 |                                   [A] go                                       |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
13 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777777777777777777777777777777|
)"));
  f.pc.PushKeys("a");
  AwaitChoice(r());
  EXPECT_EQ(e().Cursor.position, At("on"));
}

// ComposePage already sets LeaveStory when it reaches /E. AwaitChoice then reads one key, and an
// ordinary one leaves the flag as it is; a hot key may clear it, as the hot key tests below check.
TEST_F(CommandsTest, AnyKeyLeavesAtTheEnd) {
  Open(StoryBuilder().Line("Done").Line("/E"));
  ComposePage(r());
  f.pc.PushKeys("q");
  AwaitChoice(r());
  EXPECT_TRUE(r().control.LeaveStory);
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
}

// Choice lines on a page that ends in THE END have no block: no letter is offered, and any
// key, their own letters too, leaves the story as at any THE END.
TEST_F(CommandsTest, StrayChoiceLinesOnAnEndPageFollowNothing) {
  for (const char* key : {"a", "x", " "}) {
    // The three raw bytes stand right after /E and have the length of a pointer. If 'a' were taken
    // as a choice they would be read as its target and pushed, and ChoicesPtr and MaxChoicesPtr
    // would become 2.
    Open(StoryBuilder().Line("[A] nowhere").Line("/E").Raw("\x01\x02\x03"));
    ComposePage(r());
    f.pc.PushKeys(key);
    AwaitChoice(r());
    EXPECT_TRUE(r().control.LeaveStory) << key;
    EXPECT_EQ(f.pc.KeysLeft(), 0u) << key;
    EXPECT_EQ(e().ChoicesPtr, 1);
    EXPECT_EQ(e().MaxChoicesPtr, 1);
  }
}

TEST_F(CommandsTest, HotKeyPendingFromBeforeThePageIsCarriedOutAfterIt) {
  Open(StoryBuilder().Line("Text").Jump("on").Label("on").Line("/E"));
  // Sets the state a hot key leaves behind when it was pressed before this page was composed: the
  // flag is up and its code waits to be carried out.
  r().console.SpecialKey = true;
  r().console.SpecialKeyCode = pc::key::kEnd;
  PromptKeys("q");  // any key ends the prompt while a hot key is pending
  ComposePage(r());
  EXPECT_EQ(f.pc.KeyReads(), 1);
  EXPECT_EQ(e().ChoicesPtr, 1);  // the jump was not recorded
  // While SpecialKey is set, FollowPointer moves the cursor but does not push the target. This
  // call finds the key still pending and carries it out without reading another, then lowers the
  // flag.
  AwaitChoice(r());
  EXPECT_TRUE(r().control.LeaveStory);
  EXPECT_FALSE(r().console.SpecialKey);
}

// The hot keys in the three places a page waits. The story: a pause, a choice, THE END, and a
// line the writer's search can find.
enum class Wait { kPause, kChoice, kEnd };
// Where the reader must stand afterwards: at the start of a history entry, just after the line the
// search found, or out of the story.
enum class Then { kEntry, kNeedle, kLeave };

// Only the first three fields must be given. A row that stops there describes a key that opens a
// tool and comes back to the entry it was pressed in.
struct HotKeyCase {
  const char* name;
  int code;
  std::string tool_keys;     // keys the tool screen reads
  bool tool_prompt = false;  // the tool's first key is read by a spacebar prompt
  int back = 0;              // entries the key goes back (-1: to entry 1)
  Then then = Then::kEntry;
};

// PgUp and Alt-D both go back one entry, Home goes to entry 1 from anywhere, and the tools leave
// the history index alone. Alt-F10 needs its text ended by Enter, or the search would go on
// waiting for keys.
const HotKeyCase kHotKeys[] = {
    {"Home", pc::key::kHome, "", false, -1},
    {"End", pc::key::kEnd, "", false, 0, Then::kLeave},
    {"PgUp", pc::key::kPgUp, "", false, 1},
    {"AltD", pc::key::kAltD, "", false, 1},
    {"F1ThenX", pc::key::kF1, "x"},
    {"AltF2", pc::key::kAltF2, " ", true},
    {"AltF6", pc::key::kAltF6, "k"},
    {"AltF10", pc::key::kAltF10, "needle\r", false, 0, Then::kNeedle},
};

class HotKeyTest : public CommandsTest,
                   public ::testing::WithParamInterface<std::tuple<Wait, HotKeyCase>> {
 protected:
  // The three pages become history entries 1, 2 and 3. The needle line stands behind the /E of
  // page three, so ordinary reading never reaches it and only the search can put the cursor at
  // after_needle.
  void SetUp() override {
    Open(StoryBuilder()
             .Line("Page one")
             .Line("//")
             .Label("two")
             .Line("Page two")
             .Line("[A] go on")
             .Choices({"three"})
             .Label("three")
             .Line("Page three")
             .Line("/E")
             .Line("Needle here")
             .Label("after_needle")
             .Line("/E"));
  }
};

// Brings the story to the wanted wait, presses the hot key there, and checks the place it leads
// to. The variable entry follows the history index the reader should have at the moment of the
// key.
TEST_P(HotKeyTest, CarriedOut) {
  const auto& [wait, key] = GetParam();
  int entry = 1;
  if (wait == Wait::kPause) {
    // The key is pressed at the pause itself, within ComposePage. It ends the pause before page
    // two is recorded, so entry stays 1.
    PromptHotKey(key.code);
    ComposePage(r());
  } else {
    // The first ComposePage shows page one and its pause, which the blank ends; the second shows
    // page two and leaves its choice open. That is entry 2.
    PromptKeys(" ");
    ComposePage(r());
    ComposePage(r());
    entry = 2;
    if (wait == Wait::kEnd) {
      f.pc.PushKeys("a");
      AwaitChoice(r());
      ComposePage(r());
      // LeaveStory is already true before the hot key is pressed. Each key but End must therefore
      // clear it again, or the story would end after the help or a step back.
      ASSERT_TRUE(r().control.LeaveStory);
      entry = 3;
    }
    f.pc.PushExtended(key.code);
  }
  // A tool that opens with a spacebar prompt needs its key queued through PromptKeys, as every
  // such prompt here does; the other tools read plain keys.
  if (key.tool_prompt) {
    PromptKeys(key.tool_keys);
  } else {
    f.pc.PushKeys(key.tool_keys);
  }
  AwaitChoice(r());

  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  EXPECT_FALSE(r().console.SpecialKey);
  // The hit must be used up by the time the wait returns, even for the search that found its text.
  EXPECT_FALSE(r().tools.SearchHit);
  EXPECT_EQ(r().control.LeaveStory, key.then == Then::kLeave);
  // PgUp at THE END wants 3 - 1 = 2. At the pause it would want 1 - 1 = 0, and the limit gives 1,
  // just as BackUp never goes below entry 1.
  const int want = key.back < 0 ? 1 : std::max(1, entry - key.back);
  EXPECT_EQ(e().ChoicesPtr, want);
  // The cursor had read past the page's text by the time of the wait, so it must be set back to
  // the start of the entry for the page to be composed again. After a search it stands at the find
  // instead, which is no history entry.
  if (key.then == Then::kEntry) {
    EXPECT_EQ(e().Cursor.position, e().ChoiceHistory[want]);
  }
  if (key.then == Then::kNeedle) {
    EXPECT_EQ(e().Cursor.position, At("after_needle"));
  }
}

// The enum value indexes kWaits, so the names must stay in the order of Wait. Home at the pause
// becomes "AtPauseHome"; the test library accepts only unique names without blanks or punctuation.
std::string HotKeyName(const ::testing::TestParamInfo<std::tuple<Wait, HotKeyCase>>& info) {
  static const char* const kWaits[] = {"AtPause", "AtChoice", "AtEnd"};
  return std::string(kWaits[static_cast<int>(std::get<0>(info.param))]) +
         std::get<1>(info.param).name;
}

// Three waits times eight keys give 24 tests. The waits come first because the tuple in the
// parameter type has them first.
INSTANTIATE_TEST_SUITE_P(Keys, HotKeyTest,
                         ::testing::Combine(::testing::Values(Wait::kPause, Wait::kChoice,
                                                              Wait::kEnd),
                                            ::testing::ValuesIn(kHotKeys)),
                         HotKeyName);

// Each test starts with the page already composed and its choice unanswered, so the cursor stands
// behind the text, at the block's pointers.
class HelpAndSearchTest : public CommandsTest {
 protected:
  void SetUp() override {
    Open(StoryBuilder()
             .Line(" A page")
             .Line("[A] on")
             .Choices({"on"})
             .Label("on")
             .Line("Home inside")
             .Line("/E"));
    ComposePage(r());
  }
};

TEST_F(HelpAndSearchTest, HelpThenXShowsThePageAgain) {
  const std::string row13 = f.pc.RowBytes(13);
  f.pc.PushExtended(pc::key::kF1);
  f.pc.PushKeys("x");
  AwaitChoice(r());
  // Record 0 is the header, so record 1, offset 0 is the first byte of the story text. X answers
  // no choice: it only sends the cursor back there, and the next ComposePage draws the page anew.
  EXPECT_EQ(e().Cursor.position, (StoryPointer{1, 0}));
  ComposePage(r());
  EXPECT_EQ(f.pc.RowBytes(13), row13);
  EXPECT_EQ(e().ChoiceLetters, "A");
}

// The first key opens a tool, typed is what the tool reads, and the second is a hot key pressed
// inside it that the tool has no action for.
struct NoActionCase {
  const char* name;
  int first;
  std::string typed;
  int second;
};

TEST_F(HelpAndSearchTest, HotKeyWithoutAnActionComposesThePageAgain) {
  const NoActionCase cases[] = {
      {"F1InsideTheHelp", pc::key::kF1, "", pc::key::kF1},
      {"AltF10InsideTheHelp", pc::key::kF1, "", pc::key::kAltF10},
      {"AltF10InsideTheSearch", pc::key::kAltF10, "ab", pc::key::kAltF10},
  };
  for (const NoActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    f.pc.PushExtended(c.first);
    f.pc.PushKeys(c.typed);
    f.pc.PushExtended(c.second);
    // The wait ends although no letter was chosen: the second key closes the tool, and its flag
    // must be lowered so that the next page does not carry it out.
    AwaitChoice(r());
    EXPECT_FALSE(r().console.SpecialKey);
    EXPECT_EQ(f.pc.KeysLeft(), 0u);
    // The cursor stood on the block's pointers; it is back at the start of the page.
    EXPECT_EQ(e().Cursor.position, (StoryPointer{1, 0}));
    // Composing again also restores the open choice that the next case in the loop starts from.
    ComposePage(r());
    EXPECT_EQ(e().ChoiceLetters, "A");
  }
}

TEST_F(HelpAndSearchTest, HomeInsideTheHelpRestartsAndF1InsideTheSearchOpensTheHelp) {
  f.pc.PushKeys("a");
  AwaitChoice(r());
  // Standing at entry 2 makes the restart visible, since Home must bring the index down to 1.
  ASSERT_EQ(e().ChoicesPtr, 2);
  // The three keys nest within one wait: Alt-F10 opens the search, F1 leaves it for the help, and
  // Home leaves the help and restarts. SearchUsed stays set although no text was entered, while
  // SearchHit needs a find.
  f.pc.PushExtended(pc::key::kAltF10);
  f.pc.PushExtended(pc::key::kF1);
  f.pc.PushExtended(pc::key::kHome);
  AwaitChoice(r());
  EXPECT_EQ(e().ChoicesPtr, 1);
  EXPECT_EQ(e().Cursor.position, (StoryPointer{1, 0}));
  EXPECT_TRUE(r().tools.SearchUsed);
  EXPECT_FALSE(r().tools.SearchHit);
}

}  // namespace
}  // namespace yarnspin::testing
