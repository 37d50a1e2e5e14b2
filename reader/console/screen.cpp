// Screen output: the direct writes into the video memory and the standard output.
#include <cstdint>
#include <string_view>

#include "reader/console/console.h"

namespace yarnspin {

namespace {

constexpr uint8_t kPlainAttribute = 7;      // light grey on black
constexpr uint8_t kReverseAttribute = 112;  // black on light grey
constexpr uint8_t kBrightBit = 8;

// Every text handed to the write operations is cut to its first 80 characters.
std::string_view Cut80(std::string_view text) {
  return text.substr(0, 80);
}

}  // namespace

// 0xB2 is the dark shade, 0xB1 the medium shade, 0xB0 the light shade of code page 437.
const std::string_view HelpBar =
    "\xB2\xB1\xB1"
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0"
    " Press F1 if you need help "
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0"
    "\xB0"
    "\xB1\xB1\xB2";

void InitConsole(Reader& r) {
  r.control.SkipClosingScreen = false;
  // The attribute the screen had when the program started is the one all standard output and
  // all clearing use, so the reader leaves the user's screen colours as it found them.
  r.console.NormalAttribute = r.pc.StartAttribute();
  r.pc.SetTextAttr(r.console.NormalAttribute);
  DetectScreenType(r);
  r.console.SpecialKey = false;
}

void DetectScreenType(Reader& r) {
  r.console.ScreenType = r.pc.VideoMode() == 7 ? 'M' : 'C';
}

namespace {

// WriteAt of `first` followed by `second` as one text (cut to 80 characters), drawn without
// joining the two in a copy.
void WriteTwoAt(Reader& r, std::string_view first, std::string_view second, int16_t column,
                int16_t row, uint8_t attribute) {
  first = Cut80(first);
  second = second.substr(0, static_cast<size_t>(80) - first.size());
  // Worked out in int so that a column near the top of the 16-bit range cannot wrap round to a
  // negative sum and slip past the right-edge rule below.
  int x = column;
  int y = row;
  const int length = static_cast<int>(first.size() + second.size());
  if (x < 1) x = 1;
  if (y < 1) y = 1;
  if (y > pc::kRows) y = pc::kRows;
  if (x + length > pc::kColumns) x = pc::kColumns + 1 - length;
  // Monochrome and colour adapters keep their video memory at different segments; this
  // console has one cell buffer that stands for whichever the ScreenType names.
  r.pc.PutCells(x, y, first, attribute);
  r.pc.PutCells(x + static_cast<int>(first.size()), y, second, attribute);
}

}  // namespace

void WriteAt(Reader& r, std::string_view text, int16_t column, int16_t row, bool plain,
             uint8_t bright) {
  uint8_t attribute = plain ? kPlainAttribute : kReverseAttribute;
  if (bright == 1) attribute += kBrightBit;
  WriteTwoAt(r, text, {}, column, row, attribute);
}

void WriteAtCursor(Reader& r, std::string_view text) {
  WriteAtCursor(r, text, {});
}

void WriteAtCursor(Reader& r, std::string_view first, std::string_view second) {
  first = Cut80(first);
  second = second.substr(0, static_cast<size_t>(80) - first.size());
  int x = r.pc.WhereX();
  int y = r.pc.WhereY();
  WriteTwoAt(r, first, second, static_cast<int16_t>(x), static_cast<int16_t>(y),
             kPlainAttribute + kBrightBit);
  // The cursor advances from where it stood, not from where a text that did not fit was
  // drawn: it lands as though the text had wrapped, and past row 25 it goes back to row 1
  // (direct writes never scroll).
  x += static_cast<int>(first.size() + second.size());
  if (x > pc::kColumns) {
    x -= pc::kColumns;
    ++y;
    if (y > pc::kRows) y = 1;
  }
  r.pc.GotoXY(x, y);
}

void WriteLineAtCursor(Reader& r, std::string_view text) {
  WriteAtCursor(r, text);
  // A text that reached column 80 has already moved the cursor to the next row, so this
  // leaves one row empty; callers' layouts count on it.
  int y = r.pc.WhereY() + 1;
  if (y > pc::kRows) y = 1;
  r.pc.GotoXY(1, y);
}

void WriteCentred(Reader& r, std::string_view text) {
  text = Cut80(text);
  // One column left of the exact centre when 80 - length is even; for 79 and 80 characters
  // the column is 0, the move is ignored and the text goes where the cursor is (WriteAt then
  // pulls an 80-character text to column 1).
  const int k = (pc::kColumns - static_cast<int>(text.size())) / 2;
  r.pc.GotoXY(k, r.pc.WhereY());
  WriteAtCursor(r, text);
}

void WriteCentredLine(Reader& r, std::string_view text) {
  WriteCentred(r, text);
  r.pc.WriteLn();
}

void ClearTextArea(Reader& r) {
  r.pc.Window(1, 3, pc::kColumns, pc::kRows);
  r.pc.ClrScr();
  r.pc.Window(1, 1, pc::kColumns, pc::kRows);
}

void ClearAndCentre(Reader& r, uint8_t line_count) {
  ClearTextArea(r);
  // Row 0 and below are outside the screen: the move is ignored and the cursor stays at
  // column 1, row 1.
  const int row = (26 - static_cast<int>(line_count)) / 2;
  r.pc.GotoXY(1, row);
}

void DrawHelpBar(Reader& r) {
  r.pc.ClrScr();
  WriteAt(r, HelpBar, 1, 1, false, 0);
}

void WriteOut(Reader& r, std::string_view text) {
  r.pc.Write(text);
}

void WriteOutLine(Reader& r, std::string_view text) {
  r.pc.Write(text);
  r.pc.WriteLn();
}

void ClearScreen(Reader& r) {
  r.pc.ClrScr();
}

}  // namespace yarnspin
