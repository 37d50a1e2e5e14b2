// Reading the code of conditions and changes in the syntax of each story format.
#include "yrnc/import/expression.h"

#include <cctype>

#include "storykit/syntax.h"

namespace yrnc::twine {

namespace {

bool NameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool NameChar(char c) {
  return NameStart(c) || (c >= '0' && c <= '9');
}

// How many times a passage was visited (the passage being read counts its own visit), as
// Harlowe's visits and SugarCube's visited() tell it: only a comparison that means "has been
// seen" maps. Held in a kVar whose name begins with this byte.
constexpr char kVisitsMark = '\x01';
// Harlowe's (history:), which only `contains "P"` maps.
constexpr std::string_view kHistory = "\x02history";

// Code that cannot be mapped becomes a node of the tree, not an error; Known() finds it later.
// `what` names the part that failed.
Expr Unknown(std::string what) {
  Expr e;
  e.kind = Expr::kUnknown;
  e.name = std::move(what);
  return e;
}
Expr Make(Expr::Kind kind, std::vector<Expr> args = {}, std::string op = {}) {
  Expr e;
  e.kind = kind;
  e.args = std::move(args);
  e.op = std::move(op);
  return e;
}
bool IsVisits(const Expr& e) {
  return e.kind == Expr::kVar && !e.name.empty() && e.name[0] == kVisitsMark;
}

// `text` holds a variable's name without its `$` or `s.`, or a quoted text without its quotes.
// `number` counts only for kNumber. kBad stands for code that the parser does not read.
struct Token {
  enum Kind : uint8_t { kEnd, kVar, kNumber, kText, kWord, kSymbol, kBad } kind = kEnd;
  std::string text;
  int64_t number = 0;
};

// A recursive descent parser with one token of lookahead. From loosest to tightest the levels are
// Or, And, Unary, Compare, Sum and Atom, each calling the next. `token_` is the first token not
// yet used and `pos_` lies just past it; each method leaves them so for its caller. `s_` and `it_`
// are views, so the code and the variable name must outlive the parser.
class Parser {
 public:
  Parser(std::string_view code, Syntax syntax, std::string_view it)
      : s_(code), syntax_(syntax), it_(it) {
    Advance();
  }

  // Reads a condition. Tokens left over mean that the code was only partly understood, so the
  // whole of it becomes unknown instead of passing for the part that was read.
  Expr Whole() {
    Expr e = Or();
    if (token_.kind != Token::kEnd) return Unknown(std::string(s_));
    return Boolean(std::move(e));
  }
  // Reads the value of a change. Unlike Whole, it leaves a bare count of visits as a count, which
  // Known() then refuses.
  Expr Value() {
    Expr e = Or();
    if (token_.kind != Token::kEnd) return Unknown(std::string(s_));
    return e;
  }

 private:
  void Advance() { token_ = Next(); }
  // Compares words and symbols only, so the quoted text "and" is never taken for the operator.
  bool Is(std::string_view word) const {
    return (token_.kind == Token::kWord || token_.kind == Token::kSymbol) && token_.text == word;
  }
  bool Take(std::string_view word) {
    if (!Is(word)) return false;
    Advance();
    return true;
  }

  Token Next() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    Token t;
    if (pos_ >= s_.size()) return t;
    const char c = s_[pos_];
    const bool dollars = syntax_ == Syntax::kHarlowe || syntax_ == Syntax::kSugarCube;
    if (dollars && (c == '$' || c == '_') && pos_ + 1 < s_.size() && NameStart(s_[pos_ + 1])) {
      size_t j = pos_ + 1;
      while (j < s_.size() && NameChar(s_[j])) ++j;
      t.kind = Token::kVar;
      // `$gold` gives `gold`, but `_gold` keeps its underscore as part of the name.
      t.text = std::string(s_.substr(c == '$' ? pos_ + 1 : pos_, j - pos_ - (c == '$' ? 1 : 0)));
      pos_ = j;
      return Property(t);
    }
    if (syntax_ == Syntax::kSnowman && s_.substr(pos_, 2) == "s." &&
        (pos_ == 0 || !NameChar(s_[pos_ - 1])) && pos_ + 2 < s_.size() && NameStart(s_[pos_ + 2])) {
      size_t j = pos_ + 2;
      while (j < s_.size() && NameChar(s_[j])) ++j;
      t.kind = Token::kVar;
      t.text = std::string(s_.substr(pos_ + 2, j - pos_ - 2));
      pos_ = j;
      return Property(t);
    }
    if (c >= '0' && c <= '9') {
      size_t j = pos_;
      int64_t n = 0;
      // The limit is tested before each digit, so `n` stays below ten thousand million and cannot
      // overflow. 1234567890 is read whole; of 12345678901 the last digit is left over, and the
      // test below makes the token bad.
      while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9' && n < 1'000'000'000) {
        n = n * 10 + (s_[j] - '0');
        ++j;
      }
      pos_ = j;
      if (j < s_.size() && (s_[j] == '.' || NameChar(s_[j]))) {
        t.kind = Token::kBad;  // a fraction, or a number too large
        return t;
      }
      t.kind = Token::kNumber;
      t.number = n;
      return t;
    }
    if (c == '"' || c == '\'' || c == '`') {
      size_t j = pos_ + 1;
      std::string text;
      while (j < s_.size() && s_[j] != c) {
        // A backslash is dropped and the character after it is taken as it is, so an escaped quote
        // does not end the text.
        if (s_[j] == '\\' && j + 1 < s_.size()) ++j;
        text += s_[j++];
      }
      if (j >= s_.size()) {
        t.kind = Token::kBad;
        pos_ = s_.size();
        return t;
      }
      pos_ = j + 1;
      t.kind = Token::kText;
      t.text = std::move(text);
      return t;
    }
    if (NameStart(c)) {
      size_t j = pos_;
      while (j < s_.size() && NameChar(s_[j])) ++j;
      t.kind = Token::kWord;
      t.text = std::string(s_.substr(pos_, j - pos_));
      pos_ = j;
      // Chapbook's variables are bare names (a dotted one is a property: not a variable).
      if (syntax_ == Syntax::kChapbook && t.text != "true" && t.text != "false" &&
          !(pos_ < s_.size() && (s_[pos_] == '(' || s_[pos_] == '.'))) {
        // This takes in words such as `and` or `is` as well, so in Chapbook only the symbols
        // (`&&`, `==`) act as operators.
        t.kind = Token::kVar;
      }
      return t;
    }
    // A longer operator must come before any that it begins with: were `=` tried first, `==` would
    // be read as two symbols.
    for (std::string_view op :
         {"===", "!==", "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "++",
          "--",  "<",   ">",  "!",  "+",  "-",  "=",  "(",  ")",  ",",  ":"}) {
      if (s_.substr(pos_, op.size()) == op) {
        pos_ += op.size();
        t.kind = Token::kSymbol;
        t.text = std::string(op);
        return t;
      }
    }
    t.kind = Token::kBad;
    pos_ = s_.size();
    return t;
  }

  // A variable followed by a property, an index or a call is no variable of its own.
  Token Property(Token t) {
    if (pos_ < s_.size() && (s_[pos_] == '.' || s_[pos_] == '[' || s_[pos_] == '(')) {
      // A bad token that also ends the input: nothing after the property is read, and the
      // variable's own name cannot pass for the property's value.
      t.kind = Token::kBad;
      pos_ = s_.size();
    }
    return t;
  }

  Expr Or() {
    Expr left = And();
    while (Is("or") || Is("||")) {
      Advance();
      // Both sides go through Boolean, so that `visits and $key` tests a comparison on the left
      // and not a bare count. The loop groups from the left, as in Or.
      left = Make(Expr::kOr, {Boolean(std::move(left)), Boolean(And())});
    }
    return left;
  }
  Expr And() {
    Expr left = Unary();
    while (Is("and") || Is("&&")) {
      Advance();
      left = Make(Expr::kAnd, {Boolean(std::move(left)), Boolean(Unary())});
    }
    return left;
  }
  Expr Unary() {
    // Takes a whole comparison as its operand: `not $x is 3` is not ($x = 3).
    if (Take("not") || Take("!")) return Make(Expr::kNot, {Boolean(Unary())});
    return Compare();
  }
  Expr Compare() {
    Expr left = Sum();
    std::string op;
    if (Take("is")) {
      op = Take("not") ? "!=" : "=";
      // Here `is` begins a test of membership or type, not of equality. The word is left unread,
      // so Whole and Value make the whole code unknown.
      if (Is("in") || Is("a") || Is("an")) return Unknown("is " + token_.text);
    } else if (Take("isnot") || Take("neq") || Take("!=") || Take("!==")) {
      op = "!=";
    } else if (Take("eq") || Take("==") || Take("===")) {
      op = "=";
    } else if (Take("<") || Take("lt")) {
      op = "<";
    } else if (Take("<=") || Take("lte")) {
      op = "<=";
    } else if (Take(">") || Take("gt")) {
      op = ">";
    } else if (Take(">=") || Take("gte")) {
      op = ">=";
    } else if (Take("contains")) {
      Expr right = Sum();
      // The one use of the history that has a meaning here: `(history:) contains "P"` becomes "P
      // was seen".
      if (left.kind == Expr::kVar && left.name == kHistory && right.kind == Expr::kText) {
        Expr seen = Make(Expr::kSeen);
        seen.name = right.name;
        return seen;
      }
      return Unknown("contains");
    } else {
      return left;
    }
    Expr right = Sum();
    // Puts the count of visits on the left, where Visits() and VisitsOf() look for it, and mirrors
    // the operator to match: `2 < visits` becomes `visits > 2`. `=` and `!=` read the same both
    // ways.
    if (IsVisits(right)) {
      std::swap(left, right);
      op = op == "<" ? ">" : op == "<=" ? ">=" : op == ">" ? "<" : op == ">=" ? "<=" : op;
    }
    return Make(Expr::kCompare, {std::move(left), std::move(right)}, op);
  }
  Expr Sum() {
    Expr left = Atom();
    while (Is("+") || Is("-")) {
      std::string op = token_.text;
      Advance();
      // Groups from the left, so `5 - 2 - 1` is (5 - 2) - 1.
      left = Make(Expr::kSum, {std::move(left), Atom()}, op);
    }
    return left;
  }
  Expr Atom() {
    const Token t = token_;
    switch (t.kind) {
      case Token::kNumber: {
        Advance();
        Expr e = Make(Expr::kNumber);
        e.number = t.number;
        return e;
      }
      case Token::kText: {
        Advance();
        Expr e = Make(Expr::kText);
        e.name = t.text;
        return e;
      }
      case Token::kVar: {
        Advance();
        Expr e = Make(Expr::kVar);
        e.name = t.text;
        return e;
      }
      case Token::kWord:
        return Word();
      case Token::kSymbol:
        if (t.text == "-") {
          Advance();
          // A minus sign is read only before a literal number; `-$x` is unknown.
          if (token_.kind != Token::kNumber) return Unknown("-");
          Expr e = Make(Expr::kNumber);
          e.number = -token_.number;
          Advance();
          return e;
        }
        if (t.text == "(") {
          Advance();
          // Harlowe's macro call: (name: arguments).
          if (syntax_ == Syntax::kHarlowe && token_.kind == Token::kWord) {
            // Telling `(visited: "P")` from `(it + 1)` takes a second token of lookahead. When no
            // colon follows the word, restoring both the position and the token undoes that one
            // Advance, and the bracket is read as a plain group.
            const size_t save = pos_;
            const Token word = token_;
            Advance();
            if (Take(":")) return HarloweCall(word.text);
            pos_ = save;
            token_ = word;
          }
          Expr inner = Or();
          if (!Take(")")) return Unknown("(");
          return inner;
        }
        break;
      case Token::kEnd:
      case Token::kBad:
        break;
    }
    // Steps over the token so that parsing moves on; at the end of the code this stays at kEnd.
    Advance();
    return Unknown(t.text);
  }
  Expr Word() {
    const std::string word = token_.text;
    Advance();
    if (word == "true" || word == "false") {
      Expr e = Make(Expr::kBool);
      e.number = word == "true";
      return e;
    }
    // `it` is the variable being changed: in `$x to it + 1` it reads as `$x`. A condition has no
    // such variable, so there the word ends up unknown.
    if (syntax_ == Syntax::kHarlowe && word == "it" && !it_.empty()) {
      Expr e = Make(Expr::kVar);
      e.name = std::string(it_);
      return e;
    }
    if (syntax_ == Syntax::kHarlowe && (word == "visits" || word == "visit")) {
      Expr e = Make(Expr::kVar);
      e.name = std::string(1, kVisitsMark);
      return e;
    }
    // SugarCube's visited("P"), visited(), hasVisited("P"); Snowman's and Chapbook's are
    // code of their own.
    if (syntax_ == Syntax::kSugarCube && (word == "visited" || word == "hasVisited") && Take("(")) {
      std::string passage;
      if (token_.kind == Token::kText) {
        passage = token_.text;
        // The passage may be left out for `visited` alone, where it means the passage being read.
        // A second argument fails at the closing bracket below.
        Advance();
      } else if (word == "hasVisited" || !Is(")")) {
        return Unknown(word);
      }
      if (!Take(")")) return Unknown(word);
      Expr e = Make(word == "visited" ? Expr::kVar : Expr::kSeen);
      // The passage follows the mark; the mark alone stands for the passage being read.
      // `hasVisited` is a yes or no already and needs no count.
      e.name = word == "visited" ? std::string(1, kVisitsMark) + passage : passage;
      return e;
    }
    return Unknown(word);
  }
  // (visited: "P") is whether P was seen; (history:) is only for `contains`.
  Expr HarloweCall(const std::string& name) {
    // With more than one passage the closing bracket is not found, and the call falls through to
    // unknown.
    if (name == "visited" && token_.kind == Token::kText) {
      Expr e = Make(Expr::kSeen);
      e.name = token_.text;
      Advance();
      if (Take(")")) return e;
    }
    if (name == "history" && Take(")")) {
      Expr e = Make(Expr::kVar);
      e.name = std::string(kHistory);
      return e;
    }
    return Unknown("(" + name + ":)");
  }

  // A count of visits standing alone means "visited at all".
  Expr Boolean(Expr e) {
    if (IsVisits(e)) return Make(Expr::kCompare, {std::move(e), Make(Expr::kNumber)}, "!=");
    return e;
  }

  std::string_view s_;
  Syntax syntax_;
  std::string_view it_;
  size_t pos_ = 0;
  Token token_;
};

// The parts of code between commas (or semicolons) outside quotes and brackets.
std::vector<std::string_view> SplitTop(std::string_view code, std::string_view separators) {
  std::vector<std::string_view> parts;
  int depth = 0;
  char quote = 0;
  size_t begin = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quote) {
      // Skips the escaped character, so that an escaped quote does not close the text.
      if (c == '\\') ++i;
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'' || c == '`') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (depth == 0 && separators.find(c) != std::string_view::npos) {
      parts.push_back(code.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  parts.push_back(code.substr(begin));
  return parts;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The variable at the start of `s` in the format's syntax, and where it ends.
std::string VariableAt(std::string_view s, Syntax syntax, size_t& end) {
  // An empty result means no variable. `end` counts from the start of `s`, sign or prefix
  // included: for `$gold to 3` the name is `gold` and `end` is 5.
  size_t i = 0;
  if (syntax == Syntax::kSnowman) {
    if (s.substr(0, 2) != "s.") return {};
    i = 2;
  } else if (syntax != Syntax::kChapbook) {
    if (s.empty() || (s[0] != '$' && s[0] != '_')) return {};
    i = s[0] == '$' ? 1 : 0;
  }
  const size_t begin = i;
  if (i >= s.size() || !NameStart(s[i])) return {};
  while (i < s.size() && NameChar(s[i])) ++i;
  end = i;
  // A property or an element is not a variable of its own, so changing it cannot count as changing
  // the whole.
  if (i < s.size() && (s[i] == '.' || s[i] == '[')) return {};
  return std::string(s.substr(begin, i - begin));
}

}  // namespace

// A bare count of visits or the bare history. No variable can be taken for one, because names read
// from code begin with a letter or an underscore.
bool Expr::Passages() const {
  return kind == kVar && !name.empty() && (name[0] == kVisitsMark || name == kHistory);
}

// Whether the whole tree was understood. A count of visits is accepted only as the left side of a
// comparison with a literal number, so that test must come before the loop, which would refuse the
// count as a bare one.
bool Expr::Known() const {
  if (kind == kUnknown || Passages()) return false;
  if (Visits()) return args[1].kind == kNumber;
  for (const Expr& a : args) {
    if (!a.Known()) return false;
  }
  return true;
}

// Looks at the left side only; Compare has already moved the count there.
bool Expr::Visits() const {
  return kind == kCompare && IsVisits(args[0]);
}

// Only for an expression whose Visits() is true. Empty means the passage being read.
std::string Expr::VisitsOf() const {
  return args[0].name.substr(1);
}

// Decides whether comparing a count of visits with `n` says the same as "seen" or "not seen". True
// when it does, with `seen` telling which. For the passage being read, `visits > 1` is false at 1
// and true from 2 on, so it means seen before; `visits is 1` is the opposite, not seen before.
// `visits >= 3` is neither, since it tells 2 from 3, and gives false.
bool SeenByVisits(const std::string& op, int64_t n, bool current, bool& seen) {
  // The passage being read has been visited once at least (this visit); another, not.
  const int64_t low = current ? 1 : 0, threshold = low + 1;
  auto holds = [&](int64_t c) {
    return op == "="    ? c == n
           : op == "!=" ? c != n
           : op == "<"  ? c < n
           : op == "<=" ? c <= n
           : op == ">"  ? c > n
                        : c >= n;
  };
  bool same = true, opposite = true;
  // Trying counts to just past both `n` and the threshold is enough, because beyond them neither
  // side of the comparison changes.
  for (int64_t c = low; c <= std::max<int64_t>(n, threshold) + 2; ++c) {
    same = same && holds(c) == (c >= threshold);
    opposite = opposite && holds(c) == (c < threshold);
  }
  seen = same;
  return same || opposite;
}

// `it` is the variable being changed. When it is empty the code is a condition, otherwise the
// value of a change.
Expr ParseExpr(std::string_view code, Syntax syntax, std::string_view it) {
  Parser parser(code, syntax, it);
  return it.empty() ? parser.Whole() : parser.Value();
}

// Adds one change for each part of the code and skips empty parts. False means that a part is no
// change this reader knows; `changes` may then already hold the parts before it. A value that
// cannot be read does not give false: it is stored as an unknown expression, which the caller
// finds with Known().
bool ParseChanges(std::string_view code, Syntax syntax, std::vector<Change>& changes) {
  for (std::string_view part : SplitTop(code, syntax == Syntax::kSnowman ? ";," : ",")) {
    part = Trimmed(part);
    if (part.empty()) continue;
    if (syntax == Syntax::kHarlowe) {
      // $x to value, or value into $x.
      const size_t into = part.rfind(" into ");
      if (into != std::string_view::npos) {
        size_t end = 0;
        const std::string_view target = Trimmed(part.substr(into + 6));
        const std::string var = VariableAt(target, syntax, end);
        // The variable must fill the whole target, so anything after its name is refused.
        if (var.empty() || end != target.size()) return false;
        changes.push_back({var, "=", ParseExpr(part.substr(0, into), syntax, var)});
        continue;
      }
    }
    size_t end = 0;
    const std::string var = VariableAt(part, syntax, end);
    if (var.empty()) return false;
    std::string_view rest = Trimmed(part.substr(end));
    if (rest == "++" || rest == "--") {
      // `$x++` is stored as `$x += 1`, so users of the changes need no case for it.
      Expr one;
      one.kind = Expr::kNumber;
      one.number = 1;
      changes.push_back({var, rest == "++" ? "+=" : "-=", one});
      continue;
    }
    // `to` must end as a word, so `$x total` is no assignment, and `==` is a comparison, not a
    // change.
    std::string op;
    if (syntax != Syntax::kChapbook && rest.substr(0, 2) == "to" &&
        (rest.size() == 2 || !NameChar(rest[2])) &&
        (syntax == Syntax::kHarlowe || syntax == Syntax::kSugarCube)) {
      op = "=";
      rest.remove_prefix(2);
    } else if (rest.substr(0, 2) == "+=" || rest.substr(0, 2) == "-=") {
      op = std::string(rest.substr(0, 2));
      rest.remove_prefix(2);
    } else if (!rest.empty() && rest[0] == '=' && rest.substr(0, 2) != "==" &&
               syntax != Syntax::kHarlowe) {
      op = "=";
      rest.remove_prefix(1);
    } else if (syntax == Syntax::kChapbook && !rest.empty() && rest[0] == ':') {
      op = "=";
      rest.remove_prefix(1);
    } else {
      return false;
    }
    // The variable is passed on as `it`: Harlowe's `$x to it + 1` becomes x = x + 1.
    changes.push_back({var, op, ParseExpr(Trimmed(rest), syntax, var)});
  }
  return !changes.empty();
}

// Makes a name of letters, digits and underscores that is no keyword: `gold-coins` gives
// `gold_coins`, `2nd` gives `v2nd` and an empty name gives `v`. It works byte by byte, so a
// two-byte UTF-8 letter becomes two underscores. Different names can give the same result, as
// `a-b` and `a_b` do.
std::string SpinName(std::string_view name) {
  std::string out;
  for (char c : name) out += NameChar(c) ? c : '_';
  if (out.empty() || !NameStart(out[0])) out.insert(0, "v");
  // Tested last, on the finished name, since the steps above can change it.
  if (storykit::spin::IsKeyword(out)) out += '_';
  return out;
}

}  // namespace yrnc::twine
