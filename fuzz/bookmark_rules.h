// The reading rules of a bookmark file, written a second time, plainly and on their own, so
// that the fuzz targets can hold the reader's bookmark restore to them byte for byte.
//
// A bookmark is a text of CR-ended lines (a LF right after the CR belongs to the line end, a
// LF alone does not end a line); a Ctrl-Z ends the file. Lines: a notice, an empty line, the
// 27 story variables (each cut to 40), then the history as pairs of number lines (record,
// offset), at least one pair and at most 6000. A number line, cut to 80 characters, is blanks,
// an optional sign, then decimal digits or '$' and hexadecimal digits, and nothing else, with
// a value from -32768 to 32767. The offset is kept modulo 256.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yarnfuzz {

struct BookmarkContent {
  std::vector<std::string> variables;                // 27
  std::vector<std::pair<int16_t, uint8_t>> history;  // 1 to 6000 entries
};

namespace bookmark_rules {

inline std::optional<int> NumberValue(std::string_view s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  int sign = 1;
  if (s[i] == '+' || s[i] == '-') {
    sign = s[i] == '-' ? -1 : 1;
    ++i;
  }
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= s.size()) return std::nullopt;
  long long value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + d;
    if (value > 100000) value = 100000;  // far out of range already
  }
  value *= sign;
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace bookmark_rules

// The content the rules take from a bookmark file, or nothing when the file is a problem.
inline std::optional<BookmarkContent> ReadBookmarkByTheRules(std::string_view file) {
  const size_t z = file.find('\x1A');
  if (z != std::string_view::npos) file = file.substr(0, z);
  size_t pos = 0;
  auto at_end = [&] { return pos >= file.size(); };
  auto line = [&](size_t keep) {
    const size_t cr = file.find('\r', pos);
    const size_t end = cr == std::string_view::npos ? file.size() : cr;
    std::string text(file.substr(pos, end - pos).substr(0, keep));
    pos = end;
    if (pos < file.size()) {
      ++pos;
      if (pos < file.size() && file[pos] == '\n') ++pos;
    }
    return text;
  };

  BookmarkContent out;
  for (int i = 0; i < 2; ++i) {
    if (at_end()) return std::nullopt;
    line(80);
  }
  for (int slot = 0; slot < 27; ++slot) {
    if (at_end()) return std::nullopt;
    out.variables.push_back(line(40));
  }
  if (at_end()) return std::nullopt;
  while (!at_end()) {
    if (out.history.size() == 6000) return std::nullopt;
    const auto record = bookmark_rules::NumberValue(line(80));
    if (!record) return std::nullopt;
    const auto offset = bookmark_rules::NumberValue(line(80));
    if (!offset) return std::nullopt;
    out.history.emplace_back(static_cast<int16_t>(*record), static_cast<uint8_t>(*offset & 0xFF));
  }
  return out;
}

// The fingerprints of the `count` saved steps in the edition trail of a bookmark file (the
// bytes after its first Ctrl-Z), read plainly: after the title, and for version 2 the story
// line and any variable lines, one line a step that begins with eight hexadecimal digits.
// Empty when the trail has fewer such lines.
inline std::vector<uint32_t> TrailFingerprints(std::string_view file, int count) {
  const size_t z = file.find('\x1A');
  if (z == std::string_view::npos) return {};
  std::string_view trail = file.substr(z + 1);
  std::vector<uint32_t> out;
  bool first = true;
  while (static_cast<int>(out.size()) < count) {
    const size_t end = trail.find("\r\n");
    if (end == std::string_view::npos) return {};
    const std::string_view line = trail.substr(0, end);
    trail.remove_prefix(end + 2);
    if (first || line.starts_with("story ") || line.starts_with("variable ")) {
      first = false;
      continue;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < 8 && i < line.size(); ++i) {
      const char c = line[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 0;
      value = value << 4 | static_cast<uint32_t>(d);
    }
    out.push_back(value);
  }
  return out;
}

}  // namespace yarnfuzz
