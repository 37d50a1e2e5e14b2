// The line reader takes a record's bytes a run at a time and the record file may read ahead:
// both must give exactly what the byte-by-byte definitions give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/headless.h"
#include "reader/engine/engine.h"
#include "reader/testing/reader_fixture.h"
#include "storykit/builder.h"
#include "storykit/story_format.h"

namespace {

using yarnspin::testing::ReaderFixture;

uint64_t Next(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

// Story text of `size` bytes: letters with CRs and ESCs sprinkled at the given rate (one in
// `every`), and now and then a run of several hundred bytes without either.
std::string RandomText(uint64_t seed, size_t size, int every) {
  std::string text;
  uint64_t s = seed;
  while (text.size() < size) {
    const uint64_t v = Next(s);
    if (v % 97 == 0) {
      text.append(200 + v % 300, 'q');
    } else if (v % static_cast<uint64_t>(every) == 0) {
      text += static_cast<char>(v % 2 ? storyfile::kLineEnd : storyfile::kBranchStart);
    } else {
      text += static_cast<char>('a' + v % 26);
    }
  }
  text.resize(size);
  return text;
}

// A line read one byte at a time with NextStoryByte, as the line reader is defined.
struct Line {
  std::string text;
  uint8_t terminator;
};
Line ReferenceLine(yarnspin::Reader& r) {
  Line line{{}, 0};
  for (;;) {
    const uint8_t b = yarnspin::NextStoryByte(r);
    if (b == storyfile::kLineEnd || b == storyfile::kBranchStart) {
      line.terminator = b;
      return line;
    }
    if (line.text.size() < 255) line.text += static_cast<char>(b);
  }
}

// Two readers of one story file: the one under test and the one read byte by byte.
struct TwoReaders {
  explicit TwoReaders(const storykit::StoryBuilder& story) {
    fast.OpenStory("S.YRN", story);
    Open();
  }
  TwoReaders() = default;
  void Open() {
    if (fast.r().engine.StoryFile.IsOpen() == false) fast.OpenExisting("S.YRN");
    plain.engine.StoryFile.Close();
    if (plain.engine.StoryFile.Open("S.YRN") != 0) std::abort();
  }
  ReaderFixture fast;
  pc::HeadlessConsole plain_console;
  std::unique_ptr<yarnspin::Reader> plain_reader =
      std::make_unique<yarnspin::Reader>(plain_console);
  yarnspin::Reader& plain = *plain_reader;
};

void ExpectSameLines(TwoReaders& two, storyfile::StoryPointer from, int lines) {
  yarnspin::Reader& a = two.fast.r();
  yarnspin::Reader& b = two.plain;
  yarnspin::MoveCursor(a, from);
  yarnspin::MoveCursor(b, from);
  for (int i = 0; i < lines; ++i) {
    a.engine.PageDone = false;
    yarnspin::ReadSourceLine(a);
    const Line want = ReferenceLine(b);
    ASSERT_EQ(std::string(a.engine.SourceLine.View()), want.text)
        << "line " << i << " from " << from.record << ":" << int{from.offset};
    ASSERT_EQ(a.engine.LineTerminator, want.terminator) << "line " << i;
    ASSERT_EQ(a.engine.PageDone, want.terminator == storyfile::kBranchStart) << "line " << i;
    ASSERT_EQ(a.engine.Cursor.position, b.engine.Cursor.position) << "line " << i;
    ASSERT_EQ(yarnspin::AtEndOfStory(a), yarnspin::AtEndOfStory(b)) << "line " << i;
  }
}

TEST(BenchFastPath, LinesReadByRunsAreTheLinesReadByBytes) {
  struct Case {
    uint64_t seed;
    size_t size;
    int every;
  };
  // Short lines, lines near 255 and far longer ones, a text ending mid-record and one
  // ending on a record boundary.
  for (const Case c : {Case{1, 5000, 40}, Case{2, 7000, 3}, Case{3, 6000, 300},
                       Case{4, 256 * 12, 120}, Case{5, 256 * 9 + 255, 700}}) {
    storykit::StoryBuilder story;
    story.Raw(RandomText(c.seed, c.size, c.every));
    TwoReaders two(story);
    uint64_t s = c.seed * 77;
    ExpectSameLines(two, {1, 0}, 400);
    for (int k = 0; k < 30; ++k) {
      const auto record = static_cast<int16_t>(1 + Next(s) % (c.size / 256 + 2));
      const auto offset = static_cast<uint8_t>(k % 3 == 0 ? 0 : Next(s) % 256);
      ExpectSameLines(two, {record, offset}, 40);
    }
  }
}

// The text after record 32767 cannot be named: a line that runs over its end ends there.
TEST(BenchFastPath, TheLastRecordANumberCanNameEndsTheText) {
  storykit::StoryBuilder story;
  story.Raw("x");
  TwoReaders two;
  two.fast.AddStory("S.YRN", story);
  {
    // Record 32767 holds a line and the start of one that runs off its end.
    const int fd = ::open((two.fast.folder.Path() / "S.YRN").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    uint8_t record[256];
    for (int i = 0; i < 256; ++i) record[i] = storyfile::Scramble(i == 100 ? 13 : 'k');
    ASSERT_EQ(::pwrite(fd, record, sizeof record, off_t{32767} * 256), 256);
    ::close(fd);
  }
  two.Open();
  ExpectSameLines(two, {32767, 50}, 4);
  ExpectSameLines(two, {32767, 0}, 4);
  ExpectSameLines(two, {32766, 250}, 4);
}

class RecordFileReadAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bytes;
    for (int r = 0; r < kRecords; ++r) bytes += Record(r);
    bytes += "partial";
    fixture_.folder.WriteFile("F.YRN", bytes);
    path_ = (fixture_.folder.Path() / "F.YRN").string();
    ASSERT_EQ(file_.Open(path_), 0);
  }
  static std::string Record(int r) { return std::string(256, static_cast<char>('A' + r % 50)); }
  std::string Read(int r) {
    uint8_t buf[256] = {};
    bool whole = true;
    EXPECT_EQ(file_.ReadRecord(r, buf, whole), 0);
    if (!whole) return "(none)";
    return std::string(reinterpret_cast<char*>(buf), 256);
  }
  static constexpr int kRecords = 300;  // more than one read-ahead's worth
  ReaderFixture fixture_;
  std::string path_;
  pc::RecordFile file_;
};

TEST_F(RecordFileReadAhead, GivesTheRecordsInAnyOrderAndNothingPastTheEnd) {
  file_.SetReadAhead(true);
  for (int r : {0, 1, 2, 127, 128, 129, 5, 299, 298, 200, 1, 255, 256}) {
    EXPECT_EQ(Read(r), Record(r)) << "record " << r;
  }
  EXPECT_EQ(Read(300), "(none)");  // only the incomplete record's bytes are there
  EXPECT_EQ(Read(301), "(none)");
  EXPECT_EQ(Read(299), Record(299));
}

TEST_F(RecordFileReadAhead, AWriteIsSeenByLaterReads) {
  file_.SetReadAhead(true);
  EXPECT_EQ(Read(0), Record(0));
  const std::string header(256, '#');
  ASSERT_EQ(file_.WriteRecord(0, reinterpret_cast<const uint8_t*>(header.data())), 0);
  EXPECT_EQ(Read(0), header);
  file_.SetReadAhead(false);
  EXPECT_EQ(Read(0), header);
}

TEST_F(RecordFileReadAhead, SwitchedOffEveryReadSeesTheFileAsItIsThen) {
  file_.SetReadAhead(true);
  EXPECT_EQ(Read(10), Record(10));
  file_.SetReadAhead(false);
  std::filesystem::resize_file(path_, 256 * 11 + 3);
  EXPECT_EQ(Read(10), Record(10));
  EXPECT_EQ(Read(11), "(none)");
}

TEST_F(RecordFileReadAhead, AFailingReadIsReported) {
  file_.SetReadAhead(true);
  // The record file's descriptor, found by its path, is made to read as a folder does.
  for (int candidate = 3; candidate < 64; ++candidate) {
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", candidate);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (path_ != target) continue;
    const int dir = ::open(fixture_.folder.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(::dup2(dir, candidate), 0);
    ::close(dir);
    uint8_t buf[256];
    bool whole = true;
    EXPECT_EQ(file_.ReadRecord(3, buf, whole), EISDIR);
    EXPECT_FALSE(whole);
    return;
  }
  FAIL() << "the record file's descriptor was not found";
}

}  // namespace
