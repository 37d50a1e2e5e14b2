// The code of a story format's conditions and changes, as far as the state of .spin can say
// it: variables that are flags, whole numbers or texts, comparisons with constants, and, or,
// not, sums, and whether a passage has been seen. Anything else (random values, arrays,
// property access, other calls) is Unknown, and the construct that holds it is reported.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace yrnc::twine {

enum class Syntax : uint8_t { kHarlowe, kSugarCube, kChapbook, kSnowman };

struct Expr {
  enum Kind : uint8_t {
    kUnknown,  // name: what could not be read
    kVar,      // name
    kNumber,   // number
    kText,     // name: the text
    kBool,     // number: 0 or 1
    kNot,      // args[0]
    kAnd,      // args[0], args[1]
    kOr,       // args[0], args[1]
    kCompare,  // op ("=", "!=", "<", "<=", ">", ">="), args[0], args[1]
    kSum,      // op ("+", "-"), args[0], args[1]
    kSeen,     // name: the passage (empty: the passage being read)
  } kind = kUnknown;
  std::string name;
  int64_t number = 0;
  std::string op;
  std::vector<Expr> args;

  bool Known() const;  // no part of it is kUnknown
  // A count of the visits of a passage compared with a number (a kCompare whose args[0] holds
  // the count): its passage (empty: the passage being read).
  bool Visits() const;
  std::string VisitsOf() const;
  // A kVar that stands for the visits or the history of passages, no variable of the story.
  bool Passages() const;
};

// Whether "visited n times op n" says "has been seen" (seen true) or "has not been seen"
// (seen false) for every count a passage can have; false when it says neither. The passage
// being read (`current`) counts this visit too, as Harlowe's visits and SugarCube's
// visited() do.
bool SeenByVisits(const std::string& op, int64_t n, bool current, bool& seen);

// Reads a condition or a value. `it` names the variable Harlowe's `it` stands for (in a
// change), or is empty.
Expr ParseExpr(std::string_view code, Syntax syntax, std::string_view it = {});

// One change of a variable: var op value, op one of "=", "+=", "-=".
struct Change {
  std::string var;
  std::string op;
  Expr value;
};

// The changes of a setting: Harlowe's (set:) and (put:) arguments, SugarCube's <<set>>,
// Snowman's statements, a Chapbook vars line's name and value. Returns false when one of them
// is not a change of a variable (then `changes` holds those read before it).
bool ParseChanges(std::string_view code, Syntax syntax, std::vector<Change>& changes);

// Whether a name can be a variable of .spin as it stands (and is not one of its words).
std::string SpinName(std::string_view name);

}  // namespace yrnc::twine
