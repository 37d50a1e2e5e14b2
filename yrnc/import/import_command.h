// yrnc import: a Twine story as a .spin source (see docs/importing-twine.md).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace yrnc {

// Runs `yrnc import` with the arguments after the word import.
int ImportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace yrnc
