#include "platform/terminal/term_style.h"

#include <cstdio>

#include "platform/cp437.h"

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

namespace {

void AppendEscaped(std::string& out, uint8_t byte) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

}  // namespace

std::string ControlsAsText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto b = static_cast<uint8_t>(text[0]);
    if (b < 0x20 || b == 0x7F) {
      AppendEscaped(out, b);
      text.remove_prefix(1);
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      text.remove_prefix(1);
      continue;
    }
    char32_t cp = 0;
    const size_t len = DecodeUtf8(text, 0, cp);
    if (len == 0) {
      // Not UTF-8: a C1 control on an 8-bit terminal, or a character of another encoding.
      if (b < 0xA0) {
        AppendEscaped(out, b);
      } else {
        out += static_cast<char>(b);
      }
      text.remove_prefix(1);
      continue;
    }
    for (size_t i = 0; i < len; ++i) {
      if (cp < 0xA0) {
        AppendEscaped(out, static_cast<uint8_t>(text[i]));  // a C1 control in UTF-8
      } else {
        out += text[i];
      }
    }
    text.remove_prefix(len);
  }
  return out;
}

}  // namespace pc
