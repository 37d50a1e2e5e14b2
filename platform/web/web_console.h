// The web console: a Console in a browser page, for the reader compiled to WebAssembly.
//
// The page's script (web/page.js) owns the keyboard and the display. The program waits for
// a key without blocking the page: the wait hands control back to the browser (emscripten's
// ASYNCIFY) and goes on when a key arrives. At every wait the page is told to draw the video
// memory and the cursor, and what the program says it waits for (SetDescribe).
//
// Tones are scheduled on the page's audio clock. A short Delay does not stall the page: time
// that the program waits is added to that clock, and the program only sleeps for real once it
// is more than a moment ahead of it, so a key click keeps its sound without slowing a page.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace pc {

class WebConsole : public Console {
 public:
  WebConsole();

  // What the page is told at every key wait besides the screen: a text (JSON) that says what
  // the program waits for and what it shows.
  void SetDescribe(std::function<std::string()> describe) { describe_ = std::move(describe); }

 protected:
  int DoReadKey() override;
  bool DoKeyPressed() override;
  void DoSound(int hz) override;
  void DoDelay(int ms) override;
  void DoBell() override;
  void DoCursorShape(int first, int last) override;
  [[noreturn]] void DoEnd(int code, std::string_view message, bool failed) override;

 private:
  void Present(bool key_wait);

  std::function<std::string()> describe_;
  double last_yield_ms_ = 0;
  double owed_ms_ = 0;  // how far the program's clock runs ahead of the page's
  double owed_since_ms_ = 0;
};

}  // namespace pc
