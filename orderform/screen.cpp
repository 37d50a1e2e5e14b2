// The order form's screen, cursor, video and printer routines.
#include <string>

#include "orderform/orderform.h"

namespace orderform {

namespace {
constexpr uint16_t kMonochromeSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;
}  // namespace

void InitScreen(OrderForm& o) {
  ScreenState& s = o.screen;
  if (s.ScreenReady) return;
  s.ScreenReady = true;
  s.StartMode = static_cast<int16_t>(o.pc.VideoMode());
  s.StartAttribute = o.pc.TextAttr();
  // Modes 0 and 2 are the black-and-white text modes, 7 the monochrome one.
  s.ColourScreen = s.StartMode != 0 && s.StartMode != 2 && s.StartMode != 7;
  s.PreviousExitProc = o.pc.GetExitProc();
  o.pc.SetExitProc([&o] { RestoreOnExit(o); });
}

void RestoreOnExit(OrderForm& o) {
  RestoreCursorShape(o);
  o.pc.SetTextAttr(o.screen.StartAttribute);
  if (o.screen.PreviousExitProc) o.screen.PreviousExitProc();
}

int16_t ToggleColour(OrderForm& o) {
  o.screen.AlternateColour = o.screen.AlternateColour == 11 ? 7 : 11;
  return o.screen.AlternateColour;
}

void SetColour(OrderForm& o, uint8_t colour) {
  if (!o.screen.ColourScreen) return;
  // The background stays; a colour number above 15 stands for its low four bits, blinking.
  uint8_t attr = static_cast<uint8_t>((o.pc.TextAttr() & 0x70) | (colour & 0x0F));
  if (colour > 15) attr |= 0x80;
  o.pc.SetTextAttr(attr);
}

void ResetScreen(OrderForm& o) {
  o.pc.SetTextAttr(o.screen.StartAttribute);
  o.pc.Window(1, 1, pc::kColumns, pc::kRows);
  o.pc.ClrScr();
}

void EndProgram(OrderForm& o, bool reset, uint8_t exit_code) {
  if (reset) ResetScreen(o);
  o.pc.Halt(exit_code);
}

void SetCentring(OrderForm& o, bool on) {
  o.screen.CentringOn = on;
}

void CentreBlock(OrderForm& o, uint8_t lines) {
  const int y = o.pc.WhereY();
  const int rows_left = pc::kRows + 1 - y;
  // A block taller than the rows that are left starts on the cursor's row.
  const int row = lines > rows_left ? y : y + (rows_left - lines) / 2;
  o.pc.GotoXY(1, row);
}

void WriteText(OrderForm& o, std::string_view text) {
  if (text.size() > pc::kColumns) text = text.substr(0, pc::kColumns);
  if (o.screen.CentringOn) {
    // An 80-character text gives column 0, which GotoXY ignores: it starts where the cursor
    // stands.
    o.pc.GotoXY((pc::kColumns + 1 - static_cast<int>(text.size())) / 2, o.pc.WhereY());
  }
  o.pc.Write(text);
}

void WriteInColour(OrderForm& o, uint8_t colour, std::string_view text) {
  SetColour(o, colour);
  WriteText(o, text);
}

void WriteLineInColour(OrderForm& o, uint8_t colour, std::string_view text) {
  WriteInColour(o, colour, text);
  // Writing the 80th column has already moved the cursor to the next row.
  if (text.size() < pc::kColumns) o.pc.WriteLn();
}

void SetCursorShape(OrderForm& o, uint8_t first_line, uint8_t last_line) {
  o.pc.SetCursorShape(first_line, last_line);
}

void RestoreCursorShape(OrderForm& o) {
  if (o.video.VideoSegment == kMonochromeSegment) {
    SetCursorShape(o, 12, 13);
  } else {
    SetCursorShape(o, 6, 7);
  }
}

uint8_t GetVideoMode(OrderForm& o) {
  return static_cast<uint8_t>(o.pc.VideoMode());
}

void DetectVideoSegment(OrderForm& o) {
  o.video.VideoSegment = GetVideoMode(o) == 7 ? kMonochromeSegment : kColourSegment;
}

bool PrinterReady(OrderForm& o) {
  return o.printer.Status() == pc::printer_status::kReady;
}

}  // namespace orderform
