// Small helpers for ASCII text, the same wherever a part needs them.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// The text without the blanks, tabs, carriage returns and line feeds at both ends.
inline std::string Trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t begin = s.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return std::string(s.substr(begin, s.find_last_not_of(kBlanks) + 1 - begin));
}

// The text with A-Z in lower case (every other byte as it is).
inline std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

}  // namespace pc
