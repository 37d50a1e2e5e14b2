// The story source language (.spin): compiling a source into story-file bytes, and writing
// the source of any story file back (the inverse: compiling what DumpSource writes gives the
// same bytes).
//
// A source is UTF-8. Every line that does not begin with '@' is one story line, converted
// to code page 437 and ended with a CR; '@' lines are directives (labels, jumps, choice
// blocks, raw bytes, header bytes, comments). A choice line may carry its target at the end
// ("[A] Go north -> north"); the choice block of such a page is written right after its last
// choice line. The language is described for writers in docs/story-format.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/syntax.h"

namespace storykit {

struct SourceError {
  int line = 0;    // 1-based
  int column = 0;  // 1-based, in characters (code points) of the source line
  std::string message;
};

// Where a piece of the story text came from: the story bytes from `text_index` up to the
// next origin's index were written by source line `line`.
struct SourceOrigin {
  int64_t text_index;
  int32_t line;
};

// A label of the source and the position in the story text that it names.
struct SourceLabel {
  std::string name;
  int64_t text_index;
  int32_t line;
};

struct CompileOptions {
  // Fill CompiledSource::origins and labels (check wants them, build does not).
  bool record_origins = false;
  // Stop collecting errors after this many (the rest are counted in `more_errors`).
  size_t max_errors = 50;
};

struct CompiledSource {
  std::string file;  // the story file; empty when there are errors
  std::vector<SourceError> errors;
  size_t more_errors = 0;
  std::vector<SourceOrigin> origins;  // in increasing text_index order
  std::vector<SourceLabel> labels;    // with record_origins: in increasing text_index order
  bool ok() const { return errors.empty(); }
};

CompiledSource CompileSource(std::string_view source, const CompileOptions& options = {});

// The source of a story file. Throws std::invalid_argument for a file of more than 32768
// records, which no source can describe (no story pointer reaches past record 32767).
std::string DumpSource(std::string_view file, std::string_view file_name = {});

// The code page 437 byte of a code point, or -1 when there is none (the blank gives 32).
int Cp437Byte(char32_t cp);

}  // namespace storykit
