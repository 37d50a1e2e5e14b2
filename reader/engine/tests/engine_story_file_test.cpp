// The story file, the cursor and the choice history.
#include <cstring>

#include "reader/engine/tests/engine_fixture.h"

namespace yarnspin::testing {
namespace {

using storykit::StoryBuilder;

// Drives the engine's story-reading calls directly, without composing pages, and checks the bytes
// returned and the cursor and history left behind. Each test builds a story or writes a file,
// opens it, then moves by MoveCursor, ReadSourceLine, NextStoryByte or FollowPointer. Positions
// are record and offset pairs, with the header as record 0 and the text starting at record 1.
// PushHistory, BackUp and ReseatCursor tie the cursor to ChoiceHistory, whose current entry is
// ChoicesPtr, starting at 1.
class StoryFileTest : public EngineTest {
 protected:
  // Yields exactly n bytes even past the end of the text, where NextStoryByte keeps supplying
  // carriage returns.
  std::string ReadBytes(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>(NextStoryByte(r()));
    return out;
  }
};

TEST_F(StoryFileTest, LineAndPointerStraddlingARecordEndReadAsOne) {
  // The line begins 5 bytes before the end of record 1; the pointer after the ESC 0 begins
  // at offset 254 of record 3.
  StoryBuilder story;
  story.Raw(Repeat('x', 250)).Line("");
  story.Line("Hello world");
  // The text so far is 251 + 12 = 263 bytes, so pad is 501. The ESC then lands at offset 252 of
  // record 3, the zero count at 253, and the three pointer bytes at 254, 255 and offset 0 of
  // record 4.
  const int64_t pad = 2 * 256 + 254 - 2 - story.TextSize();
  story.Raw(Repeat('y', static_cast<int>(pad))).Raw("\x1b");
  story.Raw(std::string(1, '\0')).PointerTo("target");
  story.Label("target").Line("There");
  Open(story);

  ReadSourceLine(r());
  EXPECT_EQ(e().SourceLine, Repeat('x', 250));
  ReadSourceLine(r());
  EXPECT_EQ(e().SourceLine, "Hello world");
  // Five of the line's 12 bytes, counting its carriage return, lie in record 1, which leaves seven
  // in record 2.
  EXPECT_EQ(e().Cursor.position, (StoryPointer{2, 7}));
  ReadSourceLine(r());
  EXPECT_EQ(e().LineTerminator, 27);
  // ReadSourceLine consumed the ESC as the terminator. The count byte must also be consumed before
  // FollowPointer, which reads its three bytes from the cursor.
  EXPECT_EQ(NextStoryByte(r()), 0);
  EXPECT_EQ(e().Cursor.position, (StoryPointer{3, 254}));
  FollowPointer(r());
  EXPECT_EQ(e().Cursor.position, At("target"));
  ReadSourceLine(r());
  EXPECT_EQ(e().SourceLine, "There");
}

TEST_F(StoryFileTest, HistoryEntryAfterTheLastByteOfARecordNamesTheNextRecord) {
  StoryBuilder story;
  story.Raw(Repeat('a', 255) + "b" + "cdef");
  Open(story);
  MoveCursor(r(), {1, 255});
  EXPECT_EQ(NextStoryByte(r()), 'b');
  PushHistory(r());
  EXPECT_EQ(e().ChoicesPtr, 2);
  // The byte just read was at offset 255, so the entry must carry into the next record rather than
  // wrap to {1, 0}.
  EXPECT_EQ(e().ChoiceHistory[2], (StoryPointer{2, 0}));
  // Moving away first proves that ReseatCursor restores the place from the history entry and not
  // from where the cursor happens to be.
  MoveCursor(r(), {1, 3});
  ReseatCursor(r());
  EXPECT_EQ(ReadBytes(4), "cdef");
}

TEST_F(StoryFileTest, EndOfTheTextReadsAsCarriageReturnsForEver) {
  // One record of text; the tail after it is a partial record and is never read.
  StoryBuilder story;
  story.Raw(Repeat('t', 256)).Tail("\x1b\x1b\x1b");
  Open(story);
  MoveCursor(r(), {1, 250});
  EXPECT_FALSE(AtEndOfStory(r()));
  EXPECT_EQ(ReadBytes(6), Repeat('t', 6));
  EXPECT_TRUE(AtEndOfStory(r()));
  EXPECT_EQ(ReadBytes(5), "\r\r\r\r\r");
  // The five carriage returns were made up, so the cursor has not moved past the first position
  // after record 1.
  EXPECT_EQ(e().Cursor.position, (StoryPointer{2, 0}));
  EXPECT_TRUE(AtEndOfStory(r()));
}

// A pointer that names no byte of the story text leads to the end of the text, and so does
// the history entry it leaves.
struct DamagedPointer {
  const char* name;
  // The record number is high * 256 + low: 0x7F, 0xFF names record 32767, and 0x80, 0 names 32768,
  // one more than a pointer may reach.
  uint8_t high, low, offset;
};

class DamagedPointerTest : public StoryFileTest,
                           public ::testing::WithParamInterface<DamagedPointer> {};

TEST_P(DamagedPointerTest, BehavesLikeTheEndOfTheText) {
  const DamagedPointer& p = GetParam();
  StoryBuilder story;
  // The text fits in record 1, so record 2 is the first one past the file.
  story.Raw("\x1b").Raw(std::string(1, '\0')).Pointer(p.high, p.low, p.offset).Line("More");
  Open(story);
  ReadSourceLine(r());
  NextStoryByte(r());
  FollowPointer(r());
  EXPECT_TRUE(AtEndOfStory(r()));
  EXPECT_EQ(ReadBytes(3), "\r\r\r");
  // The jump is recorded even though its target is damaged, so ReseatCursor below has to cope with
  // that entry as well.
  EXPECT_EQ(e().ChoicesPtr, 2);
  ReseatCursor(r());
  EXPECT_TRUE(AtEndOfStory(r()));
  EXPECT_EQ(ReadBytes(2), "\r\r");
  // No record may be held for a position outside the text, or stale bytes could be read as story.
  EXPECT_FALSE(e().Cursor.BufferValid);
}

INSTANTIATE_TEST_SUITE_P(Pointers, DamagedPointerTest,
                         ::testing::Values(DamagedPointer{"HighByte128", 0x80, 0, 0},
                                           DamagedPointer{"HighByte255", 0xFF, 0xFF, 5},
                                           DamagedPointer{"Header", 0, 0, 0},
                                           DamagedPointer{"HeaderOffset", 0, 0, 7},
                                           DamagedPointer{"PastTheFile", 0, 2, 0},
                                           DamagedPointer{"PastTheFileOffset", 0, 2, 10},
                                           DamagedPointer{"FarPastTheFile", 0x7F, 0xFF, 255}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(StoryFileTest, TextEndsWithRecord32767) {
  // A file of 32768 records and one more: no pointer can name text beyond record 32767.
  StoryBuilder story;
  // With the header as record 0, the text fills records 1 to 32767 and the tail becomes record
  // 32768. Its 0x17 bytes would show up in the reads below if that record were taken for text.
  story.Raw(Repeat('z', 32767 * 256)).Tail(Repeat('\x17', 256));
  Open(story);
  MoveCursor(r(), {32767, 254});
  EXPECT_EQ(ReadBytes(2), "zz");
  EXPECT_TRUE(AtEndOfStory(r()));
  EXPECT_EQ(ReadBytes(2), "\r\r");
  PushHistory(r());
  ReseatCursor(r());
  EXPECT_TRUE(AtEndOfStory(r()));
}

TEST_F(StoryFileTest, BackUpStopsAtTheFirstEntry) {
  StoryBuilder story;
  story.Line("First");
  Open(story);
  ReadSourceLine(r());
  // With only the first entry present, ChoicesPtr stays at 1 but the cursor still returns to the
  // start, so the same line is read again.
  BackUp(r());
  EXPECT_EQ(e().ChoicesPtr, 1);
  ReadSourceLine(r());
  EXPECT_EQ(e().SourceLine, "First");
}

TEST_F(StoryFileTest, JumpWhileAHotKeyIsPendingIsNotRecorded) {
  StoryBuilder story;
  story.PointerTo("there").Label("there").Line("x");
  Open(story);
  // A pending hot key suppresses only the history entry; the cursor still follows the pointer.
  r().console.SpecialKey = true;
  FollowPointer(r());
  EXPECT_EQ(e().Cursor.position, At("there"));
  EXPECT_EQ(e().ChoicesPtr, 1);
  EXPECT_EQ(e().MaxChoicesPtr, 1);
  EXPECT_EQ(e().ChoiceHistory[2], (StoryPointer{}));
}

TEST_F(StoryFileTest, HighWaterMarkStaysAfterBackingUpAndChoosingAgain) {
  StoryBuilder story;
  story.PointerTo("there").Label("there").Line("x");
  Open(story);
  // Entry i is given offset i, so a later check can tell an old entry from an overwritten one.
  for (int i = 2; i <= 9; ++i) {
    MoveCursor(r(), {1, static_cast<uint8_t>(i)});
    PushHistory(r());
  }
  ASSERT_EQ(e().MaxChoicesPtr, 9);
  // Four steps back take ChoicesPtr from 9 to 5. The next jump overwrites entry 6 only; entries 7
  // to 9 and MaxChoicesPtr keep their values.
  for (int i = 0; i < 4; ++i) BackUp(r());
  EXPECT_EQ(e().ChoicesPtr, 5);
  EXPECT_EQ(e().Cursor.position, (StoryPointer{1, 5}));
  MoveCursor(r(), {1, 0});
  FollowPointer(r());
  EXPECT_EQ(e().ChoicesPtr, 6);
  EXPECT_EQ(e().ChoiceHistory[6], At("there"));
  EXPECT_EQ(e().MaxChoicesPtr, 9);
  EXPECT_EQ(e().ChoiceHistory[7], (StoryPointer{1, 7}));
}

TEST_F(StoryFileTest, FullHistoryRecordsNothingMore) {
  StoryBuilder story;
  story.Line("x");
  Open(story);
  // The pointers are set by hand to the last entry, 6000, instead of making thousands of jumps.
  // The two entries differ so that an overwrite, or a step back to the wrong one, would be
  // noticed.
  e().ChoicesPtr = 6000;
  e().MaxChoicesPtr = 6000;
  e().ChoiceHistory[5999] = {1, 1};
  e().ChoiceHistory[6000] = {1, 2};
  MoveCursor(r(), {1, 0});
  PushHistory(r());
  EXPECT_EQ(e().ChoicesPtr, 6000);
  EXPECT_EQ(e().ChoiceHistory[6000], (StoryPointer{1, 2}));
  BackUp(r());
  EXPECT_EQ(e().ChoicesPtr, 5999);
  EXPECT_EQ(e().Cursor.position, (StoryPointer{1, 1}));
}

TEST_F(StoryFileTest, HeaderWrittenBackChangesOnlyWhatTheCallerChanged) {
  StoryBuilder story;
  std::string header;
  // Since 7 is odd, the 256 values are all different, so a shifted or misplaced header byte cannot
  // go unnoticed.
  for (int i = 0; i < 256; ++i) header += static_cast<char>(i * 7 + 3);
  story.HeaderBytes(0, header).Line("Text");
  Open(story);
  const std::string before = f.folder.ReadFile("TEST.YRN");
  ASSERT_TRUE(ReadHeader(r()));
  EXPECT_EQ(0, std::memcmp(e().Cursor.RecordBuffer, header.data(), 256));
  // The header is edited in the cursor's own record buffer, which is also what WriteHeader writes
  // out.
  e().Cursor.RecordBuffer[15] = 0x34;
  e().Cursor.RecordBuffer[16] = 0x12;
  WriteHeader(r());
  std::string after = f.folder.ReadFile("TEST.YRN");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[15], 0x34);
  EXPECT_EQ(after[16], 0x12);
  // Putting the two edited bytes back lets one comparison cover the rest of the file, text
  // included.
  after[15] = before[15];
  after[16] = before[16];
  EXPECT_EQ(after, before);
  // The header never shows through as text.
  MoveCursor(r(), {1, 0});
  ReadSourceLine(r());
  EXPECT_EQ(e().SourceLine, "Text");
}

TEST_F(StoryFileTest, FileWithoutAWholeHeaderRecord) {
  f.folder.WriteFile("SHORT.YRN", "abc");
  f.OpenExisting("SHORT.YRN");
  EXPECT_FALSE(ReadHeader(r()));
  // A failed read must leave zeros in the buffer, not the three bytes found or leftovers of an
  // earlier record.
  EXPECT_EQ(e().Cursor.RecordBuffer[15], 0);
  MoveCursor(r(), {1, 0});
  EXPECT_TRUE(AtEndOfStory(r()));
}

}  // namespace
}  // namespace yarnspin::testing
