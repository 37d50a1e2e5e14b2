// Stories with state: flags, whole numbers and texts from a fixed set, changed where a page
// begins and when a choice is taken, and tested around text, choice lines and jumps. The
// reader keeps no such state, so the compiler keeps it: every (label, state) pair that a
// reading can reach becomes a copy of that label's text, with its conditions decided, its
// values printed and its targets the copies of the next state. The copies are written as a
// plain source (no state directives left) and compiled by the one compiler, so that every
// rule of story lines, choice blocks and the last record is the one the plain language has.
//
// The passes, in order:
//   1. parsing (state_parse.cpp): the source as units (the text before the first label,
//      then one a label), each a list of instructions: story lines, changes, branches,
//      jumps; choice lines carry their target and the changes taken with them;
//   2. analyses (state_parse.cpp): which variables are live where a unit begins (a value
//      never read again is forgotten), which counters are only compared with constants and
//      only grow or only shrink (then all values past the last constant are one);
//   3. expansion (state_expand.cpp): the reachable (unit, state) nodes from the start,
//      breadth first, within limits that are reported like a compiler's errors;
//   4. merging (state_expand.cpp): a page that shows nothing before its jump is skipped;
//      nodes of one unit whose text and futures are the same are one (partition
//      refinement, as an automaton is minimised);
//   5. writing (state_expand.cpp): the plain source, chains of units that the reader reads
//      straight through kept together, then compiled with its lines mapped back.
//
// A source without state directives never comes here: the compiler meets no state directive
// and its one pass is all there is (CompileSource).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/source.h"

namespace storykit::state {

// The state directives: a source with one of them is compiled with state.
bool IsStateDirective(std::string_view name);

// Compiles a source with state (CompileSource sends it here, with the outline of the source
// as written that its own pass recorded when options.record_outline is set).
CompiledSource CompileStateful(std::string_view source, const CompileOptions& options,
                               std::string_view file_name, SourceOutline outline);

enum class Type : uint8_t { kFlag, kNumber, kText };

constexpr int64_t kNumberLimit = 1000000000;  // a number stays within plus and minus this

struct Var {
  std::string_view name;  // into the source; for a "seen" flag, the label's name
  Type type = Type::kFlag;
  int line = 0;
  size_t at = 0;  // byte offset of the name in the source
  int32_t init = 0;
  int64_t lo = -kNumberLimit, hi = kNumberLimit;  // a number's bounds
  bool bounded = false;                           // declared with bounds
  std::vector<int32_t> texts;                     // kText: the ids of its texts, in order
  int32_t seen_unit = -1;                         // a "seen" flag: the unit it tells of
  // A number only compared with constants and changed by constants is kept exactly only as
  // far as those comparisons tell its values apart: past the largest constant when it only
  // grows, below the smallest when it only shrinks, all values are one.
  bool exact = false;  // read otherwise: printed, compared with a variable, copied
  bool grows = false, shrinks = false;
  int64_t cmin = 0, cmax = 0;  // the constants it is compared with
  bool compared = false;
  bool saturate_hi = false, saturate_lo = false;
  int32_t top = 0, bottom = 0;        // the values that stand for all values past them
  int first_read = 0, first_set = 0;  // source lines (0: none)
  int exact_line = 0;                 // the first line that needs its exact value
  int shown_line = 0;                 // the first line that shows it
  bool Hidden() const { return seen_unit >= 0; }
};

struct Expr {
  enum Op : uint8_t {
    kConst,  // value
    kVar,    // value: the variable
    kNot,
    kNeg,
    kAnd,
    kOr,
    kEq,
    kNe,
    kLt,
    kLe,
    kGt,
    kGe,
    kAdd,
    kSub,
  };
  Op op = kConst;
  Type type = Type::kFlag;
  int32_t a = -1, b = -1;  // operands (indices into the pool)
  int32_t value = 0;
};

// A {name} in a story line.
struct Ref {
  uint32_t at, size;  // in the line's text, braces included
  int32_t var;
};

struct Instr {
  enum Kind : uint8_t {
    kLabel,    // where a unit begins (a no-op)
    kLine,     // a story line
    kSet,      // var := expr
    kBranch,   // if not expr, go to target; join: where its @if ... @end ends
    kSkip,     // go to target
    kGoto,     // a continuation jump to unit `target`
    kChoices,  // @choices: targets
  };
  Kind kind = kLine;
  // kLine: a choice line; a page command ('/E', '//', '/I', '/P') and whether it is '/E'.
  bool choice = false, page_command = false, end = false, verbatim = false;
  int32_t line = 0;
  int32_t unit = 0;
  std::string_view text;  // kLine: the source line as written
  uint32_t body = 0;      // kLine: where the story text begins in it (2 after "@@", "@|")
  uint32_t text_end = 0;  // kLine with a target: where the text before " -> target" ends
  int32_t target = -1;    // kLine: the choice's unit; kGoto: the unit; kBranch, kSkip: index
  int32_t join = -1;      // kBranch: the index after its @end
  int32_t var = -1;       // kSet
  int32_t expr = -1;      // kSet, kBranch
  uint32_t refs_begin = 0, refs_end = 0;        // kLine: into Program::refs
  uint32_t effects_begin = 0, effects_end = 0;  // kLine: the choice's changes, in effects
  std::vector<int32_t> targets;                 // kChoices: units
};

struct Unit {
  std::string_view label;  // empty for the text before the first label
  int line = 0;
  size_t at = 0;
  int32_t begin = 0, end = 0;  // instructions [begin, end) in Program::instrs
  int32_t seen_var = -1;       // the flag that "seen LABEL" reads
  bool arrows = false;         // it has choice lines with targets (it ends in their block)
};

struct Program {
  std::vector<Var> vars;
  std::vector<std::string> texts;  // the texts of @text variables, by id
  std::vector<Expr> exprs;
  std::vector<Ref> refs;
  std::vector<Instr> instrs;
  std::vector<Instr> effects;  // the changes of choices (kSet, kBranch, kSkip)
  std::vector<Unit> units;
  std::vector<std::string_view> header;  // @title, @header, @readcount, @tail lines
  std::vector<int32_t> header_lines;
  // What the editor's outline shows: every variable named, where.
  std::vector<VariableMention> mentions;
  // Which variables are live where each unit begins (bit sets of vars, `words` each).
  size_t words = 1;
  std::vector<uint64_t> live;
};

// Parses a source with state and runs the analyses. Findings go to `findings` (errors make
// the program unusable: `ok` false).
struct Parsed {
  Program program;
  std::vector<Finding> findings;
  bool ok = true;
};
Parsed Parse(std::string_view source, std::string_view file_name);

inline Finding MakeFinding(std::string_view file, int line, int column, Level level,
                           const char* code, std::string message, std::string fix) {
  Finding f;
  f.file = std::string(file);
  f.line = line;
  f.column = column;
  f.level = level;
  f.code = code;
  f.message = std::move(message);
  f.fix = std::move(fix);
  return f;
}

// The value of an expression in a state (flags 0 or 1, texts their ids).
int64_t Eval(const Program& p, int32_t expr, const int32_t* state);
// A variable's new value, kept within its bounds and saturated.
int32_t Settle(const Var& v, int64_t value);
// A value of a variable as a writer reads it: true or false, the number, or the text.
std::string ValueText(const Program& p, const Var& v, int32_t value);

}  // namespace storykit::state
