// The expansion of a source with state into a plain source: the reachable (label, state)
// nodes, the merging of those whose text and futures are the same, and the writing of what is
// left, compiled by the one compiler. See state.h for the passes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "storykit/compiler.h"
#include "storykit/state.h"
#include "storykit/syntax.h"

namespace storykit::state {

int64_t Eval(const Program& p, int32_t e, const int32_t* s) {
  const Expr& x = p.exprs[static_cast<size_t>(e)];
  switch (x.op) {
    case Expr::kConst:
      return x.value;
    case Expr::kVar:
      return s[x.value];
    case Expr::kNot:
      return !Eval(p, x.a, s);
    case Expr::kNeg:
      return -Eval(p, x.a, s);
    case Expr::kAnd:
      return Eval(p, x.a, s) && Eval(p, x.b, s);
    case Expr::kOr:
      return Eval(p, x.a, s) || Eval(p, x.b, s);
    case Expr::kEq:
      return Eval(p, x.a, s) == Eval(p, x.b, s);
    case Expr::kNe:
      return Eval(p, x.a, s) != Eval(p, x.b, s);
    case Expr::kLt:
      return Eval(p, x.a, s) < Eval(p, x.b, s);
    case Expr::kLe:
      return Eval(p, x.a, s) <= Eval(p, x.b, s);
    case Expr::kGt:
      return Eval(p, x.a, s) > Eval(p, x.b, s);
    case Expr::kGe:
      return Eval(p, x.a, s) >= Eval(p, x.b, s);
    case Expr::kAdd:
      return Eval(p, x.a, s) + Eval(p, x.b, s);
    case Expr::kSub:
      return Eval(p, x.a, s) - Eval(p, x.b, s);
  }
  return 0;
}

int32_t Settle(const Var& v, int64_t value) {
  if (v.type == Type::kFlag) return value != 0;
  if (v.type == Type::kText) return static_cast<int32_t>(value);
  value = std::clamp(value, v.lo, v.hi);
  if (v.saturate_hi && value > v.top) value = v.top;
  if (v.saturate_lo && value < v.bottom) value = v.bottom;
  return static_cast<int32_t>(value);
}

std::string ValueText(const Program& p, const Var& v, int32_t value) {
  switch (v.type) {
    case Type::kFlag:
      return value ? "true" : "false";
    case Type::kNumber:
      return std::to_string(value);
    case Type::kText:
      return p.texts[static_cast<size_t>(value)];
  }
  return {};
}

namespace {

using spin::ListOf;
using spin::Thousands;

constexpr size_t kMaxNodes = 250000;
// The values of all states kept (128 MiB): a story of many variables meets this first.
constexpr size_t kMaxStateValues = size_t{1} << 25;
// A number that is kept exactly and spans more values than this grows without bound.
constexpr int64_t kUnboundedSpan = 1000;

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// Runs of numbers to dense ids: a state's values, a node's signature.
class Interner {
 public:
  uint32_t Intern(const uint32_t* data, size_t n) {
    if ((starts_.size() + 1) * 4 > slots_.size() * 3) Grow();
    const uint64_t h = Hash(data, n);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (slot == 0) {
        const auto id = static_cast<uint32_t>(starts_.size());
        slots_[i] = id + 1;
        starts_.push_back(static_cast<uint32_t>(pool_.size()));
        hashes_.push_back(h);
        pool_.insert(pool_.end(), data, data + n);
        ends_.push_back(static_cast<uint32_t>(pool_.size()));
        return id;
      }
      const uint32_t id = slot - 1;
      if (hashes_[id] == h && ends_[id] - starts_[id] == n &&
          std::equal(data, data + n, pool_.begin() + starts_[id])) {
        return id;
      }
    }
  }
  const uint32_t* Data(uint32_t id) const { return pool_.data() + starts_[id]; }
  size_t size() const { return starts_.size(); }
  size_t values() const { return pool_.size(); }

 private:
  static uint64_t Hash(const uint32_t* data, size_t n) {
    uint64_t h = n * 0x9E3779B97F4A7C15ull;
    for (size_t k = 0; k < n; ++k) h = Mix(h ^ data[k]) + k;
    return Mix(h);
  }
  void Grow() {
    std::vector<uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (uint32_t id = 0; id < starts_.size(); ++id) {
      size_t i = hashes_[id] & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = id + 1;
    }
    slots_.swap(slots);
  }
  std::vector<uint32_t> pool_, starts_, ends_, slots_;
  std::vector<uint64_t> hashes_;
};

struct Token {
  int32_t instr;
  int32_t text;  // kLine with {name}: the line as printed, an id of Expander::lines_
};

struct Node {
  int32_t unit;
  uint32_t state;
  uint32_t tok_begin = 0, tok_end = 0;
  uint32_t succ_begin = 0, succ_end = 0;
  int32_t fall = -1;  // the node the reader reads on into
  enum End : uint8_t { kStop, kFall, kTextEnd } end = kStop;
  bool shows = false;  // it shows a line that is not empty
  bool jump = false;   // it ends in a continuation jump
};

class Expander {
 public:
  Expander(const Program& p, std::string_view source, std::string_view file_name)
      : p_(p), src_(source), file_name_(file_name), width_(p.vars.size()) {}
  // The plain source, or false after an error (in findings_).
  bool Run(std::string& out, compiler::LineMap& map);
  std::vector<Finding>& Findings() { return findings_; }
  StateSummary Summary() const;

 private:
  void Report(Level level, int line, int column, const char* code, std::string message,
              std::string fix = {}) {
    if (level == Level::kError) failed_ = true;
    findings_.push_back(
        MakeFinding(file_name_, line, column, level, code, std::move(message), std::move(fix)));
  }
  int32_t NodeFor(int32_t unit, std::vector<int32_t>& s);
  void Evaluate(uint32_t id);
  void ApplyChanges(const Instr& choice, std::vector<int32_t>& s);
  void Change(const Instr& ins, std::vector<int32_t>& s);
  int32_t Render(const Instr& ins, const int32_t* s);
  void Leave(const Unit& u, std::vector<int32_t>& s) const {
    if (u.seen_var >= 0) s[static_cast<size_t>(u.seen_var)] = 1;
  }
  std::string Describe(const int32_t* s, const std::vector<int32_t>& vars) const;
  void TooMany(const std::string& what);
  int32_t HiddenChoices(const Unit& u, int32_t from) const;
  std::vector<int32_t> TestedFrom(const Unit& u, int32_t from) const;

 public:
  void TooLarge() { TooMany(Thousands(pages_) + " pages, more than 8 MiB of text"); }

 private:
  void Unbounded(int32_t var);
  void DeadCode();
  bool Thread();
  void Minimise();
  void Names();
  bool Write(std::string& out, compiler::LineMap& map);

  const Program& p_;
  std::string_view src_;
  std::string_view file_name_;
  size_t width_;
  std::vector<Finding> findings_;
  bool failed_ = false;
  bool stopped_ = false;  // a limit was passed: no more nodes
  Interner states_;
  std::vector<uint32_t> key_;  // NodeFor's state as it is interned, kept for its storage
  std::unordered_map<uint64_t, uint32_t> node_of_;
  std::vector<Node> nodes_;
  std::vector<Token> tokens_;
  std::vector<uint32_t> succ_;
  std::vector<std::string> lines_;
  std::unordered_map<std::string, int32_t> line_ids_;
  std::vector<uint8_t> branch_seen_;  // per instruction: 1 taken, 2 not taken
  std::vector<uint8_t> effect_seen_;  // the same for the branches among choices' changes
  std::vector<bool> emitted_;         // the lines some node shows
  std::vector<bool> hidden_told_;     // per unit: a page without a shown choice was reported
  // The extremes each number reaches, and the change that took it there.
  std::vector<int64_t> min_, max_;
  std::vector<int32_t> grew_at_;  // the line of that change
  std::vector<int32_t> grew_unit_;
  std::vector<std::unordered_set<int32_t>> values_;  // every value each variable took
  uint32_t start_ = 0;
  std::vector<bool> redirect_;  // nodes that show nothing and jump (see Thread)
  // After merging: the class of each node, and of each class its first node.
  std::vector<uint32_t> class_;
  std::vector<uint32_t> first_;
  std::vector<std::string> names_;  // of each class: "hall [lantern]"
  int64_t pages_ = 0;
};

// "lantern is false and coins is 2"
std::string Expander::Describe(const int32_t* s, const std::vector<int32_t>& vars) const {
  std::vector<std::string> parts;
  for (const int32_t k : vars) {
    const Var& v = p_.vars[static_cast<size_t>(k)];
    const int32_t value = s[k];
    if (v.Hidden()) {
      parts.push_back("'" + std::string(v.name) + "' is " + (value ? "seen" : "not seen yet"));
      continue;
    }
    std::string text = "'" + std::string(v.name) + "' is " + ValueText(p_, v, value);
    if (v.type == Type::kNumber && v.saturate_hi && value == v.top && v.top < v.hi) {
      text = "'" + std::string(v.name) + "' is " + std::to_string(value) + " or more";
    } else if (v.type == Type::kNumber && v.saturate_lo && value == v.bottom && v.bottom > v.lo) {
      text = "'" + std::string(v.name) + "' is " + std::to_string(value) + " or less";
    }
    parts.push_back(text);
  }
  return ListOf(parts);
}

int32_t Expander::NodeFor(int32_t unit, std::vector<int32_t>& s) {
  // A variable that is never read again is forgotten: every value of it is one node.
  const uint64_t* live = &p_.live[static_cast<size_t>(unit) * p_.words];
  key_.resize(width_);
  for (size_t k = 0; k < width_; ++k) {
    const bool alive = live[k / 64] >> (k % 64) & 1;
    key_[k] = static_cast<uint32_t>(alive ? s[k] : p_.vars[k].init);
  }
  const uint32_t state = states_.Intern(key_.data(), key_.size());
  const uint64_t name = uint64_t{static_cast<uint32_t>(unit)} << 32 | state;
  auto [it, added] = node_of_.emplace(name, static_cast<uint32_t>(nodes_.size()));
  if (added) {
    if (!stopped_ && (nodes_.size() >= kMaxNodes || states_.values() >= kMaxStateValues)) {
      stopped_ = true;
      TooMany("more than " + Thousands(static_cast<int64_t>(nodes_.size())) +
              " pages (a page for each label and each state it is read in)");
    }
    Node n;
    n.unit = unit;
    n.state = state;
    nodes_.push_back(n);
  }
  return static_cast<int32_t>(it->second);
}

void Expander::Change(const Instr& ins, std::vector<int32_t>& s) {
  const Var& v = p_.vars[static_cast<size_t>(ins.var)];
  const int32_t value = Settle(v, Eval(p_, ins.expr, s.data()));
  s[static_cast<size_t>(ins.var)] = value;
  if (v.type != Type::kNumber) return;
  const size_t k = static_cast<size_t>(ins.var);
  values_[k].insert(value);
  if (value > max_[k] || value < min_[k]) {
    max_[k] = std::max<int64_t>(max_[k], value);
    min_[k] = std::min<int64_t>(min_[k], value);
    grew_at_[k] = ins.line;
    grew_unit_[k] = ins.unit;
    const bool finite = v.bounded || v.saturate_hi || v.saturate_lo || v.first_read == 0;
    if (!finite && max_[k] - min_[k] > kUnboundedSpan && !stopped_) {
      Unbounded(ins.var);
    }
  }
}

void Expander::ApplyChanges(const Instr& choice, std::vector<int32_t>& s) {
  uint32_t pc = choice.effects_begin;
  while (pc < choice.effects_end) {
    const Instr& e = p_.effects[pc];
    switch (e.kind) {
      case Instr::kSet:
        Change(e, s);
        ++pc;
        break;
      case Instr::kBranch: {
        const bool taken = Eval(p_, e.expr, s.data()) != 0;
        effect_seen_[pc] |= taken ? 1 : 2;
        pc = taken ? pc + 1 : static_cast<uint32_t>(e.target);
        break;
      }
      case Instr::kSkip:
        pc = static_cast<uint32_t>(e.target);
        break;
      default:
        ++pc;
    }
  }
}

int32_t Expander::Render(const Instr& ins, const int32_t* s) {
  if (ins.refs_begin == ins.refs_end) return -1;
  const size_t limit = ins.text_end != 0 ? ins.text_end : ins.text.size();
  std::string line;
  size_t at = 0;
  for (uint32_t r = ins.refs_begin; r < ins.refs_end; ++r) {
    const Ref& ref = p_.refs[r];
    line.append(ins.text.substr(at, ref.at - at));
    line += ValueText(p_, p_.vars[static_cast<size_t>(ref.var)], s[ref.var]);
    at = ref.at + ref.size;
  }
  line.append(ins.text.substr(at, limit - at));
  auto [it, added] = line_ids_.emplace(line, static_cast<int32_t>(lines_.size()));
  if (added) lines_.push_back(std::move(line));
  return it->second;
}

void Expander::Evaluate(uint32_t id) {
  const Node node = nodes_[id];
  const Unit& u = p_.units[static_cast<size_t>(node.unit)];
  std::vector<int32_t> s(width_);
  const uint32_t* state = states_.Data(node.state);
  for (size_t k = 0; k < width_; ++k) s[k] = static_cast<int32_t>(state[k]);
  const auto tok_begin = static_cast<uint32_t>(tokens_.size());
  std::vector<int32_t> succ;
  std::vector<const Instr*> choices;
  bool shows = false, jump = false;
  int32_t page_from = u.begin;  // where the current page's text begins
  Node::End end = Node::kStop;
  int32_t fall = -1;
  // Choice lines end their page with a block of their targets (and what follows the page
  // is an error the compiler reports).
  const auto flush_choices = [&] {
    for (const Instr* c : choices) {
      std::vector<int32_t> after = s;
      ApplyChanges(*c, after);
      Leave(u, after);
      succ.push_back(NodeFor(c->target, after));
    }
    choices.clear();
  };
  int32_t pc = u.begin + 1;
  bool stopped = false;
  while (pc < u.end && !stopped) {
    const Instr& ins = p_.instrs[static_cast<size_t>(pc)];
    switch (ins.kind) {
      case Instr::kLine: {
        emitted_[static_cast<size_t>(pc)] = true;
        tokens_.push_back({pc, Render(ins, s.data())});
        if (ins.text.size() > ins.body) shows = true;
        if (ins.choice && ins.target >= 0) choices.push_back(&ins);
        if (ins.end) {
          flush_choices();
          stopped = true;
        } else if (ins.page_command) {
          page_from = pc + 1;
        }
        ++pc;
        break;
      }
      case Instr::kSet:
        Change(ins, s);
        ++pc;
        break;
      case Instr::kBranch: {
        const bool taken = Eval(p_, ins.expr, s.data()) != 0;
        branch_seen_[static_cast<size_t>(pc)] |= taken ? 1 : 2;
        pc = taken ? pc + 1 : ins.target;
        break;
      }
      case Instr::kSkip:
        pc = ins.target;
        break;
      case Instr::kGoto: {
        tokens_.push_back({pc, -1});
        flush_choices();
        std::vector<int32_t> after = s;
        Leave(u, after);
        succ.push_back(NodeFor(ins.target, after));
        jump = true;
        stopped = true;
        break;
      }
      case Instr::kChoices: {
        tokens_.push_back({pc, -1});
        flush_choices();
        for (const int32_t t : ins.targets) {
          std::vector<int32_t> after = s;
          Leave(u, after);
          succ.push_back(NodeFor(t, after));
        }
        stopped = true;
        break;
      }
      default:
        ++pc;
    }
  }
  if (!stopped) {
    if (!choices.empty()) {
      flush_choices();
    } else {
      // A page with choice lines of which none is shown in this state would have no block:
      // the reader would read on into the next label's text.
      const int32_t first_choice = HiddenChoices(u, page_from);
      if (first_choice >= 0) {
        if (!hidden_told_[static_cast<size_t>(node.unit)]) {
          hidden_told_[static_cast<size_t>(node.unit)] = true;
          Report(Level::kError, p_.instrs[static_cast<size_t>(first_choice)].line, 1,
                 "no-choice-shown",
                 "when " + Describe(s.data(), TestedFrom(u, page_from)) +
                     ", no choice of this page is shown, and the reader would read on into "
                     "the text that follows it",
                 "give the page a choice that is always shown, or end it in that case too "
                 "(@else with @goto or /E)");
        }
      } else if (static_cast<size_t>(node.unit) + 1 < p_.units.size()) {
        std::vector<int32_t> after = s;
        Leave(u, after);
        fall = NodeFor(node.unit + 1, after);
        end = Node::kFall;
      } else {
        end = Node::kTextEnd;
      }
    }
  }
  Node& n = nodes_[id];
  n.tok_begin = tok_begin;
  n.tok_end = static_cast<uint32_t>(tokens_.size());
  n.succ_begin = static_cast<uint32_t>(succ_.size());
  for (const int32_t t : succ) succ_.push_back(static_cast<uint32_t>(t));
  n.succ_end = static_cast<uint32_t>(succ_.size());
  n.fall = fall;
  n.end = end;
  n.shows = shows;
  n.jump = jump;
}

// Why a number is kept exactly: "line 4 shows it".
std::string Why(const Var& v) {
  if (v.shown_line != 0) return "line " + std::to_string(v.shown_line) + " shows it";
  if (v.exact_line != 0) {
    return "line " + std::to_string(v.exact_line) +
           " compares it with another variable or counts with it";
  }
  return "it both grows and shrinks (then no value past the numbers it is compared with can "
         "stand for the others)";
}

// The first choice line with a target of the page that begins at `from` in unit `u` (-1:
// none).
int32_t Expander::HiddenChoices(const Unit& u, int32_t from) const {
  for (int32_t k = from; k < u.end; ++k) {
    const Instr& ins = p_.instrs[static_cast<size_t>(k)];
    if (ins.kind == Instr::kLine && ins.choice && ins.target >= 0) return k;
  }
  return -1;
}

// The variables that the conditions of that page test, in the order of their declarations.
std::vector<int32_t> Expander::TestedFrom(const Unit& u, int32_t from) const {
  std::vector<int32_t> tested;
  for (int32_t k = from; k < u.end; ++k) {
    const Instr& ins = p_.instrs[static_cast<size_t>(k)];
    if (ins.kind != Instr::kBranch) continue;
    std::vector<int32_t> stack = {ins.expr};
    while (!stack.empty()) {
      const Expr& x = p_.exprs[static_cast<size_t>(stack.back())];
      stack.pop_back();
      if (x.op == Expr::kVar && std::find(tested.begin(), tested.end(), x.value) == tested.end()) {
        tested.push_back(x.value);
      }
      if (x.a >= 0) stack.push_back(x.a);
      if (x.b >= 0) stack.push_back(x.b);
    }
  }
  std::sort(tested.begin(), tested.end());
  return tested;
}

// The limits: told with what multiplies the pages and where.
void Expander::TooMany(const std::string& what) {
  // How many values each variable takes, and which labels are read in the most states.
  std::vector<std::unordered_set<uint32_t>> seen(width_);
  std::vector<int64_t> per_unit(p_.units.size(), 0);
  for (const Node& n : nodes_) {
    ++per_unit[static_cast<size_t>(n.unit)];
    const uint32_t* s = states_.Data(n.state);
    for (size_t k = 0; k < width_; ++k) seen[k].insert(s[k]);
  }
  std::vector<size_t> units(p_.units.size());
  for (size_t u = 0; u < units.size(); ++u) units[u] = u;
  std::stable_sort(units.begin(), units.end(),
                   [&](size_t a, size_t b) { return per_unit[a] > per_unit[b]; });
  const size_t worst = units.front();
  std::vector<std::unordered_set<uint32_t>> there(width_);
  for (const Node& n : nodes_) {
    if (static_cast<size_t>(n.unit) != worst) continue;
    const uint32_t* s = states_.Data(n.state);
    for (size_t k = 0; k < width_; ++k) there[k].insert(s[k]);
  }
  // Numbers and texts by how many values they take, then the flags, in the source's order.
  std::vector<size_t> order;
  for (size_t k = 0; k < width_; ++k) {
    if (there[k].size() > 1) order.push_back(k);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return seen[a].size() > seen[b].size(); });
  const auto name = [&](size_t k) {
    const Var& v = p_.vars[k];
    return v.Hidden() ? "'seen " + std::string(v.name) + "'" : "'" + std::string(v.name) + "'";
  };
  std::vector<std::string> many;
  std::vector<std::string> flags;
  for (const size_t k : order) {
    if (p_.vars[k].type == Type::kFlag) {
      flags.push_back(name(k));
    } else if (many.size() < 4) {
      many.push_back(name(k) + " (" + Thousands(static_cast<int64_t>(there[k].size())) +
                     " values)");
    }
  }
  if (!flags.empty()) {
    const size_t count = flags.size();
    if (count > 5) {
      flags.resize(5);
      flags.push_back("more");
    }
    many.push_back(count == 1 ? "the flag " + flags[0]
                              : std::to_string(count) + " flags (" + ListOf(flags) + ")");
  }
  const auto place = [&](size_t u) {
    const Unit& unit = p_.units[u];
    return unit.label.empty()
               ? std::string("the text before the first label")
               : "'" + std::string(unit.label) + "' (line " + std::to_string(unit.line) + ")";
  };
  std::string message = "the state multiplies the story past what a story file holds: " + what +
                        "; " + place(worst) + " alone is read in " + Thousands(per_unit[worst]) +
                        " states";
  if (!many.empty()) message += ", told apart by " + ListOf(many);
  std::vector<std::string> next;
  for (size_t k = 1; k < units.size() && k < 3 && per_unit[units[k]] > 1; ++k) {
    next.push_back(place(units[k]) + " in " + Thousands(per_unit[units[k]]));
  }
  if (!next.empty()) message += "; then " + ListOf(next);
  std::string fix;
  const Var* first = order.empty() ? nullptr : &p_.vars[order.front()];
  if (first && first->type == Type::kNumber && first->exact) {
    fix = "'" + std::string(first->name) + "' needs a page for every value because " + Why(*first) +
          ": give it bounds (@number " + std::string(first->name) + " = " +
          std::to_string(first->init) + ", 0 to 10), or compare it only with fixed numbers; ";
  }
  fix +=
      "a variable costs nothing where no later page reads it: test what is set far away on "
      "fewer pages, or forget it (@set lantern = false) once it is no longer needed";
  const int line = first && !first->Hidden() ? first->line : p_.units[worst].line;
  Report(Level::kError, line, 1, "state-limit", std::move(message), std::move(fix));
}

void Expander::Unbounded(int32_t var) {
  stopped_ = true;
  const Var& v = p_.vars[static_cast<size_t>(var)];
  const size_t k = static_cast<size_t>(var);
  const Unit& u = p_.units[static_cast<size_t>(grew_unit_[k])];
  const std::string place =
      u.label.empty() ? "the text before the first label" : "'" + std::string(u.label) + "'";
  const std::string bounds = "@number " + std::string(v.name) + " = " + std::to_string(v.init) +
                             ", " + std::to_string(std::min<int64_t>(v.init, 0)) + " to " +
                             std::to_string(std::max<int64_t>(v.init, 0) + 10);
  Report(Level::kError, grew_at_[k], 1, "unbounded",
         "'" + std::string(v.name) +
             "' grows without bound: each time the reading comes round to " + place + ", line " +
             std::to_string(grew_at_[k]) + " changes it again, and " + Why(v) +
             ": every value would need pages of its own",
         "give it bounds, such as " + bounds + " (a change never takes it past them)" +
             (v.exact ? ", or compare it only with fixed numbers" : ""));
}

// What no state shows: conditions that never hold or always hold, labels and lines that no
// reading comes to.
void Expander::DeadCode() {
  std::vector<bool> explained(p_.instrs.size(), false);
  for (size_t pc = 0; pc < p_.instrs.size(); ++pc) {
    const Instr& ins = p_.instrs[pc];
    if (ins.kind != Instr::kBranch || branch_seen_[pc] == 0) continue;
    if (branch_seen_[pc] == 2) {
      Report(Level::kWarning, ins.line, 1, "never-true",
             "this condition never holds on any way through the story: what it governs is "
             "never shown",
             "check the condition, or take it out with what it governs");
      for (int32_t k = static_cast<int32_t>(pc) + 1; k < ins.target; ++k) {
        explained[static_cast<size_t>(k)] = true;
      }
    } else if (branch_seen_[pc] == 1) {
      const bool otherwise = ins.target < ins.join;
      Report(Level::kWarning, ins.line, 1, "always-true",
             otherwise ? "this condition holds on every way through the story: what follows its "
                         "@else is never shown"
                       : "this condition holds on every way through the story: it is not needed",
             "check the condition, or take it out");
      for (int32_t k = ins.target; k < ins.join; ++k) explained[static_cast<size_t>(k)] = true;
    }
  }
  for (size_t e = 0; e < p_.effects.size(); ++e) {
    const Instr& ins = p_.effects[e];
    if (ins.kind != Instr::kBranch || effect_seen_[e] == 0 || effect_seen_[e] == 3) continue;
    Report(Level::kWarning, ins.line, 1, effect_seen_[e] == 2 ? "never-true" : "always-true",
           effect_seen_[e] == 2
               ? "this condition never holds when the choice is taken: its changes are never made"
               : "this condition holds whenever the choice is taken: it is not needed",
           "check the condition, or take it out");
  }
  std::vector<bool> reached(p_.units.size(), false);
  for (const Node& n : nodes_) reached[static_cast<size_t>(n.unit)] = true;
  for (size_t u = 0; u < p_.units.size(); ++u) {
    const Unit& unit = p_.units[u];
    bool text = false;
    for (int32_t k = unit.begin; k < unit.end && !text; ++k) {
      const Instr& ins = p_.instrs[static_cast<size_t>(k)];
      text = ins.kind != Instr::kLabel && (ins.kind != Instr::kLine || ins.text.size() > ins.body);
    }
    if (!reached[u]) {
      if (text && !unit.label.empty()) {
        Report(Level::kWarning, unit.line, 1, "unreachable",
               "no reading comes to '" + std::string(unit.label) + "': it is left out of the story",
               "lead a choice or a jump there, or take it out");
      }
      continue;
    }
    // Lines that no state shows, outside conditions that tell why.
    for (int32_t k = unit.begin; k < unit.end; ++k) {
      const Instr& ins = p_.instrs[static_cast<size_t>(k)];
      if (ins.kind != Instr::kLine || emitted_[static_cast<size_t>(k)] ||
          explained[static_cast<size_t>(k)] || ins.text.size() <= ins.body) {
        continue;
      }
      Report(Level::kWarning, ins.line, 1, "unreachable",
             "no reading comes to this line: it is left out of the story",
             "give it a label of its own and lead a choice or a jump there, or take it out");
      // Once for the lines that follow it unshown.
      while (k + 1 < unit.end && p_.instrs[static_cast<size_t>(k + 1)].kind == Instr::kLine &&
             !emitted_[static_cast<size_t>(k + 1)]) {
        ++k;
      }
    }
  }
}

// A page that shows nothing before its jump is no page: choices and jumps that lead to it
// lead straight on to where it jumps (and so does the start). Such a page may also read on,
// showing nothing, into one that jumps. False after a loop of such pages (reported).
bool Expander::Thread() {
  const size_t n = nodes_.size();
  // Whether each node is such a page, and where it leads: in the order of the units from the
  // last, since a node reads on only into the next unit.
  std::vector<uint32_t> order(n);
  for (uint32_t k = 0; k < n; ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return nodes_[a].unit > nodes_[b].unit; });
  redirect_.assign(n, false);
  std::vector<uint32_t> exit(n);
  for (const uint32_t k : order) {
    const Node& x = nodes_[k];
    if (x.shows) continue;
    if (x.jump) {
      redirect_[k] = true;
      exit[k] = succ_[x.succ_end - 1];
    } else if (x.end == Node::kFall && redirect_[static_cast<size_t>(x.fall)]) {
      redirect_[k] = true;
      exit[k] = exit[static_cast<size_t>(x.fall)];
    }
  }
  std::vector<uint32_t> final(n);
  std::vector<uint8_t> mark(n, 0);  // 1: being followed, 2: done
  for (uint32_t k = 0; k < n; ++k) {
    if (mark[k] == 2) continue;
    std::vector<uint32_t> path;
    uint32_t at = k;
    while (mark[at] == 0 && redirect_[at]) {
      mark[at] = 1;
      path.push_back(at);
      at = exit[at];
    }
    if (mark[at] == 1) {
      std::vector<std::string> labels;
      for (const uint32_t m : path) {
        const Unit& u = p_.units[static_cast<size_t>(nodes_[m].unit)];
        labels.push_back(u.label.empty() ? "the start" : "'" + std::string(u.label) + "'");
      }
      const Unit& u = p_.units[static_cast<size_t>(nodes_[at].unit)];
      Report(Level::kError, u.line, 1, "jump-loop",
             "these jumps go round for ever without showing anything: " + ListOf(labels),
             "show a page or offer a choice on the way");
      return false;
    }
    const uint32_t to = mark[at] == 2 ? final[at] : at;
    final[at] = to;
    mark[at] = 2;
    for (const uint32_t m : path) {
      final[m] = to;
      mark[m] = 2;
    }
  }
  for (uint32_t& t : succ_) t = final[t];
  start_ = final[0];
  return true;
}

// Nodes of one label whose text and futures are the same are one: the coarsest partition of
// the nodes that keeps apart what shows other text (another label, other lines, another end)
// and whose successors of each kind (the k-th choice, the jump, reading on) lie in one
// class, found as an automaton is minimised (Hopcroft: a class splits the classes of the
// nodes that lead into it; each node is moved O(log n) times).
void Expander::Minimise() {
  const size_t n = nodes_.size();
  // The first partition: by what the nodes show and how they end.
  std::vector<uint32_t> block(n);
  size_t blocks = 0;
  {
    Interner first;
    std::vector<uint32_t> key;
    for (size_t k = 0; k < n; ++k) {
      const Node& x = nodes_[k];
      key.clear();
      key.push_back(static_cast<uint32_t>(x.unit));
      key.push_back(x.end);
      key.push_back(x.succ_end - x.succ_begin);
      for (uint32_t t = x.tok_begin; t < x.tok_end; ++t) {
        key.push_back(static_cast<uint32_t>(tokens_[t].instr));
        key.push_back(static_cast<uint32_t>(tokens_[t].text));
      }
      block[k] = first.Intern(key.data(), key.size());
    }
    blocks = first.size();
  }
  // The edges into each node, with their kind: the successor's place in the list, or, for
  // reading on, one kind of its own.
  uint32_t kinds = 1;
  for (const Node& x : nodes_) kinds = std::max(kinds, x.succ_end - x.succ_begin + 1);
  const uint32_t fall_kind = kinds - 1;
  struct In {
    uint32_t from, kind;
  };
  std::vector<uint32_t> in_at(n + 1, 0);
  for (const Node& x : nodes_) {
    for (uint32_t s = x.succ_begin; s < x.succ_end; ++s) ++in_at[succ_[s] + 1];
    if (x.fall >= 0) ++in_at[static_cast<size_t>(x.fall) + 1];
  }
  for (size_t k = 0; k < n; ++k) in_at[k + 1] += in_at[k];
  std::vector<In> ins(in_at[n]);
  {
    std::vector<uint32_t> fill(in_at.begin(), in_at.end() - 1);
    for (uint32_t k = 0; k < n; ++k) {
      const Node& x = nodes_[k];
      for (uint32_t s = x.succ_begin; s < x.succ_end; ++s) {
        ins[fill[succ_[s]]++] = {k, s - x.succ_begin};
      }
      if (x.fall >= 0) ins[fill[static_cast<size_t>(x.fall)]++] = {k, fall_kind};
    }
  }
  // The partition: the nodes of each block stand together in `order`.
  std::vector<uint32_t> order(n), where(n), begin(blocks + 1, 0), end;
  for (size_t k = 0; k < n; ++k) ++begin[block[k] + 1];
  for (size_t b = 0; b < blocks; ++b) begin[b + 1] += begin[b];
  end.assign(begin.begin() + 1, begin.end());
  begin.pop_back();
  {
    std::vector<uint32_t> fill(begin);
    for (uint32_t k = 0; k < n; ++k) {
      where[k] = fill[block[k]]++;
      order[where[k]] = k;
    }
  }
  std::vector<uint32_t> marked(blocks, 0);
  std::vector<bool> waiting(blocks, true);
  std::vector<uint32_t> work(blocks);
  for (uint32_t b = 0; b < blocks; ++b) work[b] = b;
  std::vector<std::vector<uint32_t>> into(kinds);  // the nodes that lead into the splitter
  std::vector<uint32_t> splitter, touched;
  while (!work.empty()) {
    const uint32_t a = work.back();
    work.pop_back();
    waiting[a] = false;
    splitter.assign(order.begin() + begin[a], order.begin() + end[a]);
    for (auto& v : into) v.clear();
    for (const uint32_t t : splitter) {
      for (uint32_t e = in_at[t]; e < in_at[t + 1]; ++e) into[ins[e].kind].push_back(ins[e].from);
    }
    for (const std::vector<uint32_t>& from : into) {
      if (from.empty()) continue;
      // Mark each node that leads into the splitter by this kind of edge: to the front of
      // its block.
      touched.clear();
      for (const uint32_t q : from) {
        const uint32_t b = block[q];
        const uint32_t front = begin[b] + marked[b];
        if (where[q] < front) continue;  // marked already
        if (marked[b] == 0) touched.push_back(b);
        const uint32_t other = order[front];
        std::swap(order[front], order[where[q]]);
        where[other] = where[q];
        where[q] = front;
        ++marked[b];
      }
      for (const uint32_t b : touched) {
        const uint32_t m = marked[b];
        marked[b] = 0;
        if (m == end[b] - begin[b]) continue;
        // The marked nodes become a block of their own.
        const auto nb = static_cast<uint32_t>(begin.size());
        begin.push_back(begin[b]);
        end.push_back(begin[b] + m);
        marked.push_back(0);
        begin[b] += m;
        for (uint32_t i = begin[nb]; i < end[nb]; ++i) block[order[i]] = nb;
        const bool smaller = m <= end[b] - begin[b];
        if (waiting[b]) {
          waiting.push_back(true);
          work.push_back(nb);
        } else {
          waiting.push_back(smaller);
          if (smaller) {
            work.push_back(nb);
          } else {
            waiting[b] = true;
            work.push_back(b);
          }
        }
      }
    }
  }
  class_ = std::move(block);
  first_.assign(begin.size(), UINT32_MAX);
  for (size_t k = n; k-- > 0;) first_[class_[k]] = static_cast<uint32_t>(k);
}

// The values of a number in one class of a label, of those it takes at the label (from
// `lowest` to `highest`): "=2", ">=3" (also for the value that stands for all past the
// constants it is compared with), "<=1", "=2..4", "=1|3".
std::string NumberValues(const Var& v, const std::vector<int32_t>& values, int32_t lowest,
                         int32_t highest) {
  const int32_t lo = values.front(), hi = values.back();
  const bool saturated = v.saturate_hi && hi == v.top && v.top < v.hi;
  const bool floor = v.saturate_lo && lo == v.bottom && v.bottom > v.lo;
  if (hi - lo + 1 == static_cast<int32_t>(values.size())) {
    if (values.size() == 1 && !saturated && !floor) return "=" + std::to_string(lo);
    if (saturated || (hi == highest && values.size() > 1)) return ">=" + std::to_string(lo);
    if (floor || (lo == lowest && values.size() > 1)) return "<=" + std::to_string(hi);
    return "=" + std::to_string(lo) + ".." + std::to_string(hi);
  }
  std::string text;
  for (const int32_t value : values) text += (text.empty() ? "=" : "|") + std::to_string(value);
  return text;
}

// The name of each class in findings and tools: its label, and where the label is read in
// several states, what tells this one apart: "hall [lantern, coins=2]".
void Expander::Names() {
  names_.assign(first_.size(), {});
  std::vector<std::vector<uint32_t>> of_unit(p_.units.size());
  for (uint32_t c = 0; c < first_.size(); ++c) {
    of_unit[static_cast<size_t>(nodes_[first_[c]].unit)].push_back(c);
  }
  std::vector<std::vector<uint32_t>> members(first_.size());
  for (uint32_t k = 0; k < nodes_.size(); ++k) members[class_[k]].push_back(k);
  for (size_t u = 0; u < p_.units.size(); ++u) {
    const std::string label(p_.units[u].label);
    const std::vector<uint32_t>& cs = of_unit[u];
    if (cs.size() <= 1) {
      for (const uint32_t c : cs) names_[c] = label;
      continue;
    }
    // The variables whose values tell the classes apart.
    std::vector<size_t> telling;
    for (size_t k = 0; k < width_; ++k) {
      const uint32_t v0 = states_.Data(nodes_[first_[cs[0]]].state)[k];
      for (const uint32_t c : cs) {
        if (states_.Data(nodes_[first_[c]].state)[k] != v0) {
          telling.push_back(k);
          break;
        }
      }
    }
    // The values each of them takes at this label, for a range's name.
    std::vector<int32_t> lowest(width_, INT32_MAX), highest(width_, INT32_MIN);
    for (const uint32_t c : cs) {
      for (const uint32_t m : members[c]) {
        const uint32_t* state = states_.Data(nodes_[m].state);
        for (const size_t k : telling) {
          lowest[k] = std::min(lowest[k], static_cast<int32_t>(state[k]));
          highest[k] = std::max(highest[k], static_cast<int32_t>(state[k]));
        }
      }
    }
    // Declared variables first, then what has been seen.
    std::stable_sort(telling.begin(), telling.end(), [&](size_t a, size_t b) {
      return !p_.vars[a].Hidden() && p_.vars[b].Hidden();
    });
    for (const uint32_t c : cs) {
      std::vector<std::string> parts;
      for (const size_t k : telling) {
        const Var& v = p_.vars[k];
        std::vector<int32_t> values;
        for (const uint32_t m : members[c]) {
          const auto value = static_cast<int32_t>(states_.Data(nodes_[m].state)[k]);
          if (std::find(values.begin(), values.end(), value) == values.end()) {
            values.push_back(value);
          }
        }
        std::sort(values.begin(), values.end());
        const std::string name(v.name);
        if (v.type == Type::kFlag) {
          if (values.size() > 1) continue;
          if (v.Hidden()) {
            parts.push_back((values[0] ? "seen " : "not seen ") + name);
          } else {
            parts.push_back((values[0] ? "" : "not ") + name);
          }
          continue;
        }
        if (v.type == Type::kNumber) {
          parts.push_back(name + NumberValues(v, values, lowest[k], highest[k]));
          continue;
        }
        std::string text;
        for (const int32_t value : values) {
          if (!text.empty()) text += '|';
          text += ValueText(p_, v, value);
        }
        parts.push_back(name + "=" + text);
      }
      std::string joined;
      for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
      names_[c] = (label.empty() ? std::string("start") : label) +
                  (joined.empty() ? "" : " [" + joined + "]");
    }
  }
}

// The plain source: the start's chain first, then every other chain (units the reader reads
// straight through, one after the other) in the order of the source. A class that several
// chains read on into is written again in each of them after the first.
bool Expander::Write(std::string& out, compiler::LineMap& map) {
  const size_t classes = first_.size();
  std::vector<int32_t> fall(classes, -1);
  std::vector<bool> fallen_into(classes, false);
  for (uint32_t c = 0; c < classes; ++c) {
    const Node& x = nodes_[first_[c]];
    if (x.fall >= 0) {
      fall[c] = static_cast<int32_t>(class_[static_cast<size_t>(x.fall)]);
      fallen_into[static_cast<size_t>(fall[c])] = true;
    }
  }
  // The label prefix: no label of the source begins with it.
  std::string prefix = "_s";
  for (bool clash = true; clash;) {
    clash = false;
    for (const Unit& u : p_.units) {
      if (u.label.substr(0, prefix.size()) == prefix) clash = true;
    }
    if (clash) prefix.insert(0, "_");
  }
  map.label_prefix = prefix;
  // Instances of classes: their first one is where pointers to the class go.
  std::vector<int32_t> primary(classes, -1);
  std::vector<uint32_t> chain_of;  // instance -> class
  std::vector<uint32_t> heads;
  const uint32_t start = class_[start_];
  heads.push_back(start);
  std::vector<uint32_t> rest;
  for (uint32_t c = 0; c < classes; ++c) {
    if (c == start || fallen_into[c] || redirect_[first_[c]]) continue;
    rest.push_back(c);
  }
  std::sort(rest.begin(), rest.end(), [&](uint32_t a, uint32_t b) {
    const Node& x = nodes_[first_[a]];
    const Node& y = nodes_[first_[b]];
    return x.unit != y.unit ? x.unit < y.unit : first_[a] < first_[b];
  });
  heads.insert(heads.end(), rest.begin(), rest.end());
  // Number the instances first: a pointer may go forward.
  for (const uint32_t head : heads) {
    for (int32_t c = static_cast<int32_t>(head); c >= 0; c = fall[static_cast<size_t>(c)]) {
      if (primary[static_cast<size_t>(c)] < 0) {
        primary[static_cast<size_t>(c)] = static_cast<int32_t>(chain_of.size());
      }
      chain_of.push_back(static_cast<uint32_t>(c));
    }
  }
  pages_ = 0;
  for (uint32_t c = 0; c < classes; ++c) {
    const Node& x = nodes_[first_[c]];
    pages_ += primary[c] >= 0 && (x.unit != 0 || x.tok_end != x.tok_begin);
  }
  map.labels.clear();
  for (const uint32_t c : chain_of) {
    map.labels.push_back(names_[c]);
  }
  // The header first.
  const auto line_out = [&](std::string_view text, int32_t line, int32_t column) {
    out.append(text);
    out += '\n';
    map.lines.push_back(line);
    map.columns.push_back(column);
  };
  for (size_t k = 0; k < p_.header.size(); ++k) line_out(p_.header[k], p_.header_lines[k], 0);
  std::string text;
  const auto label_of = [&](uint32_t node) {
    return prefix + std::to_string(primary[class_[node]]);
  };
  const int last_line = p_.instrs.empty() ? 1 : p_.instrs.back().line;
  for (size_t instance = 0; instance < chain_of.size(); ++instance) {
    const uint32_t c = chain_of[instance];
    const Node& x = nodes_[first_[c]];
    const Unit& u = p_.units[static_cast<size_t>(x.unit)];
    if (x.unit != 0) line_out("@:" + prefix + std::to_string(instance), u.line, 0);
    uint32_t next = x.succ_begin;
    for (uint32_t t = x.tok_begin; t < x.tok_end; ++t) {
      const Token& tok = tokens_[t];
      const Instr& ins = p_.instrs[static_cast<size_t>(tok.instr)];
      switch (ins.kind) {
        case Instr::kLine: {
          const bool target = ins.choice && ins.target >= 0;
          const std::string_view shown =
              tok.text >= 0 ? std::string_view(lines_[static_cast<size_t>(tok.text)])
                            : ins.text.substr(0, target ? ins.text_end : ins.text.size());
          text.assign(shown);
          if (target) text += " -> " + label_of(succ_[next++]);
          // A line with a value in it has the source's columns up to the first value.
          int32_t column = 0;
          if (tok.text >= 0) {
            column = spin::ColumnOf(ins.text, p_.refs[ins.refs_begin].at);
          } else if (target) {
            column = spin::ColumnOf(ins.text, ins.text_end);
          }
          line_out(text, ins.line, column);
          break;
        }
        case Instr::kGoto:
          line_out("@goto " + label_of(succ_[next++]), ins.line, 0);
          break;
        case Instr::kChoices:
          text = "@choices";
          for (size_t k = 0; k < ins.targets.size(); ++k) text += " " + label_of(succ_[next++]);
          line_out(text, ins.line, 0);
          break;
        default:
          break;
      }
    }
    // The reader would read on past the text's end into the next chain: THE END there, as the
    // compiler writes it after a story's last page.
    if (x.end == Node::kTextEnd) line_out("/E", last_line, 0);
    if (out.size() >
        static_cast<size_t>(compiler::kMaxText) + static_cast<size_t>(compiler::kMaxText) / 2) {
      TooMany(Thousands(pages_) + " pages, more than 8 MiB of text");
      return false;
    }
  }
  return true;
}

bool Expander::Run(std::string& out, compiler::LineMap& map) {
  branch_seen_.assign(p_.instrs.size(), 0);
  effect_seen_.assign(p_.effects.size(), 0);
  emitted_.assign(p_.instrs.size(), false);
  hidden_told_.assign(p_.units.size(), false);
  min_.assign(width_, 0);
  max_.assign(width_, 0);
  grew_at_.assign(width_, 0);
  grew_unit_.assign(width_, 0);
  values_.assign(width_, {});
  std::vector<int32_t> s(width_);
  for (size_t k = 0; k < width_; ++k) {
    s[k] = p_.vars[k].init;
    min_[k] = max_[k] = s[k];
    values_[k].insert(s[k]);
  }
  NodeFor(0, s);
  for (uint32_t k = 0; k < nodes_.size() && !stopped_; ++k) Evaluate(k);
  if (failed_) return false;
  DeadCode();
  if (!Thread()) return false;
  Minimise();
  Names();
  return Write(out, map);
}

StateSummary Expander::Summary() const {
  StateSummary s;
  s.used = true;
  std::vector<bool> reached(p_.units.size(), false);
  for (const Node& n : nodes_) reached[static_cast<size_t>(n.unit)] = true;
  for (size_t u = 0; u < p_.units.size(); ++u) {
    const Unit& unit = p_.units[u];
    if (!reached[u]) continue;
    if (u == 0 && unit.end - unit.begin <= 1) continue;  // nothing before the first label
    ++s.source_pages;
  }
  for (const Node& n : nodes_) s.reached += n.unit != 0 || n.tok_end != n.tok_begin;
  s.pages = pages_;
  double naive = static_cast<double>(s.source_pages);
  for (size_t k = 0; k < width_; ++k) {
    const Var& v = p_.vars[k];
    int64_t values = 2;
    if (v.type == Type::kText) values = static_cast<int64_t>(v.texts.size());
    if (v.type == Type::kNumber) {
      values = v.bounded ? v.hi - v.lo + 1 : static_cast<int64_t>(values_[k].size());
    }
    naive *= static_cast<double>(values);
    s.variables.push_back({v.Hidden() ? "seen " + std::string(v.name) : std::string(v.name),
                           static_cast<VariableMention::Type>(v.type), v.line, values});
  }
  s.naive = naive;
  return s;
}

}  // namespace

CompiledSource CompileStateful(std::string_view source, const CompileOptions& options,
                               std::string_view file_name, SourceOutline outline) {
  Parsed parsed = Parse(source, file_name);
  CompiledSource result;
  std::vector<Finding> findings = std::move(parsed.findings);
  std::string plain;
  compiler::LineMap map;
  bool ok = parsed.ok;
  StateSummary summary;
  std::unique_ptr<Expander> e;
  bool told_too_large = false;
  if (ok) {
    e = std::make_unique<Expander>(parsed.program, source, file_name);
    ok = e->Run(plain, map);
    findings.insert(findings.end(), e->Findings().begin(), e->Findings().end());
    summary = e->Summary();
  }
  if (ok) {
    CompileOptions plain_options = options;
    plain_options.max_findings = SIZE_MAX;
    plain_options.record_outline = false;
    compiler::Compiler c(plain, plain_options, file_name);
    c.SetLineMap(&map);
    result = c.Run();
    for (Finding& f : result.findings) {
      // Past the file's size: told as the state's limit, with what multiplies the pages.
      if (f.code == "too-large") {
        if (!told_too_large) e->TooLarge();
        told_too_large = true;
        continue;
      }
      findings.push_back(std::move(f));
    }
    if (told_too_large) findings.push_back(e->Findings().back());
    // Places in the source: the lines of the origins, the labels' names as the tools show them.
    std::vector<SourceOrigin> origins;
    for (const SourceOrigin& o : result.origins) {
      const int32_t line = map.Line(o.line);
      if (!origins.empty() && origins.back().line == line) continue;
      origins.push_back({o.text_index, line});
    }
    result.origins = std::move(origins);
    for (SourceLabel& l : result.labels) {
      l.name = map.labels[map.Copy(l.name)];
      l.line = map.Line(l.line);
    }
  }
  // Each finding once, though several copies of a line gave it (with the copy's own page or
  // label in it, perhaps); in the order of the source.
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  findings.erase(std::unique(findings.begin(), findings.end(),
                             [](const Finding& a, const Finding& b) {
                               return a.line == b.line && a.column == b.column && a.code == b.code;
                             }),
                 findings.end());
  result.errors = result.warnings = 0;
  for (const Finding& f : findings) ++(f.level == Level::kError ? result.errors : result.warnings);
  if (findings.size() > options.max_findings) findings.resize(options.max_findings);
  result.findings = std::move(findings);
  if (result.errors > 0) {
    result.file.clear();
    result.origins.clear();
    result.labels.clear();
  }
  result.state = std::move(summary);
  result.state.used = true;
  if (options.record_outline) {
    // The outline of the source as it is written, every branch of it, with its variables.
    result.outline = std::move(outline);
    result.outline.variables = std::move(parsed.program.mentions);
  }
  return result;
}

}  // namespace storykit::state
