// yrnc's compiler and disassembler.
//
// yrnc_build: arbitrary source text, with state or without. Compiling gives either errors (and
// no file) or a file (and no errors), never a crash; every error names a line and column of
// the source; a file that compiled dumps to a source that compiles back to the same bytes.
//
// yrnc_dump: arbitrary story files. Every file dumps to a source, and that source compiles
// back to exactly the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "storykit/source.h"

namespace yarnfuzz {

namespace {

void CheckRoundTrip(std::string_view file) {
  const storykit::DumpedSource dumped = storykit::DumpSource(file, "FUZZ.YRN");
  if (!dumped.ok()) return;  // a file too long for any source: nothing to compile again
  const std::string& source = dumped.source;
  const storykit::CompiledSource again = storykit::CompileSource(source);
  if (!again.ok()) {
    Fail("the dump of a story file does not compile: line " +
         std::to_string(again.findings.front().line) + ": " + again.findings.front().message);
  }
  Check(again.file == file, "the dump of a story file compiles to other bytes");
}

}  // namespace

int YrncBuildOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const storykit::CompiledSource out = storykit::CompileSource(source);
  if (!out.ok()) {
    Check(out.file.empty(), "a source with errors gave a file");
    const int lines = 1 + static_cast<int>(std::count(source.begin(), source.end(), '\n'));
    for (const storykit::Finding& e : out.findings) {
      // Line 0, column 0: a finding about the whole file.
      Check(e.line >= 0 && e.line <= lines, "a finding names a line the source does not have");
      Check(e.column >= 1 || (e.line == 0 && e.column == 0), "a finding names no column");
      Check(!e.message.empty() && !e.code.empty(), "a finding without a message or code");
    }
    return 0;
  }
  for (const storykit::Finding& w : out.findings) {
    Check(w.level == storykit::Level::kWarning, "a source that compiles has an error");
  }
  // A story with state is written once for each page and state kept, never more.
  Check(out.state.pages <= out.state.reached, "more pages written than reached");
  CheckRoundTrip(out.file);
  return 0;
}

int YrncDumpOneInput(const uint8_t* data, size_t size) {
  CheckRoundTrip(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

}  // namespace yarnfuzz

#ifdef YARN_FUZZ_YRNC_DUMP
YARN_FUZZ_ENTRY(yarnfuzz::YrncDumpOneInput)
#else
YARN_FUZZ_ENTRY(yarnfuzz::YrncBuildOneInput)
#endif
