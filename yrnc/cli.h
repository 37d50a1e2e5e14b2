// The yrnc command line: build, dump, check, walk, play, --help, --version.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace yrnc {

// Exit codes: 0 success, 1 a fault in the story (errors, check errors) or a file that could
// not be read or written, 2 a wrong command line.
constexpr int kExitOk = 0;
constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

// Runs yrnc with the arguments after the program name.
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err);

class Places;
// Loads a story for the commands that read one: a story file as it is, or a source (.spin)
// compiled, its places named by `places` when given. On failure the reason is on `err`.
bool LoadStory(const std::string& name, std::string& file, Places* places, std::ostream& err);

// The default output of `yrnc build DIR/name.spin`: DIR/NAME.YRN.
std::string DefaultStoryName(const std::string& source);

extern const char* const kHelp;

}  // namespace yrnc
