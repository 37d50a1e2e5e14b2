// State of the reader's console: screen type, attributes, hot keys, line editor.
#pragma once

#include <cstdint>
#include <string_view>

#include "reader/bounded_string.h"

namespace yarnspin {

// 80 blanks.
inline constexpr std::string_view Blanks80 =
    "                                                                                ";

// The help bar of row 1, 80 CP437 bytes: one 0xB2, two 0xB1, 23 0xB0, the text, 24 0xB0,
// two 0xB1, one 0xB2.
extern const std::string_view HelpBar;

// The eight hot keys, each character standing for its extended code:
// Alt-D 32, Home 71 'G', End 79 'O', PgUp 73 'I', Alt-F2 105 'i', Alt-F6 109 'm',
// Alt-F10 113 'q', F1 59 ';'.
inline constexpr std::string_view HotKeys = " GOIimq;";

// The console's part of one reading (ResetReading assigns a fresh one).
struct ConsoleReading {
  bool SpecialKey = false;  // a hot key has been read and not yet handled
};

struct ConsoleState : ConsoleReading {
  char ScreenType = 'C';        // 'M' monochrome (video mode 7) or 'C' colour
  uint8_t NormalAttribute = 7;  // the attribute under the cursor at start, blink cleared
  uint8_t SpecialKeyCode = 0;   // extended code of the last extended key GetKey read
  BoundedString<80> InputLine;  // the line editor's buffer
  uint8_t LastKey = 0;          // the last key a prompt took, upper-cased where it says so
};

}  // namespace yarnspin
