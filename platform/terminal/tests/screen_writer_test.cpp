// The screen writer against a small terminal emulator: whatever the frames, the terminal must
// end up showing each of them exactly (glyphs, and the look of every cell), with the cursor
// where the program has it, and the bytes spent on small changes must stay small.
#include "platform/terminal/screen_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "storykit/splitmix.h"

namespace pc {
namespace {

struct Flags {
  bool am = true, xenl = true, bce = true, msgr = true;
};

// An xterm-like description; the parameterised strings are written out as xterm's are.
TerminalCaps XtermCaps(Flags f, int colours = 16) {
  TerminalCaps c;
  c.cr = "\r";
  c.home = "\x1b[H";
  c.cuu1 = "\x1b[A";
  c.cud1 = "\n";
  c.cub1 = "\b";
  c.cuf1 = "\x1b[C";
  c.el = "\x1b[K";
  c.clear = "\x1b[H\x1b[2J";
  c.civis = "\x1b[?25l";
  c.cnorm = "\x1b[?25h";
  c.sgr0 = "\x1b[0m";
  c.bold = "\x1b[1m";
  c.rev = "\x1b[7m";
  c.smul = "\x1b[4m";
  c.blink = "\x1b[5m";
  c.bel = "\a";
  for (bool& h : c.has) h = true;
  c.param = [](std::string& out, ParamCap cap, int a, int b) {
    char buf[32];
    switch (cap) {
      case ParamCap::kCup:
        std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", a + 1, b + 1);
        break;
      case ParamCap::kHpa:
        std::snprintf(buf, sizeof buf, "\x1b[%dG", a + 1);
        break;
      case ParamCap::kVpa:
        std::snprintf(buf, sizeof buf, "\x1b[%dd", a + 1);
        break;
      case ParamCap::kCuf:
        std::snprintf(buf, sizeof buf, "\x1b[%dC", a);
        break;
      case ParamCap::kCub:
        std::snprintf(buf, sizeof buf, "\x1b[%dD", a);
        break;
      case ParamCap::kCuu:
        std::snprintf(buf, sizeof buf, "\x1b[%dA", a);
        break;
      case ParamCap::kCud:
        std::snprintf(buf, sizeof buf, "\x1b[%dB", a);
        break;
      case ParamCap::kSetaf:
        std::snprintf(buf, sizeof buf, "\x1b[%dm", a < 8 ? 30 + a : 90 + a - 8);
        break;
      case ParamCap::kSetab:
        std::snprintf(buf, sizeof buf, "\x1b[%dm", a < 8 ? 40 + a : 100 + a - 8);
        break;
    }
    out += buf;
  };
  c.auto_margins = f.am;
  c.eat_newline = f.xenl;
  c.back_colour_erase = f.bce;
  c.move_in_standout = f.msgr;
  c.colours = colours;
  return c;
}

// What a terminal cell shows.
struct Shown {
  char32_t glyph = ' ';
  CellStyle style;  // fg/bg -1 for the default colours
};

// Just enough of a VT terminal for the sequences above, with xterm's wrapping rules.
class Emulator {
 public:
  Emulator(int w, int h, Flags f) : w_(w), h_(h), f_(f), cells_(static_cast<size_t>(w * h)) {}

  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "at " << i;
        size_t j = i + 2;
        std::string params;
        while (j < bytes.size() &&
               ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?'))
          params += bytes[j++];
        ASSERT_LT(j, bytes.size());
        Csi(params, bytes[j]);
        i = j + 1;
      } else if (b == '\r') {
        x_ = 0, pending_ = false, ++i;
      } else if (b == '\n') {
        ASSERT_LT(y_, h_ - 1) << "a line feed on the last row scrolls";
        ++y_, pending_ = false, ++i;
      } else if (b == '\b') {
        if (x_ > 0) --x_;
        pending_ = false, ++i;
      } else {
        ASSERT_GE(b, 0x20) << "a raw control byte";
        char32_t cp = 0;
        const size_t n = pc::DecodeUtf8(bytes, i, cp);
        ASSERT_GT(n, 0u) << "not UTF-8 at byte " << i;
        Put(cp);
        i += n;
      }
    }
  }

  const Shown& At(int x, int y) const { return cells_[static_cast<size_t>(y * w_ + x)]; }
  int X() const { return x_; }
  int Y() const { return y_; }
  bool CursorVisible() const { return visible_; }

 private:
  void Put(char32_t cp) {
    if (pending_) {
      x_ = 0;
      ASSERT_LT(y_, h_ - 1) << "the wrap would scroll";
      ++y_;
      pending_ = false;
    }
    cells_[static_cast<size_t>(y_ * w_ + x_)] = {cp, pen_};
    if (x_ == w_ - 1) {
      if (!f_.am) return;
      if (f_.xenl) {
        pending_ = true;
      } else {
        ASSERT_LT(y_, h_ - 1) << "writing the corner would scroll";
        x_ = 0, ++y_;
      }
    } else {
      ++x_;
    }
  }

  std::vector<int> Numbers(const std::string& p) {
    std::vector<int> v;
    int n = -1;
    for (char c : p) {
      if (c == ';') {
        v.push_back(n < 0 ? 0 : n);
        n = -1;
      } else if (c != '?') {
        n = (n < 0 ? 0 : n) * 10 + (c - '0');
      }
    }
    v.push_back(n);
    return v;
  }

  void Csi(const std::string& params, char final) {
    std::vector<int> n = Numbers(params);
    const int n0 = n[0] < 0 ? 1 : n[0];
    pending_ = false;
    switch (final) {
      case 'H':
        y_ = (n[0] < 1 ? 1 : n[0]) - 1;
        x_ = (n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1;
        break;
      case 'G':
        x_ = n0 - 1;
        break;
      case 'd':
        y_ = n0 - 1;
        break;
      case 'A':
        y_ -= n0;
        break;
      case 'B':
        y_ += n0;
        break;
      case 'C':
        x_ += n0;
        break;
      case 'D':
        x_ -= n0;
        break;
      case 'K':
        for (int x = x_; x < w_; ++x) cells_[static_cast<size_t>(y_ * w_ + x)] = Erased();
        break;
      case 'J':
        ASSERT_EQ(n[0], 2);
        for (Shown& s : cells_) s = Erased();
        break;
      case 'l':
      case 'h':
        ASSERT_EQ(params, "?25");
        visible_ = final == 'h';
        break;
      case 'm':
        for (int v : n) Sgr(v < 0 ? 0 : v);
        break;
      default:
        FAIL() << "unknown sequence CSI " << params << final;
    }
    ASSERT_TRUE(x_ >= 0 && x_ < w_ && y_ >= 0 && y_ < h_) << "moved off the screen";
  }

  Shown Erased() const {
    Shown s;
    if (f_.bce) s.style.bg = pen_.bg;
    return s;
  }

  void Sgr(int v) {
    if (v == 0) {
      pen_ = CellStyle{};
    } else if (v == 1) {
      pen_.bold = true;
    } else if (v == 4) {
      pen_.underline = true;
    } else if (v == 5) {
      pen_.blink = true;
    } else if (v == 7) {
      pen_.reverse = true;
    } else if (v >= 30 && v <= 37) {
      pen_.fg = v - 30;
    } else if (v >= 90 && v <= 97) {
      pen_.fg = v - 90 + 8;
    } else if (v >= 40 && v <= 47) {
      pen_.bg = v - 40;
    } else {
      ADD_FAILURE() << "SGR " << v;
    }
  }

  int w_, h_;
  Flags f_;
  std::vector<Shown> cells_;
  int x_ = 0, y_ = 0;
  bool pending_ = false;
  bool visible_ = true;
  CellStyle pen_;
};

// Whether the terminal cell shows what the PC cell (ch, attr) shows.
bool Looks(const Shown& s, uint8_t ch, uint8_t attr, ColourMode mode, bool plain) {
  const CellStyle want = StyleForAttribute(attr, mode, plain);
  const bool blank = ch == 0 || ch == ' ' || want.invisible;
  const char32_t glyph = blank ? U' ' : kCp437ToUnicode[ch];
  if (s.glyph != glyph) return false;
  if (!blank) {
    return s.style.fg == want.fg && s.style.bg == want.bg && s.style.bold == want.bold &&
           s.style.reverse == want.reverse && s.style.underline == want.underline &&
           s.style.blink == want.blink;
  }
  // A blank shows its background (its foreground too in reverse video), underline and blink.
  if (s.style.reverse != want.reverse || s.style.underline != want.underline ||
      s.style.blink != want.blink || s.style.bg != want.bg)
    return false;
  return !want.reverse || (s.style.fg == want.fg && s.style.bold == want.bold);
}

struct Terminal {
  const char* name;
  Flags flags;
  ColourMode mode;
  bool plain;
  int term_w, term_h, rows;  // the terminal, and the rows of the frame (24: one left out)
};

class Frames : public ::testing::TestWithParam<Terminal> {};

// Screens as the programs make them: runs of text in a few attributes, blank rows, bars in
// reverse video, and now and then a random cell anywhere, changing a little or a lot.
void Scribble(storykit::SplitMix64& rng, std::vector<uint8_t>& video) {
  static const uint8_t kAttrs[] = {7, 7, 7, 15, 112, 0x1E, 0x70, 0x87, 0x01, 0x00, 0x4C, 0x0A};
  const int changes = rng.OneIn(4) ? 40 : rng.Range(1, 6);
  for (int c = 0; c < changes; ++c) {
    const int y = rng.Below(kRows), x = rng.Below(kColumns);
    const int len = rng.OneIn(3) ? kColumns - x : rng.Range(1, kColumns - x);
    const uint8_t attr = kAttrs[rng.Below(static_cast<int>(sizeof kAttrs))];
    const int kind = rng.Below(4);
    for (int i = 0; i < len; ++i) {
      uint8_t ch = kind == 0   ? ' '
                   : kind == 1 ? static_cast<uint8_t>(rng.Below(256))
                               : static_cast<uint8_t>(rng.Range('a', 'z'));
      if (kind == 3 && rng.OneIn(5)) ch = ' ';
      video[static_cast<size_t>(CellOffset(x + i + 1, y + 1))] = ch;
      video[static_cast<size_t>(CellOffset(x + i + 1, y + 1) + 1)] = attr;
    }
  }
}

TEST_P(Frames, TheTerminalShowsEachFrameExactly) {
  const Terminal& s = GetParam();
  ScreenWriter writer(XtermCaps(s.flags), {s.mode, s.plain, true});
  Emulator term(s.term_w, s.term_h, s.flags);
  const int ox = (s.term_w - kColumns) / 2, oy = (s.term_h - s.rows) / 2;
  writer.SetGeometry(s.term_w, s.term_h, ox, oy);
  std::vector<uint8_t> video(kVideoBytes, 0);
  for (size_t i = 1; i < video.size(); i += 2) video[i] = 7;
  storykit::SplitMix64 rng{42};
  for (int frame = 0; frame < 300; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    Scribble(rng, video);
    int map[kRows];
    const int left_out = s.rows < kRows ? rng.Below(kRows) : kRows;
    for (int r = 0; r < s.rows; ++r) map[r] = r < left_out ? r : r + 1;
    const int cx = rng.Below(kColumns), cy = rng.Below(s.rows);
    const bool visible = !rng.OneIn(4);
    std::string out;
    writer.Frame(out, video.data(), map, s.rows, cx, cy, visible);
    ASSERT_NO_FATAL_FAILURE(term.Feed(out));
    for (int r = 0; r < s.rows; ++r) {
      for (int x = 0; x < kColumns; ++x) {
        if (!s.flags.xenl && r == s.rows - 1 && x == kColumns - 1 && ox + kColumns == s.term_w &&
            oy + s.rows == s.term_h)
          continue;  // the corner of a terminal that would scroll is never written
        const size_t at = static_cast<size_t>(CellOffset(x + 1, map[r] + 1));
        ASSERT_TRUE(Looks(term.At(ox + x, oy + r), video[at], video[at + 1], s.mode, s.plain))
            << "column " << x + 1 << " row " << r + 1 << " (source row " << map[r] + 1 << ")";
      }
    }
    // The margins of a larger terminal stay blank in the default colours.
    for (int y = 0; y < s.term_h; ++y) {
      for (int x = 0; x < s.term_w; ++x) {
        if (x >= ox && x < ox + kColumns && y >= oy && y < oy + s.rows) continue;
        ASSERT_EQ(term.At(x, y).glyph, U' ');
        ASSERT_EQ(term.At(x, y).style.bg, -1) << x << "," << y;
      }
    }
    ASSERT_EQ(term.CursorVisible(), visible);
    if (visible) {
      ASSERT_EQ(term.X(), ox + cx);
      ASSERT_EQ(term.Y(), oy + cy);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, Frames,
    ::testing::Values(
        Terminal{"Xterm16", {}, ColourMode::kColour16, true, 80, 25, 25},
        Terminal{"PcColours16", {}, ColourMode::kColour16, false, 80, 25, 25},
        Terminal{"EightColours", {}, ColourMode::kColour8, false, 80, 25, 25},
        Terminal{"Monochrome", {}, ColourMode::kMonochrome, true, 80, 25, 25},
        Terminal{"NoBackColourErase",
                 {true, true, false, true},
                 ColourMode::kColour16,
                 false,
                 80,
                 25,
                 25},
        Terminal{
            "NoMoveInStandout", {true, true, true, false}, ColourMode::kColour16, true, 80, 25, 25},
        Terminal{"CornerWouldScroll",
                 {true, false, true, true},
                 ColourMode::kColour16,
                 true,
                 80,
                 25,
                 25},
        Terminal{"CentredInALargerWindow", {}, ColourMode::kColour16, false, 100, 31, 25},
        Terminal{"LargerWithoutBackColourErase",
                 {true, true, false, true},
                 ColourMode::kColour8,
                 false,
                 97,
                 27,
                 25},
        Terminal{"EightyByTwentyFour", {}, ColourMode::kColour16, true, 80, 24, 24}),
    [](const auto& p) { return std::string(p.param.name); });

// A frame of plain text as a reader's page has it, for the figures below.
std::vector<uint8_t> Page(const std::vector<std::string>& lines) {
  std::vector<uint8_t> video(kVideoBytes, 0);
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      const std::string& line = y < static_cast<int>(lines.size()) ? lines[y] : std::string();
      video[static_cast<size_t>(CellOffset(x + 1, y + 1))] =
          x < static_cast<int>(line.size()) ? static_cast<uint8_t>(line[x]) : ' ';
      video[static_cast<size_t>(CellOffset(x + 1, y + 1) + 1)] = 7;
    }
  }
  return video;
}

std::string Draw(ScreenWriter& w, const std::vector<uint8_t>& video, int cx = 0, int cy = 0) {
  int map[kRows];
  for (int r = 0; r < kRows; ++r) map[r] = r;
  std::string out;
  w.Frame(out, video.data(), map, kRows, cx, cy, true);
  return out;
}

TEST(ScreenWriterBytes, OnlyWhatChangedAndByTheShortestWays) {
  ScreenWriter w(XtermCaps({}), {ColourMode::kColour16, true, true});
  w.SetGeometry(80, 25, 0, 0);
  const std::string a(60, 'a');
  std::vector<uint8_t> video = Page({a, a, a, a});
  const std::string first = Draw(w, video);
  // The first frame: a clear screen, and the next row's start by CR LF.
  EXPECT_NE(first.find("\x1b[H\x1b[2J"), std::string::npos) << first;
  EXPECT_NE(first.find(a + "\r\n" + a), std::string::npos) << first;
  // Nothing new, nothing written.
  EXPECT_EQ(Draw(w, video), "");
  // One cell: a move and the glyph.
  video[static_cast<size_t>(CellOffset(30, 3))] = 'X';
  EXPECT_EQ(Draw(w, video), "\x1b[3;30HX\x1b[H");
  // Two changes a few cells apart on a row: the cells between are written again, not skipped
  // with a move that costs more; the way there from the top left is down and right.
  video[static_cast<size_t>(CellOffset(10, 2))] = 'Y';
  video[static_cast<size_t>(CellOffset(12, 2))] = 'Z';
  EXPECT_EQ(Draw(w, video, 12, 1), "\n\x1b[9CYaZ");
  // A line emptied: one erase, not 60 blanks.
  std::vector<uint8_t> emptied = Page({a, "", a, a});
  const std::string erase = Draw(w, emptied);
  EXPECT_NE(erase.find("\x1b[K"), std::string::npos) << erase;
  EXPECT_LT(erase.size(), 16u) << erase;
}

TEST(ScreenWriterBytes, AttributesChangeOnlyWhereTheLookDoes) {
  ScreenWriter w(XtermCaps({}), {ColourMode::kColour16, true, true});
  w.SetGeometry(80, 25, 0, 0);
  std::vector<uint8_t> video = Page({"bold words then plain"});
  for (int x = 1; x <= 10; ++x) video[static_cast<size_t>(CellOffset(x, 1) + 1)] = 15;
  const std::string out = Draw(w, video);
  // Bold once for the two words, the blank between them and the one after (a blank looks
  // the same in bold), reset once for the rest.
  EXPECT_NE(out.find("\x1b[1mbold words \x1b[0mthen plain"), std::string::npos) << out;
  // A blank in bold after bold text needs no change of attributes.
  video[static_cast<size_t>(CellOffset(11, 1) + 1)] = 15;
  EXPECT_EQ(Draw(w, video), "");
}

TEST(RowToLeaveOut, TheFirstBlankRowWithoutTheCursorElseTheTopRow) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;  // the rest blank
    int cursor_row;                 // from 0
    int left_out;
  };
  const std::string full(80, '#');
  std::vector<std::string> no_blank(25, "x");
  std::vector<Case> cases = {
      {"a page with a blank row below the help bar", {"bar", "", "text"}, 24, 1},
      {"the cursor on the first blank row", {"bar", "", "text"}, 1, 3},
      {"no blank row", no_blank, 24, 0},
      {"blank rows only at the bottom", std::vector<std::string>(24, full), 0, 24},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> video = Page(c.rows);
    EXPECT_EQ(RowToLeaveOut(video.data(), c.cursor_row), c.left_out) << c.name;
  }
  // Blanks on a coloured background are not a blank row.
  std::vector<uint8_t> coloured = Page({"bar", "", "text"});
  for (int x = 1; x <= 80; ++x) coloured[static_cast<size_t>(CellOffset(x, 2) + 1)] = 0x17;
  EXPECT_EQ(RowToLeaveOut(coloured.data(), 24), 3);
}

}  // namespace
}  // namespace pc
