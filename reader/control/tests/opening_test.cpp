// Opening a story: the read count in the header, the per-reading reset, the bookmark
// question, and every rule by which a bookmark file is read back.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/tests/control_test_util.h"
#include "reader/engine/engine.h"
#include "tests/support/screen_golden.h"

namespace yarnspin {
namespace {

using testing::BookmarkBytes;
using testing::ChainStory;
using testing::Padded;

// GoogleTest builds a new fixture for each test, so no file, scripted key or reader state carries
// over between tests. The usual order is to open a story, write a bookmark file if one is wanted,
// script the keys, and then call BeginReading, which takes the answers from those keys.
class Opening : public ::testing::Test {
 protected:
  // f is declared last in the class but is still constructed before this body runs, so r() already
  // refers to a live reader here. Tests that build their own ReaderFixture bypass this constructor
  // and must call InitConsole themselves if they compare the console.
  Opening() { InitConsole(r()); }
  Reader& r() { return f.r(); }
  EngineState& e() { return f.r().engine; }
  void Open(const storykit::StoryBuilder& story, const std::string& name = "story.YRN") {
    f.OpenStory(name, story);
  }
  std::string Dump() const { return f.pc.Dump(); }

  // The reading starts afresh: fresh variables, one history entry at the text's start.
  void ExpectFreshStart() {
    // The history counts from 1: a fresh reading has its one entry at index 1, and both pointers
    // name that entry.
    EXPECT_EQ(e().ChoicesPtr, 1);
    EXPECT_EQ(e().MaxChoicesPtr, 1);
    EXPECT_EQ(e().ChoiceHistory[1], (StoryPointer{1, 0}));
    EXPECT_EQ(e().Cursor.position, (StoryPointer{1, 0}));
    // Slot 0 belongs to no letter and holds a fixed text. Slots 1 to 26 stand for A to Z and start
    // as a backslash and their own letter, so slot 3 starts as \C.
    EXPECT_EQ(e().StoryVariables[0], "Invalid Variable Name");
    EXPECT_EQ(e().StoryVariables[1], "\\A");
    EXPECT_EQ(e().StoryVariables[26], "\\Z");
  }

  testing::ReaderFixture f;
};

// The count is little-endian in bytes 15 and 16; nothing else of the file changes.
TEST_F(Opening, TheReadCountIsCountedInTheHeader) {
  // Stored count before, the two header bytes after, and the count the reader reports. 255 becomes
  // 256, which is 0x0100: low byte 0, high byte 1. The count stops at 32767, the largest int16_t,
  // so the last row stores the same bytes 0xFF 0x7F again instead of wrapping to a negative
  // number.
  struct Case {
    uint16_t stored;
    uint8_t low, high;
    int16_t count;
  };
  const Case cases[] = {
      {0, 1, 0, 1},
      {255, 0, 1, 256},
      {256, 1, 1, 257},
      {32766, 0xFF, 0x7F, 32767},
      {32767, 0xFF, 0x7F, 32767},
  };
  for (const Case& c : cases) {
    // Bytes 14 and 17 sit on either side of the counter. Giving them recognisable values that are
    // not zero makes a write that is too wide or off by one show up in the comparison below.
    auto story = ChainStory(3).ReadCount(c.stored).HeaderByte(14, 0xAB).HeaderByte(17, 0xCD);
    story.Tail("tail");
    Open(story);
    // Taken between opening and BeginReading, so the comparison covers what BeginReading does to
    // the file.
    const std::string before = f.folder.ReadFile("story.YRN");
    BeginReading(r());
    EXPECT_EQ(r().control.ReadCount, c.count) << c.stored;
    const std::string after = f.folder.ReadFile("story.YRN");
    ASSERT_EQ(after.size(), before.size());
    // Plain char may be signed, in which case 0xFF would read back as -1 and never equal 255. The
    // cast keeps the comparison unsigned.
    EXPECT_EQ(static_cast<uint8_t>(after[15]), c.low) << c.stored;
    EXPECT_EQ(static_cast<uint8_t>(after[16]), c.high) << c.stored;
    // The expected file is the old one with just the two counter bytes replaced, so one comparison
    // covers the rest of the header, the text and the tail.
    std::string expected = before;
    expected[15] = static_cast<char>(c.low);
    expected[16] = static_cast<char>(c.high);
    EXPECT_EQ(after, expected) << "only bytes 15 and 16 change, for " << c.stored;
    ExpectFreshStart();
  }
}

TEST_F(Opening, TheNextOpeningCountsOnFromTheStoredValue) {
  Open(ChainStory(2).ReadCount(255));
  BeginReading(r());
  // The story must be opened as it lies on disk. Calling Open again would write the builder's 255
  // back and lose the first count. The count goes 255, 256, 257, so it is also read back correctly
  // once the high byte is in use.
  f.OpenExisting("story.YRN");
  BeginReading(r());
  EXPECT_EQ(r().control.ReadCount, 257);
}

TEST_F(Opening, AStoryShorterThanItsHeaderIsAFileError) {
  f.folder.WriteFile("short.YRN", std::string(100, 'x'));
  f.OpenExisting("short.YRN");
  // A plain EXPECT_THROW could not look at the exception, and both the error code and the file
  // name in the message matter here.
  try {
    BeginReading(r());
    FAIL() << "a story without a header cannot be read";
  } catch (const pc::ProgramEnded& end) {
    EXPECT_EQ(end.code, ENODATA);
    EXPECT_NE(end.message.find("short.YRN"), std::string::npos) << end.message;
  }
  // Bytes 15 and 16 do exist in a file of 100 bytes, so a count written before the header was
  // found to be too short would show here.
  EXPECT_EQ(f.folder.ReadFile("short.YRN"), std::string(100, 'x'));
}

// The shown name comes from the file's own name (or the one given for a copy), its UTF-8
// characters as the chooser shows them.
TEST_F(Opening, TheStoryFileIsOpenedUnderItsShownName) {
  struct Case {
    const char* path;
    const char* file_name;
    const char* story_name;
  };
  // A file name that is not empty takes precedence over the path. Directories are dropped, and so
  // is the last extension alone: Lamp.v2.yrn gives Lamp.v2, and .hidden.YRN keeps its leading dot.
  // The two UTF-8 bytes C3 A9 become the single code page 437 byte 82, the same accented letter.
  const Case cases[] = {
      {"Caf\xC3\xA9.yrn", "", "Caf\x82"},
      {"sub/TALE.YRN", "", "TALE"},
      {"sub/TALE.YRN", "path/to/Lamp.v2.yrn", "Lamp.v2"},
      {".hidden.YRN", "", ".hidden"},
  };
  std::filesystem::create_directory(f.folder.Path() / "sub");
  for (const Case& c : cases) {
    f.AddStory(c.path, ChainStory(2));
    // Returns 0 on success and an errno value on failure. The assertion stops the test here, since
    // the checks below need an open file.
    ASSERT_EQ(OpenStoryFile(r(), c.path, c.file_name), 0) << c.path;
    EXPECT_TRUE(e().StoryFile.IsOpen());
    EXPECT_EQ(e().StoryFile.Path(), c.path);
    EXPECT_EQ(r().control.StoryName, c.story_name) << c.path << " as " << c.file_name;
  }
}

TEST_F(Opening, AStoryThatCannotBeOpenedLeavesNoneOpen) {
  // A story is opened first so that the failed opening has something to clear. Without it, the
  // checks would pass on a reader that had never opened anything.
  Open(ChainStory(2), "TALE.YRN");
  EXPECT_EQ(OpenStoryFile(r(), "MISSING.YRN"), ENOENT);
  EXPECT_FALSE(e().StoryFile.IsOpen());
  EXPECT_TRUE(r().control.StoryName.Empty());
}

// Nothing of an earlier reading shows in the next one: its first page is drawn as the first
// reading drew it, whatever state the earlier one was left in.
TEST_F(Opening, ASecondReadingStartsAsTheFirstDid) {
  storykit::StoryBuilder story;
  story.Line(" Fog lies over the harbour.").Line("[A] Wait").Line("[B] Walk").Choices({"a", "b"});
  story.Label("a").Line("You wait, and wait, and the").Line("//");
  story.Label("b").Line("/C You walk.").Line("/E");
  Open(story, "TALE.YRN");
  // Both readings go through exactly these steps, so any difference between the two dumps must
  // come from state the earlier reading left behind.
  auto first_page = [&] {
    BeginReading(r());
    DrawHelpBar(r());
    ComposePage(r());
    return Dump();
  };
  const std::string first = first_page();
  f.pc.PushKey('A');
  AwaitChoice(r());
  // The spacebar prompt drops a key typed before it shows: End arrives once it looks.
  f.pc.PushKeyAfterPolls(1, 0);
  f.pc.PushKey(pc::key::kEnd);
  ComposePage(r());  // mid-paragraph, at the spacebar prompt that End ends
  AwaitChoice(r());
  // The flag is still set when the second reading begins, so BeginReading itself has to clear it.
  EXPECT_TRUE(r().control.LeaveStory);
  EXPECT_EQ(f.pc.KeysLeft(), 0u) << Dump();
  EXPECT_EQ(first_page(), first);
}

TEST_F(Opening, EveryPerReadingFlagIsReset) {
  Open(ChainStory(2));
  // Every field is first moved away from its starting value; otherwise the checks after
  // BeginReading would pass even if nothing were reset.
  r().console.SpecialKey = true;
  r().control.LeaveStory = true;
  r().tools.SearchUsed = true;
  r().tools.SearchHit = true;
  r().tools.SearchString = "DRAGON";
  e().ChoicesPtr = 9;
  e().MaxChoicesPtr = 9;
  e().StoryVariables[3] = "Mary";
  BeginReading(r());
  EXPECT_FALSE(r().console.SpecialKey);
  EXPECT_FALSE(r().control.LeaveStory);
  EXPECT_FALSE(r().tools.SearchUsed);
  EXPECT_FALSE(r().tools.SearchHit);
  EXPECT_TRUE(r().tools.SearchString.Empty());
  EXPECT_EQ(e().StoryVariables[3], "\\C");
  ExpectFreshStart();
}

// A second reader starts at a page of the story, with nothing of an earlier reading, and
// composes that page as a reading that got there does.
TEST_F(Opening, AReadingStartedAtAPageComposesThatPage) {
  const storykit::StoryBuilder story = ChainStory(3);
  Open(story);
  // The first half reaches page 2 the ordinary way, by choosing A on page 1, and keeps its screen
  // as the reference.
  f.pc.PushKeys("a");
  ComposePage(r());
  AwaitChoice(r());
  ComposePage(r());
  const std::string shown = Dump();
  // Makes sure the reference really shows page 2 before anything is compared with it.
  ASSERT_NE(f.pc.Row(13).find("Page 2."), std::string::npos) << shown;
  r().console.SpecialKey = true;
  r().control.LeaveStory = true;
  r().tools.SearchUsed = true;
  e().StoryVariables[3] = "Mary";
  // The given position becomes history entry 1, so this reading has no earlier step to go back to,
  // although its page is not the story's first.
  StartReadingAt(r(), story.PositionOf("p2"));
  EXPECT_FALSE(r().console.SpecialKey);
  EXPECT_FALSE(r().control.LeaveStory);
  EXPECT_FALSE(r().tools.SearchUsed);
  EXPECT_EQ(e().StoryVariables[3], "\\C");
  EXPECT_EQ(e().ChoicesPtr, 1);
  EXPECT_EQ(e().MaxChoicesPtr, 1);
  EXPECT_EQ(e().ChoiceHistory[1], story.PositionOf("p2"));
  EXPECT_EQ(e().HistorySteps[1], kStepUnknown) << "entry 1 is not the start of the story";
  // Page 2 may still be on the screen from the first half, and the comparison could then pass
  // without ComposePage drawing anything.
  ClearScreen(r());
  ComposePage(r());
  EXPECT_EQ(Dump(), shown);
}

TEST_F(Opening, TheBookmarkQuestionWaitsForYOrN) {
  Open(ChainStory(5));
  // With no variables given, the helper fills the slots with v0 to v26, which the checks below
  // rely on. The three pairs are history entries 1 to 3.
  const std::string bookmark = BookmarkBytes({}, {{1, 0}, {1, 20}, {2, 7}});
  f.folder.WriteFile("story.SAV", bookmark);
  f.pc.PushKeys("x\r ");
  f.pc.PushExtended(89);   // Shift-F6: its code is the code of 'Y'
  f.pc.PushExtended(110);  // Alt-F7: its code is the code of 'n'
  f.pc.PushKeys("y");
  BeginReading(r());
  // An empty queue shows that the final y gave the answer. Had one of the earlier keys been
  // accepted, the keys after it would still be waiting.
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 37, row 5):
 1 |There is a bookmark file for this story.                                        |
 2 |                                                                                |
 3 |Would you like to start reading from where you left off?                        |
 4 |                                                                                |
 5 |Press  Y  for  Yes  or  N  for  No                                              |
attributes (7 elsewhere):
)"));
  // The answer is kept in upper case although a small y was typed.
  EXPECT_EQ(r().console.LastKey, 'Y');
  EXPECT_EQ(e().ChoicesPtr, 3);
  EXPECT_EQ(e().MaxChoicesPtr, 3);
  EXPECT_EQ(e().ChoiceHistory[2], (StoryPointer{1, 20}));
  EXPECT_EQ(e().ChoiceHistory[3], (StoryPointer{2, 7}));
  // Reading resumes at the last pair, not at the first.
  EXPECT_EQ(e().Cursor.position, (StoryPointer{2, 7}));
  // Slot 0 is restored from the file like the others, so the fixed text of a fresh start is
  // replaced.
  EXPECT_EQ(e().StoryVariables[0], "v0");
  EXPECT_EQ(e().StoryVariables[26], "v26");
  EXPECT_EQ(f.folder.ReadFile("story.SAV"), bookmark) << "the bookmark stays on disk";
}

TEST_F(Opening, NoStartsAtTheBeginningAndAsksAgainNextTime) {
  Open(ChainStory(5));
  const std::string bookmark = BookmarkBytes({}, {{1, 0}, {1, 20}});
  f.folder.WriteFile("story.SAV", bookmark);
  f.pc.PushKeys("n");
  BeginReading(r());
  ExpectFreshStart();
  EXPECT_EQ(f.folder.ReadFile("story.SAV"), bookmark);
  // Answering no leaves the bookmark usable, so the next opening must ask again. This time the
  // answer is a capital N, which covers both cases of the letter.
  f.OpenExisting("story.YRN");
  f.pc.PushKeys("N");
  BeginReading(r());
  EXPECT_EQ(f.pc.Row(1), Padded("There is a bookmark file for this story."));
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
}

TEST_F(Opening, WithoutABookmarkNothingIsAsked) {
  Open(ChainStory(2));
  // A bookmark for another story name in the same folder must not trigger the question.
  f.folder.WriteFile("other.SAV", BookmarkBytes({}, {{1, 0}}));
  BeginReading(r());  // no key scripted: a question would throw
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen:
attributes (7 elsewhere):
)"));
  ExpectFreshStart();
}

// The bookmark of story.yrn is story.sav; an existing one is found whatever its case, unless
// another story of the folder has that name in its own case (or in another one): two stories
// whose names differ in case do not share a bookmark.
TEST_F(Opening, TheBookmarkIsFoundIgnoringCase) {
  // The story to open, the bookmark file present, a second story in the folder if not empty, and
  // whether the bookmark is expected to be found.
  struct Case {
    std::string story, bookmark, other_story;
    bool asks;
  };
  // With no rival story, TALE.SAV serves tale.yrn. Once TALE.YRN is also there, tale.yrn accepts
  // tale.sav but neither TALE.SAV nor Tale.SAV, although the latter matches neither story exactly.
  // The rows with two stories need a file system that tells upper and lower case apart.
  const Case cases[] = {
      {"tale.yrn", "tale.sav", "", true},         {"tale.yrn", "TALE.SAV", "", true},
      {"Tale.YRN", "Tale.SAV", "", true},         {"Tale.YRN", "tale.sav", "", true},
      {"tale.yrn", "tale.sav.x", "", false},      {"tale.yrn", "tales.sav", "", false},
      {".tale.yrn", ".tale.sav", "", true},       {"tale.yrn", "TALE.SAV", "TALE.YRN", false},
      {"TALE.YRN", "TALE.SAV", "tale.yrn", true}, {"tale.yrn", "Tale.SAV", "TALE.YRN", false},
      {"tale.yrn", "tale.sav", "TALE.YRN", true}, {"Tale.YRN", "TALE.SAV", "tale.yrn", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story + " " + c.bookmark + " " + c.other_story);
    testing::ReaderFixture g;
    if (!c.other_story.empty()) g.AddStory(c.other_story, ChainStory(3));
    g.OpenStory(c.story, ChainStory(2));
    g.folder.WriteFile(c.bookmark, BookmarkBytes({}, {{1, 5}}));
    // A key is scripted just for the rows that should ask. An unexpected question would find no
    // key to read, and a missing one would leave the y in the queue.
    if (c.asks) g.pc.PushKeys("y");
    BeginReading(g.r());
    // The bookmark points at offset 5 and a fresh start at offset 0, so entry 1 alone tells which
    // of the two happened.
    EXPECT_EQ(g.r().engine.ChoiceHistory[1],
              (StoryPointer{1, static_cast<uint8_t>(c.asks ? 5 : 0)}));
    EXPECT_EQ(g.pc.KeysLeft(), 0u);
  }
}

TEST_F(Opening, ABookmarkThatCannotBeReadIsNoBookmark) {
  Open(ChainStory(2));
  // A directory has the bookmark's name but cannot be read as a file. No key is scripted, so
  // neither the question nor the problem message may wait for one.
  std::filesystem::create_directory(f.folder.Path() / "story.SAV");
  BeginReading(r());
  ExpectFreshStart();
}

// Every reading rule of the bookmark file.
struct BookmarkCase {
  const char* name;
  std::string bytes;
  // A sound file is restored after the question. Any other leads to the problem message and a
  // fresh start, with nothing taken over from the file.
  bool sound;
  int16_t entries;           // when sound: the entries restored
  StoryPointer last{1, 0};   // when sound: the last of them
  // No row sets this, so every sound row expects the v1 that the shared variable lines contain.
  std::string slot1 = "v1";  // when sound: variable A
};

std::vector<BookmarkCase> BookmarkCases() {
  // The file is made of lines: two of notice, 27 of variables, then a record line and an offset
  // line for each history entry. At least one complete pair is required, which is why exactly 29
  // lines is refused.
  const std::string head =
      "This is a bookmark file.  Delete it before giving somebody a copy of YARNSPIN.\r\n\r\n";
  std::string vars;
  // The lines for v0 and v1 take four characters each, so substr(8) in the Ctrl-Z row carries on
  // with slot 2.
  for (int slot = 0; slot < 27; ++slot) vars += "v" + std::to_string(slot) + "\r\n";
  const std::string good = head + vars + "1\r\n0\r\n1\r\n9\r\n2\r\n3\r\n";
  // The first pair is always good and the text under test goes into the second, so a sound row
  // restores two entries and a bad number is met only after one entry has already been read.
  auto with_pair = [&](const std::string& record, const std::string& offset) {
    return head + vars + "1\r\n0\r\n" + record + "\r\n" + offset + "\r\n";
  };
  // Each pass removes one carriage return, so the search finds fewer pairs until none is left. The
  // result has no carriage return at all and is refused, because a line feed alone does not end a
  // line.
  std::string lf_only = good;
  for (size_t at; (at = lf_only.find("\r\n")) != std::string::npos;) lf_only.erase(at, 1);
  // Here the line feed after each carriage return goes instead, and the file stays sound.
  std::string cr_only = good;
  for (size_t at; (at = cr_only.find("\r\n")) != std::string::npos;) cr_only.erase(at + 1, 1);
  // 6000 entries is the most a bookmark may hold; the last row adds one more pair and is refused.
  // The offsets wrap at 256 to stay within a byte, so the last one is 5999 % 256 = 111.
  std::string many;
  for (int i = 0; i < 6000; ++i) many += "1\r\n" + std::to_string(i % 256) + "\r\n";

  // A number may have leading blanks, one sign and then decimal digits, or $ and hex digits;
  // nothing may follow the digits. A record must lie in -32768 to 32767, so -$8000 passes and
  // $8000, which is 32768, does not. An offset keeps its low byte: 300 - 256 = 44, and -1 becomes
  // 255. A number line may have 80 characters: 79 blanks and a digit pass, 80 blanks and a digit
  // do not. Ctrl-Z ends the text, harmless after the last pair but too early inside a variable.
  std::vector<BookmarkCase> cases = {
      {"three pairs", good, true, 3, {2, 3}},
      {"one pair", head + vars + "7\r\n200\r\n", true, 1, {7, 200}},
      {"any first two lines",
       "whatever it says\r\nnot empty\r\n" + vars + "1\r\n5\r\n",
       true,
       1,
       {1, 5}},
      {"empty first two lines", "\r\n\r\n" + vars + "1\r\n5\r\n", true, 1, {1, 5}},
      {"no line end after the last line", head + vars + "1\r\n5", true, 1, {1, 5}},
      {"carriage returns alone", cr_only, true, 3, {2, 3}},
      {"Ctrl-Z after the last pair", good + "\x1A" + "garbage\r\n", true, 3, {2, 3}},
      {"blanks before the digits", with_pair("   4", "  8"), true, 2, {4, 8}},
      {"$2C", with_pair("$2C", "$ff"), true, 2, {44, 255}},
      {"+5", with_pair("+5", "+0"), true, 2, {5, 0}},
      {"300 stored as 44", with_pair("3", "300"), true, 2, {3, 44}},
      {"negative offset", with_pair("3", "-1"), true, 2, {3, 255}},
      {"negative record", with_pair("-5", "0"), true, 2, {-5, 0}},
      {"-32768", with_pair("-32768", "0"), true, 2, {-32768, 0}},
      {"-$8000", with_pair("-$8000", "0"), true, 2, {-32768, 0}},
      {"leading zeros", with_pair("0003", "007"), true, 2, {3, 7}},
      {"a number line of 80", with_pair(std::string(79, ' ') + "6", "0"), true, 2, {6, 0}},
      {"6000 pairs", head + vars + many, true, 6000, {1, 5999 % 256}},

      {"empty file", "", false, 0},
      {"one line", "notice only", false, 0},
      {"only 28 lines", head + vars.substr(0, vars.rfind("v26")), false, 0},
      {"29 lines", head + vars, false, 0},
      {"a missing offset", head + vars + "1\r\n0\r\n2\r\n", false, 0},
      {"a blank after the digits", with_pair("2 ", "0"), false, 0},
      {"a blank after the offset", with_pair("2", "0 "), false, 0},
      {"an empty record line", with_pair("", "0"), false, 0},
      {"an empty line after the last pair", good + "\r\n", false, 0},
      {"32768", with_pair("32768", "0"), false, 0},
      {"-32769", with_pair("-32769", "0"), false, 0},
      {"$8000", with_pair("$8000", "0"), false, 0},
      {"99999999999", with_pair("99999999999", "0"), false, 0},
      {"a sign alone", with_pair("+", "0"), false, 0},
      {"two signs", with_pair("+-5", "0"), false, 0},
      {"a blank after the sign", with_pair("- 5", "0"), false, 0},
      {"$ alone", with_pair("$", "0"), false, 0},
      {"$ and a non-hex digit", with_pair("$2G", "0"), false, 0},
      {"0x10", with_pair("0x10", "0"), false, 0},
      {"a tab before the digits", with_pair("\t5", "0"), false, 0},
      {"a letter", with_pair("5a", "0"), false, 0},
      {"a number line longer than 80", with_pair(std::string(80, ' ') + "6", "0"), false, 0},
      {"Ctrl-Z inside a variable", head + "v0\r\nMa\x1Ary\r\n" + vars.substr(8) + "1\r\n0\r\n",
       false, 0},
      {"LF-only line ends", lf_only, false, 0},
      {"6001 pairs", head + vars + many + "1\r\n0\r\n", false, 0},
  };
  return cases;
}

TEST_F(Opening, BookmarkReadingRules) {
  for (const BookmarkCase& c : BookmarkCases()) {
    SCOPED_TRACE(c.name);
    testing::ReaderFixture g;
    // This fixture does not come from the Opening constructor, so its console has to be prepared
    // here.
    InitConsole(g.r());
    g.OpenStory("story.YRN", ChainStory(3));
    g.folder.WriteFile("story.SAV", c.bytes);
    g.pc.PushKeys("y");
    // A refused bookmark needs a second key. Together with the check for an empty queue, this
    // shows that the message waits in the bad cases and that no extra key is read in the sound
    // ones.
    if (!c.sound) g.pc.PushKey('q');  // acknowledges the message
    BeginReading(g.r());
    EngineState& ge = g.r().engine;
    EXPECT_EQ(g.pc.KeysLeft(), 0u);
    EXPECT_EQ(g.folder.ReadFile("story.SAV"), c.bytes) << "reading never changes the file";
    if (c.sound) {
      EXPECT_EQ(ge.ChoicesPtr, c.entries);
      EXPECT_EQ(ge.MaxChoicesPtr, c.entries);
      EXPECT_EQ(ge.ChoiceHistory[c.entries], c.last);
      EXPECT_EQ(ge.Cursor.position, c.last);
      EXPECT_EQ(ge.StoryVariables[1], c.slot1);
      EXPECT_TRUE(testsupport::ScreenIs(g.pc, R"(
screen:
 1 |There is a bookmark file for this story.                                        |
 2 |                                                                                |
 3 |Would you like to start reading from where you left off?                        |
 4 |                                                                                |
 5 |Press  Y  for  Yes  or  N  for  No                                              |
attributes (7 elsewhere):
)"));
    } else {
      // The message takes the place of the question: row 5, where the Y or N prompt stood, must be
      // blank again.
      EXPECT_TRUE(testsupport::ScreenIs(g.pc, R"(
screen:
 1 |Sorry, there is a problem with the bookmark file.                               |
 2 |You'll have to start at the beginning of the story.                             |
 3 |                                                                                |
 4 |Press a key to continue...                                                      |
attributes (7 elsewhere):
)"));
      // Unlike the answer to the question, the key that dismisses the message is kept as typed, in
      // lower case.
      EXPECT_EQ(g.r().console.LastKey, 'q');
      // Many of the refused files hold valid variables and a valid first pair, so these checks
      // show that a partly read bookmark leaves nothing behind. ExpectFreshStart looks at f and
      // cannot be used for g.
      EXPECT_EQ(ge.ChoicesPtr, 1);
      EXPECT_EQ(ge.MaxChoicesPtr, 1);
      EXPECT_EQ(ge.ChoiceHistory[1], (StoryPointer{1, 0}));
      EXPECT_EQ(ge.Cursor.position, (StoryPointer{1, 0}));
      EXPECT_EQ(ge.StoryVariables[0], "Invalid Variable Name");
      EXPECT_EQ(ge.StoryVariables[1], "\\A");
    }
  }
}

TEST_F(Opening, AVariableIsCutToFortyCharacters) {
  Open(ChainStory(3));
  std::vector<std::string> vars(27);
  // Slot 0 has the same limit as the lettered slots: 45 characters go in and 40 come back.
  vars[0] = std::string(45, 'N');
  vars[2] = "";
  f.folder.WriteFile("story.SAV", BookmarkBytes(vars, {{1, 0}}));
  f.pc.PushKeys("y");
  BeginReading(r());
  EXPECT_EQ(e().StoryVariables[0], std::string(40, 'N'));
  // An empty line is a value in its own right and does not fall back to the starting text \B.
  EXPECT_EQ(e().StoryVariables[2], "");
  EXPECT_EQ(e().ChoicesPtr, 1);
}

// A variable line far longer than its slot is cut to 40 and the rest of it skipped, however
// long it is; the full history after it is read as usual.
TEST_F(Opening, AHugeVariableLineIsCutAndTheHistoryAfterItRead) {
  Open(ChainStory(3));
  std::vector<std::string> vars(27);
  // One line of 1,048,576 characters. The lines after it are found only if the unused rest is
  // skipped exactly up to its line end.
  vars[5] = std::string(1u << 20, 'x');
  std::vector<std::pair<int, int>> pairs;
  // Each record equals its own index, so a lost or repeated line would shift the history and give
  // entry 6000 the wrong value. Its offset is 6000 % 256 = 112.
  for (int i = 1; i <= 6000; ++i) pairs.emplace_back(i, i % 256);
  f.folder.WriteFile("story.SAV", BookmarkBytes(vars, pairs));
  f.pc.PushKeys("y");
  BeginReading(r());
  EXPECT_EQ(e().ChoicesPtr, 6000);
  EXPECT_EQ(e().StoryVariables[5], std::string(40, 'x'));
  EXPECT_EQ(e().ChoiceHistory[6000], (StoryPointer{6000, 6000 % 256}));
}

TEST_F(Opening, ABookmarkBeyondTheStoryShowsItsEnd) {
  Open(ChainStory(2));
  // Record 500 lies far beyond this two-page story. The pair is well formed, so the bookmark is
  // accepted and the position kept as it is.
  f.folder.WriteFile("story.SAV", BookmarkBytes({}, {{1, 0}, {500, 3}}));
  f.pc.PushKeys("y");
  BeginReading(r());
  EXPECT_EQ(e().ChoicesPtr, 2);
  EXPECT_EQ(e().Cursor.position, (StoryPointer{500, 3}));
  // Reading beyond the end gives a carriage return, code 13, on each call instead of failing.
  // Three calls show that this is not limited to the first one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(NextStoryByte(r()), 13) << "the text has ended";
}

}  // namespace
}  // namespace yarnspin
