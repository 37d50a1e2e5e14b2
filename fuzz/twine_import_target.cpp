// yrnc import's readers and mapping: arbitrary Twee sources and published HTML files.
//
// Every input gives either a source or an error, never both and never neither; every report
// names a place inside the input; and a source always builds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "storykit/source.h"
#include "yrnc/import/twine.h"

namespace yarnfuzz {

int TwineImportOneInput(const uint8_t* data, size_t size) {
  using namespace yrnc::twine;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Story story;
  story.files.push_back(std::make_unique<InputText>("fuzz.twee", bytes));
  const InputText& file = *story.files.back();
  std::vector<Report> reports;
  ReadStory(story, file, reports);
  const ImportResult result = ImportStory(story, ImportOptions{}, reports);
  bool error = false;
  for (const Report& r : reports) {
    error = error || r.level == Report::kError;
    Check(!r.message.empty(), "a report without a message");
    if (r.file == nullptr) continue;
    Check(r.file == &file, "a report names another file");
    Check(r.offset <= bytes.size(), "a report names a place past the end of the input");
    int line = 0, column = 0;
    file.Place(r.offset, line, column);
    Check(line >= 1 && static_cast<size_t>(line) <= file.line_starts.size(),
          "a report names a line the input does not have");
    Check(column >= 1, "a report names no column");
  }
  Check(error != !result.source.empty(),
        error ? "an error and a source" : "neither an error nor a source");
  if (!result.source.empty()) {
    const storykit::CompiledSource compiled = storykit::CompileSource(result.source);
    if (!compiled.ok()) {
      for (const storykit::Finding& f : compiled.findings) {
        if (f.level == storykit::Level::kError) {
          Fail("the source of an import does not build: line " + std::to_string(f.line) + ": " +
               f.message);
        }
      }
      Fail("the source of an import does not build");
    }
  }
  return 0;
}

}  // namespace yarnfuzz

YARN_FUZZ_ENTRY(yarnfuzz::TwineImportOneInput)
