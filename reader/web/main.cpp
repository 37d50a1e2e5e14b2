// yarnspin in a web page: the reader on the web console. The page has put the stories into
// the current folder of the program's file system before it starts.
#include <emscripten.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/cp437.h"
#include "platform/web/web_console.h"
#include "reader/context.h"
#include "reader/control/control.h"
#include "reader/web/describe.h"

// The page decodes the screen with the reader's own code page table and encodes typed
// characters the same way.
extern "C" EMSCRIPTEN_KEEPALIVE int yarn_cp437_to_unicode(int code) {
  return static_cast<int>(pc::kCp437ToUnicode[code & 0xFF]);
}
extern "C" EMSCRIPTEN_KEEPALIVE int yarn_unicode_to_cp437(int cp) {
  return pc::UnicodeToCp437(static_cast<char32_t>(cp));
}

int main() {
  // Emscripten's file system starts with a mask that takes every permission from a new file,
  // which would leave a bookmark unreadable and never replaced; the usual one instead.
  ::umask(022);
  auto console = std::make_unique<pc::WebConsole>();
  // The reader's state is large (the whole choice history), so it lives on the heap.
  auto reader = std::make_unique<yarnspin::Reader>(*console);
  // The page's reading view and its screen reader support are told what the reader waits
  // for and the page it shows.
  uint32_t told_page = 0;
  console->SetDescribe(
      [&r = *reader, &told_page] { return yarnspin::web::Describe(r, told_page); });
  const int code = yarnspin::RunReader(*reader);
  console->Halt(code);
}
