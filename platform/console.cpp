/*
 * Keeps the screen as a block of character and attribute bytes and carries out the window, cursor
 * and teletype rules on it, leaving keys, sound, time and the real display to the backend's Do...
 * hooks. Written bytes go through WriteChar, which moves the cursor and scrolls the window through
 * LineFeed. The window and cursor are held in screen coordinates; GotoXY converts from window
 * coordinates. The three ways to end run the exit action first and then hand over to DoEnd.
 */
#include "platform/console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void Console::BlankRows(int top, int rows) {
  if (rows <= 0) return;
  // The first row is blanked a few cells at a time, the others are copies of it.
  const size_t row_bytes = static_cast<size_t>(win_right_ - win_left_ + 1) * 2;
  uint8_t* first = video_.data() + CellOffset(win_left_, top);
  const uint8_t a = text_attr_;
  const uint8_t blanks[8] = {' ', a, ' ', a, ' ', a, ' ', a};
  size_t i = 0;
  // A row's length is even but need not be a multiple of 8, so up to three cells are left for the
  // loop below.
  for (; i + 8 <= row_bytes; i += 8) std::memcpy(first + i, blanks, 8);
  for (; i < row_bytes; i += 2) {
    first[i] = ' ';
    first[i + 1] = text_attr_;
  }
  if (win_left_ == 1 && win_right_ == kColumns) {
    // Rows as wide as the screen follow each other in the video memory: the blanks made so
    // far are copied after themselves, twice as many each time.
    const size_t total = row_bytes * static_cast<size_t>(rows);
    // For the full screen, 4000 bytes, the copies are 160, 320, 640, 1280 and 1440 bytes. A copy
    // is no longer than what is already done, so source and target do not overlap, as memcpy
    // requires.
    for (size_t done = row_bytes; done < total;) {
      const size_t n = std::min(done, total - done);
      std::memcpy(first + done, first, n);
      done += n;
    }
    return;
  }
  for (int y = top + 1; y < top + rows; ++y) {
    std::memcpy(video_.data() + CellOffset(win_left_, y), first, row_bytes);
  }
}

void Console::PutCells(int x, int y, std::string_view chars, uint8_t attr) {
  uint8_t* cells = video_.data() + CellOffset(x, y);
  const auto* in = reinterpret_cast<const uint8_t*>(chars.data());
  const size_t n = chars.size();
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen characters at a time, interleaved with their attributes.
  const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
  const auto put16 = [&](size_t at) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * at), _mm_unpacklo_epi8(c, attrs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * at + 16), _mm_unpackhi_epi8(c, attrs));
  };
  if (n >= 16) {
    // With n = 20, put16(0) draws cells 0-15 and put16(4) draws 4-19. Starting the second at 16
    // would read past the text and write past its cells.
    for (; i + 16 <= n; i += 16) put16(i);
    // The last few characters as the last sixteen, which draws some cells twice alike.
    if (i < n) put16(n - 16);
    return;
  }
  // For 8 to 15 characters: eight at once, and the loop below draws the rest from index 8.
  if (n >= 8) {
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), _mm_unpacklo_epi8(c, attrs));
    i = 8;
  }
#endif
  for (; i < n; ++i) {
    cells[2 * i] = in[i];
    cells[2 * i + 1] = attr;
  }
}

void Console::ClrScr() {
  BlankRows(win_top_, win_bottom_ - win_top_ + 1);
  cursor_x_ = win_left_;
  cursor_y_ = win_top_;
}

void Console::GotoXY(int x, int y) {
  // Both systems count from 1, hence the - 1: in a window whose left column is 10, x = 1 is screen
  // column 10.
  const int sx = win_left_ + x - 1;
  const int sy = win_top_ + y - 1;
  if (x < 1 || y < 1 || sx > win_right_ || sy > win_bottom_) return;
  cursor_x_ = sx;
  cursor_y_ = sy;
}

void Console::ScrollWindowUp() {
  const size_t row_bytes = static_cast<size_t>(win_right_ - win_left_ + 1) * 2;
  // Going from the top down, each row is read before it is overwritten. A window of one row skips
  // the loop and is just blanked.
  for (int y = win_top_; y < win_bottom_; ++y) {
    std::memcpy(video_.data() + CellOffset(win_left_, y),
                video_.data() + CellOffset(win_left_, y + 1), row_bytes);
  }
  BlankRows(win_bottom_, 1);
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
  // The wrap happens at once, not at the next character: a character written at column 80, row 25
  // of the full screen scrolls it and leaves the cursor at column 1, row 25.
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
  // Carriage return, then line feed.
  cursor_x_ = win_left_;
  LineFeed();
}

void Console::SetCursorShape(int first, int last) {
  cursor_first_ = first & 0xFF;
  cursor_last_ = last & 0xFF;
  DoCursorShape(cursor_first_, cursor_last_);
}

void Console::RunExitProc() {
  if (exit_ran_) return;
  // Set before the action runs, so that an action which itself calls Halt or Fail goes on to DoEnd
  // instead of starting the action again.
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
