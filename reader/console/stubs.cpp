// Placeholder bodies so that everything links while the console is being written.
// Delete this file when the real operations land.
#include "reader/console/console.h"

namespace yarnspin {
// As long as the real bar, so code that relies on its 80 characters still works against these
// bodies.
const std::string_view HelpBar = Blanks80;
void InitConsole(Reader&) {}
void DetectScreenType(Reader&) {}
void WriteAt(Reader&, std::string_view, int, int, bool, uint8_t) {}
void WriteAtCursor(Reader&, std::string_view) {}
void WriteLineAtCursor(Reader&, std::string_view) {}
void WriteCentred(Reader&, std::string_view) {}
void WriteCentredLine(Reader&, std::string_view) {}
void ClearTextArea(Reader&) {}
void ClearAndCentre(Reader&, uint8_t) {}
void DrawHelpBar(Reader&) {}
void WriteOut(Reader& r, std::string_view text) { r.pc.Write(text); }
void WriteOutLine(Reader& r, std::string_view text) { r.pc.Write(text); r.pc.WriteLn(); }
void ClearScreen(Reader& r) { r.pc.ClrScr(); }
// An extended key takes two calls here, first 0 and then its code; SpecialKey and SpecialKeyCode
// are left untouched.
uint8_t GetKey(Reader& r) { return static_cast<uint8_t>(r.pc.ReadKey()); }
void KeyClick(Reader&) {}
// Returns at once without reading a key, so typed keys stay queued for the next GetKey.
BoundedString<80> EditLine(Reader&) { return {}; }
BoundedString<80> EditLineAndNewLine(Reader&) { return {}; }
void RubOut(Reader&) {}
// Letters keep their case; only the conversion to BoundedString happens.
BoundedString<80> UpperCaseCopy(std::string_view text) { return text; }
BoundedString<40> NumberToText(int16_t) { return {}; }
}  // namespace yarnspin
