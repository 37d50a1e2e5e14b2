// Parsing a source with state into units of instructions, and the analyses that keep the
// expansion small: which variables are live where a unit begins, and which numbers need not
// be kept exactly. See state.h for the passes.
#include <algorithm>
#include <unordered_map>

#include "platform/cp437.h"
#include "storykit/state.h"
#include "storykit/story_format.h"
#include "storykit/syntax.h"

namespace storykit::state {

namespace {

using spin::IsAlpha;
using spin::IsBlank;
using spin::IsDigit;
using spin::IsKeyword;
using spin::ListOf;

bool IsNameStart(char c) {
  return IsAlpha(c) || c == '_';
}
bool IsNameChar(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '_';
}
// Labels allow '-' and '.', which the expression tokens do not: 'old-mill' is one label, but in a
// sum it would read as a name, a minus and another name. That is why labels inside conditions are
// read with Lexer::LabelName and not with Next.
bool IsLabelChar(char c) {
  return IsNameChar(c) || c == '-' || c == '.';
}

// The phrases carry their article because the messages splice them into sentences, as in "'+'
// takes a number, and this is a flag".
const char* TypeName(Type t) {
  switch (t) {
    case Type::kFlag:
      return "a flag";
    case Type::kNumber:
      return "a number";
    case Type::kText:
      return "a text";
  }
  return "";
}

// The directive's name of an '@' line ("if" for "@if x").
std::string_view DirectiveName(std::string_view line) {
  // Starts after the '@', so the line must hold at least that one character. For "@" alone the
  // name comes out empty, and for "@:north" it is ":north", which is why Directive looks for the
  // colon before it asks for a name.
  size_t i = 1;
  while (i < line.size() && !IsBlank(line[i])) ++i;
  return line.substr(1, i - 1);
}

// One token of an expression or a change, with its byte offset in the line.
struct Token {
  enum Kind : uint8_t { kEnd, kName, kNumber, kText, kOp, kBad } kind = kEnd;
  std::string_view text;  // the name, the number's digits, the text between quotes, the op
  size_t at = 0;
};

// Cuts the rest of a directive line into tokens, one at a time. Blanks before a token are skipped
// and the token's offset counts from the start of the line, not from where the lexer began, so it
// can go straight into a finding. Past the end it keeps returning kEnd with the line's length as
// its offset.
class Lexer {
 public:
  Lexer(std::string_view line, size_t from) : line_(line), i_(from) {}
  // Peek leaves in after_ the place where the token it found ends; taking that token is just
  // moving there. A Peek must therefore set after_ on each of its return paths.
  Token Next() {
    Token t = Peek();
    i_ = after_;
    return t;
  }
  // Does not move i_, so it can be repeated, and the parser uses it both to look at the operator
  // ahead and to learn where the next operand begins for an error message.
  Token Peek() {
    size_t i = i_;
    while (i < line_.size() && IsBlank(line_[i])) ++i;
    Token t;
    t.at = i;
    if (i >= line_.size()) {
      after_ = i;
      return t;
    }
    const char c = line_[i];
    size_t j = i + 1;
    if (IsNameStart(c)) {
      while (j < line_.size() && IsNameChar(line_[j])) ++j;
      t.kind = Token::kName;
    } else if (IsDigit(c)) {
      while (j < line_.size() && IsDigit(line_[j])) ++j;
      t.kind = Token::kNumber;
    } else if (c == '"') {
      const size_t close = line_.find('"', i + 1);
      // An unclosed quote swallows the rest of the line as one bad token, its text still beginning
      // with the quote. Atom looks at that first character to say that the closing quote is the
      // trouble.
      if (close == std::string_view::npos) {
        t.kind = Token::kBad;
        t.text = line_.substr(i);
        after_ = line_.size();
        return t;
      }
      t.kind = Token::kText;
      // The token's text leaves the quotes out while its offset still points at the opening one.
      // There is no escape, so a quoted text ends at the next quote.
      t.text = line_.substr(i + 1, close - i - 1);
      after_ = close + 1;
      return t;
    } else {
      t.kind = Token::kOp;
      // Two-character operators are tried first, or "<=" would come out as '<' followed by '='. At
      // the end of the line substr gives a single character, which matches none of the pairs and
      // falls through to the single ones.
      const std::string_view two = line_.substr(i, 2);
      if (two == "==" || two == "!=" || two == "<=" || two == ">=" || two == "+=" || two == "-=" ||
          two == "<>") {
        j = i + 2;
      } else if (std::string_view("=<>+-(),|").find(c) == std::string_view::npos) {
        // A character that starts no token, such as a lone '!', still takes up one place, so the
        // lexer moves on and the message can quote it.
        t.kind = Token::kBad;
      }
    }
    t.text = line_.substr(i, j - i);
    after_ = j;
    return t;
  }
  // A label's name (letters, digits, '_', '-', '.') from here.
  Token LabelName() {
    size_t i = i_;
    while (i < line_.size() && IsBlank(line_[i])) ++i;
    size_t j = i;
    while (j < line_.size() && IsLabelChar(line_[j])) ++j;
    // Moves i_ itself and leaves after_ alone, which is fine since the next Peek works after_ out
    // again. When no label character stands here, the token is kEnd at the place where the label
    // was expected.
    i_ = j;
    Token t;
    t.kind = j > i ? Token::kName : Token::kEnd;
    t.text = line_.substr(i, j - i);
    t.at = i;
    return t;
  }
  size_t Position() const { return i_; }

 private:
  std::string_view line_;
  size_t i_;
  size_t after_ = 0;
};

Instr Op(Instr::Kind kind) {
  Instr ins;
  ins.kind = kind;
  return ins;
}

// Turns the source into instructions in one pass over the lines, then settles what needed the
// whole source. While reading, each line appends to the instruction list or, under a choice line,
// to the separate list of changes; label names and "seen" tests are noted for later because a
// label may stand below its use. Expressions are nodes in one shared vector, referred to by index
// since the vector grows. One parser serves one Run: the result is moved out at the end.
class Parser {
 public:
  Parser(std::string_view source, std::string_view file_name)
      : src_(source), file_name_(file_name) {}
  Parsed Run();

 private:
  // An @if that is still open. Its jumps are filled in later: a false branch goes to the next arm,
  // which Else or End knows, and each finished arm jumps past the @end, which End alone knows. The
  // indices count in the list that Code() gave while the group was read.
  struct IfFrame {
    int32_t branch = -1;  // the pending kBranch (-1 after @else)
    std::vector<int32_t> branches, skips;
    bool has_else = false;
    int line = 0;
    bool effects = false;  // a group of a choice's changes
  };
  // A label named as a target, kept until the labels are known. The place in the source is stored
  // along with it, because by the time Resolve reports a missing label raw_ and line_no_ have
  // moved on.
  struct Target {
    std::string_view name;
    int line;
    size_t line_at;
    size_t at;
    bool effects;   // in Program::effects
    int32_t instr;  // the instruction
    int32_t index;  // -1: its target; else the index into its targets
  };

  void Report(Level level, size_t at, const char* code, std::string message, std::string fix = {}) {
    Report(level, line_no_, spin::ColumnOf(raw_, at), code, std::move(message), std::move(fix));
  }
  void Report(Level level, int line, int column, const char* code, std::string message,
              std::string fix) {
    // An error also keeps Run from going on to Resolve and Analyse, so those can rely on a program
    // whose lines were all accepted. Warnings leave the flag alone.
    if (level == Level::kError) out_.ok = false;
    out_.findings.push_back(
        MakeFinding(file_name_, line, column, level, code, std::move(message), std::move(fix)));
  }
  void Error(size_t at, const char* code, std::string message, std::string fix = {}) {
    Report(Level::kError, at, code, std::move(message), std::move(fix));
  }

  // The one switch between the two lists. An index taken from Here() has a meaning only together
  // with the list that was current when it was taken.
  std::vector<Instr>& Code() { return in_effects_ ? p_.effects : p_.instrs; }
  void Push(Instr ins) {
    ins.line = line_no_;
    // New instructions belong to the latest unit, so a unit must be in the list before its first
    // instruction is pushed.
    ins.unit = static_cast<int32_t>(p_.units.size() - 1);
    Code().push_back(std::move(ins));
  }
  int32_t Here() { return static_cast<int32_t>(Code().size()); }
  void Line(size_t index);
  void Directive();
  void StoryLine(uint32_t body, bool verbatim);
  void Declare(std::string_view kind, size_t from);
  void Set(size_t from);
  void Branch(IfFrame& f, size_t from);
  void If(size_t from);
  void Else(size_t from);
  void End();
  void NewUnit(std::string_view name, size_t at);
  bool EffectGroupFollows(size_t index) const;
  void EndEffects();
  bool TargetName(std::string_view name, size_t at, int32_t instr, int32_t index);

  // Expressions.
  int32_t AddExpr(Expr e) {
    p_.exprs.push_back(e);
    return static_cast<int32_t>(p_.exprs.size() - 1);
  }
  int32_t Expression(Lexer& lx);
  int32_t Or(Lexer& lx);
  int32_t And(Lexer& lx);
  int32_t Joined(Lexer& lx, std::string_view word);
  int32_t Not(Lexer& lx);
  int32_t Compare(Lexer& lx);
  int32_t Sum(Lexer& lx);
  int32_t Atom(Lexer& lx);
  bool Expect(const Expr& e, Type want, size_t at, const char* what);
  bool MatchTexts(int32_t a, int32_t b, size_t at);
  int32_t Condition(size_t from);
  void Mention(std::string_view name, size_t at, VariableMention::Kind kind, int32_t var);
  // A name in an expression that matches no variable. It may turn out to be a text of the text
  // variable it is compared with, or a misspelling, and it is kept with its place until one or the
  // other is decided.
  struct Word {
    std::string_view name;
    size_t at;
  };
  void UnknownWord(const Word& w);
  std::string ClosestVariable(std::string_view name) const;
  int32_t FindVar(std::string_view name) const {
    auto it = var_ids_.find(name);
    return it == var_ids_.end() ? -1 : it->second;
  }
  int32_t SeenVar(std::string_view label, size_t at);
  int32_t InternText(std::string_view text);
  void NoteConstantCompare(int32_t a, int32_t b);
  void ScanReads(int32_t e, bool allowed);

  void Resolve();
  void Analyse();
  void Liveness();
  void ReadsBeforeSets();

  std::string_view src_;
  std::string_view file_name_;
  Parsed out_;
  // Refers into out_, so out_ has to be declared above it, and a copied or moved parser would
  // still write into the first one's result.
  Program& p_ = out_.program;
  std::vector<std::string_view> lines_;
  std::vector<size_t> line_at_;
  // The line being read, a view into src_. Several places subtract the two data pointers to get
  // the line's offset in the source, so raw_ must not be pointed at text held elsewhere.
  std::string_view raw_;
  int line_no_ = 0;
  bool story_begun_ = false;
  std::vector<IfFrame> ifs_;
  bool in_effects_ = false;
  int32_t effects_owner_ = -1;  // the choice line whose changes follow (-1: none)
  size_t effect_ifs_ = 0;       // open @if groups among them
  std::unordered_map<std::string_view, int32_t> var_ids_;
  std::unordered_map<std::string_view, int32_t> label_ids_;  // name -> unit
  std::unordered_map<std::string, int32_t> text_ids_;
  std::vector<Target> targets_;
  // Keyed by the index of the expression node. Entries leave when a comparison or an assignment
  // accounts for the word; what remains after a condition is parsed is an unknown variable.
  std::unordered_map<int32_t, Word> words_;  // expressions that are bare words (a text?)
  // Each place where 'seen LABEL' is written. Uses of the same label share one flag in `var`, but
  // each keeps its own position so that an undefined label is reported wherever it is named.
  struct SeenUse {
    std::string_view label;
    int line;
    size_t line_at, at;
    int32_t var;
  };
  std::vector<SeenUse> seen_uses_;
  std::vector<std::string_view> label_names_;
  // Reads before sets: the lines that read each variable (for the warnings), in order.
  struct Read {
    int32_t var;
    int32_t pc;  // the instruction that reads it (in instrs; -1 in effects: `owner`)
    int line;
    int column;
  };
  std::vector<Read> reads_;
  // In a choice's changes it holds -1 minus the index of the choice line, so one number tells both
  // cases apart: the choice at 7 is stored as -8, and -1 - (-8) gives 7 back in ReadsBeforeSets.
  // Subtracting from -1 keeps index 0 distinct.
  int32_t reading_pc_ = -1;  // the instruction the expression being parsed belongs to
  int32_t setting_ = -1;     // the variable whose new value is being parsed
};

void Parser::Mention(std::string_view name, size_t at, VariableMention::Kind kind, int32_t var) {
  const Var& v = p_.vars[static_cast<size_t>(var)];
  // The flags behind "seen" have no name written in the source as a variable, so they are left out
  // of the mentions.
  if (v.Hidden()) return;
  p_.mentions.push_back({name, static_cast<size_t>(raw_.data() - src_.data()) + at, line_no_, kind,
                         static_cast<VariableMention::Type>(v.type)});
}

int32_t Parser::InternText(std::string_view text) {
  // Equal texts get equal ids, so the checks on texts compare integers. The id offered is the size
  // of the list before the append, which is exactly the place the new text takes; when the text is
  // already known the offer is dropped and the old id returned.
  auto [it, added] = text_ids_.emplace(std::string(text), static_cast<int32_t>(p_.texts.size()));
  if (added) p_.texts.emplace_back(text);
  return it->second;
}

// Splits the source first and parses afterwards, because EffectGroupFollows has to look at lines
// below the current one. Lines end at '\n' with an optional '\r' before it, and a newline at the
// very end does not add an empty last line. Resolve runs when no error was found, and Analyse only
// if Resolve found none either, since its walk over the edges takes each target as a unit's index.
Parsed Parser::Run() {
  size_t pos = 0;
  // Skips a UTF-8 byte order mark, which would otherwise hide an '@' at the start of the first
  // line. The stored offsets still count it, as they are offsets in the whole source.
  if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < src_.size()) {
    size_t end = src_.find('\n', pos);
    if (end == std::string_view::npos) end = src_.size();
    std::string_view line = src_.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.push_back(line);
    line_at_.push_back(pos);
    pos = end + 1;
  }
  // Unit 0 is the text before any label. It gets a kLabel instruction like the others, so each
  // unit has at least one instruction and units[u].begin is a valid index even when the unit is
  // empty.
  p_.units.push_back({});
  Push(Op(Instr::kLabel));
  for (size_t k = 0; k < lines_.size(); ++k) {
    line_no_ = static_cast<int>(k) + 1;
    raw_ = lines_[k];
    Line(k);
  }
  line_no_ = std::max<int>(1, static_cast<int>(lines_.size()));
  raw_ = lines_.empty() ? std::string_view() : lines_.back();
  // A choice at the bottom of the source still has its changes open. Closing them here sets where
  // their range ends.
  EndEffects();
  for (const IfFrame& f : ifs_) {
    Report(Level::kError, f.line, 1, "open-if", "this @if has no @end",
           "write @end after the lines it governs");
  }
  p_.units.back().end = static_cast<int32_t>(p_.instrs.size());
  if (out_.ok) Resolve();
  if (out_.ok) Analyse();
  return std::move(out_);
}

bool Parser::EffectGroupFollows(size_t index) const {
  // From the @if at `index` to its @end: nothing but changes, comments and further @if
  // groups of changes.
  int depth = 0;
  // Needed before the @if is parsed, because it decides which list the branch goes to. An @if
  // right under a choice whose group holds a story line belongs to the page instead, and so does
  // one with an empty line inside: a line shorter than two characters answers false. Running out
  // of lines before the matching @end answers false as well.
  for (size_t k = index; k < lines_.size(); ++k) {
    const std::string_view line = lines_[k];
    if (line.size() < 2 || line[0] != '@') return false;
    if (line[1] == '#') continue;
    const std::string_view name = DirectiveName(line);
    if (name == "if") {
      ++depth;
    } else if (name == "end") {
      // The count starts with the @if at `index` itself, so it returns to zero at the @end that
      // closes that one and not at the end of a nested group.
      if (--depth == 0) return true;
    } else if (name != "else" && name != "set") {
      return false;
    }
  }
  return false;
}

// Writes the end of the open choice's range of changes and goes back to the main list. Calling it
// with no choice open changes nothing of note, so callers need not check first.
void Parser::EndEffects() {
  if (effects_owner_ >= 0) {
    p_.instrs[static_cast<size_t>(effects_owner_)].effects_end =
        static_cast<uint32_t>(p_.effects.size());
  }
  effects_owner_ = -1;
  in_effects_ = false;
  effect_ifs_ = 0;
}

void Parser::Line(size_t index) {
  const std::string_view line = raw_;
  if (effects_owner_ >= 0) {
    // The changes of the choice line above: @set lines and @if groups of them, right under it.
    const bool comment = line.size() >= 2 && line[0] == '@' && line[1] == '#';
    // Story lines and empty lines get an empty name here, which matches none of the tests below
    // and so ends the changes.
    const std::string_view name =
        line.size() >= 2 && line[0] == '@' ? DirectiveName(line) : std::string_view();
    // An @else or @end counts as part of the changes only while a group opened among them is open.
    // With "@if x", a choice line, "@set y" and "@end", effect_ifs_ is 0 at the @end, so the
    // changes stop there and the @end closes the page's own @if.
    const bool more = comment || name == "set" ||
                      (name == "if" && (effect_ifs_ > 0 || EffectGroupFollows(index))) ||
                      (effect_ifs_ > 0 && (name == "else" || name == "end"));
    if (!more) {
      EndEffects();
    } else if (!in_effects_) {
      in_effects_ = true;
    }
  }
  // Empty lines among the declarations at the top are layout.
  if (line.empty() && !story_begun_) return;
  // After the first story line or label an empty line is text of the page and becomes a kLine like
  // any other line without '@'.
  if (line.empty() || line[0] != '@') {
    StoryLine(0, false);
    return;
  }
  if (line.size() >= 2 && line[1] == '#') return;
  if (line.size() >= 2 && (line[1] == '@' || line[1] == '|')) {
    // The first argument is how many characters to skip before the text. "@@home" shows "@home",
    // dropping one '@', while "@|" drops two characters and marks the line verbatim, so no arrow
    // and no {name} is looked for in it.
    StoryLine(line[1] == '@' ? 1 : 2, line[1] == '|');
    return;
  }
  Directive();
}

// The units of the source: the text before the first label, then one for each label.
void Parser::NewUnit(std::string_view name, size_t at) {
  // Comes before the checks so that the choice's range is closed even when the label is refused.
  EndEffects();
  if (!ifs_.empty()) {
    Error(0, "label-in-if", "a label inside @if: a jump to it would skip the condition around it",
          "put the label above the @if (line " + std::to_string(ifs_.back().line) +
              "), or close the @if with @end before it");
    return;
  }
  if (!spin::IsLabelName(name)) {
    Error(at, "bad-label-name",
          "'" + std::string(name) +
              "' is not a label name: a name begins with a letter or '_' and goes on with "
              "letters, digits, '_', '-' and '.'");
    return;
  }
  story_begun_ = true;
  const int32_t unit = static_cast<int32_t>(p_.units.size());
  // The map keeps the first definition: emplace does not overwrite, and the message takes the
  // earlier line from the unit found there.
  auto [it, added] = label_ids_.emplace(name, unit);
  if (!added) {
    Error(at, "duplicate-label",
          "duplicate label '" + std::string(name) + "': it is already defined at line " +
              std::to_string(p_.units[static_cast<size_t>(it->second)].line),
          "give one of the two another name");
    return;
  }
  label_names_.push_back(name);
  // The old unit ends where the new one begins, with no gap between them. ForEachEdge depends on
  // it: running past the end of a unit lands on the next unit's label instruction.
  p_.units.back().end = static_cast<int32_t>(p_.instrs.size());
  Unit u;
  u.label = name;
  u.line = line_no_;
  u.at = static_cast<size_t>(raw_.data() - src_.data()) + at;
  u.begin = static_cast<int32_t>(p_.instrs.size());
  p_.units.push_back(u);
  Push(Op(Instr::kLabel));
}

// Checks the form of a name and notes it for Resolve; whether the label exists is not known yet.
// The caller passes the index its instruction will have, so nothing may be pushed to the same list
// between taking that index and pushing the instruction.
bool Parser::TargetName(std::string_view name, size_t at, int32_t instr, int32_t index) {
  if (!name.empty() && IsDigit(name[0])) {
    Error(at, "position-with-state",
          "a position ('" + std::string(name) +
              "') names a place in the story file, and a story with state is written in "
              "another order than its source: name a label");
    return false;
  }
  if (!spin::IsLabelName(name)) {
    Error(at, "bad-label-name",
          "'" + std::string(name) +
              "' is not a label name: a name begins with a letter or '_' and goes on with "
              "letters, digits, '_', '-' and '.'");
    return false;
  }
  targets_.push_back({name, line_no_, static_cast<size_t>(raw_.data() - src_.data()), at,
                      in_effects_, instr, index});
  return true;
}

void Parser::StoryLine(uint32_t body, bool verbatim) {
  if (!ifs_.empty() && ifs_.back().effects) {
    Error(0, "line-in-changes", "a story line among a choice's changes",
          "close the @if above with @end first");
    return;
  }
  story_begun_ = true;
  Instr ins;
  ins.kind = Instr::kLine;
  ins.text = raw_;
  ins.body = body;
  ins.verbatim = verbatim;
  // Tests on the text use s, which starts after the '@@' or '@|', but stored offsets count from
  // raw_. Hence `body` is added to what FindArrow returns.
  const std::string_view s = raw_.substr(body);
  // A choice line: '[', one character, ']' (the character may take several bytes here).
  if (s.size() >= 3 && s[0] == '[') {
    char32_t cp;
    // The bracket's place depends on the length of the character between them. In "[é] Go" the
    // letter takes two bytes, so the ']' is looked for at offset 3 and not at 2. The max keeps the
    // step at one byte or more.
    const size_t n = std::max<size_t>(1, pc::DecodeUtf8(s, 1, cp));
    ins.choice = s.size() > 1 + n && s[1 + n] == ']';
  }
  ins.page_command = storyfile::IsPageCommandLine(s);
  ins.end = storyfile::IsEndCommandLine(s);
  // The changes of an earlier choice were closed in Line before coming here, so the index is one
  // in the main list, as effects_owner_ needs it to be.
  const int32_t pc = Here();
  bool target = false;
  if (ins.choice && !verbatim) {
    const spin::Arrow arrow = spin::FindArrow(s);
    if (arrow.kind == spin::Arrow::kTarget) {
      ins.text_end = static_cast<uint32_t>(body + arrow.text_end);
      target = TargetName(arrow.target, body + arrow.target_at, pc, -1);
      if (!target) return;
    }
  }
  if (!target && ins.choice && !ifs_.empty()) {
    Error(body, "choice-without-target",
          "a choice line under @if needs its target on its line, so that its block holds "
          "only the choices shown",
          "write it as '" + std::string(s) + " -> label'");
  }
  if (!verbatim) {
    // {name}: the value of a variable.
    ins.refs_begin = static_cast<uint32_t>(p_.refs.size());
    // With a target on the line, the search stops where the text ends, so braces in the arrow's
    // part are not taken for variables.
    const size_t limit = target ? ins.text_end : raw_.size();
    for (size_t i = body; i < limit; ++i) {
      if (raw_[i] != '{') continue;
      size_t j = i + 1;
      // Braces that do not hold exactly a name, as in "{ coins }" or "{3}", are plain text and
      // pass without a finding. The scan goes on at the next character, so a later '{' on the line
      // can still begin a reference.
      if (j >= limit || !IsNameStart(raw_[j])) continue;
      while (j < limit && IsNameChar(raw_[j])) ++j;
      if (j >= limit || raw_[j] != '}') continue;
      const std::string_view name = raw_.substr(i + 1, j - i - 1);
      const int32_t var = FindVar(name);
      if (var < 0) {
        const std::string near = ClosestVariable(name);
        // An unknown name in braces is a warning, and only when a declared name is close to it.
        // The text may mean its braces, so anything else is left as it stands.
        if (!near.empty()) {
          Report(Level::kWarning, i, "unknown-variable",
                 "no variable is named '" + std::string(name) + "': the reader sees '{" +
                     std::string(name) + "}' as it stands",
                 "did you mean '{" + near + "}'?");
        }
        continue;
      }
      Var& v = p_.vars[static_cast<size_t>(var)];
      if (v.type == Type::kFlag) {
        Error(i, "print-flag", "'" + std::string(name) + "' is a flag: it has no text to show",
              "show text for it with @if " + std::string(name) + " ... @else ... @end");
        continue;
      }
      // The reader sees the number itself, so values may not be merged the way they can for a
      // number that is merely compared with constants.
      v.exact = true;  // every value shows
      if (v.exact_line == 0) v.exact_line = line_no_;
      if (v.shown_line == 0) v.shown_line = line_no_;
      if (v.first_read == 0) v.first_read = line_no_;
      reads_.push_back({var, pc, line_no_, spin::ColumnOf(raw_, i + 1)});
      Mention(name, i + 1, VariableMention::kRead, var);
      // The place covers the braces too and counts from the start of raw_. In "You have {coins}
      // coins" the '{' is at 9 and the '}' at 15, giving offset 9 and length 7.
      p_.refs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j + 1 - i), var});
      i = j;
    }
    ins.refs_end = static_cast<uint32_t>(p_.refs.size());
  }
  if (target) {
    // Starts as an empty range at the current end of the changes. The lines below append to it and
    // EndEffects moves effects_end; a choice without changes keeps the two equal.
    ins.effects_begin = ins.effects_end = static_cast<uint32_t>(p_.effects.size());
  }
  Push(std::move(ins));
  if (target) {
    effects_owner_ = pc;
    // ForEachEdge reads it: a unit holding such a choice does not run on into the next label's
    // text.
    p_.units.back().arrows = true;
  }
}

void Parser::Directive() {
  const std::string_view line = raw_;
  if (line.size() >= 2 && line[1] == ':') {
    size_t i = 2;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    const std::string_view name = line.substr(2, i - 2);
    if (name.empty()) {
      Error(1, "bad-label", "a label without a name",
            "write the name right after the colon: @:north");
      return;
    }
    size_t rest = i;
    while (rest < line.size() && IsBlank(line[rest])) ++rest;
    if (rest < line.size()) {
      Error(i, "bad-label", "a label name holds no blanks");
      return;
    }
    NewUnit(name, 2);
    return;
  }
  const std::string_view name = DirectiveName(line);
  // Offset of the first character after the name, counting the '@'. The handlers start their lexer
  // here.
  const size_t args = 1 + name.size();
  // The words after the name.
  std::vector<std::pair<std::string_view, size_t>> words;
  for (size_t i = args; i < line.size();) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    words.emplace_back(line.substr(start, i - start), start);
  }
  if (name == "label") {
    if (words.size() != 1) {
      Error(0, "bad-directive", "@label takes one name: @label north");
      return;
    }
    NewUnit(words[0].first, words[0].second);
  } else if (name == "goto" || name == "choices") {
    EndEffects();
    story_begun_ = true;
    Instr ins;
    ins.kind = name == "goto" ? Instr::kGoto : Instr::kChoices;
    if (words.empty() || (name == "goto" && words.size() != 1)) {
      Error(0, "bad-directive",
            name == "goto" ? "@goto takes one target: @goto north"
                           : "@choices takes the targets of the page's choice lines, in "
                             "their order: @choices north south");
      return;
    }
    const int32_t pc = Here();
    for (size_t k = 0; k < words.size(); ++k) {
      // A place is kept for each word, even one TargetName refuses, so the k-th target lines up
      // with the k-th word and Resolve can write to it by index.
      if (ins.kind == Instr::kChoices) ins.targets.push_back(-1);
      TargetName(words[k].first, words[k].second, pc,
                 ins.kind == Instr::kGoto ? -1 : static_cast<int32_t>(k));
    }
    // Taken apart from the unknown directives so that the message can say why these cannot be used
    // here.
    Push(std::move(ins));
  } else if (name == "block" || name == "raw" || name == "pointer" || name == "noheader") {
    Error(0, "not-with-state",
          "@" + std::string(name) +
              " writes bytes at a place in the story file, and a story with state is "
              "written in another order than its source",
          "write the page with story lines, choice lines and @goto");
  } else if (name == "title" || name == "language" || name == "header" || name == "readcount" ||
             name == "tail") {
    // Kept as written, with their line numbers in a second list of the same length. Nothing in
    // them is checked here.
    p_.header.push_back(line);
    p_.header_lines.push_back(line_no_);
  } else if (name == "flag" || name == "number" || name == "text") {
    Declare(name, args);
  } else if (name == "set") {
    Set(args);
  } else if (name == "if") {
    If(args);
  } else if (name == "else") {
    Else(args);
  } else if (name == "end") {
    End();
  } else {
    const std::string near = spin::Closest(name, spin::DirectiveNames());
    Error(0, "unknown-directive", "unknown directive '@" + std::string(name) + "'",
          !near.empty()
              ? "did you mean '@" + near + "'?"
              : "the directives are @label (or @:), @goto, @choices, @title, "
                "@language, @header, @readcount, @tail, @flag, @number, @text, @set, @if, "
                "@else, @end, @# (a comment), @@ and @|");
  }
}

// Reads one declaration with t as the token ahead: each part of the syntax consumes what it knows
// and leaves the next token in t, so the test for kEnd at the bottom catches leftovers of all
// three kinds. The variable is added after that test, so a refused line declares nothing and the
// name stays free.
void Parser::Declare(std::string_view kind, size_t from) {
  Lexer lx(raw_, from);
  const Token name = lx.Next();
  const std::string example = kind == "flag"     ? "@flag lantern"
                              : kind == "number" ? "@number coins = 0"
                                                 : "@text mood = calm | angry | tired";
  if (story_begun_) {
    Error(0, "late-declaration",
          "@" + std::string(kind) +
              " stands at the top of the source, before the first story line or label",
          "move it up");
    return;
  }
  if (name.kind != Token::kName) {
    Error(name.at, "bad-declaration", "@" + std::string(kind) + " takes a name: " + example);
    return;
  }
  if (IsKeyword(name.text)) {
    Error(name.at, "bad-variable-name",
          "'" + std::string(name.text) + "' is a word of conditions and cannot name a variable",
          "choose another name");
    return;
  }
  if (const int32_t known = FindVar(name.text); known >= 0) {
    Error(name.at, "duplicate-variable",
          "'" + std::string(name.text) + "' is already declared at line " +
              std::to_string(p_.vars[static_cast<size_t>(known)].line),
          "give one of the two another name");
    return;
  }
  Var v;
  v.name = name.text;
  v.line = line_no_;
  v.at = static_cast<size_t>(raw_.data() - src_.data()) + name.at;
  Token t = lx.Next();
  const auto bad = [&](const Token& at, std::string message) {
    Error(at.at, "bad-declaration", std::move(message), "write it as " + example);
  };
  if (kind == "flag") {
    v.type = Type::kFlag;
    if (t.kind == Token::kOp && (t.text == "=" || t.text == "==")) {
      const Token value = lx.Next();
      if (value.kind != Token::kName || (value.text != "true" && value.text != "false")) {
        bad(value, "a flag starts true or false");
        return;
      }
      v.init = value.text == "true";
      t = lx.Next();
    }
  } else if (kind == "number") {
    v.type = Type::kNumber;
    // The minus is a token of its own, since the lexer knows digits only. The value is held as 64
    // bits while the bounds are compared and is narrowed once it is known to fit the limit.
    const auto number = [&](int64_t& out) {
      Token n = lx.Next();
      bool negative = false;
      if (n.kind == Token::kOp && n.text == "-") {
        negative = true;
        n = lx.Next();
      }
      uint32_t value = 0;
      if (n.kind != Token::kNumber || !spin::ParseUint(n.text, kNumberLimit, value)) {
        bad(n, "a whole number of at most " + std::to_string(kNumberLimit) + " was expected");
        return false;
      }
      out = negative ? -int64_t{value} : int64_t{value};
      return true;
    };
    int64_t init = 0;
    bool has_init = false;
    if (t.kind == Token::kOp && (t.text == "=" || t.text == "==")) {
      if (!number(init)) return;
      has_init = true;
      t = lx.Next();
    }
    if (t.kind == Token::kOp && t.text == ",") {
      int64_t lo = 0, hi = 0;
      if (!number(lo)) return;
      const Token to = lx.Next();
      if (to.kind != Token::kName || to.text != "to") {
        bad(to, "bounds are written 'LOW to HIGH': @number health = 3, 0 to 5");
        return;
      }
      if (!number(hi)) return;
      // Has to come before the clamp below, which is undefined when the low bound is above the
      // high one.
      if (lo > hi) {
        bad(to, "the low bound is above the high one");
        return;
      }
      v.lo = lo;
      v.hi = hi;
      v.bounded = true;
      // Without a start value the number begins as near to 0 as its bounds allow: "@number health,
      // 2 to 5" starts at 2. A start that is written out is not moved but refused when it lies
      // outside.
      if (!has_init) init = std::clamp<int64_t>(0, lo, hi);
      if (init < lo || init > hi) {
        bad(to, "it starts at " + std::to_string(init) + ", outside its bounds");
        return;
      }
      t = lx.Next();
    }
    v.init = static_cast<int32_t>(init);
  } else {
    v.type = Type::kText;
    if (t.kind != Token::kOp || (t.text != "=" && t.text != "==")) {
      bad(t, "a text variable lists its texts, the first where it starts");
      return;
    }
    for (;;) {
      const Token value = lx.Next();
      if (value.kind != Token::kName && value.kind != Token::kText &&
          value.kind != Token::kNumber) {
        bad(value, "a text is a word, or any text in double quotes");
        return;
      }
      const int32_t id = InternText(value.text);
      // Texts are compared by id, so calm and "calm" count as the same text and listing both is an
      // error.
      if (std::find(v.texts.begin(), v.texts.end(), id) != v.texts.end()) {
        bad(value, "'" + std::string(value.text) + "' is listed twice");
        return;
      }
      v.texts.push_back(id);
      t = lx.Next();
      if (t.kind != Token::kOp || t.text != "|") break;
    }
    v.init = v.texts.front();
  }
  if (t.kind != Token::kEnd) {
    bad(t, "'" + std::string(raw_.substr(t.at)) + "' is not understood here");
    return;
  }
  const int32_t id = static_cast<int32_t>(p_.vars.size());
  var_ids_.emplace(v.name, id);
  p_.vars.push_back(std::move(v));
  Mention(name.text, name.at, VariableMention::kDeclaration, id);
}

// Gives back the one flag that stands for a label having been seen, adding it at the first test.
// It is not entered in var_ids_, so @set and {name} cannot reach it through the label's name, and
// a variable may be named like a label. Adding it can move p_.vars, so a Var reference must not be
// held across an expression.
int32_t Parser::SeenVar(std::string_view label, size_t at) {
  const size_t line_at = static_cast<size_t>(raw_.data() - src_.data());
  for (const SeenUse& u : seen_uses_) {
    if (u.label != label) continue;
    const int32_t var = u.var;
    seen_uses_.push_back({label, line_no_, line_at, at, var});
    return var;
  }
  Var v;
  v.name = label;
  v.type = Type::kFlag;
  v.line = line_no_;
  // The label may stand further down, so this is a stand-by value that Resolve replaces with the
  // real unit.
  v.seen_unit = 0;  // resolved at the end
  const int32_t id = static_cast<int32_t>(p_.vars.size());
  p_.vars.push_back(v);
  seen_uses_.push_back({label, line_no_, static_cast<size_t>(raw_.data() - src_.data()), at, id});
  return id;
}

std::string Parser::ClosestVariable(std::string_view name) const {
  std::vector<std::string_view> names;
  for (const Var& v : p_.vars) {
    if (!v.Hidden()) names.push_back(v.name);
  }
  return spin::Closest(name, names);
}

void Parser::UnknownWord(const Word& w) {
  const std::string near = ClosestVariable(w.name);
  Error(w.at, "unknown-variable", "no variable is named '" + std::string(w.name) + "'",
        near.empty() ? "declare it at the top: @flag " + std::string(w.name)
                     : "did you mean '" + near + "'?");
}

bool Parser::Expect(const Expr& e, Type want, size_t at, const char* what) {
  if (e.type == want) return true;
  // Finds the node's index from its address, so `e` has to be the element in p_.exprs itself; a
  // copy would give a meaningless index. With the index, a misspelled name is reported as unknown
  // instead of as a text of the wrong type.
  const auto index = static_cast<int32_t>(&e - p_.exprs.data());
  if (auto it = words_.find(index); it != words_.end()) {
    UnknownWord(it->second);
    return false;
  }
  Error(at, "type",
        std::string(what) + " takes " + TypeName(want) + ", and this is " + TypeName(e.type));
  return false;
}

int32_t Parser::Expression(Lexer& lx) {
  return Or(lx);
}

// The grammar goes from the loosest binding to the tightest: or, and, not, comparison, sum, atom.
// "a or b and c" is therefore a or (b and c). Each level returns the index of its node, or -1 once
// an error has been reported, and the callers pass the -1 up without a second finding.
int32_t Parser::Or(Lexer& lx) {
  return Joined(lx, "or");
}

int32_t Parser::And(Lexer& lx) {
  return Joined(lx, "and");
}

// Tests joined by 'or' (of tests joined by 'and') or by 'and' (of single tests).
int32_t Parser::Joined(Lexer& lx, std::string_view word) {
  const bool is_or = word == "or";
  const auto operand = [&] { return is_or ? And(lx) : Not(lx); };
  int32_t a = operand();
  while (a >= 0) {
    const Token t = lx.Peek();
    if (t.kind != Token::kName || t.text != word) break;
    lx.Next();
    // The operand's place is taken before it is parsed, as afterwards the lexer stands behind it.
    const size_t at = lx.Peek().at;
    const int32_t b = operand();
    if (b < 0) return -1;
    const char* what = is_or ? "'or'" : "'and'";
    if (!Expect(p_.exprs[static_cast<size_t>(a)], Type::kFlag, t.at, what) ||
        !Expect(p_.exprs[static_cast<size_t>(b)], Type::kFlag, at, what)) {
      return -1;
    }
    // The result becomes the left side of the next round, so "a or b or c" is grouped as (a or b)
    // or c.
    a = AddExpr({is_or ? Expr::kOr : Expr::kAnd, Type::kFlag, a, b, 0});
  }
  return a;
}

int32_t Parser::Not(Lexer& lx) {
  const Token t = lx.Peek();
  if (t.kind == Token::kName && t.text == "not") {
    lx.Next();
    const size_t at = lx.Peek().at;
    // Calls itself and ends in Compare, so "not coins = 3" denies the whole comparison and "not
    // not x" is accepted.
    const int32_t a = Not(lx);
    if (a < 0 || !Expect(p_.exprs[static_cast<size_t>(a)], Type::kFlag, at, "'not'")) return -1;
    return AddExpr({Expr::kNot, Type::kFlag, a, -1, 0});
  }
  return Compare(lx);
}

// Two sides of a comparison of texts: a bare word on one side is one of the texts of the
// variable on the other.
bool Parser::MatchTexts(int32_t a, int32_t b, size_t at) {
  const Expr& ea = p_.exprs[static_cast<size_t>(a)];
  const Expr& eb = p_.exprs[static_cast<size_t>(b)];
  auto word = [&](int32_t e) {
    auto it = words_.find(e);
    return it == words_.end() ? nullptr : &it->second;
  };
  const Word* wa = word(a);
  const Word* wb = word(b);
  // Two bare words give no variable whose texts could explain either of them, so the first is
  // reported as unknown.
  if (wa && wb) {
    Error(wa->at, "unknown-variable", "no variable is named '" + std::string(wa->name) + "'");
    return false;
  }
  // A text named by a constant must be one the variable can hold.
  const auto check = [&](const Expr& var, const Expr& text, size_t text_at) {
    // Two variables, or two constants, pass: the test is about a constant that the variable on the
    // other side can never hold, which makes the comparison pointless and is most often a slip of
    // spelling.
    if (var.op != Expr::kVar || text.op != Expr::kConst) return true;
    const Var& v = p_.vars[static_cast<size_t>(var.value)];
    if (std::find(v.texts.begin(), v.texts.end(), text.value) != v.texts.end()) return true;
    std::vector<std::string> names;
    for (int32_t id : v.texts) names.push_back(p_.texts[static_cast<size_t>(id)]);
    Error(text_at, "unknown-text",
          "'" + p_.texts[static_cast<size_t>(text.value)] + "' is none of the texts of '" +
              std::string(v.name) + "': " + ListOf(names));
    return false;
  };
  return check(ea, eb, wb ? wb->at : at) && check(eb, ea, wa ? wa->at : at);
}

// Widens the range of constants a number is compared with. After "coins > 3" and "coins = 10" cmin
// is 3 and cmax is 10. It looks for the variable on the left, so Compare calls it both ways round
// to catch "3 < coins" too.
void Parser::NoteConstantCompare(int32_t a, int32_t b) {
  const Expr& ea = p_.exprs[static_cast<size_t>(a)];
  const Expr& eb = p_.exprs[static_cast<size_t>(b)];
  if (ea.op == Expr::kVar && eb.op == Expr::kConst && ea.type == Type::kNumber) {
    Var& v = p_.vars[static_cast<size_t>(ea.value)];
    v.cmin = v.compared ? std::min<int64_t>(v.cmin, eb.value) : eb.value;
    v.cmax = v.compared ? std::max<int64_t>(v.cmax, eb.value) : eb.value;
    v.compared = true;
  }
}

// Marks the numbers an expression reads in any way other than a comparison with a constant
// (`allowed`: this very expression is such a side) as needing their exact values.
void Parser::ScanReads(int32_t e, bool allowed) {
  const Expr& x = p_.exprs[static_cast<size_t>(e)];
  switch (x.op) {
    case Expr::kConst:
      return;
    case Expr::kVar:
      if (!allowed && x.type == Type::kNumber) {
        Var& v = p_.vars[static_cast<size_t>(x.value)];
        v.exact = true;
        if (v.exact_line == 0) v.exact_line = line_no_;
      }
      return;
    case Expr::kEq:
    case Expr::kNe:
    case Expr::kLt:
    case Expr::kLe:
    case Expr::kGt:
    case Expr::kGe: {
      const Expr& a = p_.exprs[static_cast<size_t>(x.a)];
      const Expr& b = p_.exprs[static_cast<size_t>(x.b)];
      // Each side may be a plain variable without needing exact values only if the other is a
      // constant node. "coins > 3" passes; "coins > price" marks both, and "coins > 1 + 2" marks
      // coins, because sums of constants are not folded into one node.
      ScanReads(x.a, b.op == Expr::kConst);
      ScanReads(x.b, a.op == Expr::kConst);
      return;
    }
    default:
      // Under a sum, a minus or the logical words the permission is not handed down. Comparisons
      // nested below 'and', 'or' and 'not' grant it again to their own sides.
      if (x.a >= 0) ScanReads(x.a, false);
      if (x.b >= 0) ScanReads(x.b, false);
  }
}

int32_t Parser::Compare(Lexer& lx) {
  const size_t at_a = lx.Peek().at;
  const int32_t a = Sum(lx);
  if (a < 0) return -1;
  const Token t = lx.Peek();
  // Anything but a comparison operator is left for the caller, such as the ')' that Atom expects
  // or the ',' between changes. One comparison is read and no more: in "1 < x < 5" the second '<'
  // is left over and reported there.
  if (t.kind != Token::kOp) return a;
  Expr::Op op;
  if (t.text == "=" || t.text == "==") {
    op = Expr::kEq;
  } else if (t.text == "!=" || t.text == "<>") {
    op = Expr::kNe;
  } else if (t.text == "<") {
    op = Expr::kLt;
  } else if (t.text == "<=") {
    op = Expr::kLe;
  } else if (t.text == ">") {
    op = Expr::kGt;
  } else if (t.text == ">=") {
    op = Expr::kGe;
  } else {
    return a;
  }
  lx.Next();
  const size_t at_b = lx.Peek().at;
  const int32_t b = Sum(lx);
  if (b < 0) return -1;
  const Expr ea = p_.exprs[static_cast<size_t>(a)];
  const Expr eb = p_.exprs[static_cast<size_t>(b)];
  if (ea.type != eb.type) {
    // A bare word has the type of a text, so "coin > 3" with coins declared would read as
    // comparing a text with a number. Looking for a word first gives the more useful message about
    // the unknown name.
    for (const int32_t e : {a, b}) {
      if (auto it = words_.find(e); it != words_.end()) {
        UnknownWord(it->second);
        return -1;
      }
    }
    Error(at_b, "type",
          "'" + std::string(t.text) + "' compares " + TypeName(ea.type) + " with " +
              TypeName(eb.type));
    return -1;
  }
  if (ea.type == Type::kText && !MatchTexts(a, b, at_b)) return -1;
  if (ea.type != Type::kNumber && op != Expr::kEq && op != Expr::kNe) {
    Error(t.at, "type",
          "'" + std::string(t.text) + "' compares numbers; " + TypeName(ea.type) +
              " is compared with = or !=");
    return -1;
  }
  (void)at_a;
  NoteConstantCompare(a, b);
  NoteConstantCompare(b, a);
  // The comparison has accounted for the words, so they are taken off the list; otherwise
  // Condition would report them as unknown variables.
  words_.erase(a);
  words_.erase(b);
  return AddExpr({op, Type::kFlag, a, b, 0});
}

int32_t Parser::Sum(Lexer& lx) {
  int32_t a = Atom(lx);
  while (a >= 0) {
    const Token t = lx.Peek();
    if (t.kind != Token::kOp || (t.text != "+" && t.text != "-")) break;
    lx.Next();
    const size_t at = lx.Peek().at;
    const int32_t b = Atom(lx);
    if (b < 0) return -1;
    const char* what = t.text == "+" ? "'+'" : "'-'";
    if (!Expect(p_.exprs[static_cast<size_t>(a)], Type::kNumber, t.at, what) ||
        !Expect(p_.exprs[static_cast<size_t>(b)], Type::kNumber, at, what)) {
      return -1;
    }
    a = AddExpr({t.text == "+" ? Expr::kAdd : Expr::kSub, Type::kNumber, a, b, 0});
  }
  return a;
}

int32_t Parser::Atom(Lexer& lx) {
  const Token t = lx.Next();
  switch (t.kind) {
    case Token::kEnd:
      Error(t.at, "bad-condition", "the condition ends where a value was expected");
      return -1;
    case Token::kBad:
      Error(t.at, "bad-condition",
            t.text.size() > 0 && t.text[0] == '"'
                ? "this quoted text has no closing '\"'"
                : "'" + std::string(t.text) + "' is not understood in a condition");
      return -1;
    case Token::kNumber: {
      uint32_t value = 0;
      if (!spin::ParseUint(t.text, kNumberLimit, value)) {
        Error(t.at, "bad-number",
              "a whole number of at most " + std::to_string(kNumberLimit) + " was expected");
        return -1;
      }
      return AddExpr({Expr::kConst, Type::kNumber, -1, -1, static_cast<int32_t>(value)});
    }
    case Token::kText:
      return AddExpr({Expr::kConst, Type::kText, -1, -1, InternText(t.text)});
    case Token::kOp:
      if (t.text == "(") {
        const int32_t e = Expression(lx);
        if (e < 0) return -1;
        const Token close = lx.Next();
        if (close.kind != Token::kOp || close.text != ")") {
          Error(close.at, "bad-condition", "a ')' was expected here");
          return -1;
        }
        return e;
      }
      if (t.text == "-") {
        // A minus applies to the next atom alone, so "-a + b" is (-a) + b. On a constant the node
        // is changed in place, leaving a kConst: "coins > -3" still counts as a comparison with a
        // constant. For anything else a kNeg node is added.
        const size_t at = lx.Peek().at;
        const int32_t a = Atom(lx);
        if (a < 0 || !Expect(p_.exprs[static_cast<size_t>(a)], Type::kNumber, at, "'-'")) {
          return -1;
        }
        Expr& e = p_.exprs[static_cast<size_t>(a)];
        if (e.op == Expr::kConst) {
          e.value = -e.value;
          return a;
        }
        return AddExpr({Expr::kNeg, Type::kNumber, a, -1, 0});
      }
      Error(t.at, "bad-condition",
            "'" + std::string(t.text) + "' stands where a value was expected");
      return -1;
    case Token::kName:
      break;
  }
  if (t.text == "true" || t.text == "false") {
    return AddExpr({Expr::kConst, Type::kFlag, -1, -1, t.text == "true" ? 1 : 0});
  }
  if (t.text == "seen") {
    // Must be LabelName, read straight after the word: Next would stop at the first '-' or '.' of
    // a label.
    const Token label = lx.LabelName();
    if (label.kind != Token::kName) {
      Error(label.at, "bad-condition", "'seen' takes a label: seen cellar");
      return -1;
    }
    const int32_t var = SeenVar(label.text, label.at);
    return AddExpr({Expr::kVar, Type::kFlag, -1, -1, var});
  }
  if (IsKeyword(t.text)) {
    Error(t.at, "bad-condition", "'" + std::string(t.text) + "' stands where a value was expected");
    return -1;
  }
  // A declared variable wins over a text of the same spelling. To mean the text, the author writes
  // it in quotes, which never reaches this lookup.
  const int32_t var = FindVar(t.text);
  if (var < 0) {
    // A text, when it is compared with a text variable; resolved by Compare.
    const int32_t e = AddExpr({Expr::kConst, Type::kText, -1, -1, InternText(t.text)});
    words_[e] = {t.text, t.at};
    return e;
  }
  Var& v = p_.vars[static_cast<size_t>(var)];
  // A variable read only to work out its own new value is still never read.
  if (v.first_read == 0 && var != setting_) v.first_read = line_no_;
  reads_.push_back({var, reading_pc_, line_no_, spin::ColumnOf(raw_, t.at)});
  Mention(t.text, t.at, VariableMention::kRead, var);
  return AddExpr({Expr::kVar, v.type, -1, -1, var});
}

// A condition: the rest of the line from `from`; -1 after an error (reported).
int32_t Parser::Condition(size_t from) {
  Lexer lx(raw_, from);
  words_.clear();
  const int32_t e = Expression(lx);
  if (e < 0) return -1;
  // Words left here were not compared with a text variable, as in "@if lanter", where a single
  // name stands as the whole condition. The test comes before the one for leftovers and for the
  // type, so the unknown name is what gets reported.
  if (!words_.empty()) {
    UnknownWord(words_.begin()->second);
    return -1;
  }
  const Token rest = lx.Peek();
  if (rest.kind != Token::kEnd) {
    Error(rest.at, "bad-condition",
          "'" + std::string(raw_.substr(rest.at)) + "' is not understood here",
          "join tests with 'and' or 'or'");
    return -1;
  }
  if (p_.exprs[static_cast<size_t>(e)].type != Type::kFlag) {
    Error(Lexer(raw_, from).Peek().at, "type",
          std::string("a condition is true or false, and this is ") +
              TypeName(p_.exprs[static_cast<size_t>(e)].type),
          p_.exprs[static_cast<size_t>(e)].type == Type::kNumber ? "compare it: @if coins > 0"
                                                                 : "compare it: @if mood = calm");
    return -1;
  }
  ScanReads(e, false);
  return e;
}

// Each change between commas becomes a kSet of its own, pushed in the order written. The operators
// += and -= are rewritten as a full new value, so later passes see one form. Along the way it
// records how a number moves, which Analyse uses to decide whether large or small values can be
// merged.
void Parser::Set(size_t from) {
  if (!in_effects_) story_begun_ = true;
  Lexer lx(raw_, from);
  reading_pc_ = in_effects_ ? -1 - effects_owner_ : Here();
  for (;;) {
    const Token name = lx.Next();
    if (name.kind != Token::kName || IsKeyword(name.text)) {
      Error(name.at, "bad-change",
            "@set takes a variable and its new value: @set lantern, @set coins = coins + 1, "
            "@set mood = angry");
      return;
    }
    const int32_t var = FindVar(name.text);
    if (var < 0) {
      UnknownWord({name.text, name.at});
      return;
    }
    // Through its index: a "seen" test in the value adds a variable.
    const auto V = [&]() -> Var& { return p_.vars[static_cast<size_t>(var)]; };
    Mention(name.text, name.at, VariableMention::kChange, var);
    if (V().first_set == 0) V().first_set = line_no_;
    const Token op = lx.Peek();
    int32_t value = -1;
    if (op.kind == Token::kEnd || (op.kind == Token::kOp && op.text == ",")) {
      if (V().type != Type::kFlag) {
        Error(name.at, "bad-change",
              "@set " + std::string(name.text) + " alone makes a flag true; '" +
                  std::string(name.text) + "' is " + TypeName(V().type),
              V().type == Type::kNumber ? "say what it becomes: @set " + std::string(name.text) +
                                              " = 1, or @set " + std::string(name.text) + " += 1"
                                        : "say what it becomes: @set " + std::string(name.text) +
                                              " = " + p_.texts[static_cast<size_t>(V().texts[0])]);
        return;
      }
      value = AddExpr({Expr::kConst, Type::kFlag, -1, -1, 1});
    } else if (op.kind == Token::kOp && (op.text == "=" || op.text == "+=" || op.text == "-=")) {
      lx.Next();
      words_.clear();
      const size_t at = lx.Peek().at;
      // Tells Atom which variable is being set, so that reading it for its own new value does not
      // count as a first read. It has to be cleared before any return below, or later conditions
      // would miss real reads of that variable.
      setting_ = var;
      value = Expression(lx);
      setting_ = -1;
      if (value < 0) return;
      if (op.text != "=" && V().type != Type::kNumber) {
        Error(op.at, "type", "'" + std::string(op.text) + "' changes a number");
        return;
      }
      const Expr e = p_.exprs[static_cast<size_t>(value)];
      if (auto it = words_.find(value); it != words_.end() && V().type != Type::kText) {
        UnknownWord(it->second);
        return;
      }
      if (e.type != V().type) {
        Error(at, "type",
              "'" + std::string(name.text) + "' is " + TypeName(V().type) + ", and this is " +
                  TypeName(e.type));
        return;
      }
      if (V().type == Type::kText) {
        const int32_t self = AddExpr({Expr::kVar, Type::kText, -1, -1, var});
        if (!MatchTexts(self, value, at)) return;
        // Copying one text variable to another is accepted when each text the source can hold is
        // also one of the target's, whatever the source holds at that moment. The target may have
        // further texts.
        if (e.op == Expr::kVar) {
          const Var from_var = p_.vars[static_cast<size_t>(e.value)];
          for (int32_t id : from_var.texts) {
            if (std::find(V().texts.begin(), V().texts.end(), id) == V().texts.end()) {
              Error(at, "unknown-text",
                    "'" + std::string(from_var.name) + "' can hold '" +
                        p_.texts[static_cast<size_t>(id)] + "', which is none of the texts of '" +
                        std::string(V().name) + "'");
              return;
            }
          }
        }
      }
      words_.clear();
      // How the number moves: a constant, or itself plus or minus a constant.
      if (V().type == Type::kNumber) {
        const Expr x = p_.exprs[static_cast<size_t>(value)];
        if (op.text != "=") {
          // An amount that is not a constant can move the number either way by any distance, so it
          // is kept exact, and so are the numbers read to work out the amount.
          if (x.op != Expr::kConst) {
            ScanReads(value, false);
            V().exact = true;
            if (V().exact_line == 0) V().exact_line = line_no_;
          } else if ((x.value > 0) == (op.text == "+=")) {
            V().grows = true;
          } else if (x.value != 0) {
            V().shrinks = true;
          }
          // The variable's node is added directly and not through Atom, so "coins += 1" leaves no
          // read behind. A number that is merely counted up can then be told as set but never
          // read.
          value = AddExpr({op.text == "+=" ? Expr::kAdd : Expr::kSub, Type::kNumber,
                           AddExpr({Expr::kVar, Type::kNumber, -1, -1, var}), value, 0});
        } else if (x.op == Expr::kConst) {
          // a reset
        } else if ((x.op == Expr::kAdd || x.op == Expr::kSub) &&
                   p_.exprs[static_cast<size_t>(x.a)].op == Expr::kVar &&
                   p_.exprs[static_cast<size_t>(x.a)].value == var &&
                   p_.exprs[static_cast<size_t>(x.b)].op == Expr::kConst) {
          const int32_t d = p_.exprs[static_cast<size_t>(x.b)].value;
          if ((d > 0) == (x.op == Expr::kAdd) && d != 0) {
            V().grows = true;
          } else if (d != 0) {
            V().shrinks = true;
          }
        } else {
          ScanReads(value, false);
          V().exact = true;
          if (V().exact_line == 0) V().exact_line = line_no_;
        }
      } else {
        // A flag's or text's new value may hold tests of numbers, as in "@set rich = coins >
        // cost", and those numbers need their marks just as in a condition.
        ScanReads(value, false);
      }
    } else {
      Error(op.at, "bad-change",
            "@set takes a variable and its new value: @set lantern, @set coins = coins + 1, "
            "@set mood = angry");
      return;
    }
    Instr ins;
    ins.kind = Instr::kSet;
    ins.var = var;
    ins.expr = value;
    Push(std::move(ins));
    const Token next = lx.Next();
    if (next.kind == Token::kEnd) break;
    if (next.kind != Token::kOp || next.text != ",") {
      Error(next.at, "bad-change",
            "'" + std::string(raw_.substr(next.at)) + "' is not understood here",
            "separate changes with ',': @set lantern, coins += 1");
      return;
    }
  }
}

// A branch on the condition from `from`, the latest of the chain of `f`.
void Parser::Branch(IfFrame& f, size_t from) {
  reading_pc_ = in_effects_ ? -1 - effects_owner_ : Here();
  Instr ins;
  ins.kind = Instr::kBranch;
  // After a faulty condition this is -1, and the branch is pushed all the same. The frame then has
  // its jump, so the @else and @end below are matched as usual and do not cause further errors.
  ins.expr = Condition(from);
  f.branch = Here();
  f.branches.push_back(f.branch);
  Push(std::move(ins));
}

void Parser::If(size_t from) {
  if (!in_effects_) story_begun_ = true;
  IfFrame f;
  f.line = line_no_;
  f.effects = in_effects_;
  if (in_effects_) ++effect_ifs_;
  Branch(f, from);
  ifs_.push_back(std::move(f));
}

void Parser::Else(size_t from) {
  Lexer lx(raw_, from);
  const Token t = lx.Next();
  const bool chained = t.kind == Token::kName && t.text == "if";
  if (ifs_.empty()) {
    Error(0, "else-without-if", "@else without an @if above it");
    return;
  }
  if (t.kind != Token::kEnd && !chained) {
    Error(t.at, "bad-directive", "@else takes nothing after it but 'if' and a condition",
          "write @else if CONDITION, or @else alone");
    return;
  }
  IfFrame& f = ifs_.back();
  if (f.has_else) {
    Error(0, "else-after-else",
          "an @else after the @else of the @if at line " + std::to_string(f.line));
    return;
  }
  // The arm above ends with a jump over the rest of the chain, and the branch before it is aimed
  // just behind that jump. With a branch at 10, a line at 11, the skip at 12 and the other arm's
  // line at 13, the branch goes to 13 and the skip, filled in by End, to 14.
  f.skips.push_back(Here());
  Push(Op(Instr::kSkip));
  Code()[static_cast<size_t>(f.branch)].target = Here();
  if (chained) {
    // The lexer has already taken the 'if', so the condition starts at its position. The new
    // branch becomes the pending one, while the earlier ones stay in the list for their join.
    Branch(f, lx.Position());
  } else {
    f.has_else = true;
    // No branch is waiting after a plain @else, which tells End that there is no false case left
    // to aim.
    f.branch = -1;
  }
}

void Parser::End() {
  if (ifs_.empty()) {
    Error(0, "end-without-if", "@end without an @if above it",
          "@end closes an @if; THE END of a story is /E");
    return;
  }
  IfFrame f = std::move(ifs_.back());
  ifs_.pop_back();
  std::vector<Instr>& code = Code();
  const int32_t here = Here();
  // Without an @else the last condition still has to go somewhere when false, and that is right
  // behind the group. The target can equal the unit's end, when the @end is the last thing before
  // a label; ForEachEdge handles that case.
  if (f.branch >= 0) code[static_cast<size_t>(f.branch)].target = here;
  for (int32_t s : f.skips) code[static_cast<size_t>(s)].target = here;
  // Every branch of the chain knows where it ends (for the findings about dead branches).
  for (int32_t b : f.branches) code[static_cast<size_t>(b)].join = here;
  if (f.effects) --effect_ifs_;
}

// Replaces the noted names by unit indices once the labels are known. It does not stop at the
// first missing one, so each use of an undefined label gets its own finding.
void Parser::Resolve() {
  for (const Target& t : targets_) {
    auto it = label_ids_.find(t.name);
    if (it == label_ids_.end()) {
      const std::string near = spin::Closest(t.name, label_names_);
      std::string fix = near.empty() ? "" : "did you mean '" + near + "'? ";
      fix += "define it with '@:" + std::string(t.name) +
             "' before the story line it names, or correct the name";
      const std::string_view line = src_.substr(t.line_at);
      Report(Level::kError, t.line, spin::ColumnOf(line, t.at), "undefined-label",
             "undefined label '" + std::string(t.name) + "'", std::move(fix));
      continue;
    }
    Instr& ins = (t.effects ? p_.effects : p_.instrs)[static_cast<size_t>(t.instr)];
    if (t.index < 0) {
      ins.target = it->second;
    } else {
      ins.targets[static_cast<size_t>(t.index)] = it->second;
    }
  }
  for (const SeenUse& u : seen_uses_) {
    auto it = label_ids_.find(u.label);
    if (it == label_ids_.end()) {
      const std::string near = spin::Closest(u.label, label_names_);
      const std::string_view line = src_.substr(u.line_at);
      Report(Level::kError, u.line, spin::ColumnOf(line, u.at), "undefined-label",
             "undefined label '" + std::string(u.label) + "'",
             near.empty() ? "'seen' takes the name of a label" : "did you mean '" + near + "'?");
      continue;
    }
    Var& v = p_.vars[static_cast<size_t>(u.var)];
    v.seen_unit = it->second;
    // Ties the flag to its unit in the other direction as well: the edges that leave the unit look
    // it up here to know which flag becomes true.
    p_.units[static_cast<size_t>(it->second)].seen_var = u.var;
  }
}

// The variables an expression reads, into a bit set.
void ReadsOf(const Program& p, int32_t e, uint64_t* bits) {
  // Leaves have -1 for their missing sides, and a kSet or kBranch could carry one as its whole
  // expression, so the recursion ends here. Bits are added to what the set already holds; variable
  // 70 is bit 6 of word 1.
  if (e < 0) return;
  const Expr& x = p.exprs[static_cast<size_t>(e)];
  if (x.op == Expr::kVar) {
    bits[x.value / 64] |= uint64_t{1} << (x.value % 64);
    return;
  }
  ReadsOf(p, x.a, bits);
  ReadsOf(p, x.b, bits);
}

// The edges of the instructions: where the reading can go from each, and what a choice's
// changes and the leaving of a unit (which makes its page seen) do on the way.
struct Edge {
  int32_t to;
  int32_t seen = -1;              // the "seen" flag that leaving the unit sets (-1: none)
  const Instr* choice = nullptr;  // a choice's edge: its changes are made on the way
};

template <typename F>
void ForEachEdge(const Program& p, int32_t pc, F&& f) {
  const Instr& ins = p.instrs[static_cast<size_t>(pc)];
  const Unit& unit = p.units[static_cast<size_t>(ins.unit)];
  const auto to_unit = [&](int32_t u, const Instr* choice) {
    if (u >= 0) f(Edge{p.units[static_cast<size_t>(u)].begin, unit.seen_var, choice});
  };
  // To an instruction of the unit, or past its end: on into the next label's text (a unit
  // with choice lines ends in their block, or, when none is shown, in an error).
  const auto to = [&](int32_t at) {
    // Inside the unit nothing is left, so no page becomes seen. At unit.end the index is also the
    // next unit's first instruction, and the edge carries this unit's flag.
    if (at < unit.end) {
      f(Edge{at});
    } else if (!unit.arrows && static_cast<size_t>(ins.unit) + 1 < p.units.size()) {
      f(Edge{at, unit.seen_var});
    }
  };
  const auto next = [&] { to(pc + 1); };
  switch (ins.kind) {
    case Instr::kLabel:
    case Instr::kSet:
      next();
      break;
    case Instr::kLine:
      // A line that ends the story has no way out, so nothing is live after it.
      if (ins.end) break;
      // The page goes on below a choice line, so there are two edges: one to the target with the
      // choice's changes on it, and one to the next instruction without them.
      if (ins.choice && ins.target >= 0) to_unit(ins.target, &ins);
      next();
      break;
    case Instr::kBranch:
      next();
      // An arm with nothing in it makes the false case go to the next instruction too, and the
      // edge need not be given twice.
      if (ins.target != pc + 1) to(ins.target);
      break;
    case Instr::kSkip:
      to(ins.target);
      break;
    case Instr::kGoto:
      to_unit(ins.target, nullptr);
      break;
    case Instr::kChoices:
      for (int32_t t : ins.targets) to_unit(t, nullptr);
      break;
  }
}

}  // namespace

// Works on the whole program, as a comparison or a change anywhere decides how a number may be
// kept. The order inside matters: the limits and start values are settled first, and Liveness sets
// p_.words, which ReadsBeforeSets uses.
void Parser::Analyse() {
  for (Var& v : p_.vars) {
    if (v.type != Type::kNumber) continue;
    // Above the highest constant compared, all values answer each test alike, so they can be
    // merged, provided the number never shrinks: from 12 or 20 a step of -5 would land on
    // different sides of a 10. The low end mirrors this with growth. A reset to a constant does no
    // harm, as it does not depend on the old value.
    v.saturate_hi = !v.exact && v.compared && !v.shrinks;
    v.saturate_lo = !v.exact && v.compared && !v.grows;
    // One step beyond the constants stands for everything further out, held within the bounds.
    // Compared with 3 and 10, a number from 0 to 99 has top 11 and bottom 2; from 0 to 10 its top
    // is 10.
    v.top = static_cast<int32_t>(std::clamp<int64_t>(v.cmax + 1, v.lo, v.hi));
    v.bottom = static_cast<int32_t>(std::clamp<int64_t>(v.cmin - 1, v.lo, v.hi));
    v.init = Settle(v, v.init);
  }
  for (const Var& v : p_.vars) {
    if (v.Hidden()) continue;
    // Reads that merely work out the variable's own new value were not counted as first reads, so
    // a number that is only ever counted up falls in the second case and is reported at the line
    // that first sets it.
    if (v.first_read == 0 && v.first_set == 0) {
      const size_t li = static_cast<size_t>(v.line - 1);
      Report(Level::kWarning, v.line, spin::ColumnOf(lines_[li], v.at - line_at_[li]),
             "unused-variable", "'" + std::string(v.name) + "' is declared but never used",
             "take the line out");
    } else if (v.first_read == 0) {
      Report(Level::kWarning, v.first_set, 1, "set-never-read",
             "'" + std::string(v.name) +
                 "' is set here but never read: no condition tests it and no line shows it",
             "test it with @if " + std::string(v.name) + ", show it with {" + std::string(v.name) +
                 "}, or take it out");
    }
  }
  Liveness();
  ReadsBeforeSets();
}

// Finds, for each unit, the variables whose value at its start can still matter, by following the
// edges backwards until nothing changes. A variable is live before an instruction if the
// instruction reads it, or if it is live after it and not set there. Sets are rows of w words, one
// row for each instruction.
void Parser::Liveness() {
  const size_t n = p_.instrs.size();
  // Rounded up to whole words, 70 variables taking 2. At least one word is kept so that taking a
  // row's address works for a program without variables.
  const size_t w = std::max<size_t>(1, (p_.vars.size() + 63) / 64);
  p_.words = w;
  // Per instruction: what it reads and what it sets.
  std::vector<uint64_t> use(n * w, 0), def(n * w, 0);
  for (size_t pc = 0; pc < n; ++pc) {
    const Instr& ins = p_.instrs[pc];
    uint64_t* u = &use[pc * w];
    if (ins.kind == Instr::kLine) {
      for (uint32_t r = ins.refs_begin; r < ins.refs_end; ++r) {
        const int32_t var = p_.refs[r].var;
        u[var / 64] |= uint64_t{1} << (var % 64);
      }
    } else if (ins.kind == Instr::kSet || ins.kind == Instr::kBranch) {
      ReadsOf(p_, ins.expr, u);
      if (ins.kind == Instr::kSet) {
        const uint64_t bit = uint64_t{1} << (ins.var % 64);
        def[pc * w + ins.var / 64] |= bit;
        // A variable that nothing else reads is not kept for its own changes' sake.
        if (p_.vars[static_cast<size_t>(ins.var)].first_read == 0) u[ins.var / 64] &= ~bit;
      }
    }
  }
  // A choice's changes: what they read, and what they set whatever the conditions among them.
  struct Changes {
    std::vector<uint64_t> reads, sets;
  };
  std::vector<Changes> changes(n);
  for (size_t pc = 0; pc < n; ++pc) {
    const Instr& ins = p_.instrs[pc];
    if (ins.kind != Instr::kLine || ins.effects_begin == ins.effects_end) continue;
    Changes& c = changes[pc];
    c.reads.assign(w, 0);
    c.sets.assign(w, 0);
    // A set counts as certain only from this index on. A branch at 4 with its join at 6 makes the
    // set at 5 doubtful and the one at 6 certain. Taking a doubtful one as certain would drop a
    // variable whose old value may still be needed.
    int32_t unconditional_from = static_cast<int32_t>(ins.effects_begin);
    for (uint32_t k = ins.effects_begin; k < ins.effects_end; ++k) {
      const Instr& e = p_.effects[k];
      ReadsOf(p_, e.expr, c.reads.data());
      if (e.kind == Instr::kSet && p_.vars[static_cast<size_t>(e.var)].first_read == 0) {
        c.reads[e.var / 64] &= ~(uint64_t{1} << (e.var % 64));
      }
      if (e.kind == Instr::kBranch) {
        unconditional_from = std::max(unconditional_from, e.join);
      } else if (e.kind == Instr::kSet && static_cast<int32_t>(k) >= unconditional_from) {
        c.sets[e.var / 64] |= uint64_t{1} << (e.var % 64);
      }
    }
  }
  std::vector<uint64_t> live(n * w, 0);
  std::vector<uint64_t> out(w);
  // Bits are added and never taken away, so the rounds must come to an end. Going from the last
  // instruction to the first lets a read travel up through a run of lines in one round; jumps back
  // up the source need further ones.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t pc = n; pc-- > 0;) {
      std::fill(out.begin(), out.end(), 0);
      ForEachEdge(p_, static_cast<int32_t>(pc), [&](const Edge& e) {
        const uint64_t* in = &live[static_cast<size_t>(e.to) * w];
        const Changes* c = e.choice ? &changes[pc] : nullptr;
        const bool has = c && !c->reads.empty();
        for (size_t k = 0; k < w; ++k) {
          uint64_t bits = in[k];
          // Leaving the unit makes its page seen; a choice's changes are made before that.
          if (e.seen >= 0 && static_cast<size_t>(e.seen / 64) == k) {
            bits &= ~(uint64_t{1} << (e.seen % 64));
          }
          // Seen from behind, the certain sets remove a variable and the reads then put it back,
          // so one that is both read and set by the changes stays live. Reads are not matched
          // against earlier sets of the same group, which can keep a variable too long but not
          // lose it.
          if (has) bits = (bits & ~c->sets[k]) | c->reads[k];
          out[k] |= bits;
        }
      });
      uint64_t* l = &live[pc * w];
      for (size_t k = 0; k < w; ++k) {
        const uint64_t v = use[pc * w + k] | (out[k] & ~def[pc * w + k]);
        if (v != l[k]) {
          l[k] = v;
          changed = true;
        }
      }
    }
  }
  p_.live.assign(p_.units.size() * w, 0);
  for (size_t u = 0; u < p_.units.size(); ++u) {
    // The units are entered at their label instruction, so its row is the answer for the unit.
    const size_t begin = static_cast<size_t>(p_.units[u].begin);
    std::copy_n(&live[begin * w], w, &p_.live[u * w]);
  }
}

// The forward counterpart of Liveness: it gathers what may have been set on some way to each
// instruction. A read is worth a warning when no way at all sets the variable first, so the sets
// from different ways are joined and a doubtful set counts as one. That errs towards silence.
void Parser::ReadsBeforeSets() {
  // May a path from the start have set each variable before each instruction?
  const size_t n = p_.instrs.size();
  const size_t w = p_.words;
  std::vector<uint64_t> set(n * w, 0);
  std::vector<bool> reached(n, false);
  if (n == 0) return;
  // The story starts at instruction 0. Places no edge leads to stay unreached, and reads in them
  // give no warning, since nothing is known about the ways there.
  reached[0] = true;
  // What each choice's changes may set, under any of their conditions.
  std::vector<uint64_t> may_set(n * w, 0);
  for (size_t pc = 0; pc < n; ++pc) {
    const Instr& ins = p_.instrs[pc];
    for (uint32_t c = ins.effects_begin; c < ins.effects_end; ++c) {
      const Instr& x = p_.effects[c];
      if (x.kind == Instr::kSet) may_set[pc * w + x.var / 64] |= uint64_t{1} << (x.var % 64);
    }
  }
  std::vector<uint64_t> out(w);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t pc = 0; pc < n; ++pc) {
      if (!reached[pc]) continue;
      const Instr& ins = p_.instrs[pc];
      std::copy_n(&set[pc * w], w, out.begin());
      if (ins.kind == Instr::kSet) out[ins.var / 64] |= uint64_t{1} << (ins.var % 64);
      ForEachEdge(p_, static_cast<int32_t>(pc), [&](const Edge& e) {
        const size_t to = static_cast<size_t>(e.to);
        uint64_t* in = &set[to * w];
        // Being reached is a change of its own: an instruction entered with an empty set would
        // otherwise not start a further round, and one that lies higher up would never have its
        // own edges followed.
        if (!reached[to]) {
          reached[to] = true;
          changed = true;
        }
        const uint64_t* choice_sets =
            e.choice ? &may_set[static_cast<size_t>(e.choice - p_.instrs.data()) * w] : nullptr;
        for (size_t k = 0; k < w; ++k) {
          uint64_t bits = out[k];
          if (choice_sets) bits |= choice_sets[k];
          if ((in[k] | bits) != in[k]) {
            in[k] |= bits;
            changed = true;
          }
        }
      });
    }
  }
  std::vector<bool> told(p_.vars.size(), false);
  for (const Read& r : reads_) {
    const Var& v = p_.vars[static_cast<size_t>(r.var)];
    // A variable that is never set keeps its start value by design, so reading it is no mistake.
    // One warning for each variable is enough, at the first such read in the order of the source.
    if (v.Hidden() || v.first_set == 0 || told[static_cast<size_t>(r.var)]) continue;
    // Undoes the form used for reads among a choice's changes, so they are judged by what may have
    // been set on the way to the choice line.
    const int32_t pc = r.pc >= 0 ? r.pc : -1 - r.pc;
    if (pc < 0 || static_cast<size_t>(pc) >= n || !reached[static_cast<size_t>(pc)]) continue;
    if (set[static_cast<size_t>(pc) * w + r.var / 64] >> (r.var % 64) & 1) continue;
    told[static_cast<size_t>(r.var)] = true;
    Report(Level::kWarning, r.line, r.column, "read-before-set",
           "'" + std::string(v.name) +
               "' is read here before anything sets it: on every way here it still has the "
               "value it starts with (" +
               ValueText(p_, v, v.init) + ")",
           "set it before this line (it is first set at line " + std::to_string(v.first_set) +
               "), or test something else");
  }
}

bool IsStateDirective(std::string_view name) {
  const std::span<const std::string_view> names = spin::StateDirectiveNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

Parsed Parse(std::string_view source, std::string_view file_name) {
  return Parser(source, file_name).Run();
}

}  // namespace storykit::state
