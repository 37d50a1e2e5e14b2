// The one builder of an expected screen, for the tests of the reader's engine, tools and
// control: a screen built cell by cell, or on a copy of what a console shows.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/headless.h"
#include "tests/support/screen_golden.h"

namespace testsupport {

// Attribute letters of HeadlessConsole::AttrRow.
constexpr char kPlain = '7';   // the NormalAttribute of the standard output, and the clearing
constexpr char kBright = 'F';  // the direct writes of WriteAtCursor and those built on it
constexpr char kReverse = 'R';

// The screen a test expects: 25 rows of 80 cells, each a CP437 byte and an attribute letter,
// blank in the plain attribute unless put (or copied from a console), compared in the golden
// text form (ScreenIs).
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
    return GoldenScreen(rows, attrs);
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

}  // namespace testsupport
