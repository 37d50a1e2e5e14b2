// The diagnostics screen (Alt-F2) and the read count (Alt-F6).
#include <string>
#include <string_view>

#include "reader/tools/tests/tools_fixture.h"
#include "reader/tools/tools.h"

namespace yarnspin::testing {
namespace {

std::string Rule(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "─";
  return s;
}

std::string Entry(int i, StoryPointer p) {
  return "═" + std::to_string(i) + "═> " + std::to_string(p.record) + "/" +
         std::to_string(p.offset) + "   ";
}

// The heading of the listing over rows 2 to 6.
ExpectedScreen Heading(ExpectedScreen s, int max, int current) {
  s.Clear(3, 25)
      .Put(1, 2, "Amazing Secret Diagnostics Screen", kPlain)
      .Put(1, 3, Rule(33), kPlain)
      .Put(1, 5,
           "MaxChoicesPtr = " + std::to_string(max) + "   ChoicesPtr = " + std::to_string(current),
           kPlain);
  return s;
}

// Rows 1 and 2 as the screen `story` has them: what the listing leaves once it has ended.
ExpectedScreen WithTopRowsOf(ExpectedScreen s, const ExpectedScreen& story) {
  for (int y = 1; y <= 2; ++y) {
    for (int x = 1; x <= 80; ++x) s.Copy(x, y, story);
  }
  return s;
}

class DiagnosticsTest : public ToolsTest {};

TEST_F(DiagnosticsTest, JustAfterOpeningTheListingHoldsTheStartingPoint) {
  Open();
  MoveCursor(r, {1, 9});
  const ExpectedScreen before = Now();
  PressLater(' ');
  DiagnosticsScreen(r);
  ExpectedScreen expected = Heading(before, 1, 1).Put(1, 7, "═1═> 1/0   ", kPlain);
  PutSpacebarPrompt(expected);
  ExpectScreen(WithTopRowsOf(expected, before));
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_EQ(pc.KeysLeft(), 0u);
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 0}));
}

TEST_F(DiagnosticsTest, AfterBackingUpTheAbandonedEntriesAreStillListed) {
  Open();
  r.engine.ChoiceHistory[2] = {1, 17};
  r.engine.ChoiceHistory[3] = {2, 200};
  r.engine.ChoicesPtr = 3;
  r.engine.MaxChoicesPtr = 3;
  BackUp(r);
  MoveCursor(r, {1, 30});
  const ExpectedScreen before = Now();
  PressLater(' ');
  DiagnosticsScreen(r);
  ExpectedScreen expected =
      Heading(before, 3, 2).Put(1, 7, "═1═> 1/0   ═2═> 1/17   ═3═> 2/200   ", kPlain);
  PutSpacebarPrompt(expected);
  ExpectScreen(WithTopRowsOf(expected, before));
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 17}));
  EXPECT_EQ(r.engine.ChoicesPtr, 2);
}

// A long history whose entries are all 15 characters wide, so that five of them fill a row
// (columns 1 to 75) before the listing ends the row: 85 entries on the first screen (rows 7 to
// 23), 115 on each continuation screen (rows 1 to 23).
class LongListingTest : public ToolsTest {
 protected:
  static StoryPointer EntryAt(int i) {
    const int record = i < 10 ? 10000 + i : i < 100 ? 1000 + i : 100 + i;
    return {static_cast<int16_t>(record), static_cast<uint8_t>(i % 10)};
  }
  void SetUpHistory(int max) {
    Open();
    for (int i = 1; i <= max; ++i) r.engine.ChoiceHistory[i] = EntryAt(i);
    r.engine.MaxChoicesPtr = static_cast<int16_t>(max);
    // Entry 10 has offset 0, so putting the cursor back there reads nothing.
    r.engine.ChoicesPtr = 10;
    before_ = Now();
  }
  // Entries first..last from column 1 of row `row` on, five a row.
  static void PutEntries(ExpectedScreen& s, int first, int last, int row) {
    for (int i = first; i <= last; ++i) {
      ASSERT_EQ(Entry(i, EntryAt(i)).size(), 15u + 2 * 2);  // two '═' of three bytes each
      s.Put(1 + ((i - first) % 5) * 15, row + (i - first) / 5, Entry(i, EntryAt(i)), kPlain);
    }
  }
  ExpectedScreen FirstScreen(int max) const {
    ExpectedScreen s = Heading(before_, max, 10);
    PutEntries(s, 1, 85, 7);
    PutSpacebarPrompt(s);
    return s;
  }
  // A continuation screen: rows 1 and 2 hold what they held before, where no entry covers
  // them (the help bar's end on row 1).
  static ExpectedScreen ContinuationScreen(ExpectedScreen previous, int first, int last) {
    previous.Clear(3, 25);
    PutEntries(previous, first, last, 1);
    PutSpacebarPrompt(previous);
    return previous;
  }

  ExpectedScreen before_;
};

TEST_F(LongListingTest, TheFirstScreenPausesOnceRow23IsFull) {
  SetUpHistory(210);
  EXPECT_THROW(DiagnosticsScreen(r), pc::KeysExhausted);
  ExpectScreen(FirstScreen(210));
}

TEST_F(LongListingTest, AContinuationScreenStartsOnRow1OverTheHelpBar) {
  SetUpHistory(210);
  PressLater(' ');
  EXPECT_THROW(DiagnosticsScreen(r), pc::KeysExhausted);
  const ExpectedScreen second = ContinuationScreen(FirstScreen(210), 86, 200);
  ExpectScreen(second);
  // The end of the help bar is still there beyond the entries.
  EXPECT_EQ(pc.AttrRow(1).substr(75), "RRRRR");
}

TEST_F(LongListingTest, TheLastScreenEndsWithItsOwnPrompt) {
  SetUpHistory(210);
  PressLater(' ');
  PressLater(' ');
  EXPECT_THROW(DiagnosticsScreen(r), pc::KeysExhausted);
  ExpectScreen(ContinuationScreen(ContinuationScreen(FirstScreen(210), 86, 200), 201, 210));
}

TEST_F(LongListingTest, ThreePromptsAnsweredEndTheListing) {
  SetUpHistory(210);
  PressLater(' ');
  PressLater(' ');
  PressLater(' ');
  DiagnosticsScreen(r);
  EXPECT_FALSE(r.console.SpecialKey);
  EXPECT_EQ(pc.KeysLeft(), 0u);
  EXPECT_EQ(r.engine.Cursor.position, EntryAt(10));
  // The heading and the continuation screens wrote over rows 1 and 2, which no page clears:
  // the help bar and the empty row are back, so nothing of the listing stays on the pages.
  ExpectScreen(WithTopRowsOf(
      ContinuationScreen(ContinuationScreen(FirstScreen(210), 86, 200), 201, 210), before_));
}

TEST_F(LongListingTest, AHotKeyAtAPauseEndsTheListingWithoutAFurtherPrompt) {
  SetUpHistory(210);
  PressLater(' ');
  PressExtendedLater(pc::key::kEnd);
  DiagnosticsScreen(r);
  EXPECT_TRUE(r.console.SpecialKey);
  EXPECT_EQ(r.console.SpecialKeyCode, pc::key::kEnd);
  EXPECT_EQ(pc.KeysLeft(), 0u);
  EXPECT_EQ(r.engine.Cursor.position, EntryAt(10));
  // The pause was followed by its clearing; nothing was listed or asked after it.
  ExpectedScreen expected = ContinuationScreen(FirstScreen(210), 86, 200);
  expected.Clear(3, 25);
  ExpectScreen(WithTopRowsOf(expected, before_));
}

// The entries of the last continuation screen fill exactly its first three rows and leave the
// cursor on row 4: the closing prompt still waits, so that screen is seen.
TEST_F(LongListingTest, AListingEndingOnRow4StillWaitsAtItsClosingPrompt) {
  SetUpHistory(100);
  PressLater(' ');
  EXPECT_THROW(DiagnosticsScreen(r), pc::KeysExhausted);
  ExpectedScreen first = Heading(before_, 100, 10);
  PutEntries(first, 1, 85, 7);
  ExpectScreen(ContinuationScreen(first, 86, 100));
}

class ReadCountTest : public ToolsTest {};

TEST_F(ReadCountTest, ShowsTheCountInOneWording) {
  struct Case {
    int16_t count;
    std::string_view message;
    int column;
  };
  for (const Case& c : {Case{1, "This story has been read 1 times.", 23},
                        Case{32767, "This story has been read 32767 times.", 21}}) {
    SCOPED_TRACE(c.count);
    Open();
    r.control.ReadCount = c.count;
    r.engine.ChoiceHistory[2] = {1, 5};
    r.engine.ChoicesPtr = 2;
    r.engine.MaxChoicesPtr = 2;
    MoveCursor(r, {1, 12});
    const ExpectedScreen before = Now();
    pc.PushKey('q');  // any key continues
    ReadCountScreen(r);
    ExpectScreen(ExpectedScreen(before)
                     .Clear(3, 25)
                     .Put(c.column, 12, c.message, kBright)
                     .Put(26, 14, "Press spacebar to continue ", kBright));
    EXPECT_EQ(pc.KeysLeft(), 0u);
    EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 5}));
    EXPECT_FALSE(r.console.SpecialKey);
  }
}

TEST_F(ReadCountTest, AnExtendedKeyLeavesItsCodeForTheNextRead) {
  Open();
  r.control.ReadCount = 3;
  pc.PushExtended(pc::key::kHome);
  ReadCountScreen(r);
  EXPECT_FALSE(r.console.SpecialKey);
  ASSERT_EQ(pc.KeysLeft(), 1u);
  EXPECT_EQ(pc.ReadKey(), pc::key::kHome);
  EXPECT_EQ(r.engine.Cursor.position, (StoryPointer{1, 0}));
}

}  // namespace
}  // namespace yarnspin::testing
