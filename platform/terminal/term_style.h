// How a PC cell looks on a terminal: the attribute byte as terminal colours and attributes,
// and the stand-in glyphs for a terminal that cannot show Unicode. Pure functions, so that the
// mapping can be tested without a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

enum class ColourMode {
  kMonochrome,  // no colours: normal, bold, reverse, underline (video mode 7)
  kColour8,     // eight colours: bright foregrounds as bold
  kColour16,    // sixteen colours: bright foregrounds as the upper eight
};

struct CellStyle {
  int fg = -1;  // terminal colour number (curses order), -1 for the terminal's default
  int bg = -1;
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  bool blink = false;
  bool invisible = false;  // drawn as a blank
  bool operator==(const CellStyle&) const = default;
};

// The terminal colour (curses/ANSI order) of a PC colour 0-7.
int TerminalColourFor(int pc_colour);

// The look of a PC attribute. With plain_text_in_terminal_colours, attribute 7 is the
// terminal's own default colours, 15 their bold form and 112 reverse video; every other
// attribute, and every attribute without it, is the PC colours on the PC background. In
// monochrome the attribute is read as the PC's monochrome adapter reads it.
CellStyle StyleForAttribute(uint8_t attr, ColourMode mode, bool plain_text_in_terminal_colours);

// What stands in for a CP437 glyph on a terminal without Unicode: the letter of the
// terminal's line-drawing character (as in terminfo's acsc, 0 for none) and a printable ASCII
// character used when there is no line-drawing character or the terminal lacks it.
struct AsciiGlyph {
  char acs;
  char ascii;
};
AsciiGlyph AsciiStandIn(uint8_t ch);

// Text for a terminal with every control code in it (C0, DEL, C1 as a raw byte or in UTF-8)
// written out as \xNN, so that it shows as text and cannot act on the terminal. Every other
// byte, invalid UTF-8 included, stays as it is.
std::string ControlsAsText(std::string_view text);

}  // namespace pc
