// yrnc run in-process as its command line runs it: the arguments after the program's name, a
// standard input, and what it wrote and returned.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "yrnc/cli.h"

namespace testsupport {

struct YrncResult {
  int code;
  std::string out, err;
};

inline YrncResult Yrnc(const std::vector<std::string>& args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int code = yrnc::Run(args, in, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace testsupport
