// The one way tests state what a headless screen shows: its golden text form, as
// pc::HeadlessConsole::Dump() prints it. A header line, 25 rows of glyphs (UTF-8) between
// bars, "attributes:", and 25 rows of attribute letters (HeadlessConsole::AttrLetter) between
// bars:
//
//   screen (cursor at column 1, row 3):
//    1 |Hello                      ...|
//   ...
//   attributes:
//    1 |FFFFF77777777777777777777777...|
//   ...
//
// A golden whose header is just "screen:" leaves the cursor out of the comparison. One
// leading line end is ignored, so that a golden can start on the line after R"(. When a screen
// differs, the message names each row that differs and prints the whole screen in golden form,
// ready to be pasted in once it has been checked by eye.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless.h"

namespace testsupport {

inline std::vector<std::string_view> GoldenLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The golden form of a screen of 80x25 glyph rows (UTF-8) and attribute-letter rows, for
// tests that compose an expected screen from parts. The cursor is left out.
inline std::string GoldenScreen(const std::vector<std::string>& rows,
                                const std::vector<std::string>& attrs) {
  std::string out = "screen:\n";
  auto add = [&out](const std::vector<std::string>& lines) {
    for (size_t y = 0; y < lines.size(); ++y) {
      if (y < 9) out += ' ';
      out += std::to_string(y + 1) + " |" + lines[y] + "|\n";
    }
  };
  add(rows);
  out += "attributes:\n";
  add(attrs);
  return out;
}

inline ::testing::AssertionResult ScreenIs(const pc::HeadlessConsole& pc, std::string_view golden) {
  if (golden.starts_with('\n')) golden.remove_prefix(1);
  const std::string actual = pc.Dump();
  const std::vector<std::string_view> want = GoldenLines(golden);
  const std::vector<std::string_view> got = GoldenLines(actual);
  std::string differences;
  const bool check_cursor = want.empty() || want[0] != "screen:";
  for (size_t i = check_cursor ? 0 : 1; i < std::max(want.size(), got.size()); ++i) {
    const std::string_view w = i < want.size() ? want[i] : "(nothing)";
    const std::string_view g = i < got.size() ? got[i] : "(nothing)";
    if (w == g) continue;
    const std::string where = i == 0    ? "header"
                              : i <= 26 ? "row " + std::to_string(i)
                                        : "attributes of row " + std::to_string(i - 26);
    differences += where + ":\n  want " + std::string(w) + "\n  got  " + std::string(g) + "\n";
  }
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs from its golden form\n"
                                       << differences << "the screen as it is:\n"
                                       << actual;
}

}  // namespace testsupport
