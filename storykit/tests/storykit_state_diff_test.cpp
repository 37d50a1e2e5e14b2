// Stories with state against a direct reading of their source: random sources with flags,
// numbers, texts, conditions around lines, choices and jumps, changes on pages and choices,
// and "seen" tests are compiled, and every walk of the compiled story (the pages as the
// reader's grammar reads them, choices taken at random) must show, page by page, what an
// interpreter of the source that keeps the state as it goes shows on the same choices.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "storykit/source.h"
#include "storykit/splitmix.h"
#include "storykit/tests/story_pages.h"

namespace storykit {
namespace {

using Rng = SplitMix64;

// Splits on runs of white space, so "@number n0 = 1, 0 to 3" gives seven words with "1," as the
// fourth. Punctuation stays on its word, and the interpreter's fixed word positions count on that.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// ---- The source ----------------------------------------------------------------------------

struct Vars {
  int flags, numbers;
  std::vector<int> hi;  // each number's bounds are 0 to hi
  bool text;
  bool counter;  // c0: no bounds, only grows, only compared with constants
};

// Builds one test, or two joined by "and" or "or": the depth limit stops a second join. A kind
// that the story has no variable for falls through to the next, down to "seen", which needs
// nothing but a label and so can be written in every story.
std::string Condition(Rng& rng, const Vars& v, int labels, int depth = 0) {
  std::string atom;
  switch (rng.Below(5)) {
    case 0:
    case 1:
      atom = (rng.OneIn(2) ? "not f" : "f") + std::to_string(rng.Below(v.flags));
      break;
    case 2:
      if (v.numbers > 0) {
        static const char* kOps[] = {"=", "!=", "<", "<=", ">", ">="};
        // The constant is drawn from the number's own range, so a comparison never names a value
        // outside the bounds declared for it.
        const int n = rng.Below(v.numbers);
        atom = "n" + std::to_string(n) + " " + kOps[rng.Below(6)] + " " +
               std::to_string(rng.Range(0, v.hi[static_cast<size_t>(n)]));
        break;
      }
      [[fallthrough]];
    case 3:
      if (v.text) {
        atom = std::string("t0 ") + (rng.OneIn(3) ? "!=" : "=") + " " + "abc"[rng.Below(3)];
        break;
      }
      [[fallthrough]];
    default:
      if (v.counter && rng.OneIn(2)) {
        static const char* kOps[] = {"=", "<", ">="};
        atom = std::string("c0 ") + kOps[rng.Below(3)] + " " + std::to_string(rng.Range(0, 3));
        break;
      }
      atom = "seen L" + std::to_string(rng.Below(labels));
  }
  if (depth < 1 && rng.OneIn(4)) {
    return atom + (rng.OneIn(2) ? " and " : " or ") + Condition(rng, v, labels, depth + 1);
  }
  return atom;
}

std::string Change(Rng& rng, const Vars& v) {
  // A kind listed twice is drawn twice as often. With all the variables present the list is 0, 0,
  // 1, 1, 2, 3, so a flag changes in two of six draws and the text in one.
  std::vector<int> kinds = {0, 0};
  if (v.numbers > 0) kinds.insert(kinds.end(), {1, 1});
  if (v.text) kinds.push_back(2);
  if (v.counter) kinds.push_back(3);
  switch (kinds[rng.Below(kinds.size())]) {
    case 0: {
      const std::string f = "f" + std::to_string(rng.Below(v.flags));
      // The four ways to change a flag: the bare name sets it, two assign a constant, and the last
      // repeats the same flag after "not" and so toggles it.
      static const char* kForms[] = {"", " = false", " = true", " = not "};
      const int form = rng.Below(4);
      return f + kForms[form] + (form == 3 ? f : "");
    }
    case 1: {
      const int n = rng.Below(v.numbers);
      const std::string name = "n" + std::to_string(n);
      // Steps may go past a bound, which is intended ground for comparison: with bounds 0 to 1,
      // "n0 = n0 + 2" has to stop at 1 in both readings.
      switch (rng.Below(4)) {
        case 0:
          return name + " += 1";
        case 1:
          return name + " -= " + std::to_string(rng.Range(1, 2));
        case 2:
          return name + " = " + std::to_string(rng.Range(0, v.hi[static_cast<size_t>(n)]));
        default:
          return name + " = " + name + " + 2";
      }
    }
    case 2:
      return "t0 = " + std::string(1, "abc"[rng.Below(3)]);
    default:
      return rng.OneIn(2) ? "c0 += 1" : "c0 = c0 + 2";
  }
}

std::string Changes(Rng& rng, const Vars& v) {
  // Changes are joined by a comma and a blank, the separator that Interpreter::Set splits at.
  std::string s = "@set " + Change(rng, v);
  if (rng.OneIn(4)) s += ", " + Change(rng, v);
  return s;
}

std::string TextLine(Rng& rng, const Vars& v, int unit, int k) {
  // The blank in front keeps the line from starting with a character that Compose takes for a
  // directive, command or choice. Unit and item number make lines tell where they came from, so a
  // wrong page shows up as different text.
  std::string s = " Text " + std::to_string(unit) + "." + std::to_string(k);
  if (v.numbers > 0 && rng.OneIn(3)) s += " n0={n0}";
  if (v.text && rng.OneIn(3)) s += " t0={t0}";
  return s;
}

std::string RandomSource(Rng& rng) {
  Vars v;
  v.flags = rng.Range(1, 3);
  v.numbers = rng.Range(0, 2);
  v.text = rng.OneIn(2);
  std::string src;
  for (int k = 0; k < v.flags; ++k) {
    src += "@flag f" + std::to_string(k) + (rng.OneIn(4) ? " = true" : "") + "\n";
  }
  for (int k = 0; k < v.numbers; ++k) {
    v.hi.push_back(rng.Range(1, 4));
    // The start is 0 or 1 and the upper bound at least 1, so the start lies within the bounds.
    src += "@number n" + std::to_string(k) + " = " + std::to_string(rng.Range(0, 1)) + ", 0 to " +
           std::to_string(v.hi.back()) + "\n";
  }
  if (v.text) src += "@text t0 = a | b | c\n";
  v.counter = rng.OneIn(3);
  if (v.counter) src += "@number c0\n";
  const int labels = rng.Range(2, 6);
  // Unit -1 stands for what comes before the first label; the others are L0 up to labels - 1.
  // Conditions and jumps draw from the same range, so every label they name is defined.
  for (int unit = -1; unit < labels; ++unit) {
    if (unit >= 0) src += "@:L" + std::to_string(unit) + "\n";
    if (unit < 0 && rng.OneIn(2)) continue;  // nothing before the first label
    const int items = rng.Range(0, 4);
    for (int k = 0; k < items; ++k) {
      switch (rng.Below(6)) {
        case 0:
        case 1:
          src += TextLine(rng, v, unit, k) + "\n";
          break;
        case 2:
          src += "@if " + Condition(rng, v, labels) + "\n" + TextLine(rng, v, unit, k) + "\n";
          if (rng.OneIn(2)) {
            // Items run from 0 to 3, so adding 50 gives the other branch a text of its own, and
            // showing the wrong branch cannot go unnoticed.
            src += (rng.OneIn(2) ? "@else\n" : "@else if " + Condition(rng, v, labels) + "\n") +
                   TextLine(rng, v, unit, k + 50) + "\n";
          }
          src += "@end\n";
          break;
        case 3:
          src += Changes(rng, v) + "\n";
          break;
        case 4:
          // A conditional jump may stand before any text of its page, which is how a source can
          // come to have jumps that go round without showing anything.
          src += "@if " + Condition(rng, v, labels) + "\n@goto L" +
                 std::to_string(rng.Below(labels)) + "\n@end\n";
          break;
        default:
          if (rng.OneIn(3)) src += TextLine(rng, v, unit, k) + "\n//\n";
      }
    }
    // Three of the six draws end the unit with choices; one each gives a jump, an end, or nothing.
    switch (rng.Below(6)) {
      case 0:
        src += "@goto L" + std::to_string(rng.Below(labels)) + "\n";
        break;
      case 1:
        src += "/E\n";
        break;
      case 2:
        break;  // the reader reads on into the next label
      default: {
        const int choices = rng.Range(1, 4);
        // This one choice gets no condition, so a unit that ends in choices offers at least one
        // whatever the state is.
        const int always = rng.Below(choices);
        for (int c = 0; c < choices; ++c) {
          const bool conditional = c != always && rng.OneIn(2);
          if (conditional) src += "@if " + Condition(rng, v, labels) + "\n";
          const std::string target = "L" + std::to_string(rng.Below(labels));
          src += "[" + std::string(1, static_cast<char>('A' + c)) + "] To " + target +
                 (v.numbers > 0 && rng.OneIn(4) ? " {n0}" : "") + " -> " + target + "\n";
          // Changes written straight under a choice belong to that choice and take effect when it
          // is taken, not when the page is shown.
          if (rng.OneIn(2)) src += Changes(rng, v) + "\n";
          if (rng.OneIn(4)) {
            src += "@if " + Condition(rng, v, labels) + "\n" + Changes(rng, v) + "\n@end\n";
          }
          if (conditional) src += "@end\n";
        }
      }
    }
  }
  return src;
}

// ---- The interpreter: the source read as it stands, the state kept as it goes ---------------

class Interpreter {
 public:
  explicit Interpreter(const std::string& source) {
    std::istringstream in(source);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
    std::vector<size_t> open;  // @if chains: the index of their last branch line
    // Both tables run parallel to lines_ and are filled for branch lines alone. With @if at 4,
    // @else at 6 and @end at 8, next_[4] is 6, next_[6] is 8, and end_ is 8 for both.
    next_.assign(lines_.size(), 0);
    end_.assign(lines_.size(), 0);
    std::vector<std::vector<size_t>> chains;
    for (size_t k = 0; k < lines_.size(); ++k) {
      const std::string& l = lines_[k];
      if (l.starts_with("@:")) label_[l.substr(2)] = k;
      if (l.starts_with("@flag ")) {
        const auto w = Words(l);
        value_[w[1]] = w.size() > 3 && w[3] == "true";
      } else if (l.starts_with("@number ")) {
        const auto w = Words(l);
        // stoi stops at the comma of "1,". A number declared without a start begins at 0, and one
        // without bounds gets a limit far above what a walk of this test can reach.
        value_[w[1]] = w.size() > 3 ? std::stoi(w[3]) : 0;
        hi_[w[1]] = w.size() > 6 ? std::stoi(w[6]) : 1000000000;
      } else if (l.starts_with("@text ")) {
        // A text starts with the first value of its list, and RandomSource writes "a" first in
        // each.
        text_[Words(l)[1]] = "a";
      } else if (l.starts_with("@if ")) {
        // A stack, as a change group with its own @if can stand inside a conditional choice: @else
        // and @end belong to the innermost open chain.
        chains.push_back({k});
      } else if (l.starts_with("@else")) {
        chains.back().push_back(k);
      } else if (l == "@end") {
        std::vector<size_t>& c = chains.back();
        c.push_back(k);
        for (size_t b = 0; b + 1 < c.size(); ++b) {
          next_[c[b]] = c[b + 1];
          end_[c[b]] = k;
        }
        chains.pop_back();
      }
    }
  }

  struct Page {
    std::vector<std::string> lines;
    std::string end;  // "END", "pause", "goto", or the letters
  };

  // Composes the page at the reading's place; a choice is then taken with Take.
  Page Compose() {
    Page page;
    choices_.clear();
    bool shown = !by_pointer_;  // a page after a pause is shown even when it is empty
    while (pc_ < lines_.size()) {
      const std::string& l = lines_[pc_];
      if (l.starts_with("@:")) {
        // A label after choices ends the page. Without choices the reading runs on into the label,
        // and the unit it came from counts as left.
        if (!choices_.empty()) break;
        Leave();
        unit_ = l.substr(2);
        ++pc_;
      } else if (l.starts_with("@flag") || l.starts_with("@number") || l.starts_with("@text")) {
        ++pc_;
      } else if (l.starts_with("@if ") || l.starts_with("@else")) {
        Branch();
      } else if (l == "@end") {
        ++pc_;
      } else if (l.starts_with("@set ")) {
        // A change on the page applies as soon as it is reached, so lines further down show and
        // test the new value while those above keep the old one.
        Set(l);
        ++pc_;
      } else if (l.starts_with("@goto ")) {
        const std::string target = l.substr(6);
        // Leave has to come first, since GoTo overwrites unit_, the name that Leave records.
        Leave();
        GoTo(target);
        if (!shown) continue;  // nothing shown: the jump is taken at once
        page.end = "goto";
        return page;
      } else if (l == "/E") {
        page.end = "END";
        done_ = true;
        return page;
      } else if (l == "//") {
        ++pc_;
        // The next page then starts as shown, so a jump directly after the pause ends an empty
        // page with "goto" instead of being followed silently.
        by_pointer_ = false;
        page.end = "pause";
        return page;
      } else if (l.starts_with("[")) {
        const size_t arrow = l.find(" -> ");
        page.lines.push_back(Substitute(l.substr(0, arrow)));
        shown = true;
        Choice c{l[1], l.substr(arrow + 4), {}};
        // Its changes: @set lines and @if groups of them right under it.
        ++pc_;
        while (pc_ < lines_.size()) {
          const std::string& e = lines_[pc_];
          if (e.starts_with("@set ")) {
            c.changes.push_back(pc_++);
          } else if (e.starts_with("@if ") && Group(pc_)) {
            const size_t stop = end_[pc_] + 1;
            for (; pc_ < stop; ++pc_) c.changes.push_back(pc_);
          } else {
            break;
          }
        }
        choices_.push_back(c);
      } else {
        page.lines.push_back(Substitute(l));
        shown = true;
        ++pc_;
      }
    }
    if (!choices_.empty()) {
      // The letters in the order shown, such as "AC" when B's condition fails. The test uses a
      // letter's place in this string as the index of its exit.
      for (const Choice& c : choices_) page.end += c.letter;
      return page;
    }
    // Running off the end of the source counts as THE END, just as after /E.
    page.end = "END";
    done_ = true;
    return page;
  }

  // Applies the changes in order, then leaves the unit, then moves. A "seen" test among the
  // changes therefore does not yet count the present visit, and a condition sees what the changes
  // above it did.
  void Take(char letter) {
    for (const Choice& c : choices_) {
      if (c.letter != letter) continue;
      // The changes, with their own conditions.
      for (size_t k = 0; k < c.changes.size();) {
        const std::string& l = lines_[c.changes[k]];
        if (l.starts_with("@set ")) {
          Set(l);
          ++k;
        } else if (l.starts_with("@if ")) {
          // Skipping to the next @end fits the groups RandomSource writes under a choice, which
          // have neither @else nor an inner @if.
          if (!Eval(Words(l.substr(4)))) {
            while (k < c.changes.size() && lines_[c.changes[k]] != "@end") ++k;
          }
          ++k;
        } else {
          ++k;
        }
      }
      Leave();
      GoTo(c.target);
      return;
    }
    FAIL() << "no choice " << letter;
  }
  void Continue() { by_pointer_ = false; }  // after a pause or a jump shown with one
  void FollowJump() { by_pointer_ = true; }
  bool Done() const { return done_; }

 private:
  struct Choice {
    char letter;
    std::string target;
    std::vector<size_t> changes;
  };

  // True when the chain that opens at this line holds nothing but changes and branch lines. The
  // line must be an @if, because end_ is meaningful for branch lines alone.
  bool Group(size_t at) const {
    for (size_t k = at; k <= end_[at]; ++k) {
      const std::string& l = lines_[k];
      if (!l.starts_with("@set ") && !l.starts_with("@if ") && !l.starts_with("@else") &&
          l != "@end") {
        return false;
      }
    }
    return true;
  }
  // A label becomes seen when the reading leaves it, not when it enters: "seen L2" is false
  // throughout the first visit to L2 and true after a jump from L2 to itself.
  void Leave() {
    if (!unit_.empty()) seen_.insert(unit_);
  }
  void GoTo(const std::string& target) {
    // Starts past the label line. Compose would otherwise meet the label, call Leave with unit_
    // already set to it, and mark it seen on arrival.
    pc_ = label_.at(target) + 1;
    unit_ = target;
    by_pointer_ = true;
  }
  // An @if: the first branch of its chain whose condition holds (or its @else), or past its
  // @end. An @else or @else if reached by reading on ends a branch that was shown.
  void Branch() {
    if (!lines_[pc_].starts_with("@if ")) {
      pc_ = end_[pc_] + 1;
      return;
    }
    // The walk along next_ ends at the latest at @end, which carries no test and so is taken like
    // an @else; reading then goes on behind it.
    for (size_t at = pc_;; at = next_[at]) {
      const std::string& b = lines_[at];
      const bool test = b.starts_with("@if ") || b.starts_with("@else if ");
      if (!test || Eval(Words(b.substr(b.starts_with("@if ") ? 4 : 9)))) {
        pc_ = at + 1;
        return;
      }
    }
  }
  int64_t Value(const std::string& name) const { return value_.at(name); }
  // Reads one test from word i and moves i past it: one word for a flag, two for "seen", three for
  // a comparison, and one more for "not". The words "not" and "seen" are checked before the first
  // letter decides the variable's type.
  bool Atom(const std::vector<std::string>& w, size_t& i) {
    if (w[i] == "not") {
      ++i;
      return !Atom(w, i);
    }
    if (w[i] == "seen") {
      i += 2;
      return seen_.count(w[i - 1]) > 0;
    }
    if (w[i][0] == 'f') return Value(w[i++]) != 0;
    const std::string name = w[i], op = w[i + 1], rhs = w[i + 2];
    i += 3;
    // Equality compared with whether equality was asked for: with t0 at a, "t0 != b" is false ==
    // false, which holds.
    if (name[0] == 't') return (text_.at(name) == rhs) == (op == "=");
    const int64_t a = Value(name), b = std::stoll(rhs);
    if (op == "=") return a == b;
    if (op == "!=") return a != b;
    if (op == "<") return a < b;
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    return a >= b;
  }
  // Tests joined by 'and', those joined by 'or'.
  bool Eval(const std::vector<std::string>& w) {
    size_t i = 0;
    bool result = false;
    for (;;) {
      bool term = Atom(w, i);
      while (i < w.size() && w[i] == "and") {
        ++i;
        // The test is read before it is combined. Written as term && Atom(w, i), a false term
        // would skip the call, leave i in place and break the reading of the rest.
        const bool next = Atom(w, i);
        term = term && next;
      }
      result = result || term;
      if (i >= w.size() || w[i] != "or") return result;
      ++i;
    }
  }
  void Set(const std::string& line) {
    std::string rest = line.substr(5);
    // Takes one change at a time from the left, so "n0 += 1, n0 = n0 + 2" adds 3, with the bounds
    // applied after each step.
    for (size_t k; !rest.empty(); rest = k == std::string::npos ? "" : rest.substr(k + 2)) {
      k = rest.find(", ");
      const auto w = Words(rest.substr(0, k));
      const std::string& name = w[0];
      if (w.size() == 1) {
        value_[name] = 1;
      } else if (name[0] == 't') {
        text_[name] = w[2];
      } else if (name[0] == 'f') {
        size_t i = 2;
        // "not f0" is read by Atom from the third word, which gives the flag's negated value from
        // before the assignment.
        value_[name] = w[2] == "true" ? 1 : w[2] == "false" ? 0 : Atom(w, i);
      } else {
        int64_t v = w[1] == "+="    ? Value(name) + std::stoll(w[2])
                    : w[1] == "-="  ? Value(name) - std::stoll(w[2])
                    : w.size() == 5 ? Value(name) + std::stoll(w[4])
                                    : std::stoll(w[2]);
        // With bounds 0 to 3, a 2 raised by 2 becomes 3, and a 0 lowered by 1 stays 0.
        value_[name] = std::clamp<int64_t>(v, 0, hi_.at(name));
      }
    }
  }
  // Values are put in when the line is composed, so a later @set on the same page does not alter a
  // line already shown.
  std::string Substitute(const std::string& line) const {
    std::string out;
    for (size_t k = 0; k < line.size(); ++k) {
      if (line[k] == '{') {
        const size_t close = line.find('}', k);
        const std::string name = line.substr(k + 1, close - k - 1);
        out += name[0] == 't' ? text_.at(name) : std::to_string(value_.at(name));
        k = close;
      } else {
        out += line[k];
      }
    }
    return out;
  }

  std::vector<std::string> lines_;
  std::map<std::string, size_t> label_;
  std::vector<size_t> next_, end_;
  // Flags are kept as 0 or 1 beside the numbers; hi_ has entries for numbers alone.
  std::map<std::string, int64_t> value_, hi_;
  std::map<std::string, std::string> text_;
  std::set<std::string> seen_;
  std::string unit_;
  std::vector<Choice> choices_;
  size_t pc_ = 0;
  bool by_pointer_ = true;  // the reading came here by a choice or a jump (or the start)
  bool done_ = false;
};

// Joins lines and ending into one string, so a single comparison covers both and a failure prints
// the two pages whole.
std::string Show(const std::vector<std::string>& lines, const std::string& end) {
  std::string s;
  for (const std::string& l : lines) s += l + " | ";
  return s + "=> " + end;
}

TEST(StorykitStateDiff, WalksOfTheCompiledStoryAgreeWithTheSource) {
  int compiled = 0, loops = 0, steps = 0;
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    // The same generator makes the source and picks the choices of its walks, so the seed alone
    // repeats a failure.
    Rng rng{seed};
    const std::string source = RandomSource(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + source);
    const CompiledSource out = CompileSource(source);
    if (!out.ok()) {
      // Jumps that go round without showing anything are the only fault a source made this
      // way can have.
      for (const Finding& f : out.findings) {
        if (f.level == Level::kError) {
          ASSERT_EQ(f.code, "jump-loop") << f.line << ": " << f.message;
        }
      }
      // Such a source is not walked: Compose follows jumps that show nothing without returning,
      // and could go round for good.
      ++loops;
      continue;
    }
    ++compiled;
    const StoryFileParts parts = SplitStoryFile(out.file);
    for (int walk = 0; walk < 4; ++walk) {
      Interpreter reading(source);
      // This position is all that is carried from page to page on the compiled side, while the
      // interpreter keeps its variables. The state has to be contained in where the exits lead.
      int64_t at = 0;
      // Stories can go round through shown pages without end, so each walk is cut off after 25
      // pages.
      for (int step = 0; step < 25; ++step) {
        const testing::ReadPage page = testing::ReadPageAt(parts.text, at);
        const Interpreter::Page expected = reading.Compose();
        ASSERT_EQ(Show(page.lines, page.end), Show(expected.lines, expected.end))
            << "walk " << walk << ", step " << step;
        ++steps;
        if (page.end == "END") break;
        if (page.end == "pause" || page.end == "goto") {
          at = page.exits[0];
          if (page.end == "goto") {
            reading.FollowJump();
          } else {
            reading.Continue();
          }
          continue;
        }
        // The endings were just found equal, so the same index names the compiled exit and the
        // letter the interpreter takes.
        const size_t k = rng.Below(page.end.size());
        at = page.exits[k];
        reading.Take(page.end[k]);
      }
    }
  }
  // Most sources compile, and the walks go some way into them.
  EXPECT_GT(compiled, 300) << loops << " with loops of jumps";
  EXPECT_GT(steps, 4000);
}

}  // namespace
}  // namespace storykit
