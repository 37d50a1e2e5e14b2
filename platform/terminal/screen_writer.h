// The bytes that bring a terminal from what it shows to the next frame of PC cells.
//
// The writer keeps its own picture of the terminal (each cell as it was last written) and, for
// a new frame, writes only the cells that differ: each cursor move chosen by its cost among an
// absolute move, relative moves, carriage return and line feed, or writing again the cells in
// between; each attribute change from sequences prepared once, none where the look does not
// change (a blank needs only its background); erase-to-end-of-line where it is shorter than
// the blanks. Everything goes into one buffer, which the caller writes to the terminal at once.
//
// It reads no terminal and no terminfo: the capabilities come in as strings and a function
// that fills in parameters, so that tests can drive it with a terminal description of their
// own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/terminal/term_style.h"

namespace pc {

// The parameterised capabilities the writer uses.
enum class ParamCap : uint8_t {
  kCup,    // cursor_address: row, column (from 0)
  kHpa,    // column_address
  kVpa,    // row_address
  kCuf,    // parm_right_cursor
  kCub,    // parm_left_cursor
  kCuu,    // parm_up_cursor
  kCud,    // parm_down_cursor
  kSetaf,  // set_a_foreground
  kSetab,  // set_a_background
};

struct TerminalCaps {
  // Plain strings, "" where the terminal has none.
  std::string cr, home, cuu1, cud1, cub1, cuf1, el, clear, civis, cnorm, sgr0, bold, rev, smul,
      blink, smacs, rmacs, bel;
  // The parameterised ones: whether the terminal has each, and a function that appends it
  // with its parameters filled in (only called for those it has).
  bool has[9] = {};
  std::function<void(std::string& out, ParamCap cap, int p1, int p2)> param;
  bool auto_margins = false;       // am: writing the last column may wrap
  bool eat_newline = false;        // xenl: ...but only at the next character
  bool back_colour_erase = false;  // bce: erasing paints the current background
  bool move_in_standout = false;   // msgr: the cursor may move with attributes on
  int colours = 0;                 // max_colors
  // The line-drawing character for each of terminfo's acsc letters, 0 where there is none.
  char acs[128] = {};
};

struct ScreenWriterOptions {
  ColourMode mode = ColourMode::kMonochrome;
  bool plain_text_in_terminal_colours = false;
  bool utf8 = true;  // glyphs as UTF-8; otherwise line drawing and ASCII stand-ins
};

// On a terminal of 24 rows one row of the 25 stays out of view: the first row (from 0) whose
// cells are all blanks on a plain background and which does not hold the cursor (cursor_row
// from 0), or, when there is none, row 0 (the help bar).
int RowToLeaveOut(const uint8_t* video, int cursor_row);

class ScreenWriter {
 public:
  ScreenWriter(TerminalCaps caps, ScreenWriterOptions options);

  // The terminal's size, and where the frame's top left cell lies on it (from 0). A change
  // forgets what the terminal shows.
  void SetGeometry(int term_columns, int term_rows, int origin_x, int origin_y);

  // Appends a clear screen to `out`: the terminal shows blanks in its default colours and the
  // writer knows it.
  void Clear(std::string& out);
  // The writer no longer knows what the terminal shows or where its cursor and attributes
  // are (after someone else wrote to it); the next frame starts with a clear screen.
  void Forget() {
    known_ = false;
    cx_ = cy_ = -1;
    pen_ = -2;
    acs_on_ = !options_.utf8;  // not known: switched off at the next plain
    cursor_visible_ = -1;
  }

  // Appends what turns the terminal into the frame: `rows` rows of kColumns cells, each
  // cell's byte at 2 * (row * kColumns + column) and its attribute after it (the PC layout),
  // row r of the frame taken from source row row_map[r]. The cursor is put at (cursor_x,
  // cursor_y) of the frame (from 0) and shown when visible; a hidden cursor is not moved.
  void Frame(std::string& out, const uint8_t* cells, const int* row_map, int rows, int cursor_x,
             int cursor_y, bool cursor_visible);

  // Appends the attribute change to PC attribute attr (nothing when it is in force), or, with
  // attr < 0, back to the terminal's plain attributes.
  void SetPen(std::string& out, int attr);
  // Appends the glyph of a CP437 byte (line drawing switched on or off as it needs).
  void Glyph(std::string& out, uint8_t ch);
  // Appends a cursor move to (x, y) of the terminal; the cheapest way there.
  void MoveTo(std::string& out, int x, int y);
  // Someone else moved the terminal's cursor.
  void LoseCursor() { cx_ = cy_ = -1; }
  // Appends the cursor's visibility when it changes.
  void ShowCursor(std::string& out, bool visible);
  // Everything back to the terminal's plain attributes and character set.
  void Plain(std::string& out);

  // The style of an attribute on this terminal.
  const CellStyle& StyleOf(int attr);

 private:
  // A cell as drawn on the terminal: glyph byte | attribute << 8, the attribute kDefault for a
  // blank in the terminal's default colours (after a clear or an erase).
  static constexpr uint32_t kDefault = 256;
  static uint32_t Cell(uint8_t ch, uint32_t attr) { return ch | attr << 8; }

  struct Prepared {
    std::string from_plain;  // the whole sequence from plain attributes
    int blank_look = 0;      // equal for attributes in which a blank looks the same
    bool ready = false;
  };
  const Prepared& Prep(uint32_t attr);
  bool SameLook(uint32_t drawn, uint32_t wanted);
  bool Erasable(uint32_t attr);
  int MoveCost(int x, int y, int* how);
  int ParamLen(ParamCap cap, int n);
  int CupLen(int x, int y);
  void Repeat(std::string& out, const std::string& s, int n);

  TerminalCaps caps_;
  ScreenWriterOptions options_;
  int term_columns_ = 0, term_rows_ = 0, origin_x_ = 0, origin_y_ = 0;

  bool known_ = false;           // drawn_, the cursor and the pen are known
  std::vector<uint32_t> drawn_;  // kColumns x kRows cells of the frame area
  int cx_ = -1, cy_ = -1;        // the terminal's cursor, -1 when unknown
  int pen_ = -2;                 // the attribute in force; -1 plain, -2 unknown
  bool acs_on_ = false;          // line drawing is switched on
  int cursor_visible_ = -1;      // -1 unknown

  Prepared prepared_[257];
  CellStyle styles_[257];
  bool style_ready_[257] = {};
  std::string glyphs_[256];   // each byte's glyph as bytes
  bool glyph_acs_[256] = {};  // drawn from the line-drawing set
  std::string fg_[16], bg_[16];
  std::vector<int16_t> param_len_[9];  // lengths of ParamCap with one parameter, by it
  std::vector<int16_t> cup_row_len_, cup_col_len_;
  int cup_base_len_ = -1;
  std::string scratch_;
};

}  // namespace pc
