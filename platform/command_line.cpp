/*
 * Answers a lone --help or --version on `out`, and refuses any other arguments with one line on
 * `err` put together from pieces.
 */
#include "platform/command_line.h"

namespace pc {
namespace {

void Put(std::string_view text, std::FILE* to) {
  // Written by length, since a view need not end in a zero byte; errors stay in the stream's flag.
  std::fwrite(text.data(), 1, text.size(), to);
}

}  // namespace

std::optional<int> HandleCommandLine(int argc, const char* const* argv, const ProgramInfo& info,
                                     std::FILE* out, std::FILE* err) {
  if (argc <= 1) return std::nullopt;
  const std::string_view first = argv[1];
  const bool known = first == "--help" || first == "--version";
  if (argc == 2 && known) {
    if (first == "--help") {
      if (info.usage_of != nullptr) {
        Put(info.usage_of(), out);
      } else {
        Put(info.usage, out);
      }
    } else {
      Put(info.name, out);
      Put(" ", out);
      Put(info.version, out);
      Put("\n", out);
    }
    // Buffered text may fail only at the flush; ferror also catches an earlier failed write.
    if (std::fflush(out) != 0 || std::ferror(out)) {
      Put(info.name, err);
      Put(": cannot write to standard output\n", err);
      return 1;
    }
    return 0;
  }
  Put(info.name, err);
  // Here a known option means argc > 2, so argv[2] exists.
  if (known) {
    Put(": ", err);
    Put(first, err);
    Put(" takes no other argument, not '", err);
    Put(argv[2], err);
  } else {
    // "-x" is an option; "-" and "" are plain arguments.
    Put(first.size() > 1 && first[0] == '-' ? ": unknown option '" : ": unexpected argument '",
        err);
    Put(first, err);
  }
  Put("' (try '", err);
  Put(info.name, err);
  Put(" --help')\n", err);
  return 2;
}

}  // namespace pc
