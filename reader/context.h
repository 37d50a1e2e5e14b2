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

struct Reader;

// The screens the reader's hot keys open beside the story. They are the tools', which build
// on the engine, so the engine's hot-key commands reach them through this table; reader
// control fills it in when it opens a story (OpenStoryFile). A key whose entry is empty
// composes the page again, as a hot key without an action does.
struct HotKeyTools {
  void (*Help)(Reader&) = nullptr;             // F1
  void (*Search)(Reader&) = nullptr;           // Alt-F10, the writer's search
  void (*Diagnostics)(Reader&) = nullptr;      // Alt-F2
  void (*ReadCountScreen)(Reader&) = nullptr;  // Alt-F6
};

struct Reader {
  explicit Reader(pc::Console& platform_console) : pc(platform_console) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  pc::Console& pc;
  ConsoleState console;
  EngineState engine;
  ControlState control;
  ToolsState tools;
  HotKeyTools hot_key_tools;
};

// An unhandled file error: the program ends at once with the error number as its exit code,
// after one line on stderr that names the file, the error text and the number. `what`, when
// given, says what is wrong in place of the system's text for the number.
[[noreturn]] void FileError(Reader& r, std::string_view file_name, int error,
                            std::string_view what = {});

}  // namespace yarnspin
