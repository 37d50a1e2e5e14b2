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

// What the compiler (or a check) finds in a story: one finding, one level, the same in every
// command that reports it.
//   - an error: the story would make the reader misbehave, or the file would be useless
//     (an undefined label, a character the reader cannot show, a branch block whose count
//     differs from its choice lines, no story text); nothing is written;
//   - a warning: the story reads, but probably not as meant (a page that runs on into the
//     next label's text, a command the reader does not know, a value that is cut); the file
//     is written, unless the writer asks for warnings to fail the build (yrnc build -Werror).
// A note tells what is worth knowing and needs no change (yrnc import reports them).
enum class Level : uint8_t { kWarning, kError, kNote };

struct Finding {
  std::string file;  // the file as the writer named it (empty until a caller names it)
  int line = 0;      // 1-based; 0 for the whole file
  int column = 0;    // 1-based, in characters (code points) of the line; 0 for the whole line
  Level level = Level::kError;
  std::string code;     // a short stable name for editors and scripts: "undefined-label"
  std::string message;  // what is wrong and what the reader would do with it
  std::string fix;      // what to write instead, when there is one answer; may be empty
  // A place that is no line of a source, for a finding about a story file: "record 2,
  // offset 17". Empty for a source.
  std::string place;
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

// What a writer's editor shows of a source beside its findings (yrnc lsp), as the compiler's
// own pass finds it, also in a source with errors.
//
// A mention of a label: its definition (@:name, @label name) or a use, at the byte where the
// name stands in the source.
struct LabelMention {
  enum Kind : uint8_t { kDefinition, kChoice, kGoto, kChoices, kBlock, kPointer };
  std::string_view name;  // into the source given to the compiler
  size_t at;              // the byte offset of the name in the source
  int32_t line;           // 1-based
  Kind kind;
};

// A page as the source writes it: from its first story line to the line that ends it.
struct SourcePage {
  enum End : uint8_t {
    kTheEnd,    // /E
    kPause,     // //
    kInput,     // /I, /P
    kJump,      // @goto
    kChoices,   // choice lines with targets, or @choices
    kBlock,     // @block
    kEndOfText  // nothing ends it: the source ends (the compiler adds THE END)
  };
  int32_t first_line;  // its first line of text (an empty line or a comment is none)
  int32_t end_line;    // the line that ends it (for choices with targets: the last of them)
  End end;
  // The words of the text readers see (counted as yrnc stats counts them): not directives,
  // targets, the letters of commands, a '/S' value, or the key of a choice line.
  int64_t words;
};

// A variable of a story with state (docs/story-format.md, "State") named in the source: its
// declaration (@flag, @number, @text), a change (@set), or a reading (a condition, a
// {name} in a story line).
struct VariableMention {
  enum Kind : uint8_t { kDeclaration, kChange, kRead };
  enum Type : uint8_t { kFlag, kNumber, kText };
  std::string_view name;  // into the source given to the compiler
  size_t at;              // the byte offset of the name in the source
  int32_t line;           // 1-based
  Kind kind;
  Type type;
};

struct SourceOutline {
  std::vector<LabelMention> labels;        // in the order of the source
  std::vector<SourcePage> pages;           // in the order of the source
  int64_t words = 0;                       // of every page
  std::vector<VariableMention> variables;  // in the order of the source
};

// What compiling the state away made of a story with state: the pages a reading can reach,
// one for each page of the source and state it can be read in, after merging those whose
// text and futures are the same.
struct StateSummary {
  bool used = false;         // the source has state (the rest is empty otherwise)
  int64_t source_pages = 0;  // labels (and the text before the first) that a reading reaches
  int64_t reached = 0;       // (label, state) pairs that a reading reaches
  int64_t pages = 0;         // of them left after merging, each written once
  double naive = 0;          // every label in every state: labels times each variable's values
  struct Variable {
    std::string name;  // as declared; "seen LABEL" for a page-seen test
    VariableMention::Type type;
    int32_t line;    // of its declaration (of its first test for "seen")
    int64_t values;  // how many values it can take (for the naive product)
  };
  std::vector<Variable> variables;
};

struct CompileOptions {
  // Fill CompiledSource::origins and labels (check wants them, build does not).
  bool record_origins = false;
  // Fill CompiledSource::outline (an editor wants it), also when there are errors.
  bool record_outline = false;
  // Stop listing findings after this many (the rest are only counted).
  size_t max_findings = 200;
};

struct CompiledSource {
  std::string file;                   // the story file; empty when there is an error
  std::vector<Finding> findings;      // in the order of the source: line, then column
  size_t errors = 0, warnings = 0;    // every finding counted, also those beyond the list
  std::vector<SourceOrigin> origins;  // in increasing text_index order
  std::vector<SourceLabel> labels;    // with record_origins: in increasing text_index order
  SourceOutline outline;              // with record_outline
  StateSummary state;                 // for a source with state
  bool ok() const { return errors == 0; }
  size_t more_findings() const { return errors + warnings - findings.size(); }
};

// Compiles a source. The findings carry `file_name` (which may be empty).
CompiledSource CompileSource(std::string_view source, const CompileOptions& options = {},
                             std::string_view file_name = {});

// Checks a source: what the compiler finds in it, errors and warnings, each with its place
// and, where there is one, its fix. (yrnc adds what the reader would make of the compiled
// story: pages that never reach THE END, text no path reaches, pages that scroll.)
std::vector<Finding> CheckSource(std::string_view source, std::string_view file_name);

// The source of a story file, or, for a file of more than 32768 records, which no source can
// describe (no story pointer reaches past record 32767), no source and the error that says so.
struct DumpedSource {
  std::string source;
  std::vector<Finding> findings;  // the error (its file is the caller's to name)
  bool ok() const { return findings.empty(); }
};
DumpedSource DumpSource(std::string_view file, std::string_view file_name = {});

}  // namespace storykit
