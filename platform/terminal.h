// The PC console on a real terminal, drawn through its terminfo description.
//
// The 80x25 video memory stays the truth; the terminal shows it (centred in a larger window,
// a notice in a smaller one) whenever the program waits for a key, sleeps or ends, sending
// only the cells that changed. Every byte of a cell is drawn as its code page 437 glyph, so
// nothing a program writes to the screen can reach the terminal as a control sequence.
//
// Keys arrive in the PC form (see pc::key). Ctrl-C ends the program at once with exit code
// 130, Ctrl-Z suspends it, and the terminal is restored however the program ends.
#pragma once

#include <memory>

#include "platform/console.h"

namespace pc {

struct TerminalOptions {
  // Attribute 7 in the terminal's default colours, 15 as their bright/bold form, 112 as
  // reverse video (yarnspin); otherwise every attribute in PC colours on the PC background
  // (orderform).
  bool plain_text_in_terminal_colours = false;
  // Esc, then within a second one of F1..F10, arrives as Alt with that F-key (yarnspin).
  bool esc_then_fkey_is_alt = false;
  const char* program_name = "";  // for the one-line error on stderr
};

// Starts the console on the terminal; when stdin or stdout is not a terminal, writes one clear
// line on stderr and exits with code 1. Only one terminal console exists at a time.
std::unique_ptr<Console> StartTerminalConsole(const TerminalOptions& options);

}  // namespace pc
