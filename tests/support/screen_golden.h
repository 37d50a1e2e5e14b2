// The one way tests state what a headless screen shows: its golden text form. A header line,
// the rows of glyphs (UTF-8) between bars, each after its number, an attributes line, and the
// rows of attribute letters (HeadlessConsole::AttrLetter) between bars:
//
//   screen (cursor at column 1, row 3):
//    1 |Hello                      ...|
//    2 |...                           |
//   attributes (7 elsewhere):
//    1 |FFFFF77777777777777777777777...|
//
// Rows after the last row given are blank: a golden stops at its last row with text. An
// attribute row not given is the letter that the attributes line names, all along ("7" when
// the line is just "attributes:"). Every cell of the 80x25 screen is checked all the same.
// pc::HeadlessConsole::Dump() prints every row; GoldenOf() gives the short form of a screen.
//
// A golden whose header is just "screen:" leaves the cursor out of the comparison. One
// leading line end is ignored, so that a golden can start on the line after R"(. When a screen
// differs, the message names each row that differs and prints the whole screen in its short
// golden form, ready to be pasted in once it has been checked by eye.
//
// Goldens kept in files (GoldenFileIs) are written anew from what the test found when the
// test runs with YARN_UPDATE_GOLDENS=1; the test then passes and says which file it wrote, and
// the change is read in the diff before it is committed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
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

// "%2d |" before a row's text, as Dump() writes it.
inline std::string GoldenRow(int y, std::string_view text) {
  return std::string(y < 10 ? " " : "") + std::to_string(y) + " |" + std::string(text) + "|\n";
}

// A screen in the golden form's parts: the header, 25 rows of glyphs, 25 of attributes.
struct GoldenParts {
  std::string header;
  std::vector<std::string> rows = std::vector<std::string>(25, std::string(80, ' '));
  std::vector<std::string> attrs = std::vector<std::string>(25, std::string(80, '7'));
  std::string error;  // why the text is no golden form
};

inline GoldenParts ParseGolden(std::string_view golden) {
  GoldenParts parts;
  if (golden.starts_with('\n')) golden.remove_prefix(1);
  const std::vector<std::string_view> lines = GoldenLines(golden);
  if (lines.empty()) {
    parts.error = "an empty golden";
    return parts;
  }
  parts.header = std::string(lines[0]);
  std::vector<std::string>* section = &parts.rows;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty() && i + 1 == lines.size()) break;
    if (line.starts_with("attributes")) {
      section = &parts.attrs;
      const size_t open = line.find('(');
      const char fill =
          open != std::string_view::npos && open + 1 < line.size() ? line[open + 1] : '7';
      for (std::string& a : parts.attrs) a.assign(80, fill);
      continue;
    }
    const int y = std::atoi(std::string(line.substr(0, 3)).c_str());
    if (line.size() < 5 || line.substr(2, 2) != " |" || line.back() != '|' || y < 1 || y > 25) {
      parts.error = "line " + std::to_string(i + 1) + " is no row: " + std::string(line);
      return parts;
    }
    (*section)[static_cast<size_t>(y - 1)] = std::string(line.substr(4, line.size() - 5));
  }
  return parts;
}

// The short golden form of a screen given in any golden form.
inline std::string ShortGolden(const GoldenParts& parts) {
  std::string out = parts.header + "\n";
  size_t last = parts.rows.size();
  while (last > 0 && parts.rows[last - 1].find_first_not_of(' ') == std::string::npos) --last;
  for (size_t y = 0; y < last; ++y) out += GoldenRow(static_cast<int>(y + 1), parts.rows[y]);
  // The letter of most of the rows that have one letter all along.
  std::map<char, int> uniform;
  for (const std::string& a : parts.attrs) {
    if (!a.empty() && a.find_first_not_of(a[0]) == std::string::npos) ++uniform[a[0]];
  }
  char fill = 0;
  int most = 0;
  for (const auto& [letter, count] : uniform) {
    if (count > most) fill = letter, most = count;
  }
  out += fill == 0 ? "attributes:\n" : std::string("attributes (") + fill + " elsewhere):\n";
  for (size_t y = 0; y < parts.attrs.size(); ++y) {
    if (fill != 0 && parts.attrs[y] == std::string(parts.attrs[y].size(), fill)) continue;
    out += GoldenRow(static_cast<int>(y + 1), parts.attrs[y]);
  }
  return out;
}

// The short golden form of what the console shows.
inline std::string GoldenOf(const pc::HeadlessConsole& pc) {
  return ShortGolden(ParseGolden(pc.Dump()));
}

// The golden form of a screen of 80x25 glyph rows (UTF-8) and attribute-letter rows, for
// tests that compose an expected screen from parts. The cursor is left out.
inline std::string GoldenScreen(const std::vector<std::string>& rows,
                                const std::vector<std::string>& attrs) {
  GoldenParts parts;
  parts.header = "screen:";
  for (size_t y = 0; y < rows.size() && y < 25; ++y) parts.rows[y] = rows[y];
  for (size_t y = 0; y < attrs.size() && y < 25; ++y) parts.attrs[y] = attrs[y];
  return ShortGolden(parts);
}

inline ::testing::AssertionResult ScreenIs(const pc::HeadlessConsole& pc, std::string_view golden) {
  const GoldenParts want = ParseGolden(golden);
  if (!want.error.empty()) {
    return ::testing::AssertionFailure() << "the golden is not in golden form: " << want.error;
  }
  const GoldenParts got = ParseGolden(pc.Dump());
  std::string differences;
  if (want.header != "screen:" && want.header != got.header) {
    differences += "header:\n  want " + want.header + "\n  got  " + got.header + "\n";
  }
  for (size_t y = 0; y < 25; ++y) {
    if (want.rows[y] != got.rows[y]) {
      differences += "row " + std::to_string(y + 1) + ":\n  want |" + want.rows[y] + "|\n  got  |" +
                     got.rows[y] + "|\n";
    }
  }
  for (size_t y = 0; y < 25; ++y) {
    if (want.attrs[y] != got.attrs[y]) {
      differences += "attributes of row " + std::to_string(y + 1) + ":\n  want |" + want.attrs[y] +
                     "|\n  got  |" + got.attrs[y] + "|\n";
    }
  }
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs from its golden form\n"
                                       << differences << "the screen as it is:\n"
                                       << ShortGolden(got);
}

// Whether `actual` is what the golden file at `path` holds, byte for byte. With
// YARN_UPDATE_GOLDENS=1 the file is written with `actual` instead (and the result is a
// success that says so).
inline ::testing::AssertionResult GoldenFileIs(const std::string& path, std::string_view actual) {
  const char* update = std::getenv("YARN_UPDATE_GOLDENS");
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(actual.data(), static_cast<std::streamsize>(actual.size()));
    if (!out.flush()) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess() << "wrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return ::testing::AssertionFailure()
           << "no golden file " << path << " (YARN_UPDATE_GOLDENS=1 writes it)";
  }
  const std::string want((std::istreambuf_iterator<char>(in)), {});
  if (want == actual) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < want.size() && at < actual.size() && want[at] == actual[at]) ++at;
  return ::testing::AssertionFailure()
         << path << " differs from what the test found, first at byte " << at << " (of "
         << want.size() << " in the file, " << actual.size()
         << " found); YARN_UPDATE_GOLDENS=1 writes what was found into the file";
}

}  // namespace testsupport
