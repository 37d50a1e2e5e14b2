// Readable names for the cases of a parameterised test.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

// A case name gtest takes, made from any text: letters and digits are kept, every run of
// other characters becomes one '_' (none at either end). "Home CSI 1~" gives "Home_CSI_1".
inline std::string CaseName(std::string_view text) {
  std::string out;
  bool gap = false;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      if (gap && !out.empty()) out += '_';
      out += static_cast<char>(c);
      gap = false;
    } else {
      gap = true;
    }
  }
  return out.empty() ? "_" : out;
}

}  // namespace testsupport
