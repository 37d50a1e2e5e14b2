#include "platform/terminal/screen_writer.h"

#include <algorithm>
#include <climits>

#include "platform/console.h"
#include "platform/cp437.h"

namespace pc {

namespace {

// How MoveTo gets there.
enum Move : int {
  kStay,
  kCup,
  kHome,
  kRelative,
};

// Ways for one axis of a relative move.
enum Step : int {
  kNone,
  kOnes,       // the one-step capability repeated
  kParam,      // the parameterised one
  kAddress,    // hpa / vpa
  kCrThen,     // carriage return, then right from column 0 (ones or param or rewrite)
  kRewrite,    // writing the cells in between again
  kCrRewrite,  // carriage return, then the cells from the frame's first column written again
};

constexpr int kExpensive = INT_MAX / 4;

}  // namespace

int RowToLeaveOut(const uint8_t* video, int cursor_row) {
  for (int y = 0; y < kRows; ++y) {
    if (y == cursor_row) continue;
    const uint8_t* row = video + y * kColumns * 2;
    bool blank = true;
    for (int x = 0; x < kColumns && blank; ++x) {
      const uint8_t ch = row[2 * x];
      const uint8_t attr = row[2 * x + 1];
      blank = (ch == 0 || ch == ' ' || ch == 255) && (attr & 0x70) == 0;
    }
    if (blank) return y;
  }
  return 0;
}

ScreenWriter::ScreenWriter(TerminalCaps caps, ScreenWriterOptions options)
    : caps_(std::move(caps)), options_(options), drawn_(kColumns * kRows, 0) {
  for (int b = 0; b < 256; ++b) {
    const auto ch = static_cast<uint8_t>(b);
    if (options_.utf8) {
      AppendUtf8(glyphs_[b], kCp437ToUnicode[ch]);
      continue;
    }
    // Line drawing where the terminal has it, as long as its character is printable ASCII.
    const AsciiGlyph g = AsciiStandIn(ch);
    const char line = g.acs != '\0' ? caps_.acs[static_cast<uint8_t>(g.acs) & 0x7F] : '\0';
    if (line >= 0x20 && line < 0x7F && !caps_.smacs.empty() && !caps_.rmacs.empty()) {
      glyphs_[b] = std::string(1, line);
      glyph_acs_[b] = true;
    } else {
      glyphs_[b] = std::string(1, g.ascii);
    }
  }
  for (int c = 0; c < 16; ++c) {
    if (c >= caps_.colours) break;
    if (caps_.has[static_cast<int>(ParamCap::kSetaf)]) caps_.param(fg_[c], ParamCap::kSetaf, c, 0);
    if (caps_.has[static_cast<int>(ParamCap::kSetab)]) caps_.param(bg_[c], ParamCap::kSetab, c, 0);
  }
  scratch_.reserve(64);
}

void ScreenWriter::SetGeometry(int term_columns, int term_rows, int origin_x, int origin_y) {
  if (term_columns == term_columns_ && term_rows == term_rows_ && origin_x == origin_x_ &&
      origin_y == origin_y_)
    return;
  term_columns_ = term_columns;
  term_rows_ = term_rows;
  origin_x_ = origin_x;
  origin_y_ = origin_y;
  cup_row_len_.assign(static_cast<size_t>(term_rows) + 1, -1);
  cup_col_len_.assign(static_cast<size_t>(term_columns) + 1, -1);
  known_ = false;
}

const CellStyle& ScreenWriter::StyleOf(int attr) {
  const auto a = static_cast<size_t>(attr);
  if (!style_ready_[a]) {
    styles_[a] = attr == static_cast<int>(kDefault)
                     ? CellStyle{}
                     : StyleForAttribute(static_cast<uint8_t>(attr), options_.mode,
                                         options_.plain_text_in_terminal_colours);
    style_ready_[a] = true;
  }
  return styles_[a];
}

const ScreenWriter::Prepared& ScreenWriter::Prep(uint32_t attr) {
  Prepared& p = prepared_[attr];
  if (p.ready) return p;
  const CellStyle& s = StyleOf(static_cast<int>(attr));
  if (s.bold) p.from_plain += caps_.bold;
  if (s.reverse) p.from_plain += caps_.rev;
  if (s.underline) p.from_plain += caps_.smul;
  if (s.blink) p.from_plain += caps_.blink;
  if (s.fg >= 0 && s.fg < 16) p.from_plain += fg_[s.fg];
  if (s.bg >= 0 && s.bg < 16) p.from_plain += bg_[s.bg];
  // What a blank shows: its background, underline and blink (which some terminals show as a
  // bright background). Foreground and bold show nothing on a blank, except in reverse video,
  // where the foreground is the blank's colour.
  if (s.reverse) {
    p.blank_look = 0x10000 | static_cast<int>(attr);
  } else {
    p.blank_look = ((s.bg + 1) << 2) | (s.blink ? 2 : 0) | (s.underline ? 1 : 0);
  }
  p.ready = true;
  return p;
}

bool ScreenWriter::SameLook(uint32_t drawn, uint32_t wanted) {
  if (drawn == wanted) return true;
  if ((drawn & 0xFF) != ' ' || (wanted & 0xFF) != ' ') return false;
  return Prep(drawn >> 8).blank_look == Prep(wanted >> 8).blank_look;
}

// Whether erase-to-end-of-line leaves blanks that look like blanks in attr, with attr in
// force: on a terminal that erases in the current background, any plain background; on one
// that erases in its default colours, only those. Reverse video, underline and blink never
// come from an erase. Where the frame does not reach the terminal's right edge, the erase
// also clears the margin, which must stay in the default colours.
bool ScreenWriter::Erasable(uint32_t attr) {
  if (caps_.el.empty()) return false;
  const CellStyle& s = StyleOf(static_cast<int>(attr));
  if (s.reverse || s.underline || s.blink) return false;
  const bool default_look = s.bg < 0;
  if (!default_look && !caps_.back_colour_erase) return false;
  return default_look || origin_x_ + kColumns == term_columns_;
}

void ScreenWriter::SetPen(std::string& out, int attr) {
  if (attr >= 0 && Prep(static_cast<uint32_t>(attr)).from_plain.empty()) attr = -1;
  if (attr == pen_) return;
  if (attr < 0) {
    out += caps_.sgr0;
    if (acs_on_ && caps_.sgr0.find(caps_.rmacs) != std::string::npos) acs_on_ = false;
    pen_ = -1;
    return;
  }
  const Prepared& to = Prep(static_cast<uint32_t>(attr));
  if (pen_ >= 0) {
    // Only switched on or recoloured: the difference; anything switched off: from plain.
    const CellStyle& a = StyleOf(pen_);
    const CellStyle& b = StyleOf(attr);
    const bool only_adds = (!a.bold || b.bold) && (!a.reverse || b.reverse) &&
                           (!a.underline || b.underline) && (!a.blink || b.blink) &&
                           (b.fg >= 0 || a.fg < 0) && (b.bg >= 0 || a.bg < 0);
    if (only_adds) {
      if (b.bold && !a.bold) out += caps_.bold;
      if (b.reverse && !a.reverse) out += caps_.rev;
      if (b.underline && !a.underline) out += caps_.smul;
      if (b.blink && !a.blink) out += caps_.blink;
      if (b.fg != a.fg && b.fg >= 0 && b.fg < 16) out += fg_[b.fg];
      if (b.bg != a.bg && b.bg >= 0 && b.bg < 16) out += bg_[b.bg];
      pen_ = attr;
      return;
    }
  }
  if (pen_ != -1) {
    out += caps_.sgr0;
    if (acs_on_ && caps_.sgr0.find(caps_.rmacs) != std::string::npos) acs_on_ = false;
  }
  out += to.from_plain;
  pen_ = attr;
}

void ScreenWriter::Glyph(std::string& out, uint8_t ch) {
  if (glyph_acs_[ch] != acs_on_) {
    out += glyph_acs_[ch] ? caps_.smacs : caps_.rmacs;
    acs_on_ = glyph_acs_[ch];
  }
  out += glyphs_[ch];
}

void ScreenWriter::Plain(std::string& out) {
  if (pen_ != -1) {
    out += caps_.sgr0;
    pen_ = -1;
  }
  if (acs_on_) {
    out += caps_.rmacs;
    acs_on_ = false;
  }
}

void ScreenWriter::ShowCursor(std::string& out, bool visible) {
  if (cursor_visible_ == static_cast<int>(visible)) return;
  out += visible ? caps_.cnorm : caps_.civis;
  cursor_visible_ = visible;
}

void ScreenWriter::Clear(std::string& out) {
  Plain(out);  // a terminal that erases in the current background would clear in it
  out += caps_.clear;
  std::fill(drawn_.begin(), drawn_.end(), Cell(' ', kDefault));
  cx_ = 0;
  cy_ = 0;
  known_ = true;
}

int ScreenWriter::ParamLen(ParamCap cap, int n) {
  const auto i = static_cast<size_t>(cap);
  if (!caps_.has[i]) return kExpensive;
  std::vector<int16_t>& lens = param_len_[i];
  if (static_cast<size_t>(n) >= lens.size()) lens.resize(static_cast<size_t>(n) + 1, -1);
  if (lens[static_cast<size_t>(n)] < 0) {
    scratch_.clear();
    caps_.param(scratch_, cap, n, 0);
    lens[static_cast<size_t>(n)] = static_cast<int16_t>(scratch_.size());
  }
  return lens[static_cast<size_t>(n)];
}

// The length of cursor_address to (x, y), from the lengths of its row and column parts
// (exact for every description that writes the numbers in decimal or as characters).
int ScreenWriter::CupLen(int x, int y) {
  auto len = [&](int row, int col) {
    scratch_.clear();
    caps_.param(scratch_, ParamCap::kCup, row, col);
    return static_cast<int16_t>(scratch_.size());
  };
  if (cup_base_len_ < 0) cup_base_len_ = len(0, 0);
  int16_t& r = cup_row_len_[static_cast<size_t>(y)];
  if (r < 0) r = len(y, 0);
  int16_t& c = cup_col_len_[static_cast<size_t>(x)];
  if (c < 0) c = len(0, x);
  return r + c - cup_base_len_;
}

namespace {
struct Choice {
  int cost = kExpensive;
  int how = kNone;
  void Consider(int c, int h) {
    if (c < cost) {
      cost = c;
      how = h;
    }
  }
};
int Times(const std::string& s, int n) {
  return s.empty() ? kExpensive : static_cast<int>(s.size()) * n;
}
}  // namespace

void ScreenWriter::Repeat(std::string& out, const std::string& s, int n) {
  for (int i = 0; i < n; ++i) out += s;
}

void ScreenWriter::MoveTo(std::string& out, int x, int y) {
  if (x == cx_ && y == cy_) return;
  if (pen_ != -1 && !caps_.move_in_standout) SetPen(out, -1);
  const int cup = CupLen(x, y);
  Choice best;
  best.Consider(cup, kCup);
  if (x == 0 && y == 0) best.Consider(Times(caps_.home, 1), kHome);
  Choice vertical, horizontal;
  // The cells between the cursor and x on row y, written again: possible while each is known,
  // in the attribute in force and the same character set.
  auto rewrite_cost = [&](int from) {
    const int fx0 = from - origin_x_, fx1 = x - origin_x_, fy = y - origin_y_;
    if (fy < 0 || fy >= kRows || fx0 < 0 || fx1 > kColumns || fx1 - fx0 > 8) return kExpensive;
    int cost = 0;
    for (int fx = fx0; fx < fx1; ++fx) {
      const uint32_t cell = drawn_[static_cast<size_t>(fy * kColumns + fx)];
      const uint32_t attr = cell >> 8;
      const int pen =
          attr != kDefault && !Prep(attr).from_plain.empty() ? static_cast<int>(attr) : -1;
      const bool blank_fits =
          (cell & 0xFF) == ' ' &&
          Prep(attr).blank_look ==
              Prep(pen_ < 0 ? kDefault : static_cast<uint32_t>(pen_)).blank_look;
      if ((pen != pen_ && !blank_fits) || glyph_acs_[cell & 0xFF] != acs_on_) return kExpensive;
      cost += static_cast<int>(glyphs_[cell & 0xFF].size());
    }
    return cost;
  };
  if (cx_ >= 0 && cy_ >= 0) {
    const int dy = y - cy_;
    if (dy == 0) {
      vertical.Consider(0, kNone);
    } else if (dy > 0) {
      vertical.Consider(Times(caps_.cud1, dy), kOnes);
      vertical.Consider(ParamLen(ParamCap::kCud, dy), kParam);
    } else {
      vertical.Consider(Times(caps_.cuu1, -dy), kOnes);
      vertical.Consider(ParamLen(ParamCap::kCuu, -dy), kParam);
    }
    if (dy != 0) vertical.Consider(ParamLen(ParamCap::kVpa, y), kAddress);
    const int dx = x - cx_;
    if (dx == 0) {
      horizontal.Consider(0, kNone);
    } else if (dx > 0) {
      horizontal.Consider(Times(caps_.cuf1, dx), kOnes);
      horizontal.Consider(ParamLen(ParamCap::kCuf, dx), kParam);
      horizontal.Consider(rewrite_cost(cx_), kRewrite);
    } else {
      horizontal.Consider(Times(caps_.cub1, -dx), kOnes);
      horizontal.Consider(ParamLen(ParamCap::kCub, -dx), kParam);
    }
    if (dx != 0) horizontal.Consider(ParamLen(ParamCap::kHpa, x), kAddress);
    if (!caps_.cr.empty() && x < cx_) {
      int right = 0;
      if (x > 0) {
        right = std::min({Times(caps_.cuf1, x), ParamLen(ParamCap::kCuf, x)});
      }
      horizontal.Consider(static_cast<int>(caps_.cr.size()) + right, kCrThen);
      // A new line whose first cells are as they were (a margin of blanks): written again.
      if (x > 0 && origin_x_ == 0) {
        horizontal.Consider(static_cast<int>(caps_.cr.size()) + rewrite_cost(0), kCrRewrite);
      }
    }
    if (vertical.cost < kExpensive && horizontal.cost < kExpensive) {
      best.Consider(vertical.cost + horizontal.cost, kRelative);
    }
  }
  switch (best.how) {
    case kHome:
      out += caps_.home;
      break;
    case kRelative: {
      // A carriage return first, so that a new line starts as "\r\n".
      if (horizontal.how == kCrThen || horizontal.how == kCrRewrite) out += caps_.cr;
      const int dy = y - cy_;
      switch (vertical.how) {
        case kOnes:
          Repeat(out, dy > 0 ? caps_.cud1 : caps_.cuu1, dy > 0 ? dy : -dy);
          break;
        case kParam:
          caps_.param(out, dy > 0 ? ParamCap::kCud : ParamCap::kCuu, dy > 0 ? dy : -dy, 0);
          break;
        case kAddress:
          caps_.param(out, ParamCap::kVpa, y, 0);
          break;
        default:
          break;
      }
      const int dx = x - cx_;
      switch (horizontal.how) {
        case kOnes:
          Repeat(out, dx > 0 ? caps_.cuf1 : caps_.cub1, dx > 0 ? dx : -dx);
          break;
        case kParam:
          caps_.param(out, dx > 0 ? ParamCap::kCuf : ParamCap::kCub, dx > 0 ? dx : -dx, 0);
          break;
        case kAddress:
          caps_.param(out, ParamCap::kHpa, x, 0);
          break;
        case kCrThen:
          if (x > 0) {
            if (Times(caps_.cuf1, x) <= ParamLen(ParamCap::kCuf, x)) {
              Repeat(out, caps_.cuf1, x);
            } else {
              caps_.param(out, ParamCap::kCuf, x, 0);
            }
          }
          break;
        case kCrRewrite:
        case kRewrite:
          for (int fx = horizontal.how == kRewrite ? cx_ - origin_x_ : 0; fx < x - origin_x_;
               ++fx) {
            out += glyphs_[drawn_[static_cast<size_t>((y - origin_y_) * kColumns + fx)] & 0xFF];
          }
          break;
        default:
          break;
      }
      break;
    }
    default:
      caps_.param(out, ParamCap::kCup, y, x);
      break;
  }
  cx_ = x;
  cy_ = y;
}

void ScreenWriter::Frame(std::string& out, const uint8_t* cells, const int* row_map, int rows,
                         int cursor_x, int cursor_y, bool cursor_visible) {
  if (!known_) Clear(out);
  const bool corner_wraps = caps_.auto_margins && !caps_.eat_newline;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* src = cells + row_map[r] * kColumns * 2;
    uint32_t wanted[kColumns];
    for (int x = 0; x < kColumns; ++x) {
      uint8_t ch = src[2 * x];
      const uint8_t attr = src[2 * x + 1];
      if (ch == 0 || StyleOf(attr).invisible) ch = ' ';
      wanted[x] = Cell(ch, attr);
    }
    uint32_t* drawn = &drawn_[static_cast<size_t>(r * kColumns)];
    int x = 0;
    while (x < kColumns && SameLook(drawn[x], wanted[x])) ++x;
    if (x == kColumns) continue;
    // The run of blanks at the end of the row that one erase can make.
    int tail = kColumns;
    const uint32_t tail_attr = wanted[kColumns - 1] >> 8;
    if ((wanted[kColumns - 1] & 0xFF) == ' ' && Erasable(tail_attr)) {
      const int look = Prep(tail_attr).blank_look;
      while (tail > 0 && (wanted[tail - 1] & 0xFF) == ' ' &&
             Prep(wanted[tail - 1] >> 8).blank_look == look)
        --tail;
    }
    const int ty = origin_y_ + r;
    for (; x < kColumns; ++x) {
      if (SameLook(drawn[x], wanted[x])) continue;
      if (x >= tail) {
        int changed = 0;
        for (int i = x; i < kColumns; ++i) changed += SameLook(drawn[i], wanted[i]) ? 0 : 1;
        if (changed > static_cast<int>(caps_.el.size())) {
          MoveTo(out, origin_x_ + x, ty);
          // The attributes in force do where an erase in them gives the same blanks.
          const uint32_t pen = pen_ < 0 ? kDefault : static_cast<uint32_t>(pen_);
          if (pen_ == -2 || !Erasable(pen) || Prep(pen).blank_look != Prep(tail_attr).blank_look) {
            SetPen(out, static_cast<int>(tail_attr));
          }
          out += caps_.el;
          const uint32_t erased =
              caps_.back_colour_erase ? Cell(' ', tail_attr) : Cell(' ', kDefault);
          for (int i = x; i < kColumns; ++i) drawn[i] = erased;
          break;
        }
      }
      const int tx = origin_x_ + x;
      if (corner_wraps && ty == term_rows_ - 1 && tx == term_columns_ - 1) break;
      MoveTo(out, tx, ty);
      const uint32_t attr = wanted[x] >> 8;
      // A blank needs no attribute change where the one in force looks the same on it.
      const bool blank_fits = (wanted[x] & 0xFF) == ' ' &&
                              Prep(pen_ < 0 ? kDefault : static_cast<uint32_t>(pen_)).blank_look ==
                                  Prep(attr).blank_look;
      if (!blank_fits) SetPen(out, static_cast<int>(attr));
      Glyph(out, static_cast<uint8_t>(wanted[x] & 0xFF));
      drawn[x] =
          blank_fits ? Cell(' ', pen_ < 0 ? kDefault : static_cast<uint32_t>(pen_)) : wanted[x];
      cx_ = tx + 1;
      if (cx_ >= term_columns_) cx_ = -1;  // a wrap may be pending: the position is unknown
    }
  }
  if (cursor_visible) MoveTo(out, origin_x_ + cursor_x, origin_y_ + cursor_y);
  ShowCursor(out, cursor_visible);
}

}  // namespace pc
