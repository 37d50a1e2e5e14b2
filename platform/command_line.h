// The command line of a program that takes no arguments: --help and --version are answered,
// anything else is refused.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

struct ProgramInfo {
  std::string_view name;     // as the user types it, for the error line and --version
  std::string_view version;  // "0.1.0"
  std::string_view usage;    // the text of --help, ending in a line end
  // When given, makes the text of --help in place of `usage`, only when --help is asked for
  // (for a text that depends on the system, such as whether a folder holds files yet).
  std::string (*usage_of)() = nullptr;
};

// Without arguments: nullopt, the program runs. Otherwise the exit code to end with: 0 after
// writing the usage (--help) or "NAME VERSION" (--version) to `out`, 1 when that could not be
// written, 2 after one line on `err` for any other argument, or for more than one.
std::optional<int> HandleCommandLine(int argc, const char* const* argv, const ProgramInfo& info,
                                     std::FILE* out, std::FILE* err);

}  // namespace pc
