// orderform: shows the advertising screen and prints the mail-order form on the default
// printer. It takes no arguments but --help and --version, and reads no settings.
#include <cstdio>
#include <memory>
#include <string>

#include "orderform/orderform.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/terminal.h"

namespace {

constexpr char kUsage[] =
    "Usage: orderform [--help | --version]\n"
    "\n"
    "Shows a screen about the collection of programs that can be ordered by mail,\n"
    "finds out whether your printer is ready, and prints a one-page mail-order form\n"
    "on it. The printer is the CUPS default destination (lpoptions -d, LPDEST,\n"
    "PRINTER), else the parallel port /dev/lp0.\n"
    "\n"
    "Keys:\n"
    "  any key       leaves the first screen; with a ready printer the form is\n"
    "                printed at once\n"
    "  Y             at \"Do you have a printer?\": wait for the printer; printing\n"
    "                starts by itself once it is ready\n"
    "  N, Esc        at \"Do you have a printer?\": end without printing\n"
    "  Esc           while waiting for the printer: give up\n"
    "  Ctrl-C        ends the program at once\n"
    "\n"
    "The sample stories of the reader, yarnspin, are installed in\n" YARN_STORIES_DIR;
// The folder as it is now: a build that was never installed has no stories there yet.
constexpr char kStoriesThere[] = "; see yarnspin --help.\n";
constexpr char kNoStoriesYet[] =
    "\nby cmake --install or the Debian package (none there yet); see yarnspin --help.\n";

constexpr char kUsageEnd[] =
    "\n"
    "Exit status: 0 after printing or after answering N; 1 after Esc while waiting\n"
    "for the printer, or when standard input or output is not a terminal; 2 when\n"
    "the form could not be printed (the reason goes to standard error), or for any\n"
    "argument but --help or --version; 130 after Ctrl-C.\n"
    "\n"
    "See man orderform for more.\n";

std::string Usage() {
  const bool installed = !pc::ListFilesWithExtension("YRN", false, YARN_STORIES_DIR).empty();
  return std::string(kUsage) + (installed ? kStoriesThere : kNoStoriesYet) + kUsageEnd;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto code = pc::HandleCommandLine(
          argc, argv,
          {.name = "orderform", .version = YARN_VERSION, .usage = {}, .usage_of = Usage}, stdout,
          stderr)) {
    return *code;
  }
  std::unique_ptr<pc::Console> console =
      pc::StartTerminalConsole({.plain_text_in_terminal_colours = false,
                                .esc_then_fkey_is_alt = false,
                                .program_name = "orderform"});
  // The printer is settled once, before the program's first statement.
  std::unique_ptr<pc::Printer> printer = pc::OpenSystemPrinter();
  orderform::OrderForm form(*console, *printer);
  orderform::Main(form);
}
