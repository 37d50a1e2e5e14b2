// The yrnc command line: build, dump, check, walk, play, --help, --version.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/source.h"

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

// Prints everything found in a compiled source as build and check print it (the compiler's
// findings and, when it compiled, what the reader would make of the story) and counts them.
void PrintSourceVerdict(std::ostream& os, const std::string& name, std::string_view source,
                        storykit::CompiledSource compiled, size_t& errors, size_t& warnings);

// The default output of `yrnc build DIR/name.spin`: DIR/NAME.YRN.
std::string DefaultStoryName(const std::string& source);

extern const char* const kHelp;

}  // namespace yrnc
