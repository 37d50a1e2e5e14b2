#include "yrnc/cli.h"

#include <unistd.h>

#include <algorithm>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "storykit/disassembler.h"
#include "storykit/source.h"
#include "yrnc/check.h"
#include "yrnc/files.h"
#include "yrnc/places.h"
#include "yrnc/play.h"
#include "yrnc/walk.h"

#ifndef YRNC_VERSION
#define YRNC_VERSION "0.0.0"
#endif

namespace yrnc {

const char* const kHelp = R"(Usage: yrnc COMMAND [OPTIONS] FILE

The writers' tool for yarnspin: compiles story sources (.spin) into story files
(.YRN) and looks at story files.

Commands:
  build story.spin [-o STORY.YRN]
        Compile a source. Without -o the story file is written next to the
        source, named after it in capitals (cave.spin gives CAVE.YRN). Errors
        name the file, line and column; on any error nothing is written.
  dump STORY.YRN [-o story.spin]
        Write the source of any story file (to standard output without -o).
        Building that source gives back the same file, byte for byte.
  check STORY.YRN|story.spin
        List what a writer should know before shipping: errors and warnings,
        each with its place. Exit code 1 when there is an error.
  walk STORY.YRN|story.spin [--runs N] [--seed S] [--steps N]
        Play the story through the reader N times (default 100), choosing at
        random, and report pages seen, the share of story lines shown, the
        endings reached and pages where the reader would wait for ever.
        A run is given up after --steps keys (default 1000). The same seed
        gives the same walk. Exit code 1 when a page stops the reader or
        there is no story text to walk.
  play STORY.YRN|story.spin
        Read the story as plain text: the changed rows of each page are
        printed as lines, and a line typed answers the wait: a letter
        chooses, an empty line is the spacebar, 'back', 'restart', 'leave'
        and 'help' are PgUp, Home, End and F1; at a typed prompt the line is
        the answer. For screen readers, braille displays and scripts.
  check, walk and play compile a .spin first; check and walk then name
  places by source line.

Options:
  -h, --help     this help
  --version      the version of yrnc

The source language (see docs/story-format.md and man yrnc):
  Every line that does not begin with @ is one story line, as the reader shows
  it: ' text' starts a paragraph, /C /R /S /U //, /E, /I, /P, [A] choices and
  \A variables are written as the reader takes them. The file is UTF-8; every
  character must exist in code page 437.
  @:name  or  @label name     names the position of the next line
  [A] Go north -> north       a choice with its target; the choice block is
                              written after the page's last choice line
  @goto name                  spacebar, then go on at name
  @choices a b c              an explicit choice block (lines without ->)
  @block N a b                a block with any count and any targets
  @# text                     a comment
  @@text                      a story line that begins with @
  @|text                      a story line exactly as it stands
  @raw 1B 00 "text"           story bytes as they are (hex, quoted text)
  @pointer name 12:0          the three bytes of a pointer
  @title text                 the title, in the header from byte 17
  @header OFFSET bytes        header bytes (not 15 and 16: the read count)
  @readcount N                the read count a new file starts with
  @tail bytes, @noheader      for damaged files (dump writes them)
  A target is a label or a position RECORD:OFFSET. Empty lines right after a
  branch block or a /E line are layout and are not written.

Exit status: 0 success, 1 errors in the story or a file that could not be read
or written, 2 a wrong command line.
)";

std::string DefaultStoryName(const std::string& source) {
  const size_t slash = source.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : source.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? source : source.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return dir + base + ".YRN";
}

namespace {

struct Args {
  std::string command;
  std::vector<std::string> files;
  std::string output;
  bool has_output = false;
  uint64_t runs = 100, seed = 1, steps = 1000;
  bool walk_option = false;  // --runs, --seed or --steps given
};

bool ParseNumber(const std::string& s, uint64_t& v) {
  if (s.empty() || s.size() > 19) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

bool EndsWithSpin(const std::string& path) {
  return path.size() >= 5 && path.compare(path.size() - 5, 5, ".spin") == 0;
}

int Usage(std::ostream& err, const std::string& message) {
  err << "yrnc: " << message << "\nTry 'yrnc --help' for more information.\n";
  return kExitUsage;
}

void PrintSourceErrors(std::ostream& err, const std::string& name,
                       const storykit::CompiledSource& c) {
  for (const storykit::SourceError& e : c.errors) {
    err << name << ':' << e.line << ':' << e.column << ": error: " << e.message << '\n';
  }
  if (c.more_errors > 0) {
    err << name << ": " << c.more_errors << " more error" << (c.more_errors == 1 ? "" : "s")
        << " not shown\n";
  }
}

int Build(const Args& a, std::ostream& err) {
  const std::string& source_name = a.files[0];
  std::string error;
  InputFile source;
  if (!source.Open(source_name, error)) {
    err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  const storykit::CompiledSource c = storykit::CompileSource(source.View());
  if (!c.ok()) {
    PrintSourceErrors(err, source_name, c);
    err << "yrnc: " << source_name << ": nothing written\n";
    return kExitFault;
  }
  const std::string output = a.has_output ? a.output : DefaultStoryName(source_name);
  if (!WriteOutput(output, c.file, error, source_name)) {
    err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  return kExitOk;
}

int Dump(const Args& a, std::ostream& out, std::ostream& err) {
  const std::string& name = a.files[0];
  std::string file, error;
  if (!ReadInput(name, file, error)) {
    err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  std::string source;
  try {
    const size_t slash = name.rfind('/');
    source = storykit::DumpSource(file, slash == std::string::npos ? name : name.substr(slash + 1));
  } catch (const std::invalid_argument& e) {
    err << "yrnc: " << name << ": " << e.what() << '\n';
    return kExitFault;
  }
  if (!a.has_output || a.output == "-") {
    out << source;
    out.flush();
    return out ? kExitOk : kExitFault;
  }
  if (!WriteOutput(a.output, source, error, name)) {
    err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace

bool LoadStory(const std::string& name, std::string& file, Places* places, std::ostream& err) {
  std::string data, error;
  if (!ReadInput(name, data, error)) {
    err << "yrnc: " << error << '\n';
    return false;
  }
  if (!EndsWithSpin(name)) {
    file = std::move(data);
    return true;
  }
  storykit::CompileOptions options;
  options.record_origins = places != nullptr;
  storykit::CompiledSource c = storykit::CompileSource(data, options);
  if (!c.ok()) {
    PrintSourceErrors(err, name, c);
    return false;
  }
  file = std::move(c.file);
  if (places) *places = Places(std::move(c.origins), std::move(c.labels));
  return true;
}

namespace {

int CheckCommand(const Args& a, std::ostream& out, std::ostream& err) {
  const std::string& name = a.files[0];
  std::string file;
  Places places;
  if (!LoadStory(name, file, &places, err)) return kExitFault;
  const CheckReport report = CheckStory(file, &places);
  PrintFindings(out, name, report, places.HasSource() ? &places.Origins() : nullptr);
  return report.errors > 0 ? kExitFault : kExitOk;
}

int WalkCommand(const Args& a, std::ostream& out, std::ostream& err) {
  const std::string& name = a.files[0];
  std::string file;
  Places places;
  if (!LoadStory(name, file, &places, err)) return kExitFault;
  WalkOptions options;
  options.runs = a.runs;
  options.seed = a.seed;
  options.max_steps = a.steps;
  for (const storykit::SourceLabel& label : places.Labels())
    options.named.push_back(label.text_index);
  // The progress bar is for a person watching, not for a log.
  const WalkReport report = WalkStory(file, options, ::isatty(2) ? &err : nullptr);
  PrintWalkReport(out, name, report, places);
  return report.failure.empty() && report.stuck.empty() ? kExitOk : kExitFault;
}

int PlayCommand(const Args& a, std::istream& in, std::ostream& out, std::ostream& err) {
  const std::string& name = a.files[0];
  std::string file;
  if (!LoadStory(name, file, nullptr, err)) return kExitFault;
  return PlayStory(file, name, in, out, err);
}

}  // namespace

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
  if (args.empty()) return Usage(err, "no command given");
  Args a;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && (arg == "-h" || arg == "--help")) {
      out << kHelp;
      return kExitOk;
    }
    if (!options_done && arg == "--version") {
      out << "yrnc " << YRNC_VERSION << '\n';
      return kExitOk;
    }
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      std::string value;
      std::string option = arg;
      const size_t eq = arg.find('=');
      bool inline_value = false;
      if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        option = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inline_value = true;
      }
      const bool takes_value = option == "-o" || option == "--output" || option == "--runs" ||
                               option == "--seed" || option == "--steps";
      if (!takes_value) return Usage(err, "unknown option '" + arg + "'");
      if (!inline_value) {
        if (i + 1 >= args.size()) return Usage(err, "option '" + option + "' needs a value");
        value = args[++i];
      }
      if (option == "-o" || option == "--output") {
        a.output = value;
        a.has_output = true;
      } else {
        uint64_t v = 0;
        if (!ParseNumber(value, v)) {
          return Usage(err, "option '" + option + "' takes a number, not '" + value + "'");
        }
        if (option == "--runs") a.runs = v;
        if (option == "--seed") a.seed = v;
        if (option == "--steps") a.steps = v;
        a.walk_option = true;
      }
      continue;
    }
    if (a.command.empty()) {
      a.command = arg;
    } else {
      a.files.push_back(arg);
    }
  }
  static const std::vector<std::string> kCommands = {"build", "dump", "check", "walk", "play"};
  if (a.command.empty()) return Usage(err, "no command given");
  if (std::find(kCommands.begin(), kCommands.end(), a.command) == kCommands.end()) {
    return Usage(err, "unknown command '" + a.command +
                          "' (the commands are build, dump, check, walk and play)");
  }
  if (a.files.size() != 1) {
    return Usage(err, a.files.empty() ? "'" + a.command + "' needs a file"
                                      : "'" + a.command + "' takes one file");
  }
  const bool output_ok = a.command == "build" || a.command == "dump";
  if (a.has_output && !output_ok) return Usage(err, "-o is for build and dump only");
  if (a.walk_option && a.command != "walk") {
    return Usage(err, "--runs, --seed and --steps are for walk only");
  }
  if (a.command == "walk" && a.runs == 0) return Usage(err, "--runs must be at least 1");

  if (a.command == "build") return Build(a, err);
  if (a.command == "dump") return Dump(a, out, err);
  if (a.command == "check") return CheckCommand(a, out, err);
  if (a.command == "walk") return WalkCommand(a, out, err);
  return PlayCommand(a, in, out, err);
}

}  // namespace yrnc
