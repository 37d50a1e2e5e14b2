// The tools' tests: a reader on the headless console with a story open and the help bar
// drawn, and a model of the screen the test expects, compared in its golden text form.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/headless.h"
#include "reader/console/console.h"
#include "reader/engine/engine.h"
#include "reader/testing/reader_fixture.h"
#include "storykit/builder.h"
#include "tests/support/screen_golden.h"

namespace yarnspin::testing {

// Attribute letters of HeadlessConsole::AttrRow.
constexpr char kPlain = '7';   // the NormalAttribute of the standard output
constexpr char kBright = 'F';  // the direct writes of WriteAtCursor
constexpr char kReverse = 'R';

// The screen a test expects: 25 rows of 80 cells, each a CP437 byte and an attribute letter.
class ExpectedScreen {
 public:
  // A copy of what the console shows now.
  static ExpectedScreen Of(const pc::HeadlessConsole& pc) {
    ExpectedScreen s;
    for (int y = 1; y <= pc::kRows; ++y) {
      for (int x = 1; x <= pc::kColumns; ++x) {
        s.Cell(x, y) = {pc.CharAt(x, y), pc::HeadlessConsole::AttrLetter(pc.AttrAt(x, y))};
      }
    }
    return s;
  }

  // Text given as UTF-8, each glyph one cell.
  ExpectedScreen& Put(int x, int y, std::string_view utf8, char attr) {
    for (size_t i = 0; i < utf8.size();) {
      char32_t cp = 0;
      const size_t n = pc::DecodeUtf8(utf8, i, cp);
      EXPECT_GT(n, 0u) << "the expected text is not UTF-8";
      i += n > 0 ? n : 1;
      const int byte = pc::UnicodeToCp437(cp);
      EXPECT_GE(byte, 0) << "no CP437 glyph in the expected text";
      Cell(x++, y) = {static_cast<uint8_t>(byte), attr};
    }
    return *this;
  }
  // Text given as CP437 bytes.
  ExpectedScreen& PutBytes(int x, int y, std::string_view bytes, char attr) {
    for (char ch : bytes) Cell(x++, y) = {static_cast<uint8_t>(ch), attr};
    return *this;
  }
  // The cell (x, y) as `other` has it.
  ExpectedScreen& Copy(int x, int y, const ExpectedScreen& other) {
    Cell(x, y) = other.Cell(x, y);
    return *this;
  }
  // Rows from..to blank in the plain attribute, as the text area's clearing leaves them.
  ExpectedScreen& Clear(int from, int to) {
    for (int y = from; y <= to; ++y) {
      for (int x = 1; x <= pc::kColumns; ++x) Cell(x, y) = {' ', kPlain};
    }
    return *this;
  }

  std::string Row(int y) const {
    std::string bytes;
    for (int x = 1; x <= pc::kColumns; ++x) bytes += static_cast<char>(Cell(x, y).ch);
    return pc::Cp437ToUtf8(bytes);
  }
  std::string AttrRow(int y) const {
    std::string attrs;
    for (int x = 1; x <= pc::kColumns; ++x) attrs += Cell(x, y).attr;
    return attrs;
  }
  // The golden text form (tests/support/screen_golden.h), without the cursor.
  std::string Golden() const {
    std::vector<std::string> rows, attrs;
    for (int y = 1; y <= pc::kRows; ++y) {
      rows.push_back(Row(y));
      attrs.push_back(AttrRow(y));
    }
    return testsupport::GoldenScreen(rows, attrs);
  }

 private:
  struct CellValue {
    uint8_t ch = ' ';
    char attr = kPlain;
  };
  CellValue& Cell(int x, int y) { return cells_[static_cast<size_t>((y - 1) * 80 + (x - 1))]; }
  const CellValue& Cell(int x, int y) const {
    return cells_[static_cast<size_t>((y - 1) * 80 + (x - 1))];
  }
  std::array<CellValue, pc::kColumns * pc::kRows> cells_{};
};

class ToolsTest : public ::testing::Test {
 protected:
  ToolsTest() : pc(f.pc), r(f.r()) {}

  // Opens the story and draws the screen as a story reading has it: the help bar on row 1.
  void Open(const storykit::StoryBuilder& story) {
    file_ = story.BuildString();
    f.OpenStory("TALE.YRN", story);
    InitConsole(r);
    DrawHelpBar(r);
  }
  void Open() { Open(storykit::StoryBuilder().Line(" Once upon a time.").Line("/E")); }

  // The screen as it stands, to build the expected one on.
  ExpectedScreen Now() const { return ExpectedScreen::Of(pc); }

  void ExpectScreen(const ExpectedScreen& expected) const {
    EXPECT_TRUE(testsupport::ScreenIs(pc, expected.Golden()));
  }
  void ExpectScreen(std::string_view golden) const {
    EXPECT_TRUE(testsupport::ScreenIs(pc, golden));
  }

  // A key pressed only after the program has started to wait for it, so that a prompt that
  // drops the keys already waiting when it appears does not drop this one.
  void PressLater(int ch) { pc.PushKeyAfterPolls(1, ch); }
  void PressExtendedLater(int code) {
    pc.PushKeyAfterPolls(1, 0);
    pc.PushKey(code);
  }

  // The number of source lines from p to the end of the story text: each CR or ESC ends one,
  // and a last line without a terminator is ended by the end of the file.
  int LinesFrom(StoryPointer p) const {
    const size_t whole = file_.size() / storyfile::kRecordSize * storyfile::kRecordSize;
    const size_t begin = static_cast<size_t>(storyfile::kRecordSize) +
                         static_cast<size_t>(storyfile::TextIndex(p.record, p.offset));
    int lines = 0;
    bool open = true;  // a line has begun that no terminator has ended yet
    for (size_t i = begin; i < whole; ++i) {
      const uint8_t b = storyfile::Scramble(static_cast<uint8_t>(file_[i]));
      open = b != storyfile::kLineEnd && b != storyfile::kBranchStart;
      if (!open) ++lines;
    }
    return begin >= whole || open ? lines + 1 : lines;
  }

  ReaderFixture f;
  std::string file_;
  pc::HeadlessConsole& pc;
  Reader& r;
};

// The spacebar prompt as the page display draws it on row 25.
inline void PutSpacebarPrompt(ExpectedScreen& s) {
  s.Put(20, 25, "▒████ PRESS SPACEBAR TO CONTINUE ████▒ ", kBright);
}

}  // namespace yarnspin::testing
