// yrnc import: a Twine story (Twee 3 files, a folder of them, or a published HTML file) as a
// .spin source, with a report of everything that did not map, the findings of yrnc check on
// the result and, with --build, the story file.
#include "yrnc/import/import_command.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "storykit/findings.h"
#include "storykit/source.h"
#include "yrnc/files.h"
#include "yrnc/import/twine.h"
#include "yrnc/verdict.h"

namespace yrnc {

namespace {

// Runs the import from the command line to the written files. ImportCommand settles the options
// and the output name, expands folders into files, reads each into one story and converts it.
// Findings then sorts the reports by input file for printing. Two gates follow, one on the
// import's own reports and one on the check of the generated source, and nothing is written until
// both are passed. Last come the checks that protect files already there, then the source and, on
// request, the story file.
bool IsTweeName(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".tw" || ext == ".twee";
}

// The .spin next to the input: story.twee gives story.spin, a folder DIR gives DIR.spin.
std::string DefaultSpinName(std::string input) {
  while (input.size() > 1 && input.back() == '/') input.pop_back();
  const size_t slash = input.rfind('/');
  const size_t dot = input.rfind('.');
  // The dot must belong to the last part of the path and not begin it: "a.b/story" and
  // "tales/.story" keep their whole names. A folder such as "tales.v2" is not cut either and gives
  // "tales.v2.spin".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) &&
      !std::filesystem::is_directory(input))
    input.resize(dot);
  return input + ".spin";
}

// The files of the inputs: a folder stands for its Twee files (and those of its subfolders),
// in the order of their names.
bool InputFiles(const std::vector<std::string>& inputs, std::vector<std::string>& files,
                std::ostream& err) {
  for (const std::string& input : inputs) {
    std::error_code ec;
    // A name that is no folder is taken as it is, whatever its extension; one that does not exist
    // fails later, when it is read.
    if (!std::filesystem::is_directory(input, ec)) {
      files.push_back(input);
      continue;
    }
    std::vector<std::string> found;
    for (auto it = std::filesystem::recursive_directory_iterator(input, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && IsTweeName(it->path())) found.push_back(it->path().string());
    }
    // Directory iteration has no fixed order, so sorting makes repeated imports see the same
    // sequence. Only the files of one folder are sorted; the inputs keep the order of the command
    // line.
    std::sort(found.begin(), found.end());
    if (found.empty()) {
      err << "yrnc: " << input << ": no Twee files (.tw, .twee) in this folder\n";
      return false;
    }
    files.insert(files.end(), found.begin(), found.end());
  }
  return true;
}

// The import's reports as the compiler's findings, each file's in the order of its places.
std::vector<storykit::Finding> Findings(const twine::Story& story,
                                        const std::vector<twine::Report>& reports,
                                        const twine::InputText* file, bool strict) {
  std::vector<storykit::Finding> out;
  for (const twine::Report& r : reports) {
    // A report without a file concerns the story as a whole. It is listed with the first input,
    // and its line and column keep their defaults.
    const twine::InputText* f = r.file ? r.file : story.files.front().get();
    if (f != file) continue;
    storykit::Finding finding;
    finding.file = f->name;
    if (r.file) f->Place(r.offset, finding.line, finding.column);
    finding.level = r.level == twine::Report::kError     ? storykit::Level::kError
                    : r.level == twine::Report::kWarning ? storykit::Level::kWarning
                                                         : storykit::Level::kNote;
    // Under --strict a warning becomes an error here, before the caller counts errors; notes stay
    // notes.
    if (strict && finding.level == storykit::Level::kWarning)
      finding.level = storykit::Level::kError;
    finding.code = r.code;
    finding.message = r.message;
    finding.fix = r.fix;
    out.push_back(std::move(finding));
  }
  // A stable sort keeps reports on the same place in the order they were made.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return out;
}

}  // namespace

int ImportCommand(const Invocation& call, Io& io) {
  std::ostream& err = io.err;
  const bool strict = call.Has(Opt::kStrict), json = call.Has(Opt::kJson);
  twine::ImportOptions options;
  if (call.Has(Opt::kFormat)) {
    options.format = twine::FormatFromName(call.Value(Opt::kFormat));
    if (options.format == twine::Format::kUnknown) {
      return Usage(err, "unknown story format '" + call.Value(Opt::kFormat) +
                            "' (the formats are Harlowe, SugarCube, Chapbook and Snowman)");
    }
  }
  // The default name comes from the first input, so the call must have at least one.
  const std::string spin_name =
      call.Has(Opt::kOutput) ? call.Value(Opt::kOutput) : DefaultSpinName(call.files[0]);
  if (spin_name == "-" && call.Has(Opt::kBuild)) {
    return Usage(err, "--build needs a file for the source, not '-o -'");
  }
  if (spin_name == "-" && json) return Usage(err, "--json and -o - both write to standard output");

  std::vector<std::string> files;
  if (!InputFiles(call.files, files, err)) return kExitFault;
  twine::Story story;
  std::vector<twine::Report> reports;
  bool html_seen = false;
  for (const std::string& name : files) {
    std::string data, error;
    if (!ReadInput(name, data, error)) {
      err << "yrnc: " << error << '\n';
      return kExitFault;
    }
    // Reports point at their InputText and Findings compares those pointers, so each is allocated
    // on its own and keeps its address while story.files grows.
    story.files.push_back(std::make_unique<twine::InputText>(name, std::move(data)));
    const twine::InputText& file = *story.files.back();
    if (twine::LooksLikeHtml(file.data)) {
      if (files.size() > 1 || html_seen) {
        err << "yrnc: " << name << ": a published HTML story is imported on its own\n";
        return kExitUsage;
      }
      html_seen = true;
    }
    twine::ReadStory(story, file, reports);
  }
  twine::ImportResult result = twine::ImportStory(story, options, reports);

  // The import's findings, each with its input line, then the result's as build gives them.
  std::ostream& findings_out = json ? io.out : err;
  size_t errors = 0;
  for (const auto& file : story.files) {
    const std::vector<storykit::Finding> found = Findings(story, reports, file.get(), strict);
    for (const storykit::Finding& f : found) errors += f.level == storykit::Level::kError;
    findings_out << storykit::FindingsText(file->data, found, 0, json);
  }
  const std::string& first = call.files[0];
  const std::string summary = first + ": " + twine::FormatSummary(result.summary) + '\n';
  if (result.source.empty() || errors > 0) {
    err << summary << "yrnc: " << first << ": nothing written"
        << (result.source.empty() || !strict ? "" : " (--strict: warnings fail the import)")
        << '\n';
    return kExitFault;
  }
  // The import built the source for its counts: its findings are told as of the file named.
  storykit::CompiledSource compiled = std::move(*result.compiled);
  for (storykit::Finding& f : compiled.findings) f.file = spin_name;
  // These are the bytes that --build writes at the end, so the source is not compiled a second
  // time.
  const std::string story_file = compiled.file;
  const SourceFindings check = FindingsOf(spin_name, compiled);
  findings_out << storykit::FindingsText(result.source, check.findings, check.unlisted, json);
  if (!json) err << storykit::Summary(spin_name, check.errors, check.warnings);
  err << summary;
  // The second gate: findings in the generated source can still stop the import after its own
  // reports passed.
  if (check.errors > 0 || (strict && check.warnings > 0)) {
    err << "yrnc: " << first << ": nothing written"
        << (check.errors > 0 ? "" : " (--strict: warnings fail the import)") << '\n';
    return kExitFault;
  }

  std::string error;
  if (spin_name == "-") {
    io.out << result.source;
    // Flushing before the stream is tested lets a failed write show up in the exit code.
    io.out.flush();
    return io.out ? kExitOk : kExitFault;
  }
  for (const std::string& f : files) {
    std::error_code ec;
    // This compares the files themselves, so another spelling such as ./story.spin is caught too.
    // With an error code passed, an output that does not exist yet counts as different instead of
    // throwing. --force does not lift this check.
    if (std::filesystem::equivalent(f, spin_name, ec)) {
      err << "yrnc: " << spin_name << ": is one of the inputs; not written\n";
      return kExitFault;
    }
  }
  // A source the writer has worked on is not written over without --force.
  std::string old;
  std::error_code ec;
  // An existing file that is empty has nothing to lose and is written over without --force.
  if (std::filesystem::is_regular_file(spin_name, ec) && ReadInput(spin_name, old, error) &&
      !old.empty() && !call.Has(Opt::kForce)) {
    const twine::SpinOrigin origin = twine::OriginOfSpin(old);
    // A source that is still just as an import wrote it may be replaced, so the same import can be
    // run again.
    if (origin != twine::SpinOrigin::kImportUnedited) {
      err << "yrnc: " << spin_name << ": "
          << (origin == twine::SpinOrigin::kImportEdited ? "edited since the import that wrote it"
                                                         : "not written by yrnc import")
          << "; not written over (--force writes over it, or -o names another file)\n";
      return kExitFault;
    }
  }
  const Named named = call.Has(Opt::kOutput) ? Named::kByUser : Named::kByYrnc;
  if (!WriteOutput(spin_name, result.source, error, first, named)) {
    err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  // The source is already written at this point, so a failure here leaves the new .spin in place
  // without its story file.
  if (call.Has(Opt::kBuild) &&
      !WriteOutput(DefaultStoryName(spin_name), story_file, error, spin_name)) {
    err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace yrnc
