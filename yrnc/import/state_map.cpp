// The story's variables as the state of .spin.
#include "yrnc/import/state_map.h"

#include <algorithm>

#include "yrnc/import/import_internal.h"

namespace yrnc::twine {

namespace {

// The operator that keeps a comparison's meaning when its two sides change places: 5 < x becomes x
// > 5. Any other operator, = and != among them, reads the same both ways and comes back as it is.
std::string Mirror(const std::string& op) {
  return op == "<" ? ">" : op == "<=" ? ">=" : op == ">" ? "<" : op == ">=" ? "<=" : op;
}

bool Ordering(const std::string& op) {
  return op != "=" && op != "!=";
}

}  // namespace

// Takes a text already in its written form. Only ASCII letters and digits go bare, so a space, an
// underscore or an accented letter brings quotes, and the empty text becomes "" rather than
// nothing. Nothing is escaped here: Resolve turns down variables whose texts hold a quote, a
// backslash or a brace.
std::string StateMap::TextValueOf(const std::string& t) {
  const bool word = !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  return word ? t : "\"" + t + "\"";
}

std::string StateMap::TextValue(const std::string& text) const {
  return TextValueOf(convert_ ? convert_(text) : text);
}

// Gathers what an expression reveals about the kinds of its variables; nothing is decided until
// Resolve. `boolean` says the expression stands where a yes or no is wanted. A bare variable there
// is only marked truthy, a hint that Resolve uses when no firmer kind is known.
void StateMap::Facts(const Expr& e, bool boolean) {
  switch (e.kind) {
    case Expr::kVar:
      if (boolean) vars_[e.name].truthy = true;
      break;
    case Expr::kNot:
    case Expr::kAnd:
    case Expr::kOr:
      for (const Expr& a : e.args) Facts(a, true);
      break;
    case Expr::kCompare: {
      // A comparison of visit counts says nothing about the kind of a variable.
      if (e.Visits()) break;
      const Expr* a = &e.args[0];
      const Expr* b = &e.args[1];
      // After this, `a` is a variable if either side is one, so the cases below need only look at
      // `b`.
      if (a->kind != Expr::kVar) std::swap(a, b);
      if (a->kind == Expr::kVar && b->kind == Expr::kVar) {
        // The link is made in both directions, so that Resolve reaches the whole group from
        // whichever variable it meets first. An ordering also settles the kind, since only numbers
        // can be ordered.
        vars_[a->name].same_as.insert(b->name);
        vars_[b->name].same_as.insert(a->name);
        if (Ordering(e.op)) vars_[a->name].number = vars_[b->name].number = true;
      } else if (a->kind == Expr::kVar) {
        Var& v = vars_[a->name];
        if (b->kind == Expr::kNumber) {
          v.number = true;
          Number(a->name, b->number);
        } else if (b->kind == Expr::kText) {
          v.text = true;
          v.texts.insert(b->name);
          if (Ordering(e.op)) v.unmapped = "it is compared as a text with " + e.op;
        } else if (b->kind == Expr::kBool) {
          v.flag = true;
          if (Ordering(e.op)) v.unmapped = "a flag is compared with " + e.op;
        } else {
          v.number = true;  // compared with a sum
          Facts(*b, false);
        }
      } else {
        // Neither side is a variable itself, but variables may sit deeper, as in a sum compared
        // with a number.
        for (const Expr& arg : e.args) Facts(arg, false);
      }
      break;
    }
    case Expr::kSum:
      for (const Expr& a : e.args) {
        if (a.kind == Expr::kVar) vars_[a.name].number = true;
        Facts(a, false);
      }
      break;
    default:
      break;
  }
}

void StateMap::Condition(const Expr& e) {
  if (!e.Known()) return;
  Facts(e, true);
  // A second walk marks each variable in the condition as tested, at whatever depth. It is kept
  // apart from Facts because Changes calls Facts too, and being read in a change does not count as
  // a test.
  std::vector<const Expr*> todo{&e};
  while (!todo.empty()) {
    const Expr* x = todo.back();
    todo.pop_back();
    if (x->Visits()) continue;
    if (x->kind == Expr::kVar) vars_[x->name].tested = true;
    for (const Expr& a : x->args) todo.push_back(&a);
  }
}

bool StateMap::Tested(const std::string& var) const {
  const auto it = vars_.find(var);
  return it != vars_.end() && it->second.tested;
}

StateMap::Kind StateMap::KindOf(const Expr& e) const {
  switch (e.kind) {
    case Expr::kBool:
    case Expr::kNot:
    case Expr::kAnd:
    case Expr::kOr:
    case Expr::kCompare:
    case Expr::kSeen:
      return Kind::kFlag;
    case Expr::kNumber:
    case Expr::kSum:
      return Kind::kNumber;
    case Expr::kText:
      return Kind::kText;
    default:
      return Kind::kAny;
  }
}

void StateMap::Changes(const std::vector<Change>& changes) {
  for (const Change& c : changes) {
    // References into a std::map stay valid when entries are added, so `v` can be used after the
    // other lookups below. The lookup also creates the entry, so a variable that is only ever
    // unset is still known to Resolve.
    Var& v = vars_[c.var];
    if (c.op == "unset") continue;  // back to where it started, whatever it is
    if (!c.value.Known()) {
      v.unmapped = "it is set to a value that the reader cannot work out";
      continue;
    }
    // An operator that works on the old value makes the variable a number, and a variable on the
    // right as well. The amount is not passed to Number, so it does not widen the bounds.
    if (c.op != "=") {
      v.number = true;
      if (c.value.kind == Expr::kVar) vars_[c.value.name].number = true;
      Facts(c.value, false);
      if (KindOf(c.value) != Kind::kNumber && c.value.kind != Expr::kVar)
        v.unmapped = "it is changed by a value that is no number";
      continue;
    }
    switch (KindOf(c.value)) {
      case Kind::kFlag:
        v.flag = true;
        Facts(c.value, c.value.kind != Expr::kBool);
        break;
      case Kind::kNumber:
        v.number = true;
        if (c.value.kind == Expr::kNumber) Number(c.var, c.value.number);
        Facts(c.value, false);
        break;
      case Kind::kText:
        v.text = true;
        v.texts.insert(c.value.name);
        break;
      case Kind::kAny:
        // A plain copy tells no kind by itself; it ties the two variables together, and Resolve
        // gives them one type from what is known of either.
        if (c.value.kind == Expr::kVar) {
          v.same_as.insert(c.value.name);
          vars_[c.value.name].same_as.insert(c.var);
        }
        break;
    }
  }
}

// Both ends start at 0, the value a number has before it is set, so the range includes 0 whatever
// the story names: 3 and 12 give 0 to 12, and -2 alone gives -2 to 0.
void StateMap::Number(const std::string& var, int64_t n) {
  Var& v = vars_[var];
  v.low = std::min(v.low, n);
  v.high = std::max(v.high, n);
}

std::string StateMap::Bounds(const std::string& var) const {
  const auto it = vars_.find(var);
  if (it == vars_.end() || !it->second.bounded) return {};
  // Only the upper end gets the ten extra: if the highest number named is 2, the result is "0 to
  // 12".
  return std::to_string(it->second.low) + " to " + std::to_string(it->second.high + 10);
}

std::string StateMap::VariableNamed(const std::string& spin) const {
  for (const auto& [n, v] : vars_) {
    if (IsState(n) && v.name == spin) return n;
  }
  return {};
}

void StateMap::Shown(const std::string& var) {
  vars_[var].shown = true;
}

void StateMap::Target(const std::string& var) {
  Var& v = vars_[var];
  // Naming a passage counts as a use, so Resolve does not drop the variable as never tested.
  v.text = v.tested = true;
}

std::vector<std::string> StateMap::Texts(const std::string& var) const {
  if (!IsState(var) || TypeOf(var) != Type::kText) return {};
  const Var& v = vars_.at(var);
  std::vector<std::string> out;
  for (const std::string& t : v.texts) {
    // Resolve gives a whole group one set of texts, but the unset text can differ by variable, so
    // it is taken out here for each one.
    if (t != UnsetText(var)) out.push_back(t);
  }
  return out;
}

void StateMap::Unmapped(const std::string& var, std::string why) {
  Var& v = vars_[var];
  // The first reason given is kept; later calls do not replace it.
  if (v.unmapped.empty()) v.unmapped = std::move(why);
}

// Must run after the uses are gathered and before the results are asked for, since names and types
// are given out here. Works group by group: collect the linked variables, merge their facts, pick
// one type, then name each member that has no reason against it.
void StateMap::Resolve(const std::set<std::string>& keep_out,
                       const std::set<std::string>& bounded) {
  for (const std::string& b : bounded) vars_[b].bounded = true;
  // Variables set from or compared with one another are of one type, with one set of texts.
  std::set<std::string> done;
  std::set<std::string> names;
  for (auto& [name, v] : vars_) {
    if (done.count(name)) continue;
    // Follows the links to their end: if a is set from b and b is compared with c, all three form
    // one group though a and c never meet.
    std::vector<std::string> group{name}, todo{name};
    done.insert(name);
    while (!todo.empty()) {
      const std::string n = todo.back();
      todo.pop_back();
      for (const std::string& other : vars_[n].same_as) {
        if (done.insert(other).second) {
          group.push_back(other);
          todo.push_back(other);
        }
      }
    }
    bool flag = false, number = false, text = false, truthy = false, read = false;
    std::set<std::string> texts;
    std::string unmapped;
    for (const std::string& n : group) {
      const Var& g = vars_[n];
      flag |= g.flag;
      number |= g.number;
      text |= g.text;
      truthy |= g.truthy;
      read |= g.tested || g.shown;
      texts.insert(g.texts.begin(), g.texts.end());
      // One member that cannot be state rules out the group, because the others take values from
      // it or are compared with it.
      if (unmapped.empty() && !g.unmapped.empty()) unmapped = g.unmapped;
      if (unmapped.empty() && keep_out.count(n)) unmapped = "the reader keeps it itself";
    }
    for (const std::string& t : texts) {
      // The checks look at the text as it will be written, since conversion can change its
      // characters and its length. Forty characters are still allowed.
      const std::string written = convert_ ? convert_(t) : t;
      if (written.find_first_of("\"\\\n{}") != std::string::npos ||
          written.find('\0') != std::string::npos)
        unmapped = "a text of it holds a double quote, a backslash, a brace or a line break";
      if (Chars(written) > 40) unmapped = "a text of it is longer than 40 characters";
    }
    // Adding the three flags counts the kinds found: a variable both set to true and compared with
    // 3 gives 2, a conflict. Truthiness comes last, so a number tested bare stays a number, and a
    // variable known only from bare tests becomes a flag.
    const int kinds = flag + number + text;
    const Type type = kinds > 1 ? Type::kConflict
                      : flag    ? Type::kFlag
                      : number  ? Type::kNumber
                      : text    ? Type::kText
                      : truthy  ? Type::kFlag
                                : Type::kNone;
    for (const std::string& n : group) {
      Var& g = vars_[n];
      g.type = type;
      g.texts = texts;
      // A member's own reason stands before the group's. A text variable with no known texts
      // counts as never set, as there would be no values to declare. `read` holds for the whole
      // group, so a variable that is only copied into a tested one is kept.
      if (g.unmapped.empty()) {
        if (!unmapped.empty()) {
          g.unmapped = unmapped;
        } else if (type == Type::kConflict) {
          g.unmapped = "it holds values of more than one kind (flags, numbers, texts)";
        } else if (type == Type::kNone || (type == Type::kText && texts.empty())) {
          g.unmapped = "it is never set";
        } else if (!read) {
          g.unmapped = "it is never shown or tested";
        }
      }
      if (g.unmapped.empty()) {
        std::string spin = SpinName(n);
        while (names.count(spin)) spin += '_';
        names.insert(spin);
        g.name = spin;
      }
    }
  }
}

// The name is empty until Resolve gives one, so nothing is state before that. A reason added
// afterwards by Unmapped takes the variable out again.
bool StateMap::IsState(const std::string& var) const {
  const auto it = vars_.find(var);
  return it != vars_.end() && it->second.unmapped.empty() && !it->second.name.empty();
}

// Gives the type even of a variable that is no state variable, so check IsState before relying on
// it.
StateMap::Type StateMap::TypeOf(const std::string& var) const {
  const auto it = vars_.find(var);
  return it == vars_.end() ? Type::kNone : it->second.type;
}

std::string StateMap::Why(const std::string& var) const {
  const auto it = vars_.find(var);
  return it == vars_.end() ? std::string() : it->second.unmapped;
}

std::string StateMap::NameOf(const std::string& var) const {
  const auto it = vars_.find(var);
  return it == vars_.end() ? std::string() : it->second.name;
}

bool StateMap::Empty() const {
  for (const auto& [name, v] : vars_) {
    if (IsState(name)) return false;
  }
  return true;
}

// Writes an expression as a value of the wanted type. An empty result means it cannot be said, and
// callers pass that on; the empty text is no such case, as it comes out as two quotes. A variable
// fits only if it is state and of the same type.
std::string StateMap::Value(const Expr& e, Type type,
                            const std::function<std::string(const std::string&)>& label) const {
  if (e.kind == Expr::kVar) return IsState(e.name) && TypeOf(e.name) == type ? NameOf(e.name) : "";
  switch (type) {
    case Type::kFlag:
      if (e.kind == Expr::kBool) return e.number ? "true" : "false";
      return Cond(e, label);
    case Type::kNumber:
      if (e.kind == Expr::kNumber) return std::to_string(e.number);
      if (e.kind == Expr::kSum) {
        const std::string a = Value(e.args[0], type, label), b = Value(e.args[1], type, label);
        return a.empty() || b.empty() ? "" : a + " " + e.op + " " + b;
      }
      return "";
    case Type::kText:
      return e.kind == Expr::kText ? TextValue(e.name) : "";
    default:
      return "";
  }
}

std::string StateMap::Cond(const Expr& e,
                           const std::function<std::string(const std::string&)>& label) const {
  switch (e.kind) {
    case Expr::kVar:
      if (!IsState(e.name)) return "";
      switch (TypeOf(e.name)) {
        case Type::kFlag:
          return NameOf(e.name);
        case Type::kNumber:
          return NameOf(e.name) + " != 0";
        case Type::kText: {
          // A text counts as true when it is neither empty nor the text shown for an unset
          // variable, so both are ruled out when they differ.
          const std::string unset = UnsetText(e.name);
          return NameOf(e.name) + " != \"\"" +
                 (unset.empty() ? "" : " and " + NameOf(e.name) + " != " + TextValueOf(unset));
        }
        default:
          return "";
      }
    case Expr::kNot: {
      const std::string a = Cond(e.args[0], label);
      if (a.empty()) return "";
      // A space shows that the part is more than one word and needs brackets: "not lamp", but "not
      // (gold != 0)".
      return a.find(' ') == std::string::npos ? "not " + a : "not (" + a + ")";
    }
    case Expr::kAnd:
    case Expr::kOr: {
      // not binds first, then and, then or.
      auto part = [&](const Expr& x) {
        const std::string c = Cond(x, label);
        // Only an or inside an and needs brackets: "(a or b) and c".
        return !c.empty() && e.kind == Expr::kAnd && x.kind == Expr::kOr ? "(" + c + ")" : c;
      };
      const std::string a = part(e.args[0]), b = part(e.args[1]);
      // If one half cannot be said, the whole cannot: leaving it out would change when the
      // condition holds.
      if (a.empty() || b.empty()) return "";
      return a + (e.kind == Expr::kAnd ? " and " : " or ") + b;
    }
    case Expr::kSeen: {
      const std::string l = label(e.name);
      return l.empty() ? "" : "seen " + l;
    }
    case Expr::kCompare: {
      if (e.Visits()) {
        // Counts of visits map where they tell seen from not seen.
        const std::string passage = e.VisitsOf();
        const std::string l = label(passage);
        bool seen = false;
        // The third argument is true when the visits counted are those of the passage being read,
        // given either by an empty name or by a name with the same label.
        if (l.empty() ||
            !SeenByVisits(e.op, e.args[1].number, passage.empty() || l == label(""), seen))
          return "";
        return (seen ? "seen " : "not seen ") + l;
      }
      const Expr* a = &e.args[0];
      const Expr* b = &e.args[1];
      std::string op = e.op;
      // The variable goes on the left, so 5 < gold is written "gold > 5".
      if (a->kind != Expr::kVar && b->kind == Expr::kVar) {
        std::swap(a, b);
        op = Mirror(op);
      }
      if (a->kind != Expr::kVar || !IsState(a->name)) return "";
      const Type type = TypeOf(a->name);
      const std::string name = NameOf(a->name);
      if (type == Type::kFlag && b->kind == Expr::kBool) {
        if (Ordering(op)) return "";
        // Equal to true and not equal to false both give the bare name; the other two pairings
        // give "not" and the name.
        return (b->number != 0) == (op == "=") ? name : "not " + name;
      }
      if (type != Type::kNumber && Ordering(op)) return "";
      const std::string value = Value(*b, type, label);
      // Value can write a sum for a change, but a comparison with a sum on the right is refused
      // here.
      if (value.empty() || (b->kind == Expr::kSum)) return "";
      return name + " " + op + " " + value;
    }
    default:
      return "";
  }
}

std::string StateMap::Render(const Expr& e,
                             const std::function<std::string(const std::string&)>& label) const {
  if (!e.Known()) return "";
  return Cond(e, label);
}

// All or nothing: one change that cannot be said empties the whole line, so that a story's changes
// are not half applied. An empty list gives the same empty result.
std::string StateMap::RenderChanges(
    const std::vector<Change>& changes,
    const std::function<std::string(const std::string&)>& label) const {
  std::string out;
  for (const Change& c : changes) {
    if (!IsState(c.var)) return "";
    const Type type = TypeOf(c.var);
    const std::string name = NameOf(c.var);
    std::string part;
    if (c.op == "unset") {
      // Puts back the value the variable starts with: false, 0 or its unset text, which
      // Declarations lists first.
      part = name + (type == Type::kFlag     ? " = false"
                     : type == Type::kNumber ? " = 0"
                                             : " = " + TextValueOf(UnsetText(c.var)));
    } else if (c.op != "=") {
      const std::string value = type == Type::kNumber ? Value(c.value, type, label) : "";
      if (value.empty()) return "";
      part = name + " " + c.op + " " + value;
    } else if (type == Type::kFlag && c.value.kind == Expr::kBool) {
      // A flag is set by its bare name, so setting lamp to true and gold to 3 gives "lamp, gold =
      // 3".
      part = c.value.number ? name : name + " = false";
    } else {
      const std::string value = Value(c.value, type, label);
      if (value.empty()) return "";
      part = name + " = " + value;
    }
    out += (out.empty() ? "" : ", ") + part;
  }
  return out;
}

std::string StateMap::Declarations() const {
  std::string out;
  for (const auto& [n, v] : vars_) {
    if (!IsState(n)) continue;
    switch (v.type) {
      case Type::kFlag:
        out += "@flag " + v.name + "\n";
        break;
      case Type::kNumber:
        out += "@number " + v.name + (v.bounded ? " = 0, " + Bounds(n) : "") + "\n";
        break;
      case Type::kText: {
        // The first text listed is the starting one, and it is skipped in the loop so that it does
        // not appear twice: with an empty unset text and the texts blue and red, the line ends in
        // "" | blue | red.
        const std::string unset = UnsetText(n);
        out += "@text " + v.name + " = " + TextValueOf(unset);
        for (const std::string& t : v.texts) {
          if (t != unset) out += " | " + TextValue(t);
        }
        out += "\n";
        break;
      }
      default:
        break;
    }
  }
  return out;
}

}  // namespace yrnc::twine
