// The writer's search (Alt-F10).
#include <string>
#include <string_view>

#include "reader/testing/alloc_counter.h"
#include "reader/tools/tests/tools_fixture.h"
#include "reader/tools/tools.h"

namespace yarnspin::testing {
namespace {

using storykit::StoryBuilder;

// The line character takes several bytes in UTF-8, so a string of n such characters cannot be made
// with the count-and-char constructor and is appended piece by piece. Rule(15) is 15 columns wide
// but 45 bytes long. A count of zero or less gives an empty string.
std::string Rule(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "─";
  return s;
}

// The prompt screen over rows 3 to 25, as far as the line typed.
ExpectedScreen Prompt(ExpectedScreen s, std::string_view asked, std::string_view typed) {
  // The screen is passed by value, so the caller's snapshot stays as it was and rows 1 and 2 are
  // carried over from it. Coordinates are column first, then row: the typed text starts in column
  // 3, right after "> ". The rule is 15 wide to match the heading above it. The line on row 17
  // about stopping the search is not included, because it appears only once a scan starts.
  s.Clear(3, 25)
      .Put(1, 8, "WRITER'S SEARCH", kPlain)
      .Put(1, 9, Rule(15), kPlain)
      .Put(1, 11, asked, kPlain)
      .Put(1, 13, "> ", kPlain)
      .Put(3, 13, typed, kPlain);
  return s;
}

// Looks at one row at a time, so text that runs over from one row to the next is not found. It
// suits checks where the place on the screen does not matter.
bool ScreenHolds(const pc::HeadlessConsole& pc, std::string_view text) {
  // Screen rows count from 1, so the last one, kRows, is included.
  for (int y = 1; y <= pc::kRows; ++y) {
    if (pc.Row(y).find(text) != std::string::npos) return true;
  }
  return false;
}

// Adds to the tools fixture the one piece of timing that several search tests share: answering a
// prompt that appears only after the scan has finished.
class SearchTest : public ToolsTest {
 protected:
  // Types the text and Enter at the prompt, and scripts the key that answers "Press a key to
  // continue" when the scan from `from` reads on to the end of the story: it is pressed only
  // once the scan has tested for a key after each of its lines but the last, and the search
  // has tested once more after the scan.
  void TypeAndAnswerAtEnd(std::string_view typed, StoryPointer from) {
    // The text may be empty, in which case Enter alone is typed. On a first use that searches for
    // nothing, and later it repeats the stored text.
    pc.PushKeys(typed);
    pc.PushKey('\r');
    // With N lines to read, the scan tests N - 1 times and the search once more, which makes N
    // tests. LampStory has 9 lines, so from its start the key comes after 9 tests. Released any
    // earlier, it would be taken as a wish to stop, and the screen would say "Search interrupted"
    // instead of "Can't find".
    pc.PushKeyAfterPolls(LinesFrom(from), 'k');
  }
};

// The word occurs three times, each in a different mix of cases: twice on the second page and once
// on the last. Each label marks the position of the line that follows it. "after_first" is where
// the first search ends. "after_second" is where the second search ends, although it follows the
// third occurrence, since the second one is passed over with its page.
StoryBuilder LampStory() {
  return StoryBuilder()
      .Line(" Intro.")
      .Line("//")
      .Line(" The lamp is lit.")
      .Label("after_first")
      .Line(" A second LAMP glows.")
      .Line("//")
      .Label("third_page")
      .Line(" Nothing here.")
      .Line("//")
      .Line(" The last Lamp.")
      .Label("after_second")
      .Line("/E");
}

TEST_F(SearchTest, AHitLeavesTheCursorAfterTheMatchingLineAndTheNextSearchGoesOnFromThePage) {
  const StoryBuilder story = LampStory();
  Open(story);

  pc.PushKeys("lamp\r");
  WriterSearch(r);
  EXPECT_EQ(r.engine.Cursor.position, story.PositionOf("after_first"));
  EXPECT_TRUE(r.tools.SearchHit);
  EXPECT_TRUE(r.tools.SearchUsed);
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_EQ(r.tools.SearchString, "LAMP");
  EXPECT_EQ(r.engine.ChoicesPtr, 1);
  EXPECT_EQ(r.engine.MaxChoicesPtr, 1);
  // The screen is left as the scan had it: three lines read, so no spinner yet.
  ExpectScreen(R"(
screen (cursor at column 29, row 17):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |WRITER'S SEARCH                                                                 |
 9 |───────────────                                                                 |
10 |                                                                                |
11 |Enter search string                                                             |
12 |                                                                                |
13 |> lamp                                                                          |
14 |                                                                                |
15 |                                                                                |
16 |                                                                                |
17 |Press any key to stop search                                                    |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
)");

  // The reading goes on with the line after the matching one.
  r.tools.SearchHit = false;
  PressLater(' ');
  ComposePage(r);
  EXPECT_TRUE(ScreenHolds(pc, "A second LAMP glows.")) << pc.Dump();
  EXPECT_FALSE(ScreenHolds(pc, "The lamp is lit.")) << pc.Dump();
  ASSERT_EQ(r.engine.Cursor.position, story.PositionOf("third_page"));
  ASSERT_EQ(r.engine.ChoicesPtr, 2);

  // Enter alone looks for the same text again, from after the page shown: the occurrence on
  // that page is passed over.
  pc.PushKeys("\r");
  WriterSearch(r);
  ExpectScreen(R"(
screen (cursor at column 29, row 17):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |WRITER'S SEARCH                                                                 |
 9 |───────────────                                                                 |
10 |                                                                                |
11 |Enter search string or press Enter to find LAMP                                 |
12 |                                                                                |
13 |>                                                                               |
14 |                                                                                |
15 |                                                                                |
16 |                                                                                |
17 |Press any key to stop search                                                    |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
)");
  EXPECT_EQ(r.engine.Cursor.position, story.PositionOf("after_second"));
  EXPECT_TRUE(r.tools.SearchHit);
  EXPECT_EQ(r.tools.SearchString, "LAMP");

  // No history entry was added: backing up goes to the entry before the search.
  EXPECT_EQ(r.engine.ChoicesPtr, 2);
  EXPECT_EQ(r.engine.MaxChoicesPtr, 2);
  BackUp(r);
  EXPECT_EQ(r.engine.ChoicesPtr, 1);
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 0}));
}

// A hit whose page ends in a jump back (a menu of topics, as in the tour): Alt-F10 at that
// page's spacebar prompt follows the jump, so the reading stands before the hit again. Each
// search with Enter alone still goes on after the hit before it, to the end of the story,
// and none finds the same line twice.
TEST_F(SearchTest, EnterAloneGoesOnAfterTheLastHitWhenItsPageJumpsBack) {
  const StoryBuilder story = StoryBuilder()
                                 .Label("topics")
                                 .Line(" Topics.")
                                 .Line("[A] Typing")
                                 .Line("[B] Keys")
                                 .Choices({"typing", "keys"})
                                 .Label("typing")
                                 .Line(" Type a word.")
                                 .Line("/IC What is your favourite colour?")
                                 .Label("noted")
                                 .Line(" Noted: your colour is \\C.")
                                 .Label("after_noted")
                                 .Jump("topics")
                                 .Label("keys")
                                 .Line(" A colour at the end.")
                                 .Label("after_end")
                                 .Line("/E")
                                 .Label("story_end");
  Open(story);
  ComposePage(r);  // the topics
  pc.PushKeys("A");
  AwaitChoice(r);
  pc.PushKeys("red\r");
  ComposePage(r);  // the question, answered
  PressLater(' ');
  ComposePage(r);  // the answer noted; the spacebar follows the jump back
  ComposePage(r);  // the topics again
  ASSERT_TRUE(r.engine.ChoicePending);
  pc.PushExtended(pc::key::kAltF10);
  pc.PushKeys("colour\r");
  AwaitChoice(r);
  ASSERT_EQ(r.engine.Cursor.position, story.PositionOf("noted"));

  // Alt-F10 at the spacebar prompt of each page a hit leads to, then Enter alone.
  const StoryPointer expected[] = {story.PositionOf("after_noted"), story.PositionOf("after_end")};
  for (const StoryPointer& hit : expected) {
    r.tools.SearchHit = false;
    PressExtendedLater(pc::key::kAltF10);
    pc.PushKeys("\r");
    ComposePage(r);
    AwaitChoice(r);
    ASSERT_EQ(r.engine.Cursor.position, hit) << pc.Dump();
  }
  // The text is found no more after the last hit: the story starts again, and the search
  // after that covers the whole story.
  r.tools.SearchHit = false;
  pc.PushExtended(pc::key::kAltF10);
  pc.PushKeys("\r");
  pc.PushKeyAfterPolls(LinesFrom(story.PositionOf("story_end")), 'k');
  ComposePage(r);  // the last page, THE END: the scan goes on from after it
  AwaitChoice(r);
  EXPECT_TRUE(ScreenHolds(pc, "Can't find COLOUR")) << pc.Dump();
  EXPECT_EQ(r.engine.Cursor.position, story.PositionOf("topics"));
  pc.PushExtended(pc::key::kAltF10);
  pc.PushKeys("\r");
  AwaitChoice(r);
  EXPECT_EQ(r.engine.Cursor.position, story.PositionOf("noted"));
}

TEST_F(SearchTest, FirstUseWithNothingTypedReadsTheWholeRestAndFindsNothing) {
  Open(LampStory());
  r.engine.ChoiceHistory[2] = {1, 10};
  r.engine.ChoicesPtr = 2;
  r.engine.MaxChoicesPtr = 2;

  TypeAndAnswerAtEnd("", {1, 0});
  WriterSearch(r);
  EXPECT_EQ(r.tools.SearchString, "");
  EXPECT_TRUE(r.tools.SearchHit);
  EXPECT_TRUE(r.tools.SearchUsed);
  EXPECT_FALSE(r.console.SpecialKey);
  // Every line to the end was read (and tested for a key) before the message came up.
  EXPECT_EQ(pc.KeyPolls(), LinesFrom({1, 0}));
  EXPECT_EQ(pc.KeysLeft(), 0u);
  ExpectScreen(R"(
screen (cursor at column 52, row 10):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |                                 Can't find                                     |
 9 |                                                                                |
10 |                           Press a key to continue                              |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
 8 |777777777777777777777777777777777FFFFFFFFFFF777777777777777777777777777777777777|
10 |77777777777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFF77777777777777777777777777777|
)");
  // The story starts again from its beginning, as after Home.
  EXPECT_EQ(r.engine.ChoicesPtr, 1);
  EXPECT_EQ(r.engine.MaxChoicesPtr, 2);
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 0}));
}

TEST_F(SearchTest, AfterNothingFoundTheNextSearchCoversTheWholeStoryAgain) {
  const StoryBuilder story = LampStory();
  Open(story);
  r.tools.SearchString = "LAMP";
  MoveCursor(r, story.PositionOf("after_second"));

  TypeAndAnswerAtEnd("", story.PositionOf("after_second"));
  WriterSearch(r);
  ExpectScreen(R"(
screen (cursor at column 52, row 10):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |                               Can't find LAMP                                  |
 9 |                                                                                |
10 |                           Press a key to continue                              |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
 8 |7777777777777777777777777777777FFFFFFFFFFFFFFF7777777777777777777777777777777777|
10 |77777777777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFF77777777777777777777777777777|
)");
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 0}));

  r.tools.SearchHit = false;
  pc.PushKeys("\r");
  WriterSearch(r);
  EXPECT_EQ(r.engine.Cursor.position, story.PositionOf("after_first"));
  EXPECT_TRUE(r.tools.SearchHit);
}

// The spinner moves on when the count of lines read reaches a multiple of 7 and goes through four
// frames. After n lines, n / 7 turns have been made and the frame is the one with index (n / 7 -
// 1) % 4. For n = 21 that is 3 turns, index 2, the upright bar. For n = 35 it is 5 turns, index 0,
// the first frame again.
TEST_F(SearchTest, TheSpinnerTurnsOnEverySeventhLine) {
  struct Case {
    // The number of the line holding the text, counted from 1, and so the number of lines read
    // when the scan stops.
    int match_line;
    std::string_view frame;  // empty: nothing drawn yet
  };
  for (const Case& c :
       {Case{6, ""}, Case{7, " ───  "}, Case{13, " ───  "}, Case{14, "  \\   "}, Case{21, "  │   "},
        Case{28, "  /   "}, Case{35, " ───  "}, Case{42, "  \\   "},
        // Past the reach of a 16-bit count, signed or not: the frames still go on in turn.
        Case{32772, " ───  "}, Case{65537, "  \\   "}}) {
    SCOPED_TRACE(c.match_line);
    // A new reader for each case, because the stored search text, the cursor and the screen of the
    // previous one would change what is expected here.
    ReaderFixture g;
    StoryBuilder story;
    // One line fewer than match_line, so that the needle itself falls on that line.
    for (int i = 1; i < c.match_line; ++i) story.Line("hay");
    story.Line("needle").Line("/E");
    g.OpenStory("TALE.YRN", story);
    InitConsole(g.r());
    DrawHelpBar(g.r());
    // Holds the help bar on row 1, which the search leaves in place. Prompt builds the rest of the
    // expected screen on top of it.
    const ExpectedScreen before = ExpectedScreen::Of(g.pc);
    // Typed in capitals, so the prompt shows capitals, although the story has the word in lower
    // case.
    g.pc.PushKeys("NEEDLE\r");
    WriterSearch(g.r());
    ASSERT_TRUE(g.r().tools.SearchHit);
    // After a hit the screen is not cleared, so the prompt, the typed text and the line about
    // stopping are all still there, along with the last frame drawn.
    ExpectedScreen expected = Prompt(before, "Enter search string", "NEEDLE")
                                  .Put(1, 17, "Press any key to stop search", kPlain);
    // A frame is six columns wide including its blanks, so each one fully covers the one before.
    // It is bright, unlike the plain text to its left on the same row.
    if (!c.frame.empty()) expected.Put(38, 17, c.frame, kBright);
    for (int y = 1; y <= pc::kRows; ++y) {
      EXPECT_EQ(g.pc.Row(y), expected.Row(y)) << "row " << y << "\n" << g.pc.Dump();
      EXPECT_EQ(g.pc.AttrRow(y), expected.AttrRow(y)) << "row " << y;
    }
  }
}

// One row of the table below: a text to type, a story to look in, and whether it should be found.
struct MatchCase {
  // Becomes part of the test's name, so it has to be unique in the table and may hold only
  // letters, digits and underscores.
  std::string name;
  std::string typed;
  // These go between a fixed first line and "/E". For a case that should be found the match must
  // be on the last of them, because the cursor is expected right after it.
  std::vector<std::string> lines;
  bool found;
};

// SearchTest is already a gtest fixture, so only the parameter interface is added. Deriving from
// TestWithParam as well would bring in the Test base class a second time.
class SearchMatchTest : public SearchTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(SearchMatchTest, FindsOrNot) {
  const MatchCase& c = GetParam();
  StoryBuilder story;
  // Puts one line without a match in front, so that a hit also shows that the scan goes on past
  // its first line.
  story.Line("first");
  for (const std::string& line : c.lines) story.Line(line);
  story.Label("after").Line("/E");
  Open(story);
  // The key for the closing prompt is scripted in every case, also where a match is expected. That
  // way a match that is missed leads to a readable failure and not to a prompt without an answer.
  TypeAndAnswerAtEnd(c.typed, {1, 0});
  WriterSearch(r);
  EXPECT_TRUE(r.tools.SearchHit);
  if (c.found) {
    EXPECT_EQ(r.engine.Cursor.position, story.PositionOf("after")) << pc.Dump();
    // The scan stopped at the match, no prompt came up, and so the scripted key was never taken.
    EXPECT_EQ(pc.KeysLeft(), 1u);
  } else {
    // The start of the story, the same place that the cursor had before the search, so the message
    // and the used-up key are needed as well to show that the scan reached the end.
    EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 0}));
    EXPECT_EQ(pc.KeysLeft(), 0u);
    EXPECT_TRUE(ScreenHolds(pc, "Can't find ")) << pc.Dump();
  }
}

// Letter case is ignored for the plain letters A to Z alone, so an accented letter matches its own
// byte but not its capital. Each line is searched by itself and only in its first 80 columns: 76
// dots and "lamp" end exactly in column 80 and are found, while with 77 dots the "p" falls in
// column 81 and the word is not found. Codes such as \A are compared as they stand in the story,
// not as they would be shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchMatchTest,
    ::testing::Values(
        MatchCase{"LowerTypedFindsAnyCase", "lamp", {"The LaMp is lit."}, true},
        MatchCase{"UpperTypedFindsLower", "LAMP", {"the lamp"}, true},
        MatchCase{"InTheMiddleOfAWord", "AMP", {"lamplight"}, true},
        MatchCase{"BracketsAndDigitsMatchExactly", "[a] 2", {"[A] 2 ways"}, true},
        MatchCase{"AccentedLowerIsNotItsCapital", "\x82", {"CAF\x90"}, false},
        MatchCase{"AccentedCapitalIsNotItsLower", "\x90", {"caf\x82"}, false},
        MatchCase{"AccentedLetterMatchesItself", "caf\x82", {"CAF\x82 noir"}, true},
        MatchCase{"NotAcrossALineEnd", "lamp", {"the la", "mp"}, false},
        MatchCase{"TextEndingInColumn80", "lamp", {std::string(76, '.') + "lamp"}, true},
        MatchCase{"TextBeyondColumn80", "lamp", {std::string(77, '.') + "lamp"}, false},
        MatchCase{"TextFarBeyondColumn80", "lamp", {std::string(200, '.') + "lamp"}, false},
        MatchCase{"CommandLinesAreSearchedAsStored", "\\a", {"/S A Jones", "Hello \\A."}, true},
        MatchCase{"NotInTheStory", "dragon", {"a lamp"}, false}),
    [](const ::testing::TestParamInfo<MatchCase>& param) { return param.param.name; });

// The end of the file is reached here in the middle of reading a line, once with a terminator as
// the very last byte and once with none. The line has to be searched in both cases.
TEST_F(SearchTest, TheLastLineOfTheStoryIsFound) {
  // The story text fills two records exactly, the text ending at the last byte of the file:
  // once with its CR there, once without any terminator.
  for (bool with_cr : {true, false}) {
    SCOPED_TRACE(with_cr);
    ReaderFixture g;
    StoryBuilder story;
    // Line adds one terminator byte, so the text comes to 251 + 252 + 9 = 512 bytes with the CR
    // and 251 + 253 + 8 = 512 without it. The second line is one longer in the second case to make
    // up for the missing CR.
    story.Line(std::string(250, 'x')).Line(std::string(with_cr ? 251 : 252, 'y'));
    // Raw adds the bytes as they are. Line would put a terminator after them, and the case without
    // one could not be made.
    story.Raw(with_cr ? "the lamp\r" : "the lamp");
    // Guards the premise of the test: at any other size the text would not end on a record
    // boundary and the case would no longer be the one intended.
    ASSERT_EQ(story.TextSize(), 512);
    g.OpenStory("TALE.YRN", story);
    g.pc.PushKeys("lamp\r");
    WriterSearch(g.r());
    EXPECT_TRUE(g.r().tools.SearchHit);
    // Records count from 1 and hold 256 bytes, so after 512 bytes the cursor is at offset 0 of
    // record 3, a record that does not exist in the story. That is a valid place for the cursor,
    // and it is what the end of the story looks like here.
    EXPECT_EQ(g.r().engine.Cursor.position, (StoryPointer{3, 0})) << g.pc.Dump();
    EXPECT_TRUE(AtEndOfStory(g.r()));
    // No prompt was shown, so the typed text and Enter were all that was needed.
    EXPECT_EQ(g.pc.KeysLeft(), 0u);
  }
}

TEST_F(SearchTest, AKeyStopsTheScanWithinOneLine) {
  StoryBuilder story;
  for (int i = 1; i <= 11; ++i) story.Line("hay");
  story.Line("needle").Label("after_needle");
  for (int i = 1; i <= 50; ++i) story.Line("hay");
  story.Label("after").Line("/E");

  // Pressed while line 11 is read: the scan stops before it reaches the needle on line 12.
  {
    Open(story);
    r.engine.ChoiceHistory[2] = {1, 8};
    r.engine.ChoicesPtr = 2;
    r.engine.MaxChoicesPtr = 2;
    pc.PushKeys("needle\r");
    pc.PushKeyAfterPolls(10, 'k');
    pc.PushKey(' ');
    WriterSearch(r);
    ExpectScreen(R"(
screen (cursor at column 52, row 9):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |                              Search interrupted                                |
 9 |                           Press a key to continue                              |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
 8 |777777777777777777777777777777FFFFFFFFFFFFFFFFFF77777777777777777777777777777777|
 9 |77777777777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFF77777777777777777777777777777|
)");
    EXPECT_EQ(pc.KeysLeft(), 0u);
    EXPECT_TRUE(r.tools.SearchHit);
    EXPECT_FALSE(r.console.SpecialKey);
    EXPECT_EQ(r.engine.ChoicesPtr, 1);
    EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 0}));
  }
  // Pressed while line 12 is read: the needle is found first, and the key is left alone.
  {
    ReaderFixture g;
    g.OpenStory("TALE.YRN", story);
    g.pc.PushKeys("needle\r");
    g.pc.PushKeyAfterPolls(11, 'k');
    WriterSearch(g.r());
    EXPECT_EQ(g.r().engine.Cursor.position, story.PositionOf("after_needle"));
    EXPECT_EQ(g.pc.KeysLeft(), 1u);
  }
}

// An extended key comes as two values, a zero and then its code. Stopping the scan has to take
// both, or the code would be left behind and read as the answer to the prompt.
TEST_F(SearchTest, AnExtendedKeyThatStopsTheScanIsTakenWhole) {
  StoryBuilder story;
  // Far more lines than the three tests after which the key arrives, so the scan cannot reach the
  // end before it is stopped.
  for (int i = 1; i <= 40; ++i) story.Line("hay");
  story.Line("/E");
  Open(story);
  pc.PushKeys("needle\r");
  // The two halves of Home, given one by one so that the first can be timed by the number of
  // tests. The blank after them is for the prompt.
  pc.PushKeyAfterPolls(3, 0);
  pc.PushKey(pc::key::kHome);
  pc.PushKey(' ');
  WriterSearch(r);
  // The code of the key did not answer the prompt: the blank after it did.
  EXPECT_EQ(pc.KeysLeft(), 0u);
  EXPECT_TRUE(ScreenHolds(pc, "Search interrupted")) << pc.Dump();
  // During a scan Home is just a key that stops it. It is not passed on as a hot key, although the
  // story starts again from its beginning in any case.
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 0}));
}

TEST_F(SearchTest, AHotKeyWhileTypingEndsTheSearchBeforeAnyScan) {
  const StoryBuilder story = LampStory();
  Open(story);
  r.tools.SearchString = "OLD";
  MoveCursor(r, {1, 5});
  pc.PushKeys("la");
  pc.PushExtended(pc::key::kPgUp);
  WriterSearch(r);
  EXPECT_TRUE(r.console.SpecialKey);
  EXPECT_EQ(r.console.SpecialKeyCode, pc::key::kPgUp);
  EXPECT_FALSE(r.tools.SearchHit);
  EXPECT_TRUE(r.tools.SearchUsed);
  // What was typed before the hot key is the text of the next search.
  EXPECT_EQ(r.tools.SearchString, "LA");
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 5}));
  EXPECT_EQ(r.engine.ChoicesPtr, 1);
  // Nothing was scanned: the stop line never came up.
  ExpectScreen(R"(
screen (cursor at column 5, row 13):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |                                                                                |
 6 |                                                                                |
 7 |                                                                                |
 8 |WRITER'S SEARCH                                                                 |
 9 |───────────────                                                                 |
10 |                                                                                |
11 |Enter search string or press Enter to find OLD                                  |
12 |                                                                                |
13 |> la                                                                            |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
)");
}

// The search is itself started by a hot key, which may still be marked as pending. Taken for a key
// pressed at the input line, it would end the search before any text was read.
TEST_F(SearchTest, AHotKeyPendingOnEntryIsCleared) {
  Open(LampStory());
  r.console.SpecialKey = true;
  r.console.SpecialKeyCode = pc::key::kAltF10;
  pc.PushKeys("lamp\r");
  WriterSearch(r);
  // Shows that the typed text was read and a scan was made, since a search ended by a hot key
  // leaves this unset.
  EXPECT_TRUE(r.tools.SearchHit);
  EXPECT_FALSE(r.console.SpecialKey);
}

// Memory taken per line, per record or per turn of the spinner would be multiplied by the length
// of the story. The count covers the whole call, so the prompt and the storing of the text must
// not allocate either.
TEST_F(SearchTest, AScanOverALongStoryAllocatesNothing) {
  StoryBuilder story;
  // At 45 bytes a line with its terminator this makes 900,000 bytes, or more than 3,500 records,
  // so even an allocation made once per record could not go unnoticed.
  for (int i = 0; i < 20000; ++i) story.Line("a line of hay that holds nothing of interest");
  story.Line("the needle").Label("after").Line("/E");
  Open(story);
  // Queued before the counting starts, because the test's own key queue may need memory.
  pc.PushKeys("needle\r");
  // Declared outside the block so that it can still be read after the counting object has gone.
  AllocationCount during;
  {
    // Counts for as long as it lives. The block ends right after the search, which keeps the
    // allocations made by the checks below out of the result.
    CountAllocations counting(during);
    WriterSearch(r);
  }
  EXPECT_EQ(during.allocations, 0);
  // Without this a search that gave up early would pass too. The cursor right after the needle
  // shows that all 20,000 lines before it were read.
  EXPECT_EQ(r.engine.Cursor.position, story.PositionOf("after"));
}

}  // namespace
}  // namespace yarnspin::testing
