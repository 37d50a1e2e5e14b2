// The yrnc command line. Every command is one row of one table (cli.cpp): its name, the
// options it takes, the files it needs and the function that runs it. The options are
// defined once, for every command that takes them, so an option means the same wherever it
// is given; every command answers --help with its own text, made from its row.
#pragma once

#include <array>
#include <cstdint>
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

// Every option of every command, each with one meaning (kOptions in cli.cpp says which).
enum class Opt : uint8_t {
  kOutput,      // -o, --output FILE: where the command writes what it makes ('-': standard output)
  kStrict,      // -Werror, --strict: warnings fail as errors do
  kJson,        // --json: findings as JSON lines on standard output
  kWatch,       // --watch
  kHtml,        // --html: the format of export
  kSvg,         // --svg FILE
  kRuns,        // --runs N
  kSeed,        // --seed S
  kSteps,       // --steps N
  kBuild,       // --build: also the story file
  kFormat,      // --format F: the story format of a Twine story
  kEpub,        // --epub: the format of export
  kAnswer,      // --answer N=TEXT: a book's answer to a prompt (may be given again)
  kTitle,       // --title T
  kAuthor,      // --author A
  kLanguage,    // --language L
  kIdentifier,  // --identifier ID
  kPrevious,    // --previous BOOK: the earlier edition
  kForce,       // --force: write over a source edited since the import that wrote it
  kStdio,       // --stdio: the language server talks over standard input and output
  kCount
};

struct Command;

// A command line as the table parsed it.
struct Invocation {
  const Command* command = nullptr;
  std::vector<std::string> files;
  std::vector<std::string> args;  // the arguments after the command's name, as given
  // Every value of each option, in the order given (Value is the last of them).
  std::array<std::vector<std::string>, static_cast<size_t>(Opt::kCount)> all;

  bool Has(Opt o) const { return !all[static_cast<size_t>(o)].empty(); }
  // The option's value (empty for a flag, or when it was not given).
  const std::string& Value(Opt o) const;
  const std::vector<std::string>& Values(Opt o) const { return all[static_cast<size_t>(o)]; }
  // A number option's value (checked by the parser), or `otherwise` when it was not given.
  uint64_t Number(Opt o, uint64_t otherwise) const;
};

struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

struct Command {
  const char* name;
  const char* synopsis;  // after the name: "story.spin [-o STORY.YRN] [-Werror] [--json]"
  const char* help;      // what it does, for --help: lines of up to 72 columns
  std::vector<Opt> options;
  size_t min_files, max_files;
  const char* needs;  // what the files are, when too few are given: "a story file"
  int (*run)(const Invocation& call, Io& io);
};

// The table, in the order of the help.
const std::vector<Command>& Commands();

// "--output"
std::string_view OptionName(Opt o);

// "yrnc: MESSAGE" and the pointer to --help on `err`; returns kExitUsage.
int Usage(std::ostream& err, const std::string& message);

class Places;
// Loads a story for the commands that read one: a story file as it is, or a source (.spin)
// compiled, its places named by `places` when given. On failure the reason is on `err`.
bool LoadStory(const std::string& name, std::string& file, Places* places, std::ostream& err);

// The default output of `yrnc build DIR/name.spin`: DIR/NAME.YRN.
std::string DefaultStoryName(const std::string& source);

// The whole help of yrnc (yrnc --help), and the help of one command (yrnc build --help).
std::string HelpText();
std::string CommandHelp(const Command& command);

}  // namespace yrnc
