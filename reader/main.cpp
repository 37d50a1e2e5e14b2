// yarnspin: the reader of branching stories. It takes no arguments; the stories are the YRN
// files of the current directory.
#include <memory>

#include "platform/terminal.h"
#include "reader/context.h"
#include "reader/control/control.h"

int main() {
  auto console = pc::StartTerminalConsole({.plain_text_in_terminal_colours = true,
                                           .esc_then_fkey_is_alt = true,
                                           .program_name = "yarnspin"});
  // The reader's state is large (the whole choice history), so it lives on the heap.
  auto reader = std::make_unique<yarnspin::Reader>(*console);
  const int code = yarnspin::RunReader(*reader);
  console->Halt(code);
}
