// The drawn texts of reader control (title banner, closing screen) and the small helpers
// its prompts share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "reader/console/console.h"
#include "reader/control/control_text.h"
#include "reader/engine/engine.h"

namespace yarnspin::control {

std::string Cp437(std::u32string_view glyphs) {
  std::string out;
  out.reserve(glyphs.size());
  for (const char32_t cp : glyphs) {
    const int byte = pc::UnicodeToCp437(cp);
    out.push_back(static_cast<char>(byte < 0 ? '?' : byte));
  }
  return out;
}

const std::array<std::string, 3>& TitleBanner() {
  // The name in letters three rows high, drawn with double lines; the last column is blank.
  static const std::array<std::string, 3> banner = {
      Cp437(U"║   ║ ╔═══╗ ╔═══╗ ╔╗  ║ ╔════ ╔═══╗ ═╦═ ╔╗  ║ "),
      Cp437(U"╚═╦═╝ ╠═══╣ ╠═╦═╝ ║╚╗ ║ ╚═══╗ ╠═══╝  ║  ║╚╗ ║ "),
      Cp437(U"  ║   ║   ║ ║ ╚═╗ ║ ╚═╝ ════╝ ║     ═╩═ ║ ╚═╝ "),
  };
  return banner;
}

const std::string& ClosingHeading() {
  static const std::string heading = "Thank you for spinning yarns with us.";
  return heading;
}

const std::array<std::string, 9>& ClosingBanner() {
  static const std::array<std::string, 9> banner = [] {
    constexpr size_t kInside = 76;
    const std::string_view lines[7] = {
        "",
        "YARNSPIN  -  stories that branch where you choose",
        "",
        "Every story file in this folder is yours to read, again and again.",
        "Leave a story and the reader keeps your place in a bookmark beside it.",
        "Write new stories of your own and compile them with yrnc.",
        "",
    };
    std::array<std::string, 9> rows;
    rows[0] = Cp437(U"╔") + std::string(kInside, '\0') + Cp437(U"╗");
    rows[8] = Cp437(U"╚") + std::string(kInside, '\0') + Cp437(U"╝");
    const std::string across = Cp437(U"═");
    for (size_t i = 1; i <= kInside; ++i) {
      rows[0][i] = across[0];
      rows[8][i] = across[0];
    }
    const std::string side = Cp437(U"║");
    for (int i = 0; i < 7; ++i) {
      const std::string_view text = lines[i];
      const size_t left = (kInside - text.size()) / 2;
      std::string inside(left, ' ');
      inside += text;
      inside.resize(kInside, ' ');
      rows[static_cast<size_t>(i) + 1] = side + inside + side;
    }
    return rows;
  }();
  return banner;
}

uint8_t ReadPromptKey(Reader& r) {
  MarkWait(r, WaitKind::kAnyKey, false);
  return ReadWholeKey(r);
}

void AwaitYesOrNo(Reader& r) {
  MarkWait(r, WaitKind::kQuestion, false);
  do {
    r.console.LastKey = UpperCase(ReadWholeKey(r));
  } while (r.console.LastKey != 'Y' && r.console.LastKey != 'N');
}

void WriteNameOut(Reader& r, std::string_view name) {
  for (const char c : name) {
    const auto ch = static_cast<uint8_t>(c);
    if (ch != 7 && ch != 8 && ch != 10 && ch != 13) {
      r.pc.WriteChar(ch);
      continue;
    }
    // A blank takes the teletype's step (wrapping and, on the last row, scrolling); the
    // glyph then goes into the cell the blank landed in.
    int x = r.pc.CursorColumn();
    int y = r.pc.CursorRow();
    const bool scrolls = x == pc::kColumns && y == pc::kRows;
    r.pc.WriteChar(' ');
    if (scrolls) y -= 1;
    r.pc.Video()[pc::CellOffset(x, y)] = ch;
  }
}

std::string ShownName(std::string_view name) {
  std::string shown;
  for (size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const size_t length = pc::DecodeUtf8(name, i, cp);
    if (length == 0) return std::string(name);  // not UTF-8: the bytes as they are
    i += length;
    // ASCII is its own byte, also where the PC shows a picture for a control code.
    const int byte = cp < 0x80 ? static_cast<int>(cp) : pc::UnicodeToCp437(cp);
    shown.push_back(static_cast<char>(byte < 0 ? '?' : byte));
  }
  return shown;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperCase(static_cast<uint8_t>(a[i])) != UpperCase(static_cast<uint8_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace yarnspin::control
