#include "platform/console.h"

#include <cstdlib>
#include <cstring>

namespace pc {

Console::Console() {
  for (int i = 0; i < kVideoBytes; i += 2) {
    video_[i] = ' ';
    video_[i + 1] = 7;
  }
}

Console::~Console() = default;

void Console::Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom)
    return;
  win_left_ = left;
  win_top_ = top;
  win_right_ = right;
  win_bottom_ = bottom;
  cursor_x_ = left;
  cursor_y_ = top;
}

void Console::ClrScr() {
  // The window's first row is cleared cell by cell, the rows below are copies of it.
  const size_t row_bytes = static_cast<size_t>(win_right_ - win_left_ + 1) * 2;
  uint8_t* first = video_.data() + CellOffset(win_left_, win_top_);
  for (size_t i = 0; i < row_bytes; i += 2) {
    first[i] = ' ';
    first[i + 1] = text_attr_;
  }
  for (int y = win_top_ + 1; y <= win_bottom_; ++y) {
    std::memcpy(video_.data() + CellOffset(win_left_, y), first, row_bytes);
  }
  cursor_x_ = win_left_;
  cursor_y_ = win_top_;
}

void Console::GotoXY(int x, int y) {
  const int sx = win_left_ + x - 1;
  const int sy = win_top_ + y - 1;
  if (x < 1 || y < 1 || sx > win_right_ || sy > win_bottom_) return;
  cursor_x_ = sx;
  cursor_y_ = sy;
}

void Console::ScrollWindowUp() {
  for (int y = win_top_; y < win_bottom_; ++y) {
    for (int x = win_left_; x <= win_right_; ++x) {
      video_[CellOffset(x, y)] = video_[CellOffset(x, y + 1)];
      video_[CellOffset(x, y) + 1] = video_[CellOffset(x, y + 1) + 1];
    }
  }
  for (int x = win_left_; x <= win_right_; ++x) {
    video_[CellOffset(x, win_bottom_)] = ' ';
    video_[CellOffset(x, win_bottom_) + 1] = text_attr_;
  }
}

void Console::LineFeed() {
  if (cursor_y_ < win_bottom_) {
    ++cursor_y_;
  } else {
    ScrollWindowUp();
  }
}

void Console::WriteChar(uint8_t ch) {
  switch (ch) {
    case 7:
      DoBell();
      return;
    case 8:
      if (cursor_x_ > win_left_) --cursor_x_;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      cursor_x_ = win_left_;
      return;
    default:
      break;
  }
  video_[CellOffset(cursor_x_, cursor_y_)] = ch;
  video_[CellOffset(cursor_x_, cursor_y_) + 1] = text_attr_;
  if (cursor_x_ < win_right_) {
    ++cursor_x_;
  } else {
    cursor_x_ = win_left_;
    LineFeed();
  }
}

void Console::Write(std::string_view bytes) {
  for (char c : bytes) WriteChar(static_cast<uint8_t>(c));
}

void Console::WriteLn() {
  WriteChar(13);
  WriteChar(10);
}

void Console::SetCursorShape(int first, int last) {
  cursor_first_ = first & 0xFF;
  cursor_last_ = last & 0xFF;
  DoCursorShape(cursor_first_, cursor_last_);
}

void Console::RunExitProc() {
  if (exit_ran_) return;
  exit_ran_ = true;
  if (exit_proc_) {
    // The action may install another; run the chain as it stands now.
    ExitProc proc = exit_proc_;
    proc();
  }
}

void Console::Halt(int code) {
  RunExitProc();
  DoEnd(code, {}, false);
  std::abort();  // a backend's end never returns
}

void Console::Fail(int code, std::string_view message) {
  RunExitProc();
  DoEnd(code, message, true);
  std::abort();
}

void Console::FailOnScreen(int code, std::string_view message) {
  RunExitProc();
  DoEnd(code, message, false);
  std::abort();
}

}  // namespace pc
