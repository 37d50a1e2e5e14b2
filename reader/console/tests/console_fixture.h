// A reader context on a headless console, for the console's own tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"
#include "reader/console/console.h"
#include "reader/context.h"

namespace yarnspin::testing {

class ConsoleTest : public ::testing::Test {
 protected:
  explicit ConsoleTest(pc::HeadlessConsole::Options options = {}) : pc(options), r(pc) {}

  // Row y as text with the cursor position, for comparisons that also show the screen.
  std::string Where() const {
    return std::to_string(pc.WhereX()) + "," + std::to_string(pc.WhereY());
  }
  // Fills the whole screen with a marker in an attribute no operation uses, so that every
  // cell an operation touches shows.
  void Scribble(char ch = '#', uint8_t attr = 0x1E) {
    for (int i = 0; i < pc::kVideoBytes; i += 2) {
      pc.Video()[i] = static_cast<uint8_t>(ch);
      pc.Video()[i + 1] = attr;
    }
  }
  static std::string Text(int columns, char ch) {
    return std::string(static_cast<size_t>(columns), ch);
  }

  pc::HeadlessConsole pc;
  Reader r;
};

}  // namespace yarnspin::testing
