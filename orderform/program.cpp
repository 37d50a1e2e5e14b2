// The order-form program: advertising screen, printer question, printer wait, printing,
// thank-you screen.
#include <string>

#include "orderform/orderform.h"
#include "orderform/texts.h"

namespace orderform {

namespace {

constexpr uint8_t kEsc = 27;

// Colours of the screens.
constexpr uint8_t kGreen = 2;
constexpr uint8_t kMagenta = 5;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kLightBlue = 9;
constexpr uint8_t kLightGreen = 10;
constexpr uint8_t kLightRed = 12;
constexpr uint8_t kLightMagenta = 13;
constexpr uint8_t kYellow = 14;

// While waiting for the printer, keys are looked at every kKeySliceMs and the printer is
// asked once every kSlicesPerAsk slices: often enough that switching it on starts the
// printing within a fraction of a second, seldom enough to leave the CPU and the print
// server alone.
constexpr int kKeySliceMs = 50;
constexpr int kSlicesPerAsk = 5;

constexpr uint8_t kExitPrinted = 0;
constexpr uint8_t kExitGaveUp = 1;
constexpr uint8_t kExitNotPrinted = 2;

// Reads one key press. An extended key arrives as 0 and then its code; both are taken, and
// the key counts as 0, so that no extended code can pass for a letter or for Esc.
uint8_t ReadKeyPress(OrderForm& o) {
  const int key = o.pc.ReadKey();
  if (key == 0) {
    o.pc.ReadKey();
    return 0;
  }
  return static_cast<uint8_t>(key);
}

uint8_t UpperCase(uint8_t key) {
  return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

void ShowAdvert(OrderForm& o) {
  ResetScreen(o);
  CentreBlock(o, 19);
  WriteLineInColour(o, kYellow, kAdvertHeading);
  WriteLineInColour(o, kMagenta, std::string(kAdvertRuleWidth, '\xCD'));
  o.pc.WriteLn();
  for (std::string_view description : kAdvertDescriptions) {
    const int16_t colour = ToggleColour(o);
    WriteLineInColour(o, static_cast<uint8_t>(colour), description);
  }
  o.pc.WriteLn();
  o.pc.WriteLn();
  WriteInColour(o, kLightBlue, kAdvertPrompt);
}

// One line in the middle of a cleared screen.
void ShowMessage(OrderForm& o, uint8_t colour, std::string_view text) {
  ResetScreen(o);
  CentreBlock(o, 1);
  WriteInColour(o, colour, text);
}

// Asks whether there is a printer: Y is yes, N and Esc are no, any other key is ignored.
bool AskForPrinter(OrderForm& o) {
  ShowMessage(o, kGreen, kPrinterQuestion);
  for (;;) {
    o.program.AnswerKey = UpperCase(ReadKeyPress(o));
    if (o.program.AnswerKey == 'Y') return true;
    if (o.program.AnswerKey == 'N' || o.program.AnswerKey == kEsc) return false;
  }
}

// Reads the keys that are waiting; Esc ends the program.
void TakeWaitingKeys(OrderForm& o) {
  while (o.pc.KeyPressed()) {
    o.program.AnswerKey = ReadKeyPress(o);
    if (o.program.AnswerKey == kEsc) EndProgram(o, true, kExitGaveUp);
  }
}

// Waits until the printer is ready; Esc gives up.
void WaitForPrinter(OrderForm& o) {
  ShowMessage(o, kLightRed, kMakeReady);
  o.program.AnswerKey = 0;
  for (;;) {
    TakeWaitingKeys(o);
    if (PrinterReady(o)) return;
    for (int slice = 0; slice < kSlicesPerAsk; ++slice) {
      o.pc.Delay(kKeySliceMs);
      TakeWaitingKeys(o);
    }
  }
}

// Prints the form as one job, each line checked. A form that was broken off is not resumed.
bool PrintLines(OrderForm& o) {
  if (!o.printer.BeginJob("Order form")) return false;
  for (std::string_view line : kFormLines) {
    std::string bytes(line);
    bytes += "\r\n";
    if (!o.printer.Write(bytes)) {
      o.printer.CancelJob();
      return false;
    }
  }
  return o.printer.EndJob();
}

bool PrintForm(OrderForm& o) {
  // A printer can take long to print the job, or never get to it; the console keeps reading
  // the keyboard meanwhile, so that Ctrl-C still ends the program. Ending it while the job is
  // open cancels the job: nothing of the form comes out later, when no one expects it.
  o.printer.SetWhileWaiting([&o] { o.pc.Delay(1); });
  const pc::Console::ExitProc outer = o.pc.GetExitProc();
  o.pc.SetExitProc([&o, outer] {
    o.printer.CancelJob();
    if (outer) outer();
  });
  const bool printed = PrintLines(o);
  o.pc.SetExitProc(outer);
  return printed;
}

[[noreturn]] void NotPrinted(OrderForm& o) {
  ResetScreen(o);
  WriteLineInColour(o, kLightRed, kNotPrinted);
  WriteLineInColour(o, kLightGrey, o.printer.Error());
  // The screen says it too, and stays in view above the shell's prompt.
  o.pc.FailOnScreen(kExitNotPrinted, "orderform: the order form could not be printed on " +
                                         o.printer.Describe() + ": " + o.printer.Error());
}

}  // namespace

void StartUp(OrderForm& o) {
  DetectVideoSegment(o);
}

void RunOrderForm(OrderForm& o) {
  InitScreen(o);
  SetCentring(o, true);

  ShowAdvert(o);
  o.program.AnswerKey = ReadKeyPress(o);

  const bool have_printer = PrinterReady(o) || AskForPrinter(o);
  if (!have_printer) {
    ResetScreen(o);
    WriteLineInColour(o, kLightGreen, kNoPrinter);
    EndProgram(o, false, kExitPrinted);
  }
  if (!PrinterReady(o)) WaitForPrinter(o);

  ShowMessage(o, kLightMagenta, kPrinting);
  // The screen is drawn when the program waits; printing can take a while, so show it now.
  o.pc.Delay(1);
  if (!PrintForm(o)) NotPrinted(o);

  ResetScreen(o);
  SetCentring(o, false);
  WriteLineInColour(o, kLightGreen, kThankYou);
  o.pc.WriteLn();
  EndProgram(o, false, kExitPrinted);
}

void Main(OrderForm& o) {
  StartUp(o);
  RunOrderForm(o);
}

}  // namespace orderform
