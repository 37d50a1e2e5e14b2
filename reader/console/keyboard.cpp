// Keyboard input: hot keys, the key click, the line editor and two small text helpers.
#include <charconv>
#include <cstdint>
#include <string_view>

#include "reader/console/console.h"

namespace yarnspin {

namespace {

bool IsHotKey(uint8_t code) {
  return HotKeys.find(static_cast<char>(code)) != std::string_view::npos;
}

}  // namespace

uint8_t GetKey(Reader& r) {
  ConsoleState& c = r.console;
  bool finished = false;
  uint8_t ch = 0;
  do {
    ch = static_cast<uint8_t>(r.pc.ReadKey());
    if (ch != 0) {
      finished = true;
    } else {
      // An extended key: its code follows the 0 at once. A 0 with nothing after it counts as
      // code 32, which is Alt-D, a hot key.
      c.SpecialKeyCode = 32;
      if (r.pc.KeyPressed()) c.SpecialKeyCode = static_cast<uint8_t>(r.pc.ReadKey());
      if (IsHotKey(c.SpecialKeyCode)) c.SpecialKey = true;
    }
    // The flag is never cleared here: while an earlier hot key is still unhandled, any
    // extended key ends the wait.
  } while (!finished && !c.SpecialKey);
  return ch;
}

uint8_t ReadWholeKey(Reader& r) {
  const int ch = r.pc.ReadKey();
  if (ch == 0 && r.pc.KeyPressed()) r.pc.ReadKey();
  return static_cast<uint8_t>(ch);
}

void KeyClick(Reader& r) {
  r.pc.Sound(1000);
  r.pc.Delay(7);
  r.pc.Sound(1500);
  r.pc.Delay(7);
  r.pc.NoSound();
}

void RubOut(Reader& r) {
  ConsoleState& c = r.console;
  if (c.InputLine.Empty()) return;
  // Backspace never leaves the cursor's row, so a character that wrapped onto the row above
  // stays visible although it has left the line.
  r.pc.Write("\b \b");
  c.InputLine.PopBack();
}

BoundedString<80> EditLine(Reader& r) {
  ConsoleState& c = r.console;
  bool ended = false;
  c.InputLine.Clear();
  do {
    const uint8_t ch = GetKey(r);
    if (!c.SpecialKey) {
      switch (ch) {
        case 8:
          RubOut(r);
          break;
        case 13:
          ended = true;
          break;
        case 24:
          while (!c.InputLine.Empty()) RubOut(r);
          break;
        default:
          // Everything else is text as typed, control characters and Esc included; it is
          // echoed through the standard output, so a bell rings and a line feed moves down.
          if (c.InputLine.Length() < BoundedString<80>::kMax) {
            c.InputLine.Append(static_cast<char>(ch));
            r.pc.WriteChar(ch);
          }
          break;
      }
    }
  } while (!ended && !c.SpecialKey);
  return c.InputLine;
}

BoundedString<80> EditLineAndNewLine(Reader& r) {
  BoundedString<80> line = EditLine(r);
  r.pc.WriteLn();
  return line;
}

BoundedString<80> UpperCaseCopy(std::string_view text) {
  BoundedString<80> out = text;
  // The length is read once: the writes below could otherwise alias it, and the loop would
  // not be vectorized (the writer's search upper-cases every line of a story).
  const int length = out.Length();
  for (int i = 0; i < length; ++i) out[i] = static_cast<char>(UpperCase(out.Byte(i)));
  return out;
}

BoundedString<40> NumberToText(int16_t number) {
  char digits[8];  // "-32768" at most
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  return std::string_view(digits, static_cast<size_t>(result.ptr - digits));
}

}  // namespace yarnspin
