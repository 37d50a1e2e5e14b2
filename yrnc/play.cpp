#include "yrnc/play.h"

#include <algorithm>
#include <array>
#include <istream>
#include <memory>
#include <ostream>

#include "platform/cp437.h"
#include "reader/engine/engine.h"
#include "yrnc/session.h"

namespace yrnc {

namespace {

struct InputEnded {};

constexpr const char* kHint =
    "(answer with a letter, an empty line for the spacebar, or back, restart, leave or help)";

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// The code page 437 bytes of a UTF-8 line; characters without a form, and bytes that are
// not UTF-8, are left out.
std::string ToCp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const size_t length = pc::DecodeUtf8(utf8, i, cp);
    if (length == 0) {
      ++i;
      continue;
    }
    i += length;
    const int byte = pc::UnicodeToCp437(cp);
    if (byte > 0) out += static_cast<char>(byte);
  }
  return out;
}

// Row y of the screen holds `text` (code page 437 bytes).
bool RowHolds(const CallbackConsole& pc, int y, std::string_view text) {
  std::string row(80, ' ');
  for (int x = 1; x <= 80; ++x) row[x - 1] = static_cast<char>(pc.CharAt(x, y));
  return row.find(text) != std::string::npos;
}

}  // namespace

std::string PlainRow(const uint8_t* cells, int count) {
  std::string line;
  for (int x = 0; x < count; ++x) {
    const uint8_t b = cells[x * 2];
    if ((b >= 0xB0 && b <= 0xDF) || b == 0) {
      line += ' ';
    } else {
      pc::AppendUtf8(line, pc::kCp437ToUnicode[b]);
    }
  }
  return Trim(line);
}

int PlayStory(std::string_view file, const std::string& name, std::istream& in, std::ostream& out,
              std::ostream& err) {
  TempStory temp(file);
  if (!temp.ok()) {
    err << "yrnc: " << temp.Error() << '\n';
    return 1;
  }
  CallbackConsole pc;
  auto reader = std::make_unique<yarnspin::Reader>(pc);
  yarnspin::Reader& r = *reader;
  std::array<std::string, 26> shown;
  uint64_t pages = 0, printed_page = 0;

  // Prints the story area: all of it after a new page, else the rows that changed.
  auto print = [&]() -> bool {
    const bool fresh = pages != printed_page;
    printed_page = pages;
    bool blank_pending = false, any = false;
    // THE END banner, drawn in box and block characters over rows 24 and 25, reads as words.
    const bool the_end =
        RowHolds(pc, 24, yarnspin::EndBannerTop) && RowHolds(pc, 25, yarnspin::EndBannerBottom);
    for (int y = 2; y <= 25; ++y) {
      std::string row = PlainRow(pc.Video() + pc::CellOffset(1, y), 80);
      if (the_end && y == 24) row = "THE END";
      if (the_end && y == 25) row = "(restart, back, or an empty line to leave)";
      const bool changed = row != shown[y];
      shown[y] = row;
      if (!fresh && !changed) continue;
      if (row.empty()) {
        blank_pending = any;
        continue;
      }
      if (blank_pending) out << '\n';
      blank_pending = false;
      out << row << '\n';
      any = true;
    }
    out.flush();
    return any;
  };
  auto read_line = [&]() {
    std::string line;
    if (!std::getline(in, line)) throw InputEnded{};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };

  std::string typing;
  size_t typed = 0;
  bool answered = false;
  pc.next_key = [&]() -> int {
    if (typed < typing.size()) return static_cast<uint8_t>(typing[typed++]);
    // An answer that changed nothing on the screen was not one the reader takes here.
    if (!print() && answered) out << kHint << '\n';
    answered = true;
    if (WhatIsAwaited(r) == Wait::kTyping) {
      // The line as typed: the bytes that the line editor takes as Backspace, Enter and
      // Ctrl-X (the glyphs of code page 437 bytes 8, 13 and 24) cannot be typed into it, and
      // would erase the answer or end it early, the rest going to the next waits.
      typing = ToCp437(read_line());
      std::erase_if(typing, [](char c) { return c == 8 || c == 13 || c == 24; });
      typing = typing.substr(0, 80) + '\r';
      typed = 0;
      return static_cast<uint8_t>(typing[typed++]);
    }
    for (;;) {
      const std::string line = Trim(read_line());
      const std::string word = Lower(line);
      if (word.empty()) return ' ';
      if (word == "back") return CallbackConsole::Extended(pc::key::kPgUp);
      if (word == "restart") return CallbackConsole::Extended(pc::key::kHome);
      if (word == "leave") return CallbackConsole::Extended(pc::key::kEnd);
      if (word == "help") return CallbackConsole::Extended(pc::key::kF1);
      const std::string key = ToCp437(line);
      if (key.size() == 1) return static_cast<uint8_t>(key[0]);
      out << kHint << '\n';
      out.flush();
    }
  };

  try {
    StartReading(r, temp.Path(), name);
    while (!r.control.LeaveStory) {
      ++pages;
      yarnspin::ComposePage(r);
      yarnspin::AwaitChoice(r);
    }
    print();
  } catch (const InputEnded&) {
    out.flush();
  } catch (const pc::ProgramEnded& e) {
    err << e.message << '\n';
    return e.code == 0 ? 1 : e.code;
  }
  return 0;
}

}  // namespace yrnc
