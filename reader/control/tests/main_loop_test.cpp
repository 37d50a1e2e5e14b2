// The whole reader in-process: from the story list through the pages to the save offer and
// the closing screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/control_text.h"
#include "reader/control/tests/control_test_util.h"
#include "reader/engine/engine.h"
#include "tests/support/screen_golden.h"

namespace yarnspin {
namespace {

using testing::ChainStory;
using testing::Padded;

class MainLoop : public ::testing::Test {
 protected:
  // Asks the fixture at each call, because a test may put a new Reader in its place; a reference
  // kept across that exchange would dangle.
  Reader& r() { return f.r(); }
  // Rows are numbered from 1, so the loop runs from 1 to 25. The line feed after each row keeps a
  // search from matching text that ends one row and begins the next.
  std::string Screen() const {
    std::string all;
    for (int y = 1; y <= 25; ++y) all += f.pc.Row(y) + "\n";
    return all;
  }
  // Finds the text at any column of any row, for checks that care about what a page says and not
  // where it stands. Text that wraps onto a second row is not found.
  bool Shows(const std::string& text) const { return Screen().find(text) != std::string::npos; }
  void ExpectClosingScreen() {
    // Compares the text, the cursor and the attribute of each cell. The cursor must stand on row
    // 12, directly below the frame that fills rows 3 to 11. The F attributes cover the thank-you
    // text and the full 78 columns of the frame, blanks included; the other cells must be back at
    // 7, so colours left over from a story page would fail here.
    EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 1, row 12):
 1 |                    Thank you for spinning yarns with us.                       |
 2 |                                                                                |
 3 |╔════════════════════════════════════════════════════════════════════════════╗  |
 4 |║                                                                            ║  |
 5 |║             YARNSPIN  -  stories that branch where you choose              ║  |
 6 |║                                                                            ║  |
 7 |║     Every story file in this folder is yours to read, again and again.     ║  |
 8 |║   Leave a story and the reader keeps your place in a bookmark beside it.   ║  |
 9 |║         Write new stories of your own and compile them with yrnc.          ║  |
10 |║                                                                            ║  |
11 |╚════════════════════════════════════════════════════════════════════════════╝  |
attributes (7 elsewhere):
 1 |77777777777777777777FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77777777777777777777777|
 3 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
 4 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
 5 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
 6 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
 7 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
 8 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
 9 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
10 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
11 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF77|
)"));
  }

  testing::ReaderFixture f;
};

// Three choices lead to entry 4, which is just enough for the save offer; the test with
// MaxChoicesPtr 3 checks the other side of that limit. With a single story in the folder no name
// is typed at a list, so the first key already goes to page 1.
TEST_F(MainLoop, OneStoryIsReadSavedAndFollowedByTheClosingScreen) {
  f.AddStory("tale.yrn", ChainStory(4));
  f.pc.PushKeys("aaa");  // pages 2, 3 and 4: MaxChoicesPtr 4
  f.pc.PushKeys(" ");    // THE END: any key leaves the story
  f.pc.PushKeys("y");    // the save offer
  EXPECT_EQ(RunReader(r()), 0);
  // No key left over means that each one met its prompt: three choices, the key at THE END and the
  // answer to the offer.
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  EXPECT_EQ(r().engine.MaxChoicesPtr, 4);
  ExpectClosingScreen();
  const std::string bookmark = testing::BeforeTrail(f.folder.ReadFile("tale.sav"));
  // The file has 2 heading lines, 27 variable lines and 2 lines for each saved entry. The furthest
  // entry itself is not saved, so MaxChoicesPtr 4 gives 3 entries: 2 + 27 + 3 * 2 = 35.
  EXPECT_EQ(std::count(bookmark.begin(), bookmark.end(), '\n'), 35);
  EXPECT_EQ(f.folder.ReadFile("tale.yrn")[15], 1) << "the opening was counted";
}

TEST_F(MainLoop, TheClosingScreenFrameIsDoubleLined) {
  const auto& banner = control::ClosingBanner();
  // The conversion gives one byte for each character, so an index picks a single frame character:
  // 0 to 3 are the corners in reading order, 4 is the horizontal bar and 5 the vertical one.
  const std::string corners = control::Cp437(U"╔╗╚╝═║");
  EXPECT_EQ(banner[0].front(), corners[0]);
  EXPECT_EQ(banner[0].back(), corners[1]);
  EXPECT_EQ(banner[8].front(), corners[2]);
  EXPECT_EQ(banner[8].back(), corners[3]);
  // A corner, 76 bars and a corner make 78 columns, which leaves the last two of the 80 screen
  // columns blank, as in the golden closing screen.
  EXPECT_EQ(banner[0].substr(1, 76), std::string(76, corners[4]));
  EXPECT_EQ(banner[8].substr(1, 76), std::string(76, corners[4]));
  // Rows 1 to 7 lie between the two edges. Only their sides are checked here, because their
  // wording is covered by the golden screen.
  for (size_t i = 1; i < 8; ++i) {
    EXPECT_EQ(banner[i].front(), corners[5]);
    EXPECT_EQ(banner[i].back(), corners[5]);
  }
  // Each row must have the same width, or the banner would be ragged. After conversion a byte is a
  // column, so size() measures the width on the screen.
  for (const std::string& row : control::TitleBanner()) EXPECT_EQ(row.size(), 46u);
}

// One choice fewer than in the test that saves: two choices stop at entry 3, and the blank then
// leaves THE END with no question asked. If the limit moved down to 3, RunReader would throw at
// the offer instead of returning 0.
TEST_F(MainLoop, NoSaveOfferWithMaxChoicesPtr3) {
  f.AddStory("tale.yrn", ChainStory(3));
  f.pc.PushKeys("aa ");  // a save offer would wait for a key that is not scripted
  EXPECT_EQ(RunReader(r()), 0);
  EXPECT_EQ(r().engine.MaxChoicesPtr, 3);
  ExpectClosingScreen();
  EXPECT_FALSE(f.folder.Exists("tale.sav"));
}

// MaxChoicesPtr reaches 5, which would be enough for an offer, so only the use of the search can
// hold it back. Opening the search's input already counts as use: SearchUsed is set although the
// input is left before anything is scanned.
TEST_F(MainLoop, NoSaveOfferAfterTheWritersSearch) {
  f.AddStory("tale.yrn", ChainStory(6));
  f.pc.PushKeys("aaaa");  // MaxChoicesPtr 5
  f.pc.PushExtended(pc::key::kAltF10);
  f.pc.PushExtended(pc::key::kPgUp);  // ends the search's input: nothing is scanned
  // Leaves the story from the page. An offer would now ask for a key, and none is left.
  f.pc.PushExtended(pc::key::kEnd);
  EXPECT_EQ(RunReader(r()), 0);
  EXPECT_EQ(r().engine.MaxChoicesPtr, 5);
  EXPECT_TRUE(r().tools.SearchUsed);
  ExpectClosingScreen();
  EXPECT_FALSE(f.folder.Exists("tale.sav"));
}

// The first choice reaches THE END of a story of two pages. Home goes back to page 1 from there,
// so the same choice and a closing blank are needed a second time.
TEST_F(MainLoop, HomeAtTheEndGoesOnReading) {
  f.AddStory("tale.yrn", ChainStory(2));
  f.pc.PushKeys("a");
  f.pc.PushExtended(pc::key::kHome);  // clears the leave flag of THE END
  f.pc.PushKeys("a ");
  EXPECT_EQ(RunReader(r()), 0);
  // If the leave flag outlived Home, the story would end at once and the last two keys would stay
  // unread.
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  ExpectClosingScreen();
}

// With more than one story the list asks for a name, which is matched whatever its case: sun finds
// Sun.YRN. Leaving a story leads back to the list, and RETURN without a name ends the program,
// which sets QuitFlag.
TEST_F(MainLoop, TwoStoriesComeBackToTheListUntilRETURN) {
  f.AddStory("Moon.YRN", ChainStory(2));
  f.AddStory("Sun.YRN", ChainStory(5));
  f.pc.PushKeys("sun\r");
  f.pc.PushKeys("aaaa");  // MaxChoicesPtr 5
  f.pc.PushExtended(pc::key::kEnd);
  f.pc.PushKeys("n");  // no save
  f.pc.PushKeys("moon\r");
  // Leaves Moon on its first page. MaxChoicesPtr is still 1, so no offer comes and the next key
  // goes to the list.
  f.pc.PushExtended(pc::key::kEnd);
  f.pc.PushKeys("\r");  // quit at the list
  EXPECT_EQ(RunReader(r()), 0);
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  EXPECT_TRUE(r().control.QuitFlag);
  ExpectClosingScreen();
  // The offer was answered with n, so no bookmark may be written even though the reading was long
  // enough for one.
  EXPECT_FALSE(f.folder.Exists("Sun.SAV"));
  // Each story counts its own opening in its own header, also when it is left on page 1.
  EXPECT_EQ(f.folder.ReadFile("Moon.YRN")[15], 1);
  EXPECT_EQ(f.folder.ReadFile("Sun.YRN")[15], 1);
}

TEST_F(MainLoop, NoStoryEndsWithoutTheClosingScreen) {
  EXPECT_EQ(RunReader(r()), 0);
  EXPECT_TRUE(r().control.SkipClosingScreen);
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen:
 1 |No YRN files found.                                                             |
 2 |                                                                                |
 3 |YARNSPIN must be run from its home directory.                                   |
attributes (7 elsewhere):
)"));
}

// After backing up from entry 9 to entry 5 and leaving, entries 1 to 8 are saved and the
// next reading resumes at entry 8.
TEST_F(MainLoop, LeavingAfterBackingUpSavesUpToTheFurthestStep) {
  f.AddStory("tale.yrn", ChainStory(12));
  f.pc.PushKeys("aaaaaaaa");  // page 9: MaxChoicesPtr 9
  // Moves ChoicesPtr from 9 down to 5, while MaxChoicesPtr stays at 9. What is saved follows the
  // latter.
  for (int i = 0; i < 4; ++i) f.pc.PushExtended(pc::key::kPgUp);
  f.pc.PushExtended(pc::key::kEnd);
  f.pc.PushKeys("y");
  EXPECT_EQ(RunReader(r()), 0);
  EXPECT_EQ(r().engine.ChoicesPtr, 5);
  // Copies entries 1 to 8, as the end pointer is one past the last. The copy must be made now,
  // because the reader that holds the history is replaced further down.
  const std::vector<StoryPointer> path(r().engine.ChoiceHistory + 1, r().engine.ChoiceHistory + 9);
  const std::string bookmark = testing::BeforeTrail(f.folder.ReadFile("tale.sav"));
  // Eight entries of two lines each follow the 29 lines of heading and variables, which makes 45.
  EXPECT_EQ(std::count(bookmark.begin(), bookmark.end(), '\n'), 29 + 16);

  // The next opening: the question, then the page of entry 8.
  f.reader = std::make_unique<Reader>(f.pc);
  // From here the steps of an opening are called one by one, so that the restored state can be
  // checked before a page is drawn. A new Reader needs its console set up first; ChooseStory then
  // takes the only story without a key, and BeginReading asks the bookmark question.
  InitConsole(r());
  ChooseStory(r());
  f.pc.PushKeys("y");
  BeginReading(r());
  // Both pointers take the number of entries in the file, so the old furthest entry 9 is gone and
  // the reading goes on from 8.
  EXPECT_EQ(r().engine.ChoicesPtr, 8);
  EXPECT_EQ(r().engine.MaxChoicesPtr, 8);
  for (int i = 1; i <= 8; ++i)
    EXPECT_EQ(r().engine.ChoiceHistory[i], path[static_cast<size_t>(i - 1)]);
  // BeginReading only places the cursor; the page text appears once ComposePage has run.
  DrawHelpBar(r());
  ComposePage(r());
  EXPECT_TRUE(Shows("Page 8.")) << f.pc.Dump();
  // The count goes up at each opening, also when a bookmark is resumed.
  EXPECT_EQ(f.folder.ReadFile("tale.yrn")[15], 2);
}

// After backing up, another branch overwrites the entries it reaches; the entries above
// them still come from the earlier branch and are saved up to the furthest step.
TEST_F(MainLoop, ABranchTakenAfterBackingUpLeavesTheEarlierBranchOut) {
  // Pages 1 to 5 form the main path, and page 2 has a second choice that leads through the aside
  // to page 5. The history after four choices is pages 1, 2, 3, 4, 5; going back to page 2 and
  // taking B puts the aside into entry 3.
  storykit::StoryBuilder story;
  story.Line("Page 1.").Line("[A] On").Block(1, {"p2"});
  story.Label("p2").Line("Page 2.").Line("[A] On").Line("[B] Aside").Block(2, {"p3", "side"});
  story.Label("p3").Line("Page 3.").Line("[A] On").Block(1, {"p4"});
  story.Label("p4").Line("Page 4.").Line("[A] On").Block(1, {"p5"});
  story.Label("p5").Line("Page 5.").Line("/E");
  story.Label("side").Line("Aside.").Line("[A] On").Block(1, {"p5"});
  f.AddStory("tale.yrn", story);
  f.pc.PushKeys("aaaa");                                          // page 5: MaxChoicesPtr 5
  for (int i = 0; i < 3; ++i) f.pc.PushExtended(pc::key::kPgUp);  // back to page 2
  f.pc.PushKeys("b");                                             // entry 3: the aside
  f.pc.PushExtended(pc::key::kEnd);
  f.pc.PushKeys("y");
  EXPECT_EQ(RunReader(r()), 0);
  // The y was used, so the offer still came, although the path now being read is only three
  // entries long: page 1, page 2 and the aside.
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  std::string pairs;
  // Entries 4 and 5 still hold pages 4 and 5 of the earlier branch: the place is the step
  // before the aside, the furthest step of the branch being read.
  for (const StoryPointer p : {StoryPointer{1, 0}, story.PositionOf("p2")}) {
    // Builds the pairs as the file stores them: record and offset in decimal, each on a line
    // ending in CR LF. The place of page 2 comes from the builder, so a change to the text above
    // needs no new numbers here.
    pairs += std::to_string(p.record) + "\r\n" + std::to_string(p.offset) + "\r\n";
  }
  const std::string bookmark = testing::BeforeTrail(f.folder.ReadFile("tale.sav"));
  // Stops the test if the file is too short. The unsigned subtraction in the next check would
  // otherwise wrap, and substr would throw.
  ASSERT_GE(bookmark.size(), pairs.size());
  EXPECT_EQ(bookmark.substr(bookmark.size() - pairs.size()), pairs);
  // Two entries make four lines. Together with the check of the last pairs this proves that
  // nothing of the aside or of the earlier pages 3 to 5 was saved.
  EXPECT_EQ(std::count(bookmark.begin(), bookmark.end(), '\n'), 29 + 4);
}

// The first opening of a story whose stored count is 0 shows 1 on the read count screen.
TEST_F(MainLoop, TheFirstReadingOfAStoryShowsTheCountOne) {
  // Stores 0 and expects 1 on the screen, so the opening is counted before the reader can ask for
  // the number.
  f.AddStory("tale.yrn", ChainStory(2).ReadCount(0));
  f.pc.PushExtended(pc::key::kAltF6);
  // The exception leaves the screen as it was when the key was awaited, so the row can be checked
  // with no key to dismiss it.
  EXPECT_THROW(RunReader(r()), pc::KeysExhausted);  // stops at the screen's key read
  EXPECT_EQ(f.pc.Row(12), Padded(std::string(22, ' ') + "This story has been read 1 times."))
      << f.pc.Dump();
}

// Both stories are read equally far, to entry 5, and only the first uses the search. The different
// outcome, no A.SAV but a B.SAV, therefore depends on the search flag alone.
TEST_F(MainLoop, ASecondStoryStartsWithEveryFlagClear) {
  f.AddStory("A.YRN", ChainStory(5));
  f.AddStory("B.YRN", ChainStory(5));
  f.pc.PushKeys("A\raaaa");
  f.pc.PushExtended(pc::key::kAltF10);
  f.pc.PushExtended(pc::key::kEnd);  // in the search's input: leaves the story, no offer
  f.pc.PushKeys("B\raaaa");
  f.pc.PushExtended(pc::key::kEnd);
  f.pc.PushKeys("y");  // offered: the search of the first story does not count here
  f.pc.PushKeys("\r");
  EXPECT_EQ(RunReader(r()), 0);
  // Had SearchUsed survived from the first story, the second would have ended with no offer and
  // the y would have gone to the list instead.
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  EXPECT_FALSE(f.folder.Exists("A.SAV"));
  EXPECT_TRUE(f.folder.Exists("B.SAV"));
}

}  // namespace
}  // namespace yarnspin
