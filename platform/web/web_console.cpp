#include "platform/web/web_console.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The page side, in platform/web/page/page.js (Module.yarn).
// clang-format off
EM_JS(void, yarn_present, (const uint8_t* video, int column, int row, int cursor_first,
                           int cursor_last, const char* described, int key_wait), {
  Module.yarn.present(video, column, row, cursor_first, cursor_last, UTF8ToString(described),
                      key_wait);
});
EM_JS(int, yarn_key_count, (), { return Module.yarn.keyCount(); });
EM_ASYNC_JS(int, yarn_next_key, (const uint8_t* video), {
  return await Module.yarn.nextKey(video);
});
EM_ASYNC_JS(void, yarn_yield, (int ms), { await Module.yarn.pause(ms); });
EM_JS(void, yarn_sound, (int hz, double delay_ms), { Module.yarn.sound(hz, delay_ms); });
EM_JS(void, yarn_bell, (), { Module.yarn.bell(); });
// The page's end() never resolves: the program stays where it ended.
EM_ASYNC_JS(void, yarn_end, (int code, const char* message, int failed), {
  await Module.yarn.end(code, UTF8ToString(message), failed);
});
// clang-format on

// The page is given back to the browser at least this often during a long computation, so
// that keys reach the program and the screen stays alive.
constexpr double kYieldEveryMs = 25;
// How far the program's clock may run ahead of the page's before a Delay sleeps for real.
constexpr double kAheadMs = 60;

}  // namespace

namespace pc {

WebConsole::WebConsole() {
  SetVideoMode(3);
  SetStartAttribute(7);
  last_yield_ms_ = emscripten_get_now();
}

void WebConsole::Present(bool key_wait) {
  const std::string described = key_wait && describe_ ? describe_() : std::string();
  yarn_present(Video(), CursorColumn(), CursorRow(), CursorFirstLine(), CursorLastLine(),
               described.c_str(), key_wait ? 1 : 0);
}

int WebConsole::DoReadKey() {
  if (yarn_key_count() == 0) Present(true);
  const int key = yarn_next_key(Video());
  last_yield_ms_ = emscripten_get_now();
  owed_ms_ = 0;
  return key;
}

bool WebConsole::DoKeyPressed() {
  if (yarn_key_count() > 0) return true;
  const double now = emscripten_get_now();
  if (now - last_yield_ms_ >= kYieldEveryMs) {
    Present(false);
    yarn_yield(0);
    last_yield_ms_ = emscripten_get_now();
  }
  return yarn_key_count() > 0;
}

void WebConsole::DoSound(int hz) {
  yarn_sound(hz, owed_ms_);
}

void WebConsole::DoDelay(int ms) {
  if (ms <= 0) return;
  const double now = emscripten_get_now();
  // What the page's clock has caught up since the last Delay.
  owed_ms_ = std::max(0.0, owed_ms_ - (now - owed_since_ms_));
  owed_since_ms_ = now;
  owed_ms_ += ms;
  if (owed_ms_ > kAheadMs) {
    const int sleep = static_cast<int>(owed_ms_ - kAheadMs / 2);
    Present(false);
    yarn_yield(sleep);
    last_yield_ms_ = emscripten_get_now();
    owed_ms_ -= last_yield_ms_ - now;
    owed_since_ms_ = last_yield_ms_;
  }
}

void WebConsole::DoBell() {
  yarn_bell();
}

void WebConsole::DoCursorShape(int, int) {}

void WebConsole::DoEnd(int code, std::string_view message, bool failed) {
  Present(false);
  const std::string text(message);
  yarn_end(code, text.c_str(), failed ? 1 : 0);
  std::abort();
}

}  // namespace pc
