// orderform: shows the advertising screen and prints the mail-order form on the default
// printer. It takes no arguments (any given are ignored) and reads no settings.
#include "orderform/orderform.h"
#include "platform/printer.h"
#include "platform/terminal.h"

int main() {
  std::unique_ptr<pc::Console> console =
      pc::StartTerminalConsole({.plain_text_in_terminal_colours = false,
                                .esc_then_fkey_is_alt = false,
                                .program_name = "orderform"});
  // The printer is settled once, before the program's first statement.
  std::unique_ptr<pc::Printer> printer = pc::OpenSystemPrinter();
  orderform::OrderForm form(*console, *printer);
  orderform::Main(form);
}
