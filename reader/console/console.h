// Screen output and keyboard input of the reader.
//
// The reader writes to the screen in two ways: direct writes into the video memory in fixed
// attributes (WriteAt and the operations built on it), which never scroll; and the standard
// output (WriteOut, WriteOutLine), a teletype at the cursor in the NormalAttribute that wraps
// at column 80 and scrolls the whole screen. Texts handed to the write operations are cut to
// their first 80 characters.
#pragma once

#include <cstdint>
#include <string_view>

#include "reader/context.h"

namespace yarnspin {

// Screen output.
// Clears SkipClosingScreen and SpecialKey, takes the NormalAttribute from the attribute the
// screen had at start (it becomes the console's text attribute) and detects the ScreenType.
void InitConsole(Reader& r);
void DetectScreenType(Reader& r);
// Column and row are pulled into the screen: below 1 becomes 1, rows above 25 become 25, and a
// text that would pass column 80 is moved left so that it ends there.
void WriteAt(Reader& r, std::string_view text, int16_t column, int16_t row, bool plain,
             uint8_t bright);
void WriteAtCursor(Reader& r, std::string_view text);
// WriteAtCursor of `first` followed by `second` as one text, drawn without joining them in a
// copy (a page line after its margin).
void WriteAtCursor(Reader& r, std::string_view first, std::string_view second);
void WriteLineAtCursor(Reader& r, std::string_view text);
void WriteCentred(Reader& r, std::string_view text);
void WriteCentredLine(Reader& r, std::string_view text);
void ClearTextArea(Reader& r);
void ClearAndCentre(Reader& r, uint8_t line_count);
void DrawHelpBar(Reader& r);

// The standard output: text at the cursor in the NormalAttribute, teletype rules.
void WriteOut(Reader& r, std::string_view text);
// WriteOut of the text, then a line end (carriage return, line feed).
void WriteOutLine(Reader& r, std::string_view text = {});
// Clears the whole screen in the NormalAttribute; the cursor goes to column 1, row 1.
void ClearScreen(Reader& r);

// Keyboard.
uint8_t GetKey(Reader& r);
// Reads one key whole: an extended key (0 then its code) is read with its code, so that the
// code is not left to be read as a key of its own. The first byte read.
uint8_t ReadWholeKey(Reader& r);
void KeyClick(Reader& r);
BoundedString<80> EditLine(Reader& r);
BoundedString<80> EditLineAndNewLine(Reader& r);
void RubOut(Reader& r);
BoundedString<80> UpperCaseCopy(std::string_view text);
BoundedString<40> NumberToText(int16_t number);
// a..z to A..Z; every other byte as it is.
constexpr uint8_t UpperCase(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? ch - 32 : ch;
}

}  // namespace yarnspin
