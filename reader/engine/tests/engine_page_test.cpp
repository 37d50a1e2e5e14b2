// Page display: the page on the screen, the page commands and the spacebar prompt.
#include "reader/engine/tests/engine_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/screen_golden.h"

namespace yarnspin::testing {
namespace {

using storykit::StoryBuilder;

// Each test opens a small built story, queues the keys its pages will ask for, calls ComposePage
// and then compares the screen, the variables, the history and the keys consumed. The keys must be
// queued before the call, because ComposePage itself waits at a pause or a typed input. A page of
// choices or THE END is only marked by ChoicePending, and its key is left to AwaitChoice. A hot
// key pressed during a wait comes back through console.SpecialKey, which the tests read after the
// call. The full screens include row 1, since Open draws the help bar there.
class PageTest : public EngineTest {};

// A page of one line and the blanks expected in front of it. Both numbers count characters, so one
// plus the other must stay within the 80 columns of the row.
struct MarginCase {
  int widest;
  int margin;
};

// Runs one story shape over the widths where the margin rule changes, so a new case needs only a
// row in the table below.
class MarginTest : public PageTest, public ::testing::WithParamInterface<MarginCase> {};

// The margin is half of what the widest line leaves of 76 columns, rounded down: 60 characters
// give (76 - 60) / 2 = 8, and 5 give 71 / 2 = 35. A page narrower than 5 characters gets no
// margin, and neither does one wider than 76, where the subtraction would go below zero.
TEST_P(MarginTest, OneLinePageStandsOnRow13AfterTheMargin) {
  const auto [widest, margin] = GetParam();
  const std::string text = Repeat('x', widest);
  // The jump is what brings up the spacebar prompt at the foot of the page: the text contains no
  // pause command, yet the reader has to press the spacebar before the story goes on at the label.
  Open(StoryBuilder().Line(text).Jump("end").Label("end").Line("/E"));
  // The prompt throws away a key that is already waiting when it appears, so the space must arrive
  // after its first poll. A plain PushKeys of one space would be dropped and the prompt would run
  // out of keys.
  PromptKeys(" ");
  ComposePage(r());
  // PageMargin holds the blanks themselves, not their number, so the comparison is with a string
  // of that length.
  EXPECT_EQ(e().PageMargin, Repeat(' ', margin));
  // The margin is written in the bright attribute together with the text, so the expected bytes
  // start at column 1. Starting them at the text would leave the blanks plain and fail on the
  // attributes alone.
  ExpectScreen(StoryArea()
                   .PutBytes(1, 13, Repeat(' ', margin) + text, kBright)
                   .PutBytes(20, 25, SpacebarPromptText, kBright));
}

// The pairs 4 and 5, and 74 and 75, sit on either side of a change: 4 gives 0 where 5 gives 35,
// and 74 gives 2 / 2 = 1 where 75 gives 1 / 2 = 0. The width 80 checks that a full row still
// starts at column 1.
INSTANTIATE_TEST_SUITE_P(Widths, MarginTest,
                         ::testing::Values(MarginCase{4, 0}, MarginCase{5, 35}, MarginCase{60, 8},
                                           MarginCase{74, 1}, MarginCase{75, 0}, MarginCase{80, 0}),
                         [](const auto& param_info) {
                           // GoogleTest needs a unique name made of letters, digits and
                           // underscores for each case. The width alone is enough while no width
                           // appears twice in the table.
                           return "Widest" + std::to_string(param_info.param.widest);
                         });

// The number of lines on the page, the choice line included, and the screen row that the first of
// them must take.
struct PlacementCase {
  int lines;
  int first_row;
};

class PlacementTest : public PageTest, public ::testing::WithParamInterface<PlacementCase> {};

// The 20 rows from 4 to 23 are shared out around the page, and an odd row left over goes below it:
// the first row is 4 + (20 - lines) / 2, rounded down. Ten lines start on 4 + 5 = 9, while 17
// lines leave 3 rows and start on 4 + 1 = 5.
TEST_P(PlacementTest, PageIsCentredInRows4To23) {
  const auto [lines, first_row] = GetParam();
  StoryBuilder story;
  // The leading space starts a new line on the page; without it the text would run on from the
  // line before. Taking i modulo 10 keeps these lines at 7 characters, so the 8 of "[A] pick" stay
  // the widest.
  for (int i = 1; i < lines; ++i) story.Line(" line " + std::to_string(i % 10));
  story.Line("[A] pick").Choices({"end"}).Label("end").Line("/E");
  Open(story);
  ComposePage(r());
  // The page ends at its block of choices with the answer still to come. No key is queued here, so
  // the test also fails if ComposePage tries to read one.
  EXPECT_TRUE(e().ChoicePending);
  // The widest line is "[A] pick" with 8 characters, which makes the margin 34 whatever the number
  // of lines.
  const std::string margin = Repeat(' ', (76 - 8) / 2);
  ExpectedScreen want = StoryArea();
  for (int i = 1; i < lines; ++i) {
    want.PutBytes(1, first_row + i - 1, margin + " line " + std::to_string(i % 10), kBright);
  }
  want.PutBytes(1, first_row + lines - 1, margin + "[A] pick", kBright);
  ExpectScreen(want);
  // The answer will be echoed one column right of the margin, below the page.
  EXPECT_EQ(f.pc.CursorRow(), first_row + lines);
  // The margin fills columns 1 to 34 and the text begins in column 35, so the cursor waits in
  // column 36. The margin's size counts from zero and the screen's columns from one, hence the 2.
  EXPECT_EQ(f.pc.CursorColumn(), static_cast<int>(margin.size()) + 2);
}

// The counts come in pairs that share a first row (1 and 2, 17 and 18, 19 and 20), which pins down
// the rounding. Twenty lines fill the area exactly, from row 4 to row 23.
INSTANTIATE_TEST_SUITE_P(Lines, PlacementTest,
                         ::testing::Values(PlacementCase{1, 13}, PlacementCase{2, 13},
                                           PlacementCase{10, 9}, PlacementCase{17, 5},
                                           PlacementCase{18, 5}, PlacementCase{19, 4},
                                           PlacementCase{20, 4}),
                         [](const auto& param_info) {
                           return "Lines" + std::to_string(param_info.param.lines);
                         });

// The 60 m's give the page a margin of 8, which the choice line takes too. The centred line is
// placed on the full 80 columns instead: (80 - 10) / 2 = 35 blanks, with no margin added to them.
TEST_F(PageTest, CentredLineIgnoresTheMargin) {
  Open(StoryBuilder()
           .Line(Repeat('m', 60))
           .Line("/C abcdefghij")
           .Line("[A] x")
           .Choices({"end"})
           .Label("end"));
  ComposePage(r());
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 10, row 15):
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
12 |        mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm            |
13 |                                   abcdefghij                                   |
14 |        [A] x                                                                   |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
12 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777|
13 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77777777777777777777777777777777777|
14 |FFFFFFFFFFFFF7777777777777777777777777777777777777777777777777777777777777777777|
)"));
}

// Writing 80 characters already carries the cursor to the next row, so no further line end may
// follow them. With one, the empty line would stand on row 14 and the choice on row 15. As it is,
// the three lines take rows 12, 13 and 14.
TEST_F(PageTest, EightyColumnLineTakesOneRowAndEmptyLineLeavesAnEmptyRow) {
  Open(StoryBuilder().Line(Repeat('a', 80)).Line("").Line("[A] x").Choices({"end"}).Label("end"));
  ComposePage(r());
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 2, row 15):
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
12 |aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa|
13 |                                                                                |
14 |[A] x                                                                           |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
12 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF|
14 |FFFFF777777777777777777777777777777777777777777777777777777777777777777777777777|
)"));
}

// The first page leaves " old three" as its third line. The second page has "new", an empty line
// and then a third line begun but without text, the very place the old text stood in. Row 14 must
// therefore stay blank, although the begun line still counts in the placing: three lines start on
// row 12.
TEST_F(PageTest, FreshLastLineNeverShowsAnEarlierPage) {
  Open(StoryBuilder()
           .Lines({" old one", " old two", " old three", "//", "new", ""})
           .Jump("end")
           .Label("end")
           .Line("/E"));
  // Each of the two pages ends in its own spacebar prompt, the first from the pause and the second
  // from the jump. The second space is queued only after the first page is done, so that its delay
  // is counted at the second prompt.
  PromptKeys(" ");
  ComposePage(r());
  PromptKeys(" ");
  ComposePage(r());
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
12 |new                                                                             |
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
25 |                   ▒████ PRESS SPACEBAR TO CONTINUE ████▒                       |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
12 |FFF77777777777777777777777777777777777777777777777777777777777777777777777777777|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)"));
}

// The page is placed as usual, with "Short" on row 13 behind a margin of 35, and the banner goes
// to the two bottom rows without moving it.
TEST_F(PageTest, TheEndBannerOnRows24And25) {
  Open(StoryBuilder().Line("Short").Line("/E"));
  ComposePage(r());
  // The end sets both flags: LeaveStory, and ChoicePending as on a page of choices. ComposePage
  // reads no key for it, so the HOME and PgUp that the banner offers are left to the wait that
  // follows.
  EXPECT_TRUE(r().control.LeaveStory);
  EXPECT_TRUE(e().ChoicePending);
  EXPECT_EQ(f.pc.KeyReads(), 0);
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 78, row 25):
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
13 |                                   Short                                        |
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
24 |  ┌──────────────────────────────██  THE  ██───────────────────────────────┐    |
25 | ─┘   Press  HOME  to  restart   ██  END  ██   Press  PgUp  to  back  up   └─   |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
13 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777777777|
24 |7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777|
25 |7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777|
)"));
  // Written from column 2, 76 characters end in column 77 and leave the cursor in column 78, as
  // the screen above shows. A banner reaching column 80 of the bottom row would make the console
  // scroll and push the help bar off the top.
  EXPECT_EQ(EndBannerTop.size(), 76u);
  EXPECT_EQ(EndBannerBottom.size(), 76u);
}

// The record is filled to the byte: "/S Z " with 239 f's and its line end is 245, "Last words"
// with its line end is 11, together 256. Changing either text means adjusting the 239 as well.
TEST_F(PageTest, TextAfterTheEndOfTheStoryIsNotNeededForTheEnd) {
  // No '/E': the end of the text ends the page as '/E' would. (The text fills its record, so
  // no padding follows it; the '/S' line shows nothing.)
  Open(StoryBuilder().Line("/S Z " + Repeat('f', 239)).Line("Last words"));
  ComposePage(r());
  EXPECT_TRUE(r().control.LeaveStory);
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 78, row 25):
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
13 |                                 Last words                                     |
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
24 |  ┌──────────────────────────────██  THE  ██───────────────────────────────┐    |
25 | ─┘   Press  HOME  to  restart   ██  END  ██   Press  PgUp  to  back  up   └─   |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
13 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777777|
24 |7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777|
25 |7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777|
)"));
}

// The first line takes 1 + 200 + 1 = 202 bytes of the record, and the raw q's take the 54 that are
// left. The reader must show the q's when the text stops, although no line end tells it that the
// line is complete.
TEST_F(PageTest, LastLineWithoutItsCarriageReturnIsShown) {
  // The text fills its record exactly, the last line has no CR.
  StoryBuilder story;
  story.Line(" " + Repeat('p', 200)).Raw(Repeat('q', 256 - 202));
  Open(story);
  ComposePage(r());
  EXPECT_TRUE(r().control.LeaveStory);
  // The 200 p's are all there: 39 + 3 * 40 + 41. The line end after them became a space, because
  // the next line carries on the paragraph, and the 54 q's no longer fit behind it (41 + 1 + 54 is
  // 96). The closing "/E" is not in the story; running out of text put it on the page.
  EXPECT_EQ(PageLines(), (std::vector<std::string>{" " + Repeat('p', 39), Repeat('p', 40),
                                                   Repeat('p', 40), Repeat('p', 40),
                                                   Repeat('p', 41) + " ", Repeat('q', 54), "/E"}));
}

// The label stands right behind the pause, so At("two") is the position where the next page
// begins. That position is what the pause must add to the history once the spacebar has been
// pressed.
TEST_F(PageTest, PauseWaitsForTheSpacebarAndRecordsTheNextPage) {
  Open(StoryBuilder().Line("One").Line("//").Label("two").Line("Two").Line("/E"));
  // The x and the Enter are wrong answers: the prompt has to read them, ignore them and go on
  // waiting. The x comes first so that it, and not the space, is the key held back until the
  // prompt has looked.
  PromptKeys("x\r ");
  ComposePage(r());
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  // A pause is answered inside ComposePage, so nothing is left pending and the next page can be
  // composed without a call to AwaitChoice.
  EXPECT_FALSE(e().ChoicePending);
  EXPECT_EQ(r().console.LastKey, ' ');
  // The history is counted from 1 and entry 1 belongs to the start of the reading, so the first
  // page turned is entry 2.
  EXPECT_EQ(e().ChoicesPtr, 2);
  EXPECT_EQ(e().ChoiceHistory[2], At("two"));
  EXPECT_EQ(f.pc.Tones().size(), 3u);  // one click, for the spacebar only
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
13 |One                                                                             |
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
13 |FFF77777777777777777777777777777777777777777777777777777777777777777777777777777|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)"));
  // The story position was left behind the pause, so a second call simply goes on with the next
  // page. Row 13 is compared in full to show that nothing of the page before remains on it.
  ComposePage(r());
  EXPECT_EQ(f.pc.RowBytes(13), "Two" + Repeat(' ', 77));
}

// A rule repeats its character over the line, and a line beginning with two slashes is the pause
// command. So "/R /" must wait for the spacebar and record the next page just as "//" does, and no
// row of slashes may show.
TEST_F(PageTest, RuleOfSlashesIsAPause) {
  Open(StoryBuilder().Line("text").Line("/R /").Label("next").Line("next").Line("/E"));
  PromptKeys(" ");
  ComposePage(r());
  EXPECT_EQ(e().ChoiceHistory[2], At("next"));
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
13 |text                                                                            |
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
13 |FFFF7777777777777777777777777777777777777777777777777777777777777777777777777777|
25 |7777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777|
)"));
}

// A hot key ends the wait but does not turn the page. Its code is left in the console for the
// caller to act on, and both history counters stay at 1; had the pause recorded the next page,
// backing up would start from a page never shown.
TEST_F(PageTest, PauseAnsweredWithAHotKeyRecordsNothing) {
  Open(StoryBuilder().Line("One").Line("//").Line("Two").Line("/E"));
  PromptHotKey(pc::key::kPgUp);
  ComposePage(r());
  EXPECT_TRUE(r().console.SpecialKey);
  EXPECT_EQ(r().console.SpecialKeyCode, pc::key::kPgUp);
  EXPECT_EQ(e().ChoicesPtr, 1);
  EXPECT_EQ(e().MaxChoicesPtr, 1);
}

// Two spaces are waiting before the page is drawn. The prompt drops the first and takes the second
// as its answer, which makes the two reads.
TEST_F(PageTest, KeyPressedBeforeThePromptIsDropped) {
  Open(StoryBuilder().Line("One").Line("//").Line("Two"));
  f.pc.PushKeys("  ");
  ComposePage(r());
  EXPECT_EQ(f.pc.KeyReads(), 2);
  // With a single space waiting, the drop uses it up and the prompt finds nothing to read. The
  // headless console reports that by throwing KeysExhausted, where a real keyboard would just keep
  // the reader waiting.
  f.pc.PushKeys(" ");
  MoveCursor(r(), {1, 0});
  EXPECT_THROW(ComposePage(r()), pc::KeysExhausted);
}

// Row 4 is the first row a page can use, so a cursor still there means that nothing has been
// written to read. The prompt then neither draws its line on row 25 nor reads a key, and the
// cursor stays where it was.
TEST_F(PageTest, PromptOnRow4ReturnsAtOnce) {
  Open(StoryBuilder().Line("x"));
  ClearTextArea(r());
  f.pc.GotoXY(1, 4);
  SpacebarPrompt(r());
  EXPECT_EQ(f.pc.KeyReads(), 0);
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 1, row 4):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
)"));
}

// One typed input: the command line in the story, the keys the reader presses before Enter, and
// what the variable must hold afterwards.
struct InputCase {
  // The character after the command names the variable, and the rest is the prompt, which may be
  // missing. Lower case works for both the command and the variable. The test's name is made from
  // this text, so it must differ from case to case.
  const char* command;
  std::string typed;
  // Index into StoryVariables: the variable 1 is slot 0, and the letters A to Z are slots 1 to 26.
  int slot;
  std::string stored;
};

class InputTest : public PageTest, public ::testing::WithParamInterface<InputCase> {};

// The typed keys are queued as they are, without PromptKeys: an input keeps what was typed ahead,
// unlike the spacebar prompt, which drops it.
TEST_P(InputTest, TypedLineGoesIntoTheVariable) {
  const InputCase& c = GetParam();
  Open(StoryBuilder().Line(c.command).Line("/E"));
  f.pc.PushKeys(c.typed + "\r");
  ComposePage(r());
  // The input closes the page before "/E" is reached, so neither the choice flag nor the end flag
  // may be set yet.
  EXPECT_FALSE(e().ChoicePending);
  EXPECT_FALSE(r().control.LeaveStory);
  EXPECT_EQ(e().StoryVariables[c.slot], c.stored);
}

// "/I" stores the text as typed, up to 40 characters: of 50 l's the last 10 are lost, and Enter
// alone stores an empty text. "/P" also raises the first letter and any letter after a space or
// hyphen, but not after an apostrophe. A space or hyphen in first place does not count, so " ann"
// and "-bo" stay small, while the o after two spaces inside the text is raised. Capitals already
// typed are kept.
INSTANTIATE_TEST_SUITE_P(
    Commands, InputTest,
    ::testing::Values(InputCase{"/I A Name?", "Fred", 1, "Fred"},
                      InputCase{"/i z", "zed", 26, "zed"}, InputCase{"/I 1 Number?", "42", 0, "42"},
                      InputCase{"/I B Long?", Repeat('l', 50), 2, Repeat('l', 40)},
                      InputCase{"/I C", "", 3, ""},
                      InputCase{"/P A Name?", "mary-jane smith", 1, "Mary-Jane Smith"},
                      InputCase{"/P B", "x-ray", 2, "X-Ray"}, InputCase{"/p C", " ann", 3, " ann"},
                      InputCase{"/P D", "McDONALD", 4, "McDONALD"},
                      InputCase{"/P E", "-bo  o'neil-smythe 9x", 5, "-bo  O'neil-Smythe 9x"}),
    [](const auto& param_info) { return testsupport::CaseName(param_info.param.command); });

// The prompt stands on the line below the text, at the same margin, with two blanks before the
// answer: 30 + 10 + 2 = 42 bright columns, then "Fred" in columns 43 to 46 in the plain attribute.
// The margin of 30 fits the 15 characters of the whole command line, (76 - 15) / 2, and not the 11
// of "Hello there", which would give 32.
TEST_F(PageTest, InputPromptFollowsThePageAndTheValueIsShownLater) {
  Open(StoryBuilder().Line("Hello there").Line("/I A Your name?").Line("\\a is here").Line("/E"));
  f.pc.PushKeys("Fred\r");
  ComposePage(r());
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 47, row 14):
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
13 |                              Hello there                                       |
14 |                              Your name?  Fred                                  |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
13 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF777777777777777777777777777777777777777|
14 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77777777777777777777777777777777777777|
)"));
  ComposePage(r());
  // The width is taken after the value has replaced its marker: "Fred is here" has 12 characters
  // and gets (76 - 12) / 2 = 32 blanks, where the 10 characters of the story's text would get 33.
  // The small letter in the marker finds the variable A all the same.
  EXPECT_EQ(f.pc.RowBytes(13).substr(0, 44), Repeat(' ', 32) + "Fred is here");
}

// There is no Enter here: F1 ends the typing by itself, and the letters typed so far are stored as
// though it had been pressed.
TEST_F(PageTest, HotKeyWhileTypingKeepsWhatWasTyped) {
  Open(StoryBuilder().Line("/I A Name?").Line("/E"));
  f.pc.PushKeys("Fr");
  f.pc.PushExtended(pc::key::kF1);
  ComposePage(r());
  EXPECT_TRUE(r().console.SpecialKey);
  EXPECT_EQ(e().StoryVariables[1], "Fr");
}

// The 21 rows written from row 4 reach down to row 24 and leave no room to type below them. So the
// reader first gets a spacebar prompt, then the story area is cleared and the input starts again
// at the top, on row 4.
TEST_F(PageTest, InputAtTheFootOfALongPagePausesFirst) {
  StoryBuilder story;
  for (int i = 0; i < 21; ++i) story.Line(" row");
  story.Line("/I A Name?").Line("/E");
  Open(story);
  // The order matters: the space answers the pause, and the name must stay queued behind it until
  // the input begins. Queued first, its letters would be read and ignored by the pause.
  PromptKeys(" ");
  f.pc.PushKeys("Bob\r");
  ComposePage(r());
  EXPECT_EQ(e().StoryVariables[1], "Bob");
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 44, row 4):
 1 |▓▒▒░░░░░░░░░░░░░░░░░░░░░░░ Press F1 if you need help ░░░░░░░░░░░░░░░░░░░░░░░░▒▒▓|
 2 |                                                                                |
 3 |                                                                                |
 4 |                                 Name?  Bob                                     |
attributes (7 elsewhere):
 1 |RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
 4 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777777777|
)"));
}

// The same long page as above, but the pause is answered with HOME. The hot key must reach the
// caller at once, without the input being offered in between.
TEST_F(PageTest, HotKeyAtThePauseBeforeAnInputSkipsTheInput) {
  StoryBuilder story;
  for (int i = 0; i < 21; ++i) story.Line(" row");
  story.Line("/I A Name?").Line("/E");
  Open(story);
  PromptHotKey(pc::key::kHome);
  ComposePage(r());
  EXPECT_TRUE(r().console.SpecialKey);
  // A backslash and the letter is the value the variable had before, so the input stored nothing,
  // not even an empty text. No name is queued either, and the count of keys below shows that both
  // bytes of the hot key were read.
  EXPECT_EQ(e().StoryVariables[1], "\\A");
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
}

}  // namespace
}  // namespace yarnspin::testing
