// Links one layer of the reader with nothing but the layers below it, so that a call from a
// layer into one above it (the engine opening a tool's screen directly, say) fails the build
// here instead of going unnoticed in the programs, which link every layer. Built, never run.
#include <cstdio>

#include "reader/context.h"
#if defined(YARN_LAYER_CONSOLE) || defined(YARN_LAYER_ENGINE) || defined(YARN_LAYER_TOOLS)
#include "reader/console/console.h"
#endif
#if defined(YARN_LAYER_ENGINE) || defined(YARN_LAYER_TOOLS)
#include "reader/engine/engine.h"
#endif
#if defined(YARN_LAYER_TOOLS)
#include "reader/tools/tools.h"
#endif

int main() {
  using Operation = void (*)(yarnspin::Reader&);
  // One operation of every file of the layer, which brings the whole file into the link.
  const Operation operations[] = {
#if defined(YARN_LAYER_CONTEXT)
    [](yarnspin::Reader& r) { yarnspin::FileError(r, "", 0); },
#elif defined(YARN_LAYER_CONSOLE)
    yarnspin::InitConsole,
    [](yarnspin::Reader& r) { yarnspin::GetKey(r); },
#elif defined(YARN_LAYER_ENGINE)
    yarnspin::AwaitChoice,
    yarnspin::ComposePage,
    yarnspin::SubstituteVariables,
    yarnspin::ShowPage,
    yarnspin::PushHistory,
#elif defined(YARN_LAYER_TOOLS)
    yarnspin::HelpMenu,
    yarnspin::WriterSearch,
    yarnspin::DiagnosticsScreen,
#endif
  };
  // The addresses are printed, so that no operation can be left out of the link.
  for (const Operation operation : operations) {
    std::printf("%p\n", reinterpret_cast<void*>(operation));
  }
  return 0;
}
