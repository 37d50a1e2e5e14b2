// The story chooser on real files in a temporary folder: the listing, opening at once, no
// story, names that are not available, and how a typed name finds its file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/control_text.h"
#include "reader/control/tests/control_test_util.h"
#include "tests/support/screen_golden.h"

namespace yarnspin {
namespace {

using testing::ChainStory;
using testing::Padded;

// Runs the story chooser against real files and a simulated PC, and checks the outcome three ways:
// the flags and counts in the control state, the path the engine's story file was opened from, and
// the text on the screen. A test writes its files, pushes the keys and only then calls
// ChooseStory, because that call reads its keys from the script and throws KeysExhausted when it
// needs one more. Directory order is not fixed, so expected rows of names are built from a second
// listing of the same folder. At least two visible stories are needed to reach the prompt, since a
// single one is opened without asking.
class Chooser : public ::testing::Test {
 protected:
  // The body runs after the member f is built, so the simulated PC exists by the time the console
  // is set up. GoogleTest makes a new Chooser for each test, so no screen, key or flag carries
  // over from one test to the next.
  Chooser() { InitConsole(r()); }
  Reader& r() { return f.r(); }
  // The content hardly matters to the chooser, so the same small story serves under each name. The
  // name includes its extension, in whatever case the test wants to try.
  void AddStory(const std::string& name) { f.AddStory(name, ChainStory(1)); }
  // The listed names in the order the directory yields them.
  static std::vector<std::string> Listed() {
    // These are the file names' own bytes, not the characters shown on the screen. The two agree
    // for plain ASCII names, so rows are built from this list only in tests that use such names.
    std::vector<std::string> names;
    for (const std::string& file : pc::ListFilesWithExtension("YRN")) {
      // Four characters are the dot and the three letters of the extension in either case, so both
      // "CASTLE.YRN" and "story.yrn.yrn" lose just their last part: "CASTLE" and "story.yrn".
      names.push_back(file.substr(0, file.size() - 4));
    }
    return names;
  }
  std::string Dump() const { return f.pc.Dump(); }
  // A golden screen with glyph row y replaced by text padded to 80: for the rows of names,
  // whose order is the directory's.
  static std::string WithRow(int y, const std::string& text, std::string golden) {
    // Row numbers are right-aligned in two columns, so row 8 is sought as "\n 8 |" and row 10 as
    // "\n10 |". The leading line break ties the match to the start of a line, which is why a
    // golden text must begin with one. The first match is taken, and glyph rows come before
    // attribute rows with the same number.
    const std::string tag = (y < 10 ? "\n " : "\n") + std::to_string(y) + " |";
    const size_t at = golden.find(tag);
    // The 80 are bytes, not screen columns, so the row being replaced must be plain ASCII like the
    // "(names as ...)" placeholder. A banner row, whose box characters take several bytes each in
    // UTF-8, would be cut in the middle.
    if (at != std::string::npos) golden.replace(at + tag.size(), 80, Padded(text));
    return golden;
  }

  // Holds the reader, the simulated PC and the temporary folder. The folder is the current
  // directory during a test, which is why paths such as "Only.YRN" and the chmod calls below work
  // without a folder name.
  testing::ReaderFixture f;
};

// Names shorter than ten characters take one cell each, so three stories use 30 columns of row 8.
// One empty row follows, then the instructions on rows 10 and 11 and the prompt on row 13.
TEST_F(Chooser, ThreeStoriesAreListedInCellsOfTenAndThePromptIsOnRow13) {
  AddStory("CASTLE.YRN");
  AddStory("forest.yrn");
  AddStory("Moon.YRN");
  f.pc.PushKey(13);  // RETURN on the empty name: quit
  ChooseStory(r());
  EXPECT_TRUE(r().control.QuitFlag);
  EXPECT_EQ(r().control.StoryCount, 3);
  EXPECT_FALSE(r().control.SkipClosingScreen);

  const std::vector<std::string> names = Listed();
  ASSERT_EQ(names.size(), 3u);
  std::string row8;
  // Pads to the next cell: "CASTLE" has 6 characters and gets 4 spaces. The subtraction is
  // unsigned, so this form is only for names of at most ten characters.
  for (const std::string& name : names) row8 += name + std::string(10 - name.size(), ' ');
  // The empty name's line end moves the cursor on to row 14.
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, WithRow(8, row8, R"(
screen (cursor at column 1, row 14):
 1 |║   ║ ╔═══╗ ╔═══╗ ╔╗  ║ ╔════ ╔═══╗ ═╦═ ╔╗  ║                                   |
 2 |╚═╦═╝ ╠═══╣ ╠═╦═╝ ║╚╗ ║ ╚═══╗ ╠═══╝  ║  ║╚╗ ║                                   |
 3 |  ║   ║   ║ ║ ╚═╗ ║ ╚═╝ ════╝ ║     ═╩═ ║ ╚═╝                                   |
 4 |                                                                                |
 5 |                                                                                |
 6 |The following stories are available...                                          |
 7 |                                                                                |
 8 |(names as the directory lists them)                                             |
 9 |                                                                                |
10 |Type the name of the one you want,                                              |
11 |or press RETURN to quit.                                                        |
12 |                                                                                |
13 |>                                                                               |
attributes (7 elsewhere):
 1 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
 2 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
 3 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
)")));
}

// Eight cells of ten make exactly 80 columns, so the cursor is already on row 9 when the list
// ends. The line ends after the list therefore leave rows 9 and 10 empty, and the instructions
// start on row 11, one lower than with three stories.
TEST_F(Chooser, EightStoriesFillRow8AndLeaveTwoEmptyRows) {
  for (int i = 1; i <= 8; ++i) AddStory("STORY" + std::to_string(i) + ".YRN");
  f.pc.PushKey(13);
  ChooseStory(r());
  EXPECT_EQ(r().control.StoryCount, 8);
  std::string row8;
  for (const std::string& name : Listed()) row8 += name + std::string(10 - name.size(), ' ');
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, WithRow(8, row8, R"(
screen (cursor at column 1, row 15):
 1 |║   ║ ╔═══╗ ╔═══╗ ╔╗  ║ ╔════ ╔═══╗ ═╦═ ╔╗  ║                                   |
 2 |╚═╦═╝ ╠═══╣ ╠═╦═╝ ║╚╗ ║ ╚═══╗ ╠═══╝  ║  ║╚╗ ║                                   |
 3 |  ║   ║   ║ ║ ╚═╗ ║ ╚═╝ ════╝ ║     ═╩═ ║ ╚═╝                                   |
 4 |                                                                                |
 5 |                                                                                |
 6 |The following stories are available...                                          |
 7 |                                                                                |
 8 |(names as the directory lists them)                                             |
 9 |                                                                                |
10 |                                                                                |
11 |Type the name of the one you want,                                              |
12 |or press RETURN to quit.                                                        |
13 |                                                                                |
14 |>                                                                               |
attributes (7 elsewhere):
 1 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
 2 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
 3 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
)")));
}

// The loop makes seventeen stories, S10 to S26: two full rows of eight and one name alone on row
// 10. As that last row is not full, a single empty row follows it, and the prompt lands on row 15.
TEST_F(Chooser, ANineteenthStoryStartsTheThirdRow) {
  for (int i = 10; i < 27; ++i) AddStory("S" + std::to_string(i) + ".YRN");
  f.pc.PushKey(13);
  ChooseStory(r());
  const std::vector<std::string> names = Listed();
  // Must stop the test on a mismatch, because the lines below index the list up to names[16].
  ASSERT_EQ(names.size(), 17u);
  // Rows 8 and 9 hold eight names each, row 10 the seventeenth alone.
  std::string row8, row9;
  // Each name has three characters, so seven spaces fill its cell of ten.
  for (size_t i = 0; i < 8; ++i) row8 += names[i] + "       ";
  for (size_t i = 8; i < 16; ++i) row9 += names[i] + "       ";
  // The innermost WithRow works first, but the order is of no importance: each call looks for its
  // own row number and replaces text of equal length.
  EXPECT_TRUE(
      testsupport::ScreenIs(f.pc, WithRow(8, row8, WithRow(9, row9, WithRow(10, names[16], R"(
screen (cursor at column 1, row 16):
 1 |║   ║ ╔═══╗ ╔═══╗ ╔╗  ║ ╔════ ╔═══╗ ═╦═ ╔╗  ║                                   |
 2 |╚═╦═╝ ╠═══╣ ╠═╦═╝ ║╚╗ ║ ╚═══╗ ╠═══╝  ║  ║╚╗ ║                                   |
 3 |  ║   ║   ║ ║ ╚═╗ ║ ╚═╝ ════╝ ║     ═╩═ ║ ╚═╝                                   |
 4 |                                                                                |
 5 |                                                                                |
 6 |The following stories are available...                                          |
 7 |                                                                                |
 8 |(names as the directory lists them)                                             |
 9 |(names as the directory lists them)                                             |
10 |(names as the directory lists them)                                             |
11 |                                                                                |
12 |Type the name of the one you want,                                              |
13 |or press RETURN to quit.                                                        |
14 |                                                                                |
15 |>                                                                               |
attributes (7 elsewhere):
 1 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
 2 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
 3 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
)")))));
}

// A name longer than one cell is followed by the next name at the start of the next free cell. The
// case of the extension is taken from the file, so the path ends in ".yrn" although the user types
// no extension.
TEST_F(Chooser, ALongNameTakesTheCellsItNeedsAndOpensWhenTypedAsShown) {
  const std::string long_name = "TheLighthouseKeeper";  // 19 characters: two cells
  AddStory(long_name + ".yrn");
  AddStory("A.YRN");
  f.pc.PushKeys(long_name + "\r");
  ChooseStory(r());
  ASSERT_FALSE(r().control.QuitFlag) << Dump();
  EXPECT_EQ(r().engine.StoryFile.Path(), long_name + ".yrn");
  EXPECT_EQ(r().control.StoryName, long_name);
  EXPECT_TRUE(r().engine.StoryFile.IsOpen());
  const std::vector<std::string> names = Listed();
  // Either order is possible. With "A" first, the long name starts at column 11; otherwise its 19
  // characters and one space fill two cells, and "A" starts at column 21.
  const std::string row8 = names[0] == "A"
                               ? "A" + std::string(9, ' ') + long_name
                               : long_name + std::string(20 - long_name.size(), ' ') + "A";
  EXPECT_EQ(f.pc.Row(8), Padded(row8)) << Dump();
}

// Seven short names use 70 columns and the long one needs 20. If the directory yields it last,
// only 10 columns are left on row 8 and it has to start on row 9.
TEST_F(Chooser, ANameThatDoesNotFitTheRestOfARowStartsTheNext) {
  for (int i = 1; i <= 7; ++i) AddStory("N" + std::to_string(i) + ".YRN");
  AddStory("ABCDEFGHIJKL.YRN");  // two cells
  f.pc.PushKey(13);
  ChooseStory(r());
  // Wherever the long name comes, no name is drawn across column 80 and every name starts
  // in a cell's first column.
  for (int y = 8; y <= 9; ++y) {
    // RowBytes gives one byte for each screen column, so x here is a true column counted from 0.
    // Row gives UTF-8 text, where such an index could be off.
    const std::string row = f.pc.RowBytes(y);
    for (int x = 0; x < 80; ++x) {
      if (row[static_cast<size_t>(x)] != ' ' &&
          (x == 0 || row[static_cast<size_t>(x) - 1] == ' ')) {
        // A name starts where a character follows a blank or stands at the left edge; counted from
        // 0, cells begin at 0, 10, 20 and so on.
        EXPECT_EQ(x % 10, 0) << "row " << y << "\n" << Dump();
      }
    }
  }
  // The directory's order decides which of the two rows has the long name, so both are searched.
  const std::string all = f.pc.RowBytes(8) + f.pc.RowBytes(9);
  EXPECT_NE(all.find("ABCDEFGHIJKL"), std::string::npos) << Dump();
}

// A name of 40 characters or more is matched whole when typed, not its first 40 characters:
// the list shows it whole, and typing what is shown opens it.
TEST_F(Chooser, ANameLongerThanFortyOpensWhenTypedWhole) {
  const std::string name60 = "TheLongAndWindingRoadThatLeadsToTheDoorOfTheLighthouseKeeper";
  ASSERT_EQ(name60.size(), 60u);
  AddStory(name60 + ".YRN");
  // If the typed name were cut to 40 characters before the search, this file would be opened
  // instead, and the path check below would fail.
  AddStory(name60.substr(0, 40) + ".YRN");  // its first 40 characters name another story
  f.pc.PushKeys(name60 + "\r");
  ChooseStory(r());
  ASSERT_FALSE(r().control.QuitFlag) << Dump();
  EXPECT_EQ(r().engine.StoryFile.Path(), name60 + ".YRN");
  // The name kept for display holds 40 characters, so it is the same for both stories here. Only
  // the path tells which one was opened.
  EXPECT_EQ(r().control.StoryName, name60.substr(0, 40));
  // The names take six cells and four, 100 columns together, so they cannot share a row. The
  // search is for all 60 characters because the shorter name is the beginning of the longer one.
  const std::string all = f.pc.RowBytes(8) + f.pc.RowBytes(9);
  EXPECT_NE(all.find(name60), std::string::npos) << Dump();
}

// A name that names no story whole, cut to the 40 characters a story name keeps, names
// the story it was cut from.
TEST_F(Chooser, ALongerNameWhoseFirstFortyNameAStoryOpensIt) {
  const std::string name40 = "TheKeeperOfTheSaltmarrowLampAndHisWife40";
  ASSERT_EQ(name40.size(), 40u);
  AddStory(name40 + ".YRN");
  // A second story is needed to get the prompt; with one alone the chooser would open it and never
  // read the typed name.
  AddStory("Other.YRN");
  f.pc.PushKeys(name40 + "Jones\r");  // 45 characters
  ChooseStory(r());
  ASSERT_FALSE(r().control.QuitFlag) << Dump();
  EXPECT_EQ(r().engine.StoryFile.Path(), name40 + ".YRN") << Dump();
  EXPECT_EQ(r().control.StoryName, name40);
}

// Names of 80 characters and more stand on rows of their own, wrapped by the output; the
// next name, and the instructions, follow on the row after.
TEST_F(Chooser, NamesOfARowOrMoreStandOnRowsOfTheirOwn) {
  const std::string name80(80, 'E');
  const std::string name100(100, 'H');
  AddStory(name80 + ".YRN");
  AddStory(name100 + ".YRN");
  f.pc.PushKeys(name80 + "\r");  // the longest name the prompt takes
  ChooseStory(r());
  ASSERT_FALSE(r().control.QuitFlag) << Dump();
  EXPECT_EQ(r().engine.StoryFile.Path(), name80 + ".YRN");
  // The two names are made of different letters, so a row shows at once which name it belongs to.
  // The directory's order decides which layout is expected.
  const bool eighty_first = Listed().front() == name80;
  const std::string blanks(80, ' ');
  if (eighty_first) {
    // 80 ends its row exactly: the cursor is already on the next one.
    EXPECT_EQ(f.pc.RowBytes(8), name80) << Dump();
    EXPECT_EQ(f.pc.RowBytes(9), name100.substr(0, 80));
    // The last 20 characters of the 100 are followed by 60 blanks, making up the full row of 80.
    EXPECT_EQ(f.pc.RowBytes(10), name100.substr(80) + blanks.substr(20));
    EXPECT_EQ(f.pc.RowBytes(11), blanks);
  } else {
    EXPECT_EQ(f.pc.RowBytes(8), name100.substr(0, 80)) << Dump();
    EXPECT_EQ(f.pc.RowBytes(9), name100.substr(80) + blanks.substr(20));
    EXPECT_EQ(f.pc.RowBytes(10), name80);
    EXPECT_EQ(f.pc.RowBytes(11), blanks);
  }
  // Both orders use three rows for the names, 8 to 10, so from here down the expected screen is
  // the same.
  EXPECT_EQ(f.pc.RowBytes(12), blanks);
  EXPECT_EQ(f.pc.Row(13), Padded("Type the name of the one you want,")) << Dump();
}

// More names than fit below the banner scroll the whole screen, banner included.
TEST_F(Chooser, ALongListScrollsTheBannerAway) {
  // Makes 160 names, S100 to S259, of four characters each. At eight to a row they fill twenty
  // rows, 8 to 27, which is more than the 25 rows of the screen.
  for (int i = 100; i < 260; ++i) AddStory("S" + std::to_string(i) + ".YRN");
  f.pc.PushKey(13);
  ChooseStory(r());
  const std::vector<std::string> names = Listed();
  ASSERT_EQ(names.size(), 160u);
  auto names_row = [&names](int k) {  // the k-th row of names, from 0
    std::string row;
    for (int i = 8 * k; i < 8 * k + 8; ++i) row += names[static_cast<size_t>(i)] + "      ";
    return row;
  };
  // Twenty rows of names from row 8, the nine rows after them up to the line end of the
  // empty name, make 34 rows: the screen has scrolled by nine, and row 1 holds the third
  // row of names.
  EXPECT_EQ(f.pc.Row(1), Padded(names_row(2))) << Dump();
  // The last row of names was written as row 27 and has moved up nine to row 18. The prompt,
  // written as row 33, is on row 24 for the same reason.
  EXPECT_EQ(f.pc.Row(18), Padded(names_row(19)));
  EXPECT_EQ(f.pc.Row(19), Padded(""));
  EXPECT_EQ(f.pc.Row(20), Padded(""));
  EXPECT_EQ(f.pc.Row(21), Padded("Type the name of the one you want,"));
  EXPECT_EQ(f.pc.Row(22), Padded("or press RETURN to quit."));
  EXPECT_EQ(f.pc.Row(23), Padded(""));
  EXPECT_EQ(f.pc.Row(24), Padded("> "));
  EXPECT_EQ(f.pc.Row(25), Padded(""));
}

TEST_F(Chooser, ControlCharactersInANameAreShownAsGlyphs) {
  AddStory(std::string("a\bb\ac\rd") + ".YRN");
  AddStory("Z.YRN");
  f.pc.PushKey(13);
  ChooseStory(r());
  // Written as a control character, the \a in the name would ring the bell; in the same way \b and
  // \r would move the cursor and spoil the row.
  EXPECT_EQ(f.pc.Bells(), 0);
  const std::string bytes = f.pc.RowBytes(8);
  EXPECT_NE(bytes.find(std::string("a\bb\ac\rd")), std::string::npos) << Dump();
  // Nothing moved the cursor: the prompt is where three-story listings have it.
  EXPECT_EQ(f.pc.Row(13), Padded("> ")) << Dump();
}

// Linux file names are mostly UTF-8: they are shown in their CP437 characters, and typing
// what is shown (typed characters arrive in CP437) opens them.
TEST_F(Chooser, UnicodeNamesAreShownAndTypedInTheirCharacters) {
  AddStory("Caf\xC3\xA9.yrn");       // Café
  AddStory("\xE2\x98\x83snow.YRN");  // a snowman, which CP437 lacks
  AddStory("odd\xFF.YRN");           // not UTF-8: byte for byte
  // Byte 82 hex is é in CP437, while the file name holds it as the two UTF-8 bytes C3 A9. The
  // small c also differs from the file's capital, so this name is found by converting the
  // characters and ignoring case.
  f.pc.PushKeys("caf\x82\r");
  ChooseStory(r());
  ASSERT_FALSE(r().control.QuitFlag) << Dump();
  EXPECT_EQ(r().engine.StoryFile.Path(), "Caf\xC3\xA9.yrn");
  EXPECT_EQ(r().control.StoryName, "Caf\x82");
  const std::string row = f.pc.Row(8);
  // Row returns the screen as UTF-8, so the é appears as two bytes again. The name that is not
  // UTF-8 is looked up with RowBytes, which gives the screen's bytes unchanged.
  EXPECT_NE(row.find("Caf\xC3\xA9 "), std::string::npos) << Dump();
  EXPECT_NE(row.find("?snow"), std::string::npos) << Dump();
  EXPECT_NE(f.pc.RowBytes(8).find("odd\xFF"), std::string::npos) << Dump();
  // A character missing from CP437 is shown as a question mark, and typing the name with that
  // question mark finds the file. The name's own UTF-8 bytes find it too.
  EXPECT_EQ(control::FindStoryFile("?snow"), "\xE2\x98\x83snow.YRN");
  EXPECT_EQ(control::FindStoryFile("\xE2\x98\x83snow"), "\xE2\x98\x83snow.YRN");
  EXPECT_EQ(control::FindStoryFile("odd\xFF"), "odd\xFF.YRN");
}

// No key is pushed, so any wait for input would end the test with KeysExhausted. The blank screen
// shows that neither banner nor list was drawn first.
TEST_F(Chooser, OneStoryIsOpenedAtOnceWithoutAnyOutput) {
  AddStory("Only.YRN");
  ChooseStory(r());
  EXPECT_FALSE(r().control.QuitFlag);
  EXPECT_EQ(r().control.StoryCount, 1);
  EXPECT_EQ(r().control.StoryName, "Only");
  EXPECT_EQ(r().engine.StoryFile.Path(), "Only.YRN");
  EXPECT_TRUE(r().engine.StoryFile.IsOpen());
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen:
attributes (7 elsewhere):
)"));
}

// A leading dot hides a story from the count and the list, so three files give a count of 2. The
// search for a typed name does not leave such files out.
TEST_F(Chooser, HiddenStoriesAreNeitherCountedNorListedButOpenWhenTyped) {
  AddStory(".secret.YRN");
  AddStory("One.YRN");
  AddStory("Two.YRN");
  f.pc.PushKeys(".secret\r");
  ChooseStory(r());
  EXPECT_EQ(r().control.StoryCount, 2);
  EXPECT_EQ(f.pc.RowBytes(8).find("secret"), std::string::npos) << Dump();
  ASSERT_FALSE(r().control.QuitFlag);
  EXPECT_EQ(r().engine.StoryFile.Path(), ".secret.YRN");
}

// One file has the wrong extension, and the folder has the right one but is not a file. The
// messages go below the text already there because the screen is not cleared.
TEST_F(Chooser, NoStoryWritesTheTwoMessagesBelowWhatWasThere) {
  f.folder.WriteFile("notes.txt", "not a story");
  std::filesystem::create_directory(f.folder.Path() / "dir.yrn");  // folders do not count
  r().pc.GotoXY(1, 5);
  WriteOut(r(), "C:\\STORIES>yarnspin");
  WriteOutLine(r());
  ChooseStory(r());
  EXPECT_TRUE(r().control.QuitFlag);
  // With QuitFlag set, RunReader leaves its loop; with this flag, ShowClosingScreen returns before
  // clearing the screen, so the two messages stay readable.
  EXPECT_TRUE(r().control.SkipClosingScreen);
  EXPECT_EQ(r().control.StoryCount, 0);
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 1, row 9):
 1 |                                                                                |
 2 |                                                                                |
 3 |                                                                                |
 4 |                                                                                |
 5 |C:\STORIES>yarnspin                                                             |
 6 |No YRN files found.                                                             |
 7 |                                                                                |
 8 |YARNSPIN must be run from its home directory.                                   |
attributes (7 elsewhere):
)"));
}

TEST_F(Chooser, ANameNotAvailableThenAGoodOne) {
  AddStory("CAVE.YRN");
  AddStory("SEA.YRN");
  f.pc.PushKeys("desert\r");
  f.pc.PushExtended(pc::key::kF1);  // any key, an extended one included, goes on
  f.pc.PushKeys("sea\r");
  ChooseStory(r());
  ASSERT_FALSE(r().control.QuitFlag);
  EXPECT_EQ(r().engine.StoryFile.Path(), "SEA.YRN");
  // The story's name comes from the file, not from the keys: "sea" was typed and "SEA" is kept.
  EXPECT_EQ(r().control.StoryName, "SEA");
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
}

TEST_F(Chooser, TheNotAvailableScreen) {
  AddStory("CAVE.YRN");
  AddStory("SEA.YRN");
  f.pc.PushKeys("desert\r");
  // The script ends after the name, so the chooser stops at its wait for a key and the exception
  // brings control back here. That leaves the message on the screen to be compared; with one more
  // key the list would be drawn over it.
  try {
    ChooseStory(r());  // waits for the key after the message, which is not scripted
    FAIL() << "the message waits for a key";
  } catch (const pc::KeysExhausted&) {
  }
  std::string row8;
  for (const std::string& name : Listed()) row8 += name + std::string(10 - name.size(), ' ');
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, WithRow(8, row8, R"(
screen (cursor at column 29, row 16):
 1 |║   ║ ╔═══╗ ╔═══╗ ╔╗  ║ ╔════ ╔═══╗ ═╦═ ╔╗  ║                                   |
 2 |╚═╦═╝ ╠═══╣ ╠═╦═╝ ║╚╗ ║ ╚═══╗ ╠═══╝  ║  ║╚╗ ║                                   |
 3 |  ║   ║   ║ ║ ╚═╗ ║ ╚═╝ ════╝ ║     ═╩═ ║ ╚═╝                                   |
 4 |                                                                                |
 5 |                                                                                |
 6 |The following stories are available...                                          |
 7 |                                                                                |
 8 |(names as the directory lists them)                                             |
 9 |                                                                                |
10 |Type the name of the one you want,                                              |
11 |or press RETURN to quit.                                                        |
12 |                                                                                |
13 |> desert                                                                        |
14 |                                                                                |
15 |That story is not available.                                                    |
16 |Press a key to continue...                                                      |
attributes (7 elsewhere):
 1 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
 2 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
 3 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
)")));
}

TEST_F(Chooser, AHotKeyOnAnEmptyPromptQuitsAndOneAfterANameTriesIt) {
  AddStory("CAVE.YRN");
  AddStory("SEA.YRN");
  f.pc.PushKeys("sea");
  f.pc.PushExtended(pc::key::kHome);  // ends the edit with "sea"
  ChooseStory(r());
  ASSERT_FALSE(r().control.QuitFlag);
  EXPECT_EQ(r().engine.StoryFile.Path(), "SEA.YRN");

  // The first call read its whole script, so this key is the first thing the second prompt sees.
  // It ends the edit with an empty name, which means quit, just as RETURN does.
  f.pc.PushExtended(pc::key::kEnd);
  ChooseStory(r());
  EXPECT_TRUE(r().control.QuitFlag);
}

// A hot key that ended one edit must not end the next one as well. If it did, the second prompt
// would return before "sea" was read, and keys would be left over.
TEST_F(Chooser, AfterAFailedNameEndedByAHotKeyTheNextPromptTakesANameNormally) {
  AddStory("CAVE.YRN");
  AddStory("SEA.YRN");
  f.pc.PushKeys("desert");
  f.pc.PushExtended(pc::key::kPgUp);  // ends the edit with "desert": not available
  f.pc.PushKey(' ');                  // acknowledges the message
  f.pc.PushKeys("sea\r");
  ChooseStory(r());
  ASSERT_FALSE(r().control.QuitFlag) << Dump();
  EXPECT_EQ(r().engine.StoryFile.Path(), "SEA.YRN");
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
}

TEST_F(Chooser, OneStoryThatCannotBeOpenedShowsTheMessageThenTheList) {
  AddStory("Locked.YRN");
  // The chooser needs to open a story for writing, so a read-only file is refused. Permission bits
  // do not hold back root, so this test has to run as an ordinary user.
  ASSERT_EQ(chmod("Locked.YRN", 0444), 0);
  f.pc.PushKey(' ');  // acknowledges the message
  f.pc.PushKey(13);   // quits at the list
  ChooseStory(r());
  EXPECT_TRUE(r().control.QuitFlag);
  // The count is still 1, yet the list appears: after the failed opening the chooser asks instead
  // of trying the same file again without end.
  EXPECT_EQ(r().control.StoryCount, 1);
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 1, row 14):
 1 |║   ║ ╔═══╗ ╔═══╗ ╔╗  ║ ╔════ ╔═══╗ ═╦═ ╔╗  ║                                   |
 2 |╚═╦═╝ ╠═══╣ ╠═╦═╝ ║╚╗ ║ ╚═══╗ ╠═══╝  ║  ║╚╗ ║                                   |
 3 |  ║   ║   ║ ║ ╚═╗ ║ ╚═╝ ════╝ ║     ═╩═ ║ ╚═╝                                   |
 4 |                                                                                |
 5 |                                                                                |
 6 |The following stories are available...                                          |
 7 |                                                                                |
 8 |Locked                                                                          |
 9 |                                                                                |
10 |Type the name of the one you want,                                              |
11 |or press RETURN to quit.                                                        |
12 |                                                                                |
13 |>                                                                               |
attributes (7 elsewhere):
 1 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
 2 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
 3 |FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7777777777777777777777777777777777|
)"));
}

// How a typed name finds its file: exactly, else the one match ignoring case; never outside
// the current directory, never a file that is not a regular file.
TEST_F(Chooser, TypedNamesFindTheirFiles) {
  AddStory("Castle.YRN");
  AddStory("forest.yrn");
  AddStory("Moon.Yrn");
  // These two differ only in case, so the temporary folder must be on a case-sensitive file
  // system. Typed exactly, each is found; "Twin" matches both and so finds neither.
  AddStory("twin.yrn");
  AddStory("TWIN.yrn");
  // Here the extensions differ. "pair" finds the one ending in ".YRN", while "PAIR" has two
  // matches when case is ignored and finds nothing.
  AddStory("pair.YRN");
  AddStory("pair.yrn");
  // The typed name is taken without an extension: "story.yrn" finds this file, and "Castle.YRN"
  // finds nothing.
  AddStory("story.yrn.yrn");
  std::filesystem::create_directory(f.folder.Path() / "hall.yrn");
  std::filesystem::create_directory(f.folder.Path() / "sub");
  // This file exists, so an empty result for "sub/inner" comes from the slash in the name and not
  // from a missing file.
  f.folder.WriteFile("sub/inner.yrn", "x");
  // A link to a regular file counts as a story, and the path found is the link's own name.
  std::filesystem::create_symlink(f.folder.Path() / "Castle.YRN", f.folder.Path() / "Keep.yrn");
  const std::string name40(40, 'L');
  AddStory(name40 + ".yrn");
  // One character short of the cut: a typed name of 39 M's and "xy" is cut to 39 M's and "x",
  // which is not this name. The cut name must match whole, never by its beginning.
  AddStory(std::string(39, 'M') + ".YRN");
  struct Case {
    std::string typed;
    std::string found;
  };
  // An empty "found" means that no file is found. The name with a zero byte is given its length of
  // 7, as otherwise the string would end at that byte and test plain "Cas".
  const Case cases[] = {
      {"Castle", "Castle.YRN"},
      {"castle", "Castle.YRN"},
      {"CASTLE", "Castle.YRN"},
      {"forest", "forest.yrn"},
      {"Forest", "forest.yrn"},
      {"moon", "Moon.Yrn"},
      {"twin", "twin.yrn"},
      {"TWIN", "TWIN.yrn"},
      {"Twin", ""},
      {"pair", "pair.YRN"},
      {"PAIR", ""},
      {"Castle.YRN", ""},
      {"story.yrn", "story.yrn.yrn"},
      {"Keep", "Keep.yrn"},
      {"hall", ""},
      {"sub/inner", ""},
      {"../x", ""},
      {".", ""},
      {"..", ""},
      {std::string("Cas\0tle", 7), ""},
      {"Castl", ""},
      {"Castle ", ""},
      {"", ""},
      // A name longer than 40 that matches nothing whole: its first 40, and only those.
      {name40 + "x", name40 + ".yrn"},
      {std::string(40, 'l') + "xyz", name40 + ".yrn"},
      {std::string(39, 'L'), ""},
      {std::string(39, 'M') + "xy", ""},
      {std::string(40, 'M') + "x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(control::FindStoryFile(c.typed), c.found) << "typed \"" << c.typed << "\"";
  }
}

TEST_F(Chooser, ReadOnlyFoldersAndMissingFilesAreNotAvailable) {
  AddStory("Open.YRN");
  AddStory("Ro.YRN");
  ASSERT_EQ(chmod("Ro.YRN", 0444), 0);
  // The space after RETURN is the key that acknowledges the message; without it the "O" of "Open"
  // would be used up there.
  f.pc.PushKeys("Ro\r ");
  f.pc.PushKeys("Open\r");
  ChooseStory(r());
  ASSERT_FALSE(r().control.QuitFlag);
  EXPECT_EQ(r().engine.StoryFile.Path(), "Open.YRN");
  EXPECT_EQ(f.folder.ReadFile("Ro.YRN"), ChainStory(1).BuildString()) << "left as it was";
}

TEST_F(Chooser, CountStoriesCountsWithoutWriting) {
  AddStory("A.YRN");
  AddStory("B.yrn");
  f.folder.WriteFile("C.SAV", "");
  CountStories(r(), "YRN");
  EXPECT_EQ(r().control.FoundCount, 2);
  const std::vector<std::string> names = Listed();
  // Counting also records the last name the directory yielded, without its extension. When the
  // count is 1, that is the name of the only story.
  EXPECT_EQ(r().control.LastStoryFound, names.back());
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen:
attributes (7 elsewhere):
)"));
}

// An empty folder is reported on the screen and leaves an empty last name, so a caller can tell it
// by the count or by the name.
TEST_F(Chooser, ListingNothingSaysSo) {
  ListStories(r(), "YRN");
  EXPECT_EQ(r().control.FoundCount, 0);
  EXPECT_TRUE(r().control.LastStoryFound.Empty());
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 1, row 4):
 1 |                                                                                |
 2 |Nothing to list                                                                 |
attributes (7 elsewhere):
)"));
}

}  // namespace
}  // namespace yarnspin
