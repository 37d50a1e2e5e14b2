// Drawing. The video memory in pc::Console is the truth; Flush() runs only when the program
// waits (ReadKey, KeyPressed, Delay) or ends, and sends what changed since the last time in
// one write, so a page reaches the terminal as one burst.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/terminal/terminal_internal.h"

namespace pc::terminal {

void TerminalConsole::WriteOut() {
  if (out_.empty()) return;
  WriteAll(STDOUT_FILENO, out_.data(), out_.size());
  out_.clear();
}

void TerminalConsole::HandleEvents() {
  if (g_sig.resumed) {
    // Back from a stop that a signal caused: the handler gave the terminal back to the
    // shell, so take it again as after a suspend.
    g_sig.resumed = 0;
    SetProgramTtyModes();
    g_sig.active = 1;
    taken_ = false;
    g_sig.resized = 1;
  }
  if (g_sig.resized) {
    g_sig.resized = 0;
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      columns_ = ws.ws_col;
      rows_ = ws.ws_row;
    }
    writer_->Forget();
    notice_shown_ = false;
    flushed_valid_ = false;
  }
}

void TerminalConsole::Flush() {
  HandleEvents();
  if (!taken_) TakeTerminal();
  // 80x24, the size most terminals open at, shows all but one row.
  fits_ = columns_ >= kColumns && rows_ >= kRows - 1;
  if (!fits_) {
    if (!notice_shown_) {
      DrawNotice();
      notice_shown_ = true;
    }
    WriteOut();
    return;
  }
  const int visible = (CursorFirstLine() & 0x20) ? 0 : 1;
  const int cursor = (CursorRow() * 100 + CursorColumn()) * 2 + visible;
  if (flushed_valid_ && cursor == flushed_cursor_ &&
      std::memcmp(flushed_video_, Video(), kVideoBytes) == 0)
    return;
  std::memcpy(flushed_video_, Video(), kVideoBytes);
  flushed_cursor_ = cursor;
  flushed_valid_ = true;

  const int rows = rows_ >= kRows ? kRows : kRows - 1;
  writer_->SetGeometry(columns_, rows_, (columns_ - kColumns) / 2, (rows_ - rows) / 2);
  int map[kRows];
  int cursor_y = CursorRow() - 1;
  bool cursor_shown = visible != 0;
  int left_out = kRows;
  if (rows < kRows) {
    left_out = RowToLeaveOut(Video(), cursor_y);
    if (cursor_y == left_out) cursor_shown = false;  // only when no row is blank
    if (cursor_y > left_out) --cursor_y;
  }
  for (int r = 0; r < rows; ++r) map[r] = r < left_out ? r : r + 1;
  writer_->Frame(out_, Video(), map, rows, CursorColumn() - 1, cursor_y, cursor_shown);
  WriteOut();
}

void TerminalConsole::DrawNotice() {
  char text[96];
  std::snprintf(text, sizeof text, "Please enlarge the window to %dx%d (it is %dx%d)", kColumns,
                kRows, columns_, rows_);
  // Broken at blanks into lines as wide as the window, so that a narrow one still shows both
  // sizes; each line centred.
  std::vector<std::string> lines;
  std::string line;
  for (const char* p = text; *p != '\0';) {
    const char* end = std::strchr(p, ' ');
    if (end == nullptr) end = p + std::strlen(p);
    const std::string word(p, end);
    if (line.empty()) {
      line = word;
    } else if (static_cast<int>(line.size() + 1 + word.size()) <= columns_) {
      line += ' ' + word;
    } else {
      lines.push_back(line);
      line = word;
    }
    p = *end == ' ' ? end + 1 : end;
  }
  lines.push_back(line);
  writer_->SetGeometry(columns_, rows_, 0, 0);
  writer_->Forget();
  writer_->Clear(out_);
  writer_->ShowCursor(out_, false);
  const int count = static_cast<int>(lines.size());
  const int top = count < rows_ ? (rows_ - count) / 2 : 0;
  for (int i = 0; i < count && top + i < rows_; ++i) {
    const int len = std::min(static_cast<int>(lines[i].size()), columns_);
    writer_->MoveTo(out_, (columns_ - len) / 2, top + i);
    out_.append(lines[i], 0, static_cast<size_t>(len));
    writer_->LoseCursor();  // where the text left it is not tracked
  }
  // The next frame starts from a clear screen.
  writer_->Forget();
  flushed_valid_ = false;
}

std::string TerminalConsole::LastScreenText() {
  // The rows above the cursor as lines in their attributes, trailing blanks left off.
  std::string out;
  for (int y = 1; y < CursorRow(); ++y) {
    int end = kColumns;
    for (; end >= 1; --end) {
      const uint8_t ch = CharAt(end, y);
      const CellStyle& s = writer_->StyleOf(AttrAt(end, y));
      const bool blank = ch == ' ' || ch == 0 || ch == 255 || s.invisible;
      if (!blank || s.reverse || s.underline || s.bg > 0) break;
    }
    for (int x = 1; x <= end; ++x) {
      const uint8_t attr = AttrAt(x, y);
      writer_->SetPen(out, attr);
      writer_->Glyph(out, writer_->StyleOf(attr).invisible ? ' ' : CharAt(x, y));
    }
    writer_->Plain(out);
    out += "\r\n";
  }
  return out;
}

void TerminalConsole::DoBell() {
  out_ += bel_;
  WriteOut();
}

}  // namespace pc::terminal
