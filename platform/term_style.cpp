#include "platform/term_style.h"

namespace pc {

int TerminalColourFor(int pc_colour) {
  // PC order: black blue green cyan red magenta brown grey; curses: black red green yellow
  // blue magenta cyan white.
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[pc_colour & 7];
}

CellStyle StyleForAttribute(uint8_t attr, ColourMode mode, bool plain_text_in_terminal_colours) {
  CellStyle s;
  s.blink = (attr & 0x80) != 0;
  if (mode == ColourMode::kMonochrome) {
    // The monochrome adapter: foreground and background both 0 is invisible, background 7
    // with foreground 0 is reverse, foreground 1 is underlined, bit 3 is high intensity.
    const int fg = attr & 7;
    const int bg = (attr >> 4) & 7;
    s.bold = (attr & 0x08) != 0;
    if (fg == 0 && bg == 7) {
      s.reverse = true;
    } else if (fg == 0 && bg == 0) {
      s.invisible = true;
    } else if (fg == 1 && bg == 0) {
      s.underline = true;
    }
    return s;
  }
  if (plain_text_in_terminal_colours) {
    switch (attr) {
      case 7:
        return s;
      case 15:
        s.bold = true;
        return s;
      case 112:
        s.reverse = true;
        return s;
      default:
        break;
    }
  }
  const bool bright = (attr & 0x08) != 0;
  s.fg = TerminalColourFor(attr & 7);
  if (bright) {
    if (mode == ColourMode::kColour16) {
      s.fg += 8;
    } else {
      s.bold = true;
    }
  }
  s.bg = TerminalColourFor((attr >> 4) & 7);
  return s;
}

AsciiGlyph AsciiStandIn(uint8_t ch) {
  // Printable ASCII for every byte: accented letters lose their accents, box drawing
  // becomes | - = +, shades and blocks #, pictures a character of about their shape.
  static constexpr char kAscii[] =
      " oo*****#o#mfdd*"   // 00
      "><|!PS_|^v><L-^v"   // 10
      " !\"#$%&'()*+,-./"  // 20
      "0123456789:;<=>?"   // 30
      "@ABCDEFGHIJKLMNO"   // 40
      "PQRSTUVWXYZ[\\]^_"  // 50
      "`abcdefghijklmno"   // 60
      "pqrstuvwxyz{|}~^"   // 70
      "CueaaaaceeeiiiAA"   // 80
      "EaAooouuyOUcLYPf"   // 90
      "aiounNao?--%%!<>"   // A0
      "###|++++++|+++++"   // B0
      "++++-++++++++=++"   // C0
      "+++++++++++#####"   // D0
      "aBGpSsutFOOd8fen"   // E0
      "=+><()/~o..vn2# ";  // F0
  // The line-drawing letters (terminfo acsc) where the terminal has a better glyph.
  static constexpr char kAcs[] =
      "    `  ~        "   // 00
      "+,      -.+,    "   // 10
      "                "   // 20
      "                "   // 30
      "                "   // 40
      "                "   // 50
      "                "   // 60
      "                "   // 70
      "                "   // 80
      "            }   "   // 90
      "                "   // A0
      "haaxuuukkuxkjjjk"   // B0
      "mvwtqnttmlvwtqnv"   // C0
      "vwwmmllnnjl0    "   // D0
      "   {            "   // E0
      " gzy    f     ~ ";  // F0
  return {kAcs[ch] == ' ' ? '\0' : kAcs[ch], kAscii[ch]};
}

}  // namespace pc
