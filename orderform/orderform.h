// The order form: a companion program that shows an advertising screen, finds out whether a
// printer is ready, and prints a one-page mail-order form.
//
// All its state lives in plain structs inside one context, OrderForm, that every routine takes
// as its first argument; the console and the printer it runs on are handed in, so a test runs
// the whole program in-process on the headless console with a printer of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/printer.h"

namespace orderform {

// The screen routines' state.
struct ScreenState {
  int16_t AlternateColour = 11;  // colour handed out by ToggleColour
  bool CentringOn = false;       // WriteText centres each text on its row
  bool ColourScreen = false;     // colours are applied; set by InitScreen
  uint8_t StartAttribute = 7;    // the text attribute in force when InitScreen ran
  int16_t StartMode = 3;         // the console's text mode when InitScreen ran
  bool ScreenReady = false;      // InitScreen has run
  // The exit action that was registered before RestoreOnExit took its place.
  pc::Console::ExitProc PreviousExitProc;
};

// The video routine's state.
struct VideoState {
  uint16_t VideoSegment = 0xB800;  // B000h on a monochrome screen, B800h otherwise
};

// The program's own state.
struct ProgramState {
  uint8_t AnswerKey = 0;  // the last key read, upper-cased where the questions say so
};

struct OrderForm {
  OrderForm(pc::Console& console, pc::Printer& printer_in) : pc(console), printer(printer_in) {}
  OrderForm(const OrderForm&) = delete;
  OrderForm& operator=(const OrderForm&) = delete;

  pc::Console& pc;
  pc::Printer& printer;
  ScreenState screen;
  VideoState video;
  ProgramState program;
};

// Screen routines.
void InitScreen(OrderForm& o);
int16_t ToggleColour(OrderForm& o);
void SetColour(OrderForm& o, uint8_t colour);
void ResetScreen(OrderForm& o);
[[noreturn]] void EndProgram(OrderForm& o, bool reset, uint8_t exit_code);
void SetCentring(OrderForm& o, bool on);
void CentreBlock(OrderForm& o, uint8_t lines);
void WriteText(OrderForm& o, std::string_view text);
void WriteInColour(OrderForm& o, uint8_t colour, std::string_view text);
void WriteLineInColour(OrderForm& o, uint8_t colour, std::string_view text);
void RestoreOnExit(OrderForm& o);

// Cursor routines.
void SetCursorShape(OrderForm& o, uint8_t first_line, uint8_t last_line);
void RestoreCursorShape(OrderForm& o);

// Video routines.
uint8_t GetVideoMode(OrderForm& o);
void DetectVideoSegment(OrderForm& o);

// Printer routine: the first parallel printer is ready.
bool PrinterReady(OrderForm& o);

// What runs before the program's first statement (the console and the printer are already
// there when the context is made): DetectVideoSegment.
void StartUp(OrderForm& o);
// The program from its first statement to its end; it ends through the console's Halt or
// Fail with the exit code: 0 after printing or after "no printer", 1 when the user gave up
// waiting for the printer, 2 when the form could not be printed.
[[noreturn]] void RunOrderForm(OrderForm& o);
// StartUp, then RunOrderForm.
[[noreturn]] void Main(OrderForm& o);

}  // namespace orderform
