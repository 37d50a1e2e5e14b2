// The reader's context: every piece of program-wide state, grouped per subsystem, and the
// console it runs on. Operations take the context as their first argument, so a test can run
// a whole reader in-process on the headless console, and a new reader is a new context.
#pragma once

#include <memory>
#include <string_view>

#include "platform/console.h"
#include "reader/console/console_state.h"
#include "reader/control/control_state.h"
#include "reader/engine/engine_state.h"
#include "reader/tools/tools_state.h"

namespace yarnspin {

struct Reader {
  explicit Reader(pc::Console& platform_console) : pc(platform_console) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  pc::Console& pc;
  ConsoleState console;
  EngineState engine;
  ControlState control;
  ToolsState tools;
};

// An unhandled file error: the program ends at once with the error number as its exit code,
// after one line on stderr that names the file, the error text and the number.
[[noreturn]] void FileError(Reader& r, std::string_view file_name, int error);

}  // namespace yarnspin
