#include "yrnc/cli.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/printable.h"
#include "platform/threads.h"
#include "storykit/disassembler.h"
#include "storykit/findings.h"
#include "storykit/source.h"
#include "yrnc/bookmark.h"
#include "yrnc/check.h"
#include "yrnc/export.h"
#include "yrnc/files.h"
#include "yrnc/import/import_command.h"
#include "yrnc/map.h"
#include "yrnc/places.h"
#include "yrnc/play.h"
#include "yrnc/stats.h"
#include "yrnc/walk.h"
#include "yrnc/watch.h"

#ifndef YRNC_VERSION
#define YRNC_VERSION "0.0.0"
#endif

namespace yrnc {

const char* const kHelp = R"(Usage: yrnc COMMAND [OPTIONS] FILE

The writers' tool for yarnspin: compiles story sources (.spin) into story files
(.YRN) and looks at story files.

Commands:
  build story.spin [-o STORY.YRN] [-Werror] [--json] [--watch]
        Compile a source and check the story. Without -o the story file is
        written next to the source, named after it in capitals (cave.spin
        gives CAVE.YRN). Errors and warnings name the file, line and column
        and show the line; on an error nothing is written (exit code 1).
        -Werror (or --strict) makes warnings fail the build as well.
        With --watch, build again whenever the source is saved, printing the
        findings each time, until Ctrl-C.
  dump STORY.YRN [-o story.spin]
        Write the source of any story file (to standard output without -o).
        Building that source gives back the same file, byte for byte (for
        a damaged file whose check finds an error, build says so instead).
  check STORY.YRN|story.spin [--json]
        List what a writer should know before shipping: errors and warnings,
        each with its place (for a source the same findings as build). Exit
        code 1 when there is an error.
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
  export --html STORY.YRN [MORE.YRN ...] [-o PAGE.html]
        Write one web page that reads the stories in a browser, with nothing
        else to install or fetch: the reader itself, compiled to WebAssembly,
        and the story files. Without -o a single story's page is written next
        to it (LAMP.YRN gives LAMP.html); -o - writes to standard output.
  import STORY.twee|STORY.tw|STORY.html|FOLDER... [-o OUT.spin] [--build]
         [--strict] [--format F]
        Turn a Twine story (Twee 3 files, a folder of them, or a published
        Twine 2 HTML file) into a .spin source (story.twee gives story.spin;
        -o - writes it to standard output). Every passage becomes a page, its
        links lettered choices; what does not map is reported at its place
        in the input (FILE:LINE:COL), then the findings of check on the
        result and a summary. --build also writes the story file, --strict
        makes warnings errors, --format names the story format (Harlowe,
        SugarCube, Chapbook, Snowman) when the story does not say. On an
        error nothing is written and the exit code is 1. What an import keeps:
        importing-twine.md (beside story-format.md).
  map STORY.YRN|story.spin [-o map.dot] [--svg map.svg]
        The story's graph in Graphviz's dot language (to standard output
        without -o): pages as nodes, named by label, choices as edges with
        their letter and text, jumps, pauses and typed answers; endings,
        pages no path reaches and pages that never reach THE END marked.
        --svg draws the picture with dot (Debian package graphviz), and
        then only the picture is written unless -o is given too.
  stats STORY.YRN|story.spin
        Pages, choices, endings and words (in total, per labelled section
        and per page), and the shortest and longest way from the start to
        each ending, in pages and in words.
  bookmark STORY.YRN NAME.SAV
        Tell where a reader's bookmark resumes in this edition of the story:
        the steps of its saved path that can be followed, out of all, and the
        first line of the page it resumes at. Exit code 0 when the path is
        followed whole, 1 when not (or the bookmark has no edition trail).
        build, when it replaces a story file, tells the same of each bookmark
        beside it. See docs/story-format.md, "Publishing a new edition".
  check, walk, play, map and stats compile a .spin first, and name places
  by label and source line.

Options:
  --json         findings as JSON lines on standard output (file, line,
                 column, level, code, message, fix), for editors
  -h, --help     this help
  --version      the version of yrnc

The source language (see docs/story-format.md and man yrnc):
  Every line that does not begin with @ is one story line, as the reader shows
  it: ' text' starts a paragraph, /C /R /S /U //, /E, /I, /P, [A] choices and
  \A variables are written as the reader takes them. The file is UTF-8; every
  character must exist in code page 437 (curly quotes, dashes, the ellipsis
  and the euro sign are written as their plain forms, with a warning).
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
  bool strict = false;       // -Werror, --strict
  bool json = false;         // --json
  bool html = false;         // export --html
  std::string svg;           // map --svg
  bool watch = false;        // build --watch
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

// Everything found in a source: what the compiler finds and, when it compiles, what the
// reader would make of the story; in the order of the source.
struct SourceFindings {
  std::vector<storykit::Finding> findings;
  size_t errors = 0, warnings = 0, more = 0;
};

// `c` keeps its file; its findings, origins and labels are taken.
SourceFindings FindingsOf(const std::string& name, storykit::CompiledSource& c) {
  SourceFindings s;
  s.findings = std::move(c.findings);
  s.errors = c.errors;
  s.warnings = c.warnings;
  s.more = s.errors + s.warnings - s.findings.size();
  if (c.errors > 0) return s;
  const Places places(std::move(c.origins), std::move(c.labels));
  const CheckReport report = CheckStory(c.file, &places);
  const auto text_size = static_cast<int64_t>(c.file.size()) - storyfile::kRecordSize;
  for (const Finding& f : report.findings) {
    storykit::Finding g;
    g.file = name;
    if (f.at >= 0) g.line = places.Line(f.at, text_size);
    g.level = f.level == Finding::kError ? storykit::Level::kError : storykit::Level::kWarning;
    g.message = f.message;
    g.code = f.code;
    ++(g.level == storykit::Level::kError ? s.errors : s.warnings);
    s.findings.push_back(std::move(g));
  }
  std::stable_sort(s.findings.begin(), s.findings.end(),
                   [](const storykit::Finding& a, const storykit::Finding& b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
  return s;
}

void PrintSourceFindings(std::ostream& os, std::string_view source, const SourceFindings& s,
                         bool json) {
  // A page of them is what a writer reads at once; an editor takes them all.
  constexpr size_t kShown = 200;
  const size_t shown = json ? s.findings.size() : std::min(s.findings.size(), kShown);
  storykit::FindingPrinter printer(source);
  for (size_t k = 0; k < shown; ++k) {
    os << (json ? storykit::JsonLine(s.findings[k]) : printer.Text(s.findings[k]));
  }
  const size_t more = s.more + (s.findings.size() - shown);
  if (!json && more > 0) {
    os << "(and " << more << " more finding" << (more == 1 ? "" : "s") << " not shown)\n";
  }
}

int Build(const Args& a, std::ostream& out, std::ostream& err) {
  const std::string& source_name = a.files[0];
  std::string error;
  InputFile source;
  if (!source.Open(source_name, error)) {
    err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  storykit::CompileOptions options;
  options.record_origins = true;  // to name the places of the story's findings
  options.max_findings = SIZE_MAX;
  storykit::CompiledSource c = storykit::CompileSource(source.View(), options, source_name);
  source.Release();  // the check reads the compiled story, not the source
  // The story goes out to the disk, and is flushed there, on a thread of its own while it is
  // checked (the check only reads the file); it takes the output's place only when the
  // findings let it (a replacement not finished leaves nothing behind).
  const std::string output = a.has_output ? a.output : DefaultStoryName(source_name);
  pc::FileReplacement pending;
  bool started = false;
  std::jthread writer;  // joined before `pending` goes, on every way out
  if (c.ok()) {
    const auto write = [&] {
      started = StartOutput(output, c.file, error, source_name, pending,
                            a.has_output ? Named::kByUser : Named::kByYrnc) &&
                FlushOutput(output, error, pending);
    };
    writer = pc::Beside(write);
  }
  const SourceFindings s = FindingsOf(source_name, c);
  PrintSourceFindings(a.json ? out : err, source.View(), s, a.json);
  if (!s.findings.empty() && !a.json) {
    err << storykit::Summary(source_name, s.errors, s.warnings);
  }
  if (s.errors > 0 || (a.strict && s.warnings > 0)) {
    err << "yrnc: " << source_name << ": nothing written"
        << (s.errors > 0 ? "" : " (-Werror: warnings fail the build)") << '\n';
    return kExitFault;
  }
  if (writer.joinable()) writer.join();
  std::error_code exists_error;
  const bool replacing = std::filesystem::exists(output, exists_error);
  if (!started || !FinishOutput(output, error, pending)) {
    err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  // Readers of the edition replaced keep their places in bookmarks beside it.
  if (replacing) ReportBookmarksBeside(output, c.file, err);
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
  if (!WriteOutput(a.output, source, error, name, Named::kByUser)) {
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
  storykit::CompiledSource c = storykit::CompileSource(data, options, name);
  if (!c.ok()) {
    SourceFindings s;
    s.findings = c.findings;
    s.more = c.more_findings();
    PrintSourceFindings(err, data, s, false);
    err << storykit::Summary(name, c.errors, c.warnings);
    return false;
  }
  file = std::move(c.file);
  if (places) *places = Places(std::move(c.origins), std::move(c.labels));
  return true;
}

namespace {

int CheckCommand(const Args& a, std::ostream& out, std::ostream& err) {
  const std::string& name = a.files[0];
  if (EndsWithSpin(name)) {
    // A source: the very findings build gives.
    std::string data, error;
    if (!ReadInput(name, data, error)) {
      err << "yrnc: " << error << '\n';
      return kExitFault;
    }
    storykit::CompileOptions options;
    options.record_origins = true;
    options.max_findings = SIZE_MAX;
    storykit::CompiledSource c = storykit::CompileSource(data, options, name);
    const SourceFindings s = FindingsOf(name, c);
    PrintSourceFindings(out, data, s, a.json);
    if (!a.json) out << storykit::Summary(name, s.errors, s.warnings);
    return s.errors > 0 ? kExitFault : kExitOk;
  }
  std::string file;
  Places places;
  if (!LoadStory(name, file, &places, err)) return kExitFault;
  const CheckReport report = CheckStory(file, &places);
  if (a.json) {
    // A story file has no lines: the place is part of the message.
    const auto text_size = static_cast<int64_t>(file.size()) - storyfile::kRecordSize;
    for (const Finding& f : report.findings) {
      storykit::Finding g;
      g.file = name;
      g.level = f.level == Finding::kError ? storykit::Level::kError : storykit::Level::kWarning;
      g.code = f.code;
      if (f.at >= 0) g.message = places.Name(f.at, text_size) + ": ";
      g.message += f.message;
      out << storykit::JsonLine(g);
    }
    return report.errors > 0 ? kExitFault : kExitOk;
  }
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

int RunCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err) {
  if (args.empty()) return Usage(err, "no command given");
  if (args[0] == "import") return ImportCommand({args.begin() + 1, args.end()}, out, err);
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
    if (!options_done && (arg == "-Werror" || arg == "--strict")) {
      a.strict = true;
      continue;
    }
    if (!options_done && arg == "--json") {
      a.json = true;
      continue;
    }
    if (!options_done && arg == "--html") {
      a.html = true;
      continue;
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
      if (option == "--watch" && !inline_value) {
        a.watch = true;
        continue;
      }
      const bool takes_value = option == "-o" || option == "--output" || option == "--runs" ||
                               option == "--seed" || option == "--steps" || option == "--svg";
      if (!takes_value) return Usage(err, "unknown option '" + arg + "'");
      if (!inline_value) {
        if (i + 1 >= args.size()) return Usage(err, "option '" + option + "' needs a value");
        value = args[++i];
      }
      if (option == "-o" || option == "--output") {
        a.output = value;
        a.has_output = true;
      } else if (option == "--svg") {
        if (value.empty()) return Usage(err, "option '--svg' needs a file name");
        a.svg = value;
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
  static const std::vector<std::string> kCommands = {"build", "dump",  "check",  "walk",    "play",
                                                     "map",   "stats", "export", "bookmark"};
  if (a.command.empty()) return Usage(err, "no command given");
  if (std::find(kCommands.begin(), kCommands.end(), a.command) == kCommands.end()) {
    return Usage(
        err, "unknown command '" + a.command +
                 "' (the commands are build, dump, check, walk, play, map, stats, export, import "
                 "and bookmark)");
  }
  if (a.html != (a.command == "export")) {
    return Usage(err, a.html ? "--html is for export only" : "export needs --html (the format)");
  }
  if (a.command == "export") {
    if (a.walk_option) return Usage(err, "--runs, --seed and --steps are for walk only");
    if (a.strict) return Usage(err, "-Werror is for build only");
    if (a.json) return Usage(err, "--json is for build and check only");
    if (!a.svg.empty()) return Usage(err, "--svg is for map only");
    if (a.watch) return Usage(err, "--watch is for build only");
    if (a.files.empty()) return Usage(err, "'export' needs a story file");
    if (a.files.size() > 1 && !a.has_output) {
      return Usage(err, "export of several stories needs -o PAGE.html");
    }
    return ExportHtml(a.files, a.has_output ? a.output : std::string(), out, err);
  }
  if (a.command == "bookmark") {
    if (a.has_output || a.walk_option || a.strict || a.json) {
      return Usage(err, "'bookmark' takes no options");
    }
    if (a.files.size() != 2) return Usage(err, "'bookmark' needs a story file and a bookmark");
    return BookmarkCommand(a.files[0], a.files[1], out, err);
  }
  if (a.files.size() != 1) {
    return Usage(err, a.files.empty() ? "'" + a.command + "' needs a file"
                                      : "'" + a.command + "' takes one file");
  }
  const bool output_ok = a.command == "build" || a.command == "dump" || a.command == "map";
  if (a.has_output && !output_ok) return Usage(err, "-o is for build, dump and map only");
  if (!a.svg.empty() && a.command != "map") return Usage(err, "--svg is for map only");
  if (a.watch && a.command != "build") return Usage(err, "--watch is for build only");
  if (a.walk_option && a.command != "walk") {
    return Usage(err, "--runs, --seed and --steps are for walk only");
  }
  if (a.command == "walk" && a.runs == 0) return Usage(err, "--runs must be at least 1");
  if (a.strict && a.command != "build") return Usage(err, "-Werror is for build only");
  if (a.json && a.command != "build" && a.command != "check") {
    return Usage(err, "--json is for build and check only");
  }

  if (a.command == "build" && a.watch) {
    return WatchBuild(
        a.files[0], a.has_output ? a.output : DefaultStoryName(a.files[0]),
        [&] { return Build(a, out, err); }, err);
  }
  if (a.command == "build") return Build(a, out, err);
  if (a.command == "map") return MapCommand(a.files[0], a.output, a.svg, out, err);
  if (a.command == "dump") return Dump(a, out, err);
  if (a.command == "play") return PlayCommand(a, in, out, err);
  // The reports of check, walk and stats are messages too, for a person to read.
  pc::PrintableStream report(out);
  if (a.command == "stats") return StatsCommand(a.files[0], report, err);
  if (a.command == "check") return CheckCommand(a, report, err);
  return WalkCommand(a, report, err);
}

}  // namespace

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
  // Every message of every command goes out through one stream that shows the bytes of
  // names and texts from files, which may act on a terminal, as \xNN.
  pc::PrintableStream messages(err);
  return RunCommand(args, in, out, messages);
}

void PrintSourceVerdict(std::ostream& os, const std::string& name, std::string_view source,
                        storykit::CompiledSource compiled, size_t& errors, size_t& warnings) {
  const SourceFindings s = FindingsOf(name, compiled);
  PrintSourceFindings(os, source, s, false);
  errors = s.errors;
  warnings = s.warnings;
}

}  // namespace yrnc
