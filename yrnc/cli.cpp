/*
 * Turns the words of a command line into one call of one command and gives back its exit code. Two
 * static tables drive it: kOptions describes each option once, and Commands() says which options
 * and how many files a command accepts and which function runs it. RunCommand finds the command's
 * word, Parse checks the rest against the tables and fills an Invocation, and the command's
 * function reads files and options from that. The same tables produce the help and the messages of
 * a wrong command line. Commands that read a finished story go mostly through LoadStory, which
 * compiles a .spin source first.
 */
#include "yrnc/cli.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <istream>
#include <ostream>
#include <system_error>
#include <thread>

#include "platform/printable.h"
#include "platform/threads.h"
#include "storykit/disassembler.h"
#include "storykit/findings.h"
#include "storykit/source.h"
#include "yrnc/bookmark.h"
#include "yrnc/check.h"
#include "yrnc/epub.h"
#include "yrnc/export.h"
#include "yrnc/files.h"
#include "yrnc/import/import_command.h"
#include "yrnc/lsp/server.h"
#include "yrnc/map.h"
#include "yrnc/places.h"
#include "yrnc/play.h"
#include "yrnc/stats.h"
#include "yrnc/verdict.h"
#include "yrnc/walk.h"
#include "yrnc/watch.h"

#ifndef YRNC_VERSION
// What --version prints when the build defines no version of its own.
#define YRNC_VERSION "0.0.0"
#endif

namespace yrnc {

namespace {

// An option, once for every command that takes it.
struct OptionDef {
  // Must equal the row's position in kOptions, because DefOf uses it as an index.
  Opt id;
  const char* name;   // "--output"
  const char* alias;  // "-o"; nullptr for none
  // Also steers Parse: with a value here the option takes the next argument, with nullptr it
  // refuses '=...'. The exact word "FILE" makes Parse refuse an empty value too, so renaming it in
  // a row drops that check.
  const char* value;  // what follows it ("FILE", "N"); nullptr for a flag
  // Parse then accepts digits only, which Invocation::Number relies on when it reads the value
  // later.
  bool number;        // the value is a whole number
  const char* help;
};

// The rows stand in the order of the Opt values, which is also the order in which the general help
// prints them.
const OptionDef kOptions[] = {
    {Opt::kOutput, "--output", "-o", "FILE", false,
     "write what the command makes to FILE ('-': standard output)"},
    {Opt::kStrict, "--strict", "-Werror", nullptr, false,
     "warnings fail as errors do: nothing is written"},
    {Opt::kJson, "--json", nullptr, nullptr, false,
     "findings as JSON lines on standard output (file, line, column, level, code, message, "
     "fix), for editors"},
    {Opt::kWatch, "--watch", nullptr, nullptr, false,
     "build again whenever the source is saved, until Ctrl-C"},
    {Opt::kHtml, "--html", nullptr, nullptr, false, "the format: one web page"},
    {Opt::kSvg, "--svg", nullptr, "FILE", false,
     "also draw the map as a picture (SVG) with Graphviz's dot"},
    {Opt::kRuns, "--runs", nullptr, "N", true, "how many times the story is read (default 100)"},
    {Opt::kSeed, "--seed", nullptr, "S", true, "the seed of the random choices (default 1)"},
    {Opt::kSteps, "--steps", nullptr, "N", true, "keys before a run is given up (default 1000)"},
    {Opt::kBuild, "--build", nullptr, nullptr, false, "write the story file as well"},
    {Opt::kFormat, "--format", nullptr, "F", false,
     "the story format (Harlowe, SugarCube, Chapbook, Snowman) when the story does not say"},
    {Opt::kEpub, "--epub", nullptr, nullptr, false, "the format: a gamebook for e-readers (EPUB)"},
    {Opt::kAnswer, "--answer", nullptr, "N=TEXT", false,
     "the book's answer wherever the story asks for a typed answer into N (/I, /P); one for "
     "each variable"},
    {Opt::kTitle, "--title", nullptr, "T", false, "the book's title (default: the story's @title)"},
    {Opt::kAuthor, "--author", nullptr, "A", false, "the book's author"},
    {Opt::kLanguage, "--language", nullptr, "L", false,
     "the story's language, a tag such as en or pt-BR (default en)"},
    {Opt::kIdentifier, "--identifier", nullptr, "ID", false,
     "the book's identifier (default: the last edition's, or one made from the story's name "
     "and title)"},
    {Opt::kPrevious, "--previous", nullptr, "FILE", false,
     "the last edition of the book, whose section numbers the new one keeps (default: the "
     "book it replaces)"},
    {Opt::kForce, "--force", nullptr, nullptr, false,
     "write over a source that was edited since the import that wrote it"},
    {Opt::kStdio, "--stdio", nullptr, nullptr, false,
     "talk over standard input and output (what editors ask for; the only way it talks)"},
};

// Only the number of rows is checked here. Two rows swapped would still compile, and DefOf would
// then return the wrong one, so a new row has to go where its Opt value stands.
static_assert(std::size(kOptions) == static_cast<size_t>(Opt::kCount),
              "one row of kOptions for each Opt, in its order");

// The option must be a real one: kCount would index one past the last row.
const OptionDef& DefOf(Opt o) {
  return kOptions[static_cast<size_t>(o)];
}

}  // namespace

// The view points at a literal in kOptions, so it stays valid for the whole run.
std::string_view OptionName(Opt o) {
  return DefOf(o).name;
}

namespace {

// Compares whole words, so "--output=x" is not found: Parse cuts it at the '=' before asking. The
// pointer returned goes into the static table; nullptr means no such option.
const OptionDef* FindOption(std::string_view name) {
  for (const OptionDef& s : kOptions) {
    if (name == s.name || (s.alias && name == s.alias)) return &s;
  }
  return nullptr;
}

bool Takes(const Command& c, Opt o) {
  return std::find(c.options.begin(), c.options.end(), o) != c.options.end();
}

// The text, its words wrapped at 78 columns, every line after `indent` blanks (the first
// after `first`: it may follow a name on the same line).
std::string Wrap(std::string_view text, size_t indent, size_t first) {
  // Each line is kept to this many columns unless a single word is longer than the room there is:
  // such a word is put on a line whole, not cut.
  constexpr size_t kWidth = 78;
  std::string out;
  size_t column = first;
  // True at the start although `first` columns may be taken: the caller has already written the
  // gap before the text, so the first word gets no blank before it and does not wrap.
  bool line_empty = true;
  while (!text.empty()) {
    // With no blank left, find gives npos and min turns that into the length of the rest, so the
    // last word needs no case of its own.
    const size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // The 1 is the blank before the word. At column 70 a word of 7 letters still fits (70 + 1 + 7
    // = 78), one of 8 goes to the next line. Without the test of line_empty a word too long for
    // any line would leave an empty line before it.
    if (!line_empty && column + 1 + word.size() > kWidth) {
      out += '\n' + std::string(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) out += ' ', ++column;
    out += word;
    column += word.size();
    line_empty = false;
  }
  return out + '\n';
}

// Puts the option's names on the left and its help from column 22 on, with later lines of the help
// under the first.
std::string OptionLine(const OptionDef& s) {
  std::string left = "  ";
  if (s.alias) left += std::string(s.alias) + ", ";
  left += s.name;
  if (s.value) left += std::string(" ") + s.value;
  constexpr size_t kColumn = 22;
  // Keeps at least two blanks between the names and the help. "  -o, --output FILE" has 19
  // characters and is padded to 22; from 21 characters on, the help starts on a line of its own.
  if (left.size() + 1 >= kColumn)
    return left + '\n' + std::string(kColumn, ' ') + Wrap(s.help, kColumn, kColumn);
  left.resize(kColumn, ' ');
  return left + Wrap(s.help, kColumn, kColumn);
}

// "build, dump and map"
std::string Names(const std::vector<const char*>& names) {
  std::string out;
  for (size_t k = 0; k < names.size(); ++k) {
    // The last name gets " and ", those between get a comma: one name stands alone, two give "a
    // and b", and an empty list gives an empty text.
    if (k > 0) out += k + 1 == names.size() ? " and " : ", ";
    out += names[k];
  }
  return out;
}

// The commands that take the option, as Names writes them.
std::string UsersOf(Opt o) {
  std::vector<const char*> users;
  // Read from the command table each time, so the help and the message for a misplaced option
  // follow by themselves when a command gains or loses an option.
  for (const Command& c : Commands()) {
    if (Takes(c, o)) users.push_back(c.name);
  }
  return Names(users);
}

// Takes decimal digits only: no sign, no blanks, no empty text. On a false return `v` may already
// hold the digits before the bad character ("12x" leaves 12), so callers must not use it then.
bool ParseNumber(const std::string& s, uint64_t& v) {
  // Nineteen digits are at most 9999999999999999999, which is below 2^64 (about 1.8e19), so the
  // multiplication below cannot overflow. Leading zeros count towards the nineteen.
  if (s.empty() || s.size() > 19) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// This ending alone decides whether a file is compiled as a source or taken as a finished story.
// Case matters: "CAVE.SPIN" counts as a story file.
bool EndsWithSpin(const std::string& path) {
  return path.size() >= 5 && path.compare(path.size() - 5, 5, ".spin") == 0;
}

// A lone "-" is no option, so it can stand as a file name among the arguments.
bool IsOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

const char* const kLanguageHelp = R"(The source language (see docs/story-format.md and man yrnc):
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
  State (compiled into a page for each state a reading reaches):
  @flag lantern  @number coins = 0, 0 to 9  @text mood = calm | cross
                              declare variables, at the top
  @set lantern, coins += 1    change them where the line stands, or, right
                              under a choice line, when that choice is taken
  @if coins >= 2 and not seen cellar ... @else if ... @else ... @end
                              conditions around lines, choices and jumps
  {coins}                     a variable's value in a story line

Exit status: 0 success, 1 errors in the story or a file that could not be read
or written, 2 a wrong command line.
)";

}  // namespace

// Gives the last value when an option is repeated, so a later -o overrides an earlier one; the
// earlier values stay in `all`. An option not given yields a reference to one shared empty string,
// so the result can be held safely as a reference.
const std::string& Invocation::Value(Opt o) const {
  static const std::string kNone;
  const std::vector<std::string>& v = all[static_cast<size_t>(o)];
  return v.empty() ? kNone : v.back();
}

// The result of ParseNumber is not looked at, because Parse has already refused a value that is no
// number; this holds only for options marked `number` in kOptions.
uint64_t Invocation::Number(Opt o, uint64_t otherwise) const {
  uint64_t v = otherwise;
  if (Has(o)) ParseNumber(Value(o), v);
  return v;
}

// Returns the exit code so that a caller can report and leave in one statement.
int Usage(std::ostream& err, const std::string& message) {
  err << "yrnc: " << message << "\nTry 'yrnc --help' for more information.\n";
  return kExitUsage;
}

// Keeps the folder, drops the last extension and puts the name in capitals: "tales/cave.v2.spin"
// becomes "tales/CAVE.V2.YRN".
std::string DefaultStoryName(const std::string& source) {
  const size_t slash = source.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : source.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? source : source.substr(slash + 1);
  const size_t dot = base.rfind('.');
  // A dot at the very start belongs to the name, not to an extension: ".spin" gives ".SPIN.YRN"
  // and not a bare ".YRN".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  for (char& c : base) {
    // Only the letters a to z change; the bytes of other UTF-8 characters pass through untouched,
    // and no locale plays a part.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return dir + base + ".YRN";
}

namespace {

// The output a command was given, or `otherwise`.
std::string OutputOr(const Invocation& call, const std::string& otherwise) {
  return call.Has(Opt::kOutput) ? call.Value(Opt::kOutput) : otherwise;
}

// Writes what a command made to standard output.
int ToStandardOutput(std::ostream& out, std::string_view data) {
  out << data;
  // Flushed before the stream is tested, so that a failure to write what was still buffered, as on
  // a full disk, also reaches the exit code.
  out.flush();
  return out ? kExitOk : kExitFault;
}

// One build from source to story file. The order is compile, start writing on a second thread,
// print the findings, decide, and only then put the new file in place. BuildCommand calls it once,
// or hands it to WatchBuild to be called for each save.
int Build(const Invocation& call, Io& io) {
  const std::string& source_name = call.files[0];
  std::string error;
  InputFile source;
  if (!source.Open(source_name, error)) {
    io.err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  storykit::CompileOptions options;
  options.record_origins = true;  // to name the places of the story's findings
  // No limit on the list, as in CheckCommand, so that build and check give the same findings for a
  // source.
  options.max_findings = SIZE_MAX;
  storykit::CompiledSource c = storykit::CompileSource(source.View(), options, source_name);
  source.Release();  // the check reads the compiled story, not the source
  // The story goes out to the disk, and is flushed there, on a thread of its own while it is
  // checked (the check only reads the file); it takes the output's place only when the
  // findings let it (a replacement not finished leaves nothing behind).
  const std::string output = OutputOr(call, DefaultStoryName(source_name));
  const bool to_standard_output = output == "-";
  pc::FileReplacement pending;
  // Set by the writer thread, which also fills `error` and `pending`. None of the three may be
  // touched here between the start of the thread and the join.
  bool started = false;
  std::jthread writer;  // joined before `pending` goes, on every way out
  // A source that did not compile has no story to write, and standard output cannot be taken back,
  // so that case waits until the findings are known.
  if (c.ok() && !to_standard_output) {
    const auto write = [&] {
      // The flush is tried only when the start succeeded, so `started` means that both did, and
      // `error` keeps the reason of the one that failed. Everything captured by reference is
      // declared before `writer` and so outlives the thread.
      started = StartOutput(output, c.file, error, source_name, pending,
                            call.Has(Opt::kOutput) ? Named::kByUser : Named::kByYrnc) &&
                FlushOutput(output, error, pending);
    };
    writer = pc::Beside(write);
  }
  const bool json = call.Has(Opt::kJson);
  const SourceFindings s = FindingsOf(source_name, c);
  (json ? io.out : io.err) << storykit::FindingsText(source.View(), s.findings, s.unlisted, json);
  if (!s.findings.empty() && !json) io.err << storykit::Summary(source_name, s.errors, s.warnings);
  // The gate for every kind of output. With no errors and two warnings a plain build goes on,
  // while one with -Werror stops here. Returning leaves `pending` unfinished, so a story file from
  // an earlier build keeps its place.
  if (s.errors > 0 || (call.Has(Opt::kStrict) && s.warnings > 0)) {
    io.err << "yrnc: " << source_name << ": nothing written"
           << (s.errors > 0 ? "" : " (-Werror: warnings fail the build)") << '\n';
    return kExitFault;
  }
  // Reached only past the gate, so a failed build puts no story bytes on standard output.
  if (to_standard_output) return ToStandardOutput(io.out, c.file);
  // Must come before `started`, `error` and `pending` are read below: the thread may still be
  // writing them.
  if (writer.joinable()) writer.join();
  std::error_code exists_error;
  // Has to be asked before FinishOutput, after which the file exists in any case. The form with an
  // error code does not throw; if the question fails, the output counts as new and no bookmarks
  // are reported.
  const bool replacing = std::filesystem::exists(output, exists_error);
  if (!started || !FinishOutput(output, error, pending)) {
    io.err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  // Readers of the edition replaced keep their places in bookmarks beside it.
  if (replacing) ReportBookmarksBeside(output, c.file, io.err);
  // The report on bookmarks does not change the exit code: the story has been written by then.
  return kExitOk;
}

// Refuses combinations that cannot work before anything is compiled, then builds once or keeps
// watching.
int BuildCommand(const Invocation& call, Io& io) {
  const std::string output = OutputOr(call, DefaultStoryName(call.files[0]));
  // Story bytes and JSON lines mixed in one stream could not be told apart by whoever reads it.
  if (output == "-" && call.Has(Opt::kJson)) {
    return Usage(io.err, "--json and -o - both write to standard output");
  }
  if (!call.Has(Opt::kWatch)) return Build(call, io);
  if (output == "-") return Usage(io.err, "--watch needs a story file to write, not '-o -'");
  // Each round runs the whole of Build with the same invocation, so a watched build obeys -Werror
  // and --json just as a single one does.
  return WatchBuild(
      call.files[0], output, [&] { return Build(call, io); }, io.err);
}

int DumpCommand(const Invocation& call, Io& io) {
  const std::string& name = call.files[0];
  std::string file, error;
  if (!ReadInput(name, file, error)) {
    io.err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  const size_t slash = name.rfind('/');
  // The dump is given the bare file name without its folder; the findings get the full name back
  // below, so that messages name the file as the user typed it.
  storykit::DumpedSource dumped =
      storykit::DumpSource(file, slash == std::string::npos ? name : name.substr(slash + 1));
  if (!dumped.ok()) {
    for (storykit::Finding& f : dumped.findings) f.file = name;
    // The source text is empty because a story file has no source lines to show under a finding.
    io.err << storykit::FindingsText({}, dumped.findings, 0, false);
    return kExitFault;
  }
  // Unlike build, dump writes to standard output when no -o is given, so "-" is the default here.
  const std::string output = OutputOr(call, "-");
  if (output == "-") return ToStandardOutput(io.out, dumped.source);
  if (!WriteOutput(output, dumped.source, error, name, Named::kByUser)) {
    io.err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace

// Puts the story's bytes in `file`, whichever kind of file was named. On false the reason has been
// told on `err` and `file` is unchanged. `places` may be null; it is filled for a source only,
// since a story file carries no labels to read here. Warnings of a source that compiles are not
// shown.
bool LoadStory(const std::string& name, std::string& file, Places* places, std::ostream& err) {
  std::string data, error;
  if (!ReadInput(name, data, error)) {
    err << "yrnc: " << error << '\n';
    return false;
  }
  // Any other ending is taken as a finished story and handed on as it is; its contents are not
  // examined here.
  if (!EndsWithSpin(name)) {
    file = std::move(data);
    return true;
  }
  storykit::CompileOptions options;
  // The origins serve only to name places, so they are not recorded for a caller that wants none.
  options.record_origins = places != nullptr;
  storykit::CompiledSource c = storykit::CompileSource(data, options, name);
  if (!c.ok()) {
    err << storykit::FindingsText(data, c.findings, c.more_findings(), false);
    err << storykit::Summary(name, c.errors, c.warnings);
    return false;
  }
  file = std::move(c.file);
  if (places) {
    *places = Places(std::move(c.origins), std::move(c.labels));
    // Comes after the assignment above, which replaces the whole object and would wipe out a state
    // set before it.
    places->SetState(std::move(c.state));
  }
  return true;
}

namespace {

// Does not use LoadStory for a source, because that shows findings only when compiling fails,
// while check has to list the warnings of a good source as well.
int CheckCommand(const Invocation& call, Io& io) {
  const std::string& name = call.files[0];
  const bool json = call.Has(Opt::kJson);
  // The reports of check are messages too, for a person to read.
  pc::PrintableStream out(io.out);
  if (EndsWithSpin(name)) {
    // A source: the very findings build gives.
    std::string data, error;
    if (!ReadInput(name, data, error)) {
      io.err << "yrnc: " << error << '\n';
      return kExitFault;
    }
    storykit::CompileOptions options;
    options.record_origins = true;
    options.max_findings = SIZE_MAX;
    storykit::CompiledSource c = storykit::CompileSource(data, options, name);
    const SourceFindings s = FindingsOf(name, c);
    out << storykit::FindingsText(data, s.findings, s.unlisted, json);
    // The summary shares its stream with the findings, so with --json it is left out and each line
    // there stays JSON.
    if (!json) out << storykit::Summary(name, s.errors, s.warnings);
    return s.errors > 0 ? kExitFault : kExitOk;
  }
  std::string file;
  // Stays empty: LoadStory fills it for sources only, and those have returned above.
  Places places;
  if (!LoadStory(name, file, &places, io.err)) return kExitFault;
  const CheckReport report = CheckStory(file, &places);
  out << storykit::FindingsText({}, StoryFindings(name, file, report, places), 0, json);
  if (!json) out << storykit::Summary(name, report.errors, report.warnings);
  return report.errors > 0 ? kExitFault : kExitOk;
}

int WalkCommand(const Invocation& call, Io& io) {
  // Without --runs the default applies, so only a zero that was really typed is refused.
  if (call.Has(Opt::kRuns) && call.Number(Opt::kRuns, 0) == 0) {
    return Usage(io.err, "--runs must be at least 1");
  }
  const std::string& name = call.files[0];
  std::string file;
  Places places;
  if (!LoadStory(name, file, &places, io.err)) return kExitFault;
  WalkOptions options;
  // The default already in WalkOptions is passed as the fallback, so an option not given leaves
  // its field as it was.
  options.runs = call.Number(Opt::kRuns, options.runs);
  options.seed = call.Number(Opt::kSeed, options.seed);
  options.max_steps = call.Number(Opt::kSteps, options.max_steps);
  for (const storykit::SourceLabel& label : places.Labels())
    options.named.push_back(label.text_index);
  // The progress bar is for a person watching, not for a log.
  const WalkReport report = WalkStory(file, options, ::isatty(2) ? &io.err : nullptr);
  pc::PrintableStream out(io.out);
  PrintWalkReport(out, name, report, places);
  // A page where the reader gets stuck fails the command just as a walk that could not be made
  // does, so a script can rely on the exit code.
  return report.failure.empty() && report.stuck.empty() ? kExitOk : kExitFault;
}

int PlayCommand(const Invocation& call, Io& io) {
  const std::string& name = call.files[0];
  std::string file;
  // Passes no Places, so a source is compiled here without recording origins.
  if (!LoadStory(name, file, nullptr, io.err)) return kExitFault;
  return PlayStory(file, name, io.in, io.out, io.err);
}

// An option not given arrives as an empty string. That is unambiguous, because Parse refuses an
// empty value for options that take a FILE.
int MapCall(const Invocation& call, Io& io) {
  return MapCommand(call.files[0], call.Value(Opt::kOutput), call.Value(Opt::kSvg), io.out, io.err);
}

int StatsCall(const Invocation& call, Io& io) {
  pc::PrintableStream out(io.out);
  return StatsCommand(call.files[0], out, io.err);
}

// The order of the checks matters: both formats, then EPUB, then no format at all. What follows
// them concerns --html only.
int ExportCall(const Invocation& call, Io& io) {
  if (call.Has(Opt::kHtml) && call.Has(Opt::kEpub)) {
    return Usage(io.err, "export makes one format at a time: --html or --epub");
  }
  if (call.Has(Opt::kEpub)) return ExportEpub(call, io);
  if (!call.Has(Opt::kHtml)) return Usage(io.err, "export needs --html or --epub (the format)");
  // Parse lets these through because they belong to export as a whole; only here is it known that
  // the format is HTML, where they have no meaning.
  for (const Opt o : {Opt::kAnswer, Opt::kTitle, Opt::kAuthor, Opt::kLanguage, Opt::kIdentifier,
                      Opt::kPrevious}) {
    if (call.Has(o))
      return Usage(io.err, std::string(OptionName(o)) + " is for export --epub only");
  }
  // With one story the page can be named after it; with several there is no single name to take.
  if (call.files.size() > 1 && !call.Has(Opt::kOutput)) {
    return Usage(io.err, "export of several stories needs -o PAGE.html");
  }
  return ExportHtml(call.files, call.Value(Opt::kOutput), io.out, io.err);
}

int BookmarkCall(const Invocation& call, Io& io) {
  pc::PrintableStream out(io.out);  // a report for a person to read
  // Both files are there: the command's row asks for at least and at most two, and Parse has
  // checked it.
  return BookmarkCommand(call.files[0], call.files[1], out, io.err);
}

// Editors start a server with --stdio, the only way this one talks.
int LspCall(const Invocation&, Io& io) {
  // The server talks through descriptors 0 and 1 directly, past the streams. Text still waiting in
  // the stream's buffer would otherwise come out later, in the middle of the protocol's messages.
  io.out.flush();
  return lsp::RunServer(0, 1);
}

// As a command's largest number of files: no limit.
constexpr size_t kAny = SIZE_MAX;

}  // namespace

// The one list of commands. Each row holds the name, synopsis, help, options, smallest and largest
// number of files, the words Parse puts after "needs", and the function to run. A new row is
// enough for the command to be found, parsed and shown in the help. The table is built at the
// first call and lives to the end of the run, so pointers into it stay valid.
const std::vector<Command>& Commands() {
  static const std::vector<Command> kCommands = {
      {"build",
       "story.spin [-o STORY.YRN] [-Werror] [--json] [--watch]",
       "Compile a source and check the story. Without -o the story file is written next to "
       "the source, named after it in capitals (cave.spin gives CAVE.YRN). Errors and warnings "
       "name the file, line and column and show the line; on an error nothing is written (exit "
       "code 1). -Werror (or --strict) makes warnings fail the build as well. With --watch, "
       "build again whenever the source is saved, printing the findings each time, until "
       "Ctrl-C.",
       {Opt::kOutput, Opt::kStrict, Opt::kJson, Opt::kWatch},
       1,
       1,
       "a file",
       BuildCommand},
      {"dump",
       "STORY.YRN [-o story.spin]",
       "Write the source of any story file (to standard output without -o). Building that "
       "source gives back the same file, byte for byte (for a damaged file whose check finds "
       "an error, build says so instead).",
       {Opt::kOutput},
       1,
       1,
       "a file",
       DumpCommand},
      {"check",
       "STORY.YRN|story.spin [--json]",
       "List what a writer should know before shipping: errors and warnings, each with its "
       "place (for a source the same findings as build). Exit code 1 when there is an error.",
       {Opt::kJson},
       1,
       1,
       "a file",
       CheckCommand},
      {"walk",
       "STORY.YRN|story.spin [--runs N] [--seed S] [--steps N]",
       "Play the story through the reader N times (default 100), choosing at random, and "
       "report pages seen, the share of story lines shown, the endings reached and pages "
       "where the reader would wait for ever. A run is given up after --steps keys (default "
       "1000). The same seed gives the same walk. Exit code 1 when a page stops the reader or "
       "there is no story text to walk.",
       {Opt::kRuns, Opt::kSeed, Opt::kSteps},
       1,
       1,
       "a file",
       WalkCommand},
      {"play",
       "STORY.YRN|story.spin",
       "Read the story as plain text: the changed rows of each page are printed as lines, and "
       "a line typed answers the wait: a letter chooses, an empty line is the spacebar, "
       "'back', 'restart', 'leave' and 'help' are PgUp, Home, End and F1; at a typed prompt "
       "the line is the answer. For screen readers, braille displays and scripts.",
       {},
       1,
       1,
       "a file",
       PlayCommand},
      {"export",
       "--html STORY.YRN [MORE.YRN ...] [-o PAGE.html] | --epub STORY.YRN|story.spin "
       "[-o BOOK.epub] [--answer N=TEXT ...] [--title T] [--author A] [--language L] "
       "[--identifier ID] [--previous OLD.epub]",
       "--html: write one web page that reads the stories in a browser, with nothing else to "
       "install or fetch: the reader itself, compiled to WebAssembly, and the story files. "
       "--epub: make the story a gamebook for e-readers (EPUB 3): every page the reader shows "
       "in numbered sections (the start is 1, the rest in an order that does not give the "
       "story away), each choice a link that says the section it turns to, THE END marked, a "
       "title page, contents and how to read it. A book has no keyboard: --answer gives the "
       "text typed into a variable wherever the story asks for it, and the export says where "
       "it answered. Sections keep their numbers in the next edition (the book replaced, or "
       "--previous, is read for them). Without -o the page or book is written next to the "
       "story (LAMP.YRN gives LAMP.html or LAMP.epub); -o - writes to standard output.",
       {Opt::kHtml, Opt::kEpub, Opt::kOutput, Opt::kAnswer, Opt::kTitle, Opt::kAuthor,
        Opt::kLanguage, Opt::kIdentifier, Opt::kPrevious},
       1,
       kAny,
       "a story file",
       ExportCall},
      {"import",
       "STORY.twee|STORY.tw|STORY.html|FOLDER... [-o OUT.spin] [--build] [--strict] "
       "[--format F] [--json] [--force]",
       "Turn a Twine story (Twee 3 files, a folder of them, or a published Twine HTML file) "
       "into a .spin source (story.twee gives story.spin; -o - writes it to standard output): "
       "a draft to finish, with a warning for each place to look at. Every passage becomes a "
       "page, its links lettered choices; what does not map is reported at its place in the "
       "input, as build reports (FILE:LINE:COL, the line and a caret, a fix), then the "
       "findings of check on the result and a summary. --build also writes the story file, "
       "--strict makes warnings errors, --format names the story format (Harlowe, SugarCube, "
       "Chapbook, Snowman) when the story does not say. A source edited since the import that "
       "wrote it is not written over without --force. On an error nothing is written and the "
       "exit code is 1. What an import keeps: importing-twine.md (beside story-format.md).",
       {Opt::kOutput, Opt::kBuild, Opt::kStrict, Opt::kFormat, Opt::kJson, Opt::kForce},
       1,
       kAny,
       "a Twine story (.twee, .tw, .html or a folder)",
       ImportCommand},
      {"map",
       "STORY.YRN|story.spin [-o map.dot] [--svg map.svg]",
       "The story's graph in Graphviz's dot language (to standard output without -o): pages "
       "as nodes, named by label, choices as edges with their letter and text, jumps, pauses "
       "and typed answers; endings, pages no path reaches and pages that never reach THE END "
       "marked. --svg draws the picture with dot (Debian package graphviz), and then only the "
       "picture is written unless -o is given too.",
       {Opt::kOutput, Opt::kSvg},
       1,
       1,
       "a file",
       MapCall},
      {"stats",
       "STORY.YRN|story.spin",
       "Pages, choices, endings and words (in total, per labelled section and per page), and "
       "the shortest and longest way from the start to each ending, in pages and in words.",
       {},
       1,
       1,
       "a file",
       StatsCall},
      {"bookmark",
       "STORY.YRN NAME.SAV",
       "Tell where a reader's bookmark resumes in this edition of the story: the place found "
       "again, so many pages back, or the beginning; the first line of the page it resumes "
       "at; and how the saved path was found in this edition, step by step. Exit code 0 when "
       "the place is found again, 1 when not (or the bookmark has no edition trail that "
       "fits). build, when it replaces a story file, tells the same of the bookmark beside "
       "it. See docs/story-format.md, \"Publishing a new edition\".",
       {},
       2,
       2,
       "a story file and a bookmark",
       BookmarkCall},
      {"lsp",
       "[--stdio]",
       "The language server for writers' editors (the Language Server Protocol over standard "
       "input and output): the findings of check as the source is typed, go to a label, every "
       "way into a page, rename a label, completion, the page as the reader shows it, outline, "
       "folding and a word count. See \"Writing in your editor\" in docs/story-format.md.",
       {Opt::kStdio},
       0,
       0,
       "",
       LspCall},
  };
  return kCommands;
}

std::string CommandHelp(const Command& c) {
  const std::string usage = std::string("Usage: yrnc ") + c.name + ' ';
  // Later lines of a long synopsis line up under its first word: for dump, "Usage: yrnc dump "
  // takes 17 columns, so they are indented by 17.
  std::string out = usage + Wrap(c.synopsis, usage.size(), usage.size()) + '\n';
  out += "  " + Wrap(c.help, 2, 2);
  out += "\nOptions:\n";
  for (const Opt o : c.options) out += OptionLine(DefOf(o));
  // Written by hand here and in HelpText because --help has no row in kOptions: RunCommand answers
  // it before Parse sees the arguments.
  out += "  -h, --help          this help\n";
  return out;
}

std::string HelpText() {
  std::string out =
      "Usage: yrnc COMMAND [OPTIONS] FILE\n"
      "       yrnc COMMAND --help\n\n"
      "The writers' tool for yarnspin: compiles story sources (.spin) into story files\n"
      "(.YRN) and looks at story files.\n\n"
      "Commands:\n";
  for (const Command& c : Commands()) {
    const std::string name = std::string("  ") + c.name + ' ';
    // Later lines are indented one column more than the synopsis starts, which sets them apart
    // from a new command.
    out += name + Wrap(c.synopsis, name.size() + 1, name.size());
    out += "        " + Wrap(c.help, 8, 8);
  }
  out +=
      "  check, walk, play, map and stats compile a .spin first, and name places\n"
      "  by label and source line.\n\n"
      "Options (each means the same for every command that takes it):\n";
  for (const OptionDef& s : kOptions) {
    std::string help = std::string(s.help) + " (" + UsersOf(s.id) + ")";
    OptionDef shown = s;
    // OptionDef holds a bare pointer, so `help` must live until OptionLine has copied the text.
    // Working on a copy of the row leaves the shared table as it is.
    shown.help = help.c_str();
    out += OptionLine(shown);
  }
  out += "  -h, --help          this help; after a command, that command's help\n";
  out += "  --version           the version of yrnc\n\n";
  return out + kLanguageHelp;
}

namespace {

// Parses the arguments of `command` (all of `args` but the command's own name, at `at`).
// Returns kExitOk, or the exit code of a wrong command line (the reason told on `err`).
int Parse(const Command& command, const std::vector<std::string>& args, size_t at, Invocation& call,
          std::ostream& err) {
  call.command = &command;
  // Holds only what stands after the command's name, while the loop below also reads the options
  // before it.
  call.args.assign(args.begin() + static_cast<ptrdiff_t>(at) + 1, args.end());
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Skipped by position and not by text, so a file that has the same name as the command is
    // still taken as a file.
    if (i == at) continue;
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    // After "--" every argument is a file, even one that begins with '-'.
    if (options_done || !IsOption(arg)) {
      call.files.push_back(arg);
      continue;
    }
    std::string option = arg, value;
    bool inline_value = false;
    const size_t eq = arg.find('=');
    // Only the long form may carry its value after '=', and the first '=' cuts: "--answer=N=TEXT"
    // gives the option "--answer" and the value "N=TEXT". "-o=x" stays whole and is reported as
    // unknown.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      option = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    const OptionDef* def = FindOption(option);
    if (def == nullptr) return Usage(err, "unknown option '" + arg + "'");
    if (!Takes(command, def->id))
      return Usage(err, option + " is for " + UsersOf(def->id) + " only");
    if (def->value == nullptr) {
      if (inline_value) return Usage(err, "option '" + option + "' takes no value");
    } else if (!inline_value) {
      if (i + 1 >= args.size()) return Usage(err, "option '" + option + "' needs a value");
      // The next argument is the value whatever it looks like, which is what lets "-o -" name
      // standard output.
      value = args[++i];
    }
    // Used only to test the value; the text itself is stored, and Invocation::Number reads it
    // again.
    uint64_t number = 0;
    if (def->number && !ParseNumber(value, number)) {
      return Usage(err, "option '" + option + "' takes a number, not '" + value + "'");
    }
    if (def->value && std::string_view(def->value) == "FILE" && value.empty()) {
      return Usage(err, "option '" + option + "' needs a file name");
    }
    // A flag adds an empty string, so its list is no longer empty and shows that the flag was
    // given. Repeated options keep their values in the order typed.
    call.all[static_cast<size_t>(def->id)].push_back(value);
  }
  const std::string name = command.name;
  // Files are counted only after the loop, because they may stand before, between or after the
  // options.
  if (call.files.size() < command.min_files)
    return Usage(err, "'" + name + "' needs " + command.needs);
  if (call.files.size() > command.max_files) {
    return Usage(err, command.max_files == 1 ? "'" + name + "' takes one file"
                                             : "'" + name + "' needs " + command.needs);
  }
  return kExitOk;
}

int RunCommand(const std::vector<std::string>& args, Io& io) {
  // The command is the first word that is no option; options before it are its own (their
  // values skipped). --help and --version answer wherever they stand before a '--'.
  size_t at = args.size();
  bool help = false, version = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // The word after "--" is the command even if it begins with '-', unless a command was found
      // earlier. The scan ends here, so "--help" after "--" is an ordinary argument.
      if (at == args.size() && i + 1 < args.size()) at = i + 1;
      break;
    }
    if (arg == "-h" || arg == "--help") help = true;
    if (arg == "--version") version = true;
    // Once the command is known, the rest is scanned only for --help and --version.
    if (at < args.size()) continue;
    if (!IsOption(arg)) {
      at = i;
      continue;
    }
    const OptionDef* def = FindOption(arg);
    // Steps over the value so that it is not mistaken for the command: in "-o A.YRN build
    // cave.spin" the command is "build". "--output=A.YRN" is not found under that name, and
    // rightly skips nothing, as its value is in the same word.
    if (def && def->value) ++i;
  }
  const Command* command = nullptr;
  if (at < args.size()) {
    for (const Command& c : Commands()) {
      if (args[at] == c.name) command = &c;
    }
  }
  // Version and help come before the complaints about the command, so they succeed without one.
  // When both are asked for, the version wins.
  if (version) {
    io.out << "yrnc " << YRNC_VERSION << '\n';
    return kExitOk;
  }
  if (help) {
    // An unknown command with --help gets the general help and not an error.
    io.out << (command ? CommandHelp(*command) : HelpText());
    return kExitOk;
  }
  if (at == args.size()) return Usage(io.err, "no command given");
  if (command == nullptr) {
    std::vector<const char*> names;
    for (const Command& c : Commands()) names.push_back(c.name);
    return Usage(io.err,
                 "unknown command '" + args[at] + "' (the commands are " + Names(names) + ")");
  }
  Invocation call;
  // Parse has already told the user what is wrong, so only its code is passed on.
  if (const int code = Parse(*command, args, at, call, io.err); code != kExitOk) return code;
  return command->run(call, io);
}

}  // namespace

// `args` must not include the program's own name, since the first word that is no option is taken
// as the command.
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
  // Every message of every command goes out through one stream that shows the bytes of
  // names and texts from files, which may act on a terminal, as \xNN.
  pc::PrintableStream messages(err);
  // Standard output is passed on unwrapped, because story files written there must keep their
  // exact bytes. Commands that print a report to it, such as check and walk, wrap it themselves.
  Io io{in, out, messages};
  return RunCommand(args, io);
}

}  // namespace yrnc
