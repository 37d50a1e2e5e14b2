// The story's variables as the state of .spin: what each is (a flag, a whole number, a text
// from a fixed set), told by how the story sets, compares and shows it, and the conditions
// and changes of the story in the language of .spin.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "yrnc/import/expression.h"

namespace yrnc::twine {

class StateMap {
 public:
  enum class Type : uint8_t { kNone, kFlag, kNumber, kText, kConflict };

  // ---- what the story does with its variables
  void Condition(const Expr& e);
  void Changes(const std::vector<Change>& changes);
  // A variable whose value the text shows.
  void Shown(const std::string& var);
  // A text variable whose value names the passage of a link or a jump.
  void Target(const std::string& var);
  // A variable that a use the state cannot say (code, a typed answer, a part of it) names:
  // it is no state variable.
  void Unmapped(const std::string& var, std::string why);

  // Decides each variable's type once every use is known. `keep_out` are variables the
  // reader keeps itself (typed answers and constant texts only shown): no state variables.
  // `bounded` are numbers to keep within the numbers the story names (and ten more).
  void Resolve(const std::set<std::string>& keep_out, const std::set<std::string>& bounded = {});
  // The text a variable holds before anything sets it ("" unless told: SugarCube shows an
  // unset variable as its own name, "$name").
  void SetUnsetText(std::function<std::string(const std::string&)> unset) {
    unset_ = std::move(unset);
  }
  // How a text of the story is written in .spin (its characters in code page 437).
  void SetTextConverter(std::function<std::string(std::string_view)> convert) {
    convert_ = std::move(convert);
  }
  // The bounds of a number that is kept within bounds ("0 to 12"), or empty.
  std::string Bounds(const std::string& var) const;
  // The state variable of a .spin name, or empty.
  std::string VariableNamed(const std::string& spin) const;

  // ---- the results
  bool IsState(const std::string& var) const;
  Type TypeOf(const std::string& var) const;
  // Why a variable is no state variable (empty when it is one, or was never used).
  std::string Why(const std::string& var) const;
  // A condition in .spin (empty when it cannot be said); `label` gives the label of a passage
  // (empty for one the story does not have), "" the passage being read.
  std::string Render(const Expr& e,
                     const std::function<std::string(const std::string&)>& label) const;
  // The text of an @set line (empty when a change cannot be said).
  std::string RenderChanges(const std::vector<Change>& changes,
                            const std::function<std::string(const std::string&)>& label) const;
  // Whether a variable is tested in a condition or compared.
  bool Tested(const std::string& var) const;
  // The texts a state variable of texts can hold, as the story writes them (not the one it
  // holds before anything sets it); empty for any other variable.
  std::vector<std::string> Texts(const std::string& var) const;
  // The declarations of every state variable, one line each.
  std::string Declarations() const;
  bool Empty() const;
  // The .spin name of a state variable.
  std::string NameOf(const std::string& var) const;

 private:
  struct Var {
    bool flag = false, number = false, text = false, truthy = false;
    std::set<std::string> texts;
    std::set<std::string> same_as;  // compared with or set from these variables
    bool shown = false, tested = false;
    int64_t low = 0, high = 0;  // the numbers the story gives it or compares it with
    bool bounded = false;
    std::string unmapped;  // why it is no state variable
    Type type = Type::kNone;
    std::string name;  // in .spin
  };
  enum class Kind : uint8_t { kFlag, kNumber, kText, kAny };
  // What an expression gives: a flag, a number, a text, or (a variable) as that variable.
  void Facts(const Expr& e, bool boolean);
  void Number(const std::string& var, int64_t n);
  Kind KindOf(const Expr& e) const;
  std::string Value(const Expr& e, Type type,
                    const std::function<std::string(const std::string&)>& label) const;
  std::string Cond(const Expr& e,
                   const std::function<std::string(const std::string&)>& label) const;

  std::map<std::string, Var> vars_;
  std::function<std::string(std::string_view)> convert_;
  std::function<std::string(const std::string&)> unset_;
  std::string UnsetText(const std::string& var) const { return unset_ ? unset_(var) : ""; }
  // A text as .spin writes it: a word as it stands, anything else in double quotes.
  std::string TextValue(const std::string& t) const;
  static std::string TextValueOf(const std::string& written);
};

}  // namespace yrnc::twine
