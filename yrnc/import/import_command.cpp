// yrnc import: a Twine story (Twee 3 files, a folder of them, or a published HTML file) as a
// .spin source, with a report of everything that did not map, the findings of yrnc check on
// the result and, with --build, the story file.
#include "yrnc/import/import_command.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "storykit/findings.h"
#include "storykit/source.h"
#include "yrnc/cli.h"
#include "yrnc/files.h"
#include "yrnc/import/twine.h"

namespace yrnc {

namespace {

int ImportUsage(std::ostream& err, const std::string& message) {
  err << "yrnc: " << message << "\nTry 'yrnc --help' for more information.\n";
  return kExitUsage;
}

bool IsTweeName(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".tw" || ext == ".twee";
}

// The .spin next to the input: story.twee gives story.spin, a folder DIR gives DIR.spin.
std::string DefaultSpinName(std::string input) {
  while (input.size() > 1 && input.back() == '/') input.pop_back();
  const size_t slash = input.rfind('/');
  const size_t dot = input.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) &&
      !std::filesystem::is_directory(input))
    input.resize(dot);
  return input + ".spin";
}

}  // namespace

int ImportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> inputs;
  std::string output;
  bool has_output = false, build = false, strict = false, options_done = false;
  twine::ImportOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && (a == "-o" || a == "--output" || a.rfind("--output=", 0) == 0)) {
      if (a.rfind("--output=", 0) == 0) {
        output = a.substr(9);
      } else {
        if (i + 1 >= args.size()) return ImportUsage(err, "option '" + a + "' needs a value");
        output = args[++i];
      }
      has_output = true;
    } else if (!options_done && (a == "--format" || a.rfind("--format=", 0) == 0)) {
      std::string name;
      if (a == "--format") {
        if (i + 1 >= args.size()) return ImportUsage(err, "option '--format' needs a value");
        name = args[++i];
      } else {
        name = a.substr(9);
      }
      options.format = twine::FormatFromName(name);
      if (options.format == twine::Format::kUnknown) {
        return ImportUsage(err, "unknown story format '" + name +
                                    "' (the formats are Harlowe, SugarCube, Chapbook and Snowman)");
      }
    } else if (!options_done && a == "--build") {
      build = true;
    } else if (!options_done && a == "--strict") {
      strict = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      return ImportUsage(err, "unknown option '" + a + "' for import");
    } else {
      inputs.push_back(a);
    }
  }
  if (inputs.empty())
    return ImportUsage(err, "'import' needs a Twine story (.twee, .tw, .html or a folder)");
  if (build && has_output && output == "-") {
    return ImportUsage(err, "--build needs a file for the source, not '-o -'");
  }

  // The files: a folder stands for its Twee files (and those of its subfolders), in the
  // order of their names.
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (std::filesystem::is_directory(input, ec)) {
      std::vector<std::string> found;
      for (auto it = std::filesystem::recursive_directory_iterator(input, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && IsTweeName(it->path())) found.push_back(it->path().string());
      }
      std::sort(found.begin(), found.end());
      if (found.empty()) {
        err << "yrnc: " << input << ": no Twee files (.tw, .twee) in this folder\n";
        return kExitFault;
      }
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(input);
    }
  }

  twine::Story story;
  std::vector<twine::Report> reports;
  bool html_seen = false;
  for (const std::string& name : files) {
    std::string data, error;
    if (!ReadInput(name, data, error)) {
      err << "yrnc: " << error << '\n';
      return kExitFault;
    }
    story.files.push_back(std::make_unique<twine::InputText>(name, std::move(data)));
    const twine::InputText& file = *story.files.back();
    if (twine::LooksLikeHtml(file.data)) {
      if (files.size() > 1 || html_seen) {
        err << "yrnc: " << name << ": a published HTML story is imported on its own\n";
        return kExitUsage;
      }
      html_seen = true;
      twine::ReadHtml(story, file, reports);
    } else {
      twine::ReadTwee(story, file, reports);
    }
  }
  const twine::ImportResult result = twine::ImportStory(story, options, reports);

  // The reports in the order of their places.
  std::vector<size_t> order(reports.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto file_index = [&](const twine::InputText* f) {
    for (size_t i = 0; i < story.files.size(); ++i) {
      if (story.files[i].get() == f) return i;
    }
    return story.files.size();
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const size_t fa = file_index(reports[a].file), fb = file_index(reports[b].file);
    if (fa != fb) return fa < fb;
    return reports[a].offset < reports[b].offset;
  });
  int errors = 0, warnings = 0;
  for (size_t i : order) {
    const twine::Report& r = reports[i];
    const bool as_error =
        r.level == twine::Report::kError || (strict && r.level == twine::Report::kWarning);
    if (r.level == twine::Report::kError) ++errors;
    if (r.level == twine::Report::kWarning) ++warnings;
    twine::Report shown = r;
    if (as_error) shown.level = twine::Report::kError;
    err << twine::FormatReport(shown) << '\n';
  }
  const std::string spin_name = has_output ? output : DefaultSpinName(inputs[0]);
  const std::string& first = inputs[0];

  bool failed = errors > 0 || (strict && warnings > 0);
  if (result.source.empty() || errors > 0) {
    err << first << ": " << twine::FormatSummary(result.summary) << '\n';
    err << "yrnc: " << first << ": nothing written\n";
    return kExitFault;
  }

  // The result as yrnc build and yrnc check see it.
  storykit::CompileOptions compile;
  compile.record_origins = true;
  storykit::CompiledSource compiled = storykit::CompileSource(result.source, compile, spin_name);
  const std::string story_file = compiled.file;
  size_t check_errors = 0, check_warnings = 0;
  PrintSourceVerdict(err, spin_name, result.source, std::move(compiled), check_errors,
                     check_warnings);
  err << storykit::Summary(spin_name, check_errors, check_warnings);
  if (check_errors > 0 || (strict && check_warnings > 0)) failed = true;
  err << first << ": " << twine::FormatSummary(result.summary) << '\n';
  if (failed) {
    err << "yrnc: " << first << ": nothing written"
        << (errors > 0 || check_errors > 0 ? "" : " (--strict: warnings fail the import)") << '\n';
    return kExitFault;
  }

  std::string error;
  if (spin_name == "-") {
    out << result.source;
    out.flush();
    if (!out) return kExitFault;
  } else {
    for (const std::string& f : files) {
      std::error_code ec;
      if (std::filesystem::equivalent(f, spin_name, ec)) {
        err << "yrnc: " << spin_name << ": is one of the inputs; not written\n";
        return kExitFault;
      }
    }
    if (!WriteOutput(spin_name, result.source, error, first,
                     has_output ? Named::kByUser : Named::kByYrnc)) {
      err << "yrnc: " << error << '\n';
      return kExitFault;
    }
  }
  if (build) {
    if (!WriteOutput(DefaultStoryName(spin_name), story_file, error, spin_name)) {
      err << "yrnc: " << error << '\n';
      return kExitFault;
    }
  }
  return failed ? kExitFault : kExitOk;
}

}  // namespace yrnc
