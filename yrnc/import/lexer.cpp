// Reading one passage into items: the plain text between constructs, links, and the
// constructs of the story format, which reads them behind StoryFormat.
#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "yrnc/import/import_internal.h"

namespace yrnc::twine {

// Turns a passage's text into a list of items and collects the reports, counts and variable uses
// met on the way. Run walks the text and offers each position to the readers of links, Markdown,
// the story format and shared markup in turn; what none of them takes stays in a pending run of
// plain text. Helpers that add an item first flush that run up to here_, so items stand in source
// order. Context gathers what concerns the whole story, while the free functions answer small
// questions about strings, brackets and names.
void Context::Report_(Report::Level level, const Passage& p, size_t i, std::string message,
                      std::string code, std::string fix) {
  reports_.push_back({level, p.file, p.At(i), std::move(message), std::move(code), std::move(fix)});
}

void Context::Drop(const Passage& p, size_t i, const std::string& kind, std::string message,
                   Report::Level level) {
  ++summary.dropped[kind];
  Report_(level, p, i, std::move(message), kind);
}

void Context::Keep(const std::string& kind) {
  ++summary.mapped[kind];
}

void Context::Formatting(const Passage& p, size_t i, const std::string& what) {
  ++summary.formatting;
  Report_(Report::kNote, p, i, what + " left out", "formatting");
}

// Raises the count of other uses for the variables named in a piece of code, such as a condition
// that could not be read. It looks for $name and s.name, and in Chapbook for bare names too:
// "$gold + s.hat" raises gold and hat.
void Context::OtherUses(std::string_view code) {
  const bool bare_names = format == Format::kChapbook;
  for (size_t i = 0; i < code.size(); ++i) {
    // Chapbook's names stand outside strings ('{room}' is a text).
    if (bare_names && (code[i] == '\'' || code[i] == '"' || code[i] == '`')) {
      const size_t e = code.find(code[i], i + 1);
      if (e == std::string_view::npos) break;
      i = e;
      continue;
    }
    size_t k = std::string_view::npos;
    if (code[i] == '$') k = i + 1;
    if (code.substr(i, 2) == "s." && (i == 0 || !IsAlnum(code[i - 1]))) k = i + 2;
    // A bare name, and not the property after a '.' ("nested.color" names "nested").
    if (bare_names && IsAlnum(code[i]) && (i == 0 || (!IsAlnum(code[i - 1]) && code[i - 1] != '.')))
      k = i;
    if (k == std::string_view::npos) continue;
    size_t e = k;
    while (e < code.size() && IsAlnum(code[e])) ++e;
    if (e > k) {
      ++vars[std::string(code.substr(k, e - k))].other;
      i = e - 1;
    }
  }
}

namespace {

// Whether a link's target is code whose value is the passage's name: a variable, a call,
// an insert or template of a format.
bool Computed(std::string_view name) {
  return name.find('$') != std::string_view::npos || name.find("<%") != std::string_view::npos ||
         name.find('`') != std::string_view::npos || name.rfind("_", 0) == 0 ||
         name.rfind("s.", 0) == 0 || name.rfind("State.", 0) == 0 || name.rfind("story.", 0) == 0 ||
         (name.find('(') != std::string_view::npos && name.back() == ')');
}

// The number of edits that turn a into b, or more than `bound` when that is all it is.
size_t EditDistance(std::string_view a, std::string_view b, size_t bound) {
  if (a.size() > b.size() + bound || b.size() > a.size() + bound) return bound + 1;
  // One row of the edit table is kept and overwritten in place: row[j] is the distance from the
  // first i bytes of a to the first j bytes of b, and diagonal saves the previous row's value at j
  // - 1 before it is lost. For "cat" and "cut" the last row ends in 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({up + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
      best = std::min(best, row[j]);
    }
    // The minimum of a row never falls in later rows, so once it passes the bound the result must
    // pass it too.
    if (best > bound) return bound + 1;
  }
  return row[b.size()];
}

}  // namespace

// Finds the passage whose name is closest to the given one, ignoring case, or returns an empty
// string. The answer, empty or not, is cached under the name as written, so it holds only while
// the list of passages stays the same.
std::string Context::NearestPassage(const std::string& name) {
  const auto cached = nearest_.find(name);
  if (cached != nearest_.end()) return cached->second;
  const std::string lower = pc::Lower(pc::Trim(name));
  const size_t bound = std::max<size_t>(2, lower.size() / 4);
  std::string best;
  size_t best_distance = bound + 1;
  // A story of many passages is only searched for the name in another case.
  const bool near = story.passages.size() <= 20000;
  for (const Passage& p : story.passages) {
    const std::string other = pc::Lower(p.name);
    const size_t d = other == lower ? 0 : near ? EditDistance(lower, other, bound) : bound + 1;
    // The distance must also be below the length of the name, or a short name could be replaced
    // whole: "ab" and "xy" are 2 edits apart, within the bound, yet rejected. On a tie the earlier
    // passage stays.
    if (d < best_distance && d < std::max<size_t>(lower.size(), 1)) {
      best = p.name;
      best_distance = d;
    }
  }
  nearest_[name] = best;
  return best;
}

// Writes the warning only; Target still adds the item afterwards. The message gives the cause
// first (a variable, computed code or an unknown name), then the effect, which depends on the kind
// of item.
void Context::Missing(const Passage& p, size_t at, const std::string& name, Item::Kind kind) {
  const bool computed = Computed(name);
  // A story of no known format has no variables.
  const std::string var = format == Format::kUnknown ? std::string() : TargetVariable(name);
  std::string message = !var.empty() ? "the passage of this link is the value of " + var +
                                           ", and not each of its texts (a few at most) names "
                                           "a passage of the story"
                        : computed ? "the passage of this link is computed (" + name +
                                         "), and the reader follows named passages only"
                                   : "no passage is named \"" + name + "\"";
  std::string fix;
  if (kind == Item::kInclude) {
    message += ": nothing is included here";
  } else {
    message += kind == Item::kGoto ? ": the jump goes to a page that says so"
                                   : ": the choice leads to a page that says so";
  }
  if (!computed) {
    if (const std::string near = NearestPassage(name); !near.empty())
      fix = "did you mean \"" + near + "\"?";
  }
  Report_(Report::kWarning, p, at, std::move(message),
          computed ? "computed-target" : "missing-passage", std::move(fix));
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

size_t Chars(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A match may begin at most kWindow bytes after from; a more distant one counts as absent. This
// keeps an unclosed mark from costing a scan of the whole rest of the text. The result is an
// offset into s, and a start at or past the end gives npos.
size_t FindIn(std::string_view s, std::string_view needle, size_t from) {
  if (from >= s.size()) return std::string_view::npos;
  const size_t at = s.substr(from, kWindow + needle.size()).find(needle);
  return at == std::string_view::npos ? at : from + at;
}
size_t FindIn(std::string_view s, char c, size_t from) {
  return FindIn(s, std::string_view(&c, 1), from);
}

// Expects i at the opening bracket and returns the offset of the one that closes it, skipping
// quoted strings so that brackets in them do not count. For "(a (b) c)" from 0 the depth goes 1,
// 2, 1, 0 and the result is 8. An unclosed string or bracket gives npos.
size_t MatchClose(std::string_view s, size_t i, char open, char close) {
  int depth = 0;
  const size_t stop = std::min(s.size(), i + kWindow);
  while (i < stop) {
    const char c = s[i];
    // A quote after a letter is an apostrophe (Harlowe's $bag's length), no string.
    if ((c == '"' || c == '\'' || c == '`') && !(c == '\'' && i > 0 && IsAlnum(s[i - 1]))) {
      const size_t e = FindIn(s, c, i + 1);
      if (e == std::string_view::npos) return std::string_view::npos;
      i = e + 1;
      continue;
    }
    if (c == open) ++depth;
    if (c == close && --depth == 0) return i;
    ++i;
  }
  return std::string_view::npos;
}

// Collects quoted strings and the parts of [[links]] in order. The flag turns false once something
// other than these and separators appears: for "a", b the result is a alone and the flag is false,
// which tells a full reading from a partial one.
std::vector<std::string> Strings(std::string_view args, bool& only) {
  std::vector<std::string> out;
  only = true;
  for (size_t i = 0; i < args.size();) {
    const char c = args[i];
    if (c == '"' || c == '\'' || c == '`') {
      std::string s;
      size_t k = i + 1;
      while (k < args.size() && args[k] != c) {
        if (args[k] == '\\' && k + 1 < args.size()) ++k;
        s += args[k++];
      }
      out.push_back(s);
      i = k + 1;
    } else if (args.substr(i, 2) == "[[") {
      const size_t e = args.find("]]", i);
      std::string link(args.substr(i + 2, e == std::string_view::npos ? 0 : e - i - 2));
      const size_t bar = link.rfind('|');
      if (bar != std::string::npos) {
        out.push_back(link.substr(0, bar));
        out.push_back(link.substr(bar + 1));
      } else {
        out.push_back(link);
      }
      i = e == std::string_view::npos ? args.size() : e + 2;
    } else {
      if (c != ' ' && c != ',' && c != '\t' && c != '\n') only = false;
      ++i;
    }
  }
  return out;
}

// Maps a macro name to a coarse kind. The table is searched for the whole name in lower case, then
// the name is tested for "link" and "random" anywhere in it, so "linkreplace", which the table
// lacks, still gives "interaction". What is left is "macro".
std::string MacroKind(std::string_view name) {
  static const struct {
    const char* kind;
    std::vector<const char*> names;
  } kKinds[] = {
      {"condition",
       {"if", "else", "elseif", "else-if", "unless", "else-unless", "switch", "case", "default",
        "cond", "nth", "show", "hide", "ifalways", "ifnever", "cont'd", "continued", "continue"}},
      {"loop", {"for", "loop", "for-each", "each", "break", "while", "repeat"}},
      {"random", {"random", "either", "shuffled", "dice", "randomly", "roll"}},
      {"timed",
       {"timed", "live", "after", "event", "stop", "type", "transition", "t8n", "transition-time",
        "transition-delay", "more", "next"}},
      {"replace",
       {"replace", "append", "prepend", "remove", "rerun", "copy", "addclass", "removeclass",
        "toggleclass", "redirect"}},
      {"javascript", {"script", "run", "do"}},
      {"interaction",
       {"link",          "button",       "click",         "mouseover",   "mouseout",
        "cycling-link",  "seq-link",     "listbox",       "dropdown",    "checkbox",
        "radiobutton",   "numberbox",    "textarea",      "reveal",      "cycle",
        "click-replace", "click-append", "click-prepend", "link-reveal", "link-repeat",
        "link-replace",  "link-rerun",   "actions",       "choice"}},
      {"media",
       {"audio", "sound", "track", "masteraudio", "playlist", "cacheaudio", "createaudiogroup",
        "createplaylist", "waitforaudio", "embed", "image", "video", "youtube", "unsplash",
        "ambient"}},
  };
  const std::string lower = pc::Lower(name);
  for (const auto& k : kKinds) {
    for (const char* n : k.names) {
      if (lower == n) return k.kind;
    }
  }
  if (lower.find("link") != std::string::npos) return "interaction";
  if (lower.find("random") != std::string::npos) return "random";
  return "macro";
}

// Returns the name after the first $, without the sign, up to the first byte that IsAlnum refuses:
// "$bag.size" gives bag. No $, or one with no name behind it, gives an empty string.
std::string DollarVariable(std::string_view code) {
  std::string v;
  size_t j = code.find('$');
  if (j == std::string_view::npos) return v;
  for (++j; j < code.size() && IsAlnum(code[j]); ++j) v += code[j];
  return v;
}

// Names the variable only when it is the whole target, apart from blanks around it: "$room" and
// "<%= s.room %>" give room, while "$room.name" gives an empty string.
std::string TargetVariable(std::string_view target) {
  std::string_view t = target;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if ((t.substr(0, 3) == "<%=" || t.substr(0, 3) == "<%-") && t.size() >= 5 &&
      t.substr(t.size() - 2) == "%>") {
    t = t.substr(3, t.size() - 5);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == ';')) t.remove_suffix(1);
    if (t.substr(0, 2) != "s.") return {};
    const std::string_view id = t.substr(2);
    const std::string v = DollarVariable("$" + std::string(id));
    return !v.empty() && v.size() == id.size() ? v : std::string();
  }
  const std::string v = DollarVariable(t);
  return !v.empty() && t.front() == '$' && v.size() + 1 == t.size() ? v : std::string();
}

bool IsWebTarget(std::string_view t) {
  const size_t colon = t.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = t[i];
    if (!(IsAlnum(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

// Reads a variable written straight into the text at i and returns the offset after it, or npos
// when none starts there. A plain name becomes a print item; one followed by a property or an
// index is dropped with a report.
size_t NakedVariable(Lexer& lx, size_t i, bool temporaries) {
  const std::string_view s = lx.s;
  const char c = s[i];
  if (!(c == '$' || (temporaries && c == '_' && (i == 0 || !IsAlnum(s[i - 1])))) ||
      i + 1 >= s.size() || !(IsAlpha(s[i + 1]) || (c == '$' && s[i + 1] == '_')))
    return std::string_view::npos;
  size_t k = i + 1;
  while (k < s.size() && IsAlnum(s[k])) ++k;
  const std::string v(s.substr(i + 1, k - i - 1));
  if (k < s.size() && (s[k] == '[' || (s[k] == '.' && k + 1 < s.size() && IsAlpha(s[k + 1])))) {
    ++lx.cx.vars[v].other;
    while (k < s.size() && (IsAlnum(s[k]) || s[k] == '.' || s[k] == '[' || s[k] == ']' ||
                            s[k] == '"' || s[k] == '\''))
      ++k;
    lx.cx.Drop(lx.p, i, "variable",
               std::string("a part of the variable ") + c + v + " cannot be shown; it is dropped");
  } else {
    lx.Print(i, v, "variable");
  }
  return k;
}

// ---- the story format's defaults

std::string StoryFormat::Special(const Passage& p) const {
  if (p.HasTag("script")) return "a script passage (JavaScript)";
  if (p.HasTag("stylesheet")) return "a stylesheet passage (CSS)";
  return {};
}

const std::vector<std::string>& StoryFormat::Markers() const {
  static const std::vector<std::string> kNone;
  return kNone;
}

size_t StoryFormat::Begin(Lexer&) {
  return 0;
}

void StoryFormat::End(Lexer&) {}

// ---- the lexer

void Lexer::FlushTo(size_t upto) {
  // The pending plain text starts at run_. With taking_text off it is thrown away, yet run_ still
  // moves on, so it cannot turn up later. An offset at or before run_ changes nothing, which lets
  // several helpers flush for the same construct.
  if (upto > run_ && taking_text)
    out.push_back({Item::kText, cx.Convert(p, run_, upto), {}, {}, run_});
  run_ = std::max(run_, upto);
}

void Lexer::Text(size_t begin, size_t end) {
  FlushTo(here_);
  Item item{Item::kText, cx.Convert(p, begin, end), {}, {}, begin};
  out.push_back(std::move(item));
}

void Lexer::Add(Item::Kind kind, size_t at, std::string text, std::string var) {
  FlushTo(here_);
  Item item{kind, std::move(text), {}, std::move(var), at};
  out.push_back(std::move(item));
}

void Lexer::Print(size_t at, const std::string& var, std::string kind) {
  ++cx.vars[var].prints;
  Add(Item::kPrint, at, std::move(kind), var);
}

void Lexer::Input(size_t at, const std::string& var, std::string prompt) {
  ++cx.vars[var].inputs;
  Add(Item::kInput, at, std::move(prompt), var);
}

// Records what is set, then puts the changes on the given link or, without one, into an item of
// their own. Counting and cx.state come first in both cases, since the vector may be moved away at
// the end.
void Lexer::Changes(size_t at, std::vector<Change> changes, Item* link) {
  for (const Change& c : changes) {
    VarUse& use = cx.vars[c.var];
    ++use.sets;
    if (c.op == "=" && c.value.kind == Expr::kText) {
      ++use.constant_sets;
      use.value = c.value.name;
    }
  }
  cx.state.Changes(changes);
  if (link) {
    link->set.insert(link->set.end(), changes.begin(), changes.end());
    return;
  }
  Add(Item::kChange, at);
  out.back().set = std::move(changes);
}

// In an open link that has no target yet, the jump becomes that target; a second jump, or one
// outside a link, becomes a kGoto item.
void Lexer::Jump(size_t at, std::string target, OpenLink* link) {
  if (link && link->target.empty()) {
    link->target = std::move(target);
  } else {
    Target(at, std::move(target), Item::kGoto);
  }
}

// Changes in an open link wait there until CloseLink, which attaches them to the link item. The
// offsets kept in settings let it report each one where it stands if the link is dropped.
void Lexer::Setting(size_t at, std::vector<Change> changes, OpenLink* link) {
  if (!link) {
    Changes(at, std::move(changes));
    return;
  }
  link->changes.insert(link->changes.end(), changes.begin(), changes.end());
  link->settings.push_back(at);
}

// Ends a link gathered piece by piece. Without a target it is reported as dropped, with one more
// report for each setting; otherwise it becomes a link item.
void Lexer::CloseLink(OpenLink link, const std::string& dropped,
                      const std::string& setting_dropped) {
  if (link.target.empty()) {
    cx.Drop(p, link.at, "interaction", dropped);
    for (const size_t at : link.settings) cx.Drop(p, at, "set", setting_dropped);
    return;
  }
  cx.Keep("link");
  Target(link.at, link.target, Item::kLink, PlainSpin(link.text));
  if (!link.changes.empty()) {
    out.back().settings = link.settings;
    // Given a link, Changes adds nothing to out, so the pointer to the last item stays valid
    // during the call.
    Changes(link.at, std::move(link.changes), &out.back());
  }
}

Expr Lexer::Condition(std::string_view code, bool negate) {
  Expr cond = ParseExpr(code, cx.syntax);
  if (!cond.Known()) cx.OtherUses(code);
  if (!negate) return cond;
  Expr nots;
  nots.kind = Expr::kNot;
  nots.args.push_back(std::move(cond));
  return nots;
}

// Takes the next group number and returns it; the caller hands it to Branch and EndCondition so
// that the parts of one condition share a number.
int Lexer::BeginCondition(size_t at, Expr expr, std::string what) {
  const int group = cx.groups++;
  Branch(group, at, Item::kIf, std::move(expr), std::move(what));
  return group;
}

void Lexer::Branch(int group, size_t at, Item::Kind kind, Expr expr, std::string what) {
  if (expr.Known()) cx.state.Condition(expr);
  Add(kind, at, std::move(what));
  out.back().expr = std::move(expr);
  out.back().group = group;
}

void Lexer::EndCondition(int group, size_t at) {
  Add(Item::kEnd, at);
  out.back().group = group;
}

// Adds an item that leads to a passage, even for a name the story lacks: the name then stays on
// the item, and either the variable's use is recorded in cx.state or a report is made.
void Lexer::Target(size_t at, std::string name, Item::Kind kind, std::string text) {
  FlushTo(here_);
  std::string var;
  if (!cx.story.index.count(name)) {
    if (cx.format == Format::kSugarCube && (name == "passage()" || name == "State.passage")) {
      name = p.name;  // the passage being read
    } else if (kind != Item::kInclude && cx.format != Format::kUnknown &&
               !(var = TargetVariable(name)).empty()) {
      // Which passages its values name is known once every use of it is (JudgeVariables).
      cx.state.Target(var);
    } else {
      cx.Missing(p, at, name, kind);
    }
  }
  Item item{kind, std::move(text), std::move(name), std::move(var), at};
  out.push_back(std::move(item));
}

// Twine's reading of a link: the target after the rightmost "->", else before the leftmost
// "<-", else after the rightmost "|", else the whole text.
void Lexer::Link(size_t begin, size_t end) {
  std::string_view body = s.substr(begin, end - begin);
  const size_t body_at = begin;
  const size_t at = begin - 2;  // reports name the "[["
  // SugarCube's setter: what taking the link changes ([[text|P][$x to 1]]).
  std::vector<Change> changes;
  bool setter_read = true;
  const size_t setter = body.find("][");
  if (setter != std::string_view::npos) {
    setter_read = ParseChanges(body.substr(setter + 2), Syntax::kSugarCube, changes);
    if (!setter_read) {
      cx.OtherUses(body.substr(setter + 2));
      cx.Drop(p, body_at + setter, "setter",
              "the setter of this link (what it sets on the way) is dropped");
    }
    body = body.substr(0, setter);
  }
  std::string_view text = body, target = body;
  // Convert takes offsets into the passage, so the start of the text is tracked beside the view.
  // In "Hall<-Go in" the arrow is at 4 and the text starts 6 bytes in.
  size_t text_at = body_at;
  if (const size_t r = body.rfind("->"); r != std::string_view::npos) {
    text = body.substr(0, r);
    target = body.substr(r + 2);
  } else if (const size_t l = body.find("<-"); l != std::string_view::npos) {
    target = body.substr(0, l);
    text = body.substr(l + 2);
    text_at = body_at + l + 2;
  } else if (const size_t bar = body.rfind('|'); bar != std::string_view::npos) {
    text = body.substr(0, bar);
    target = body.substr(bar + 1);
  }
  const std::string shown = pc::Trim(cx.Convert(p, text_at, text_at + text.size()));
  const std::string name = pc::Trim(target);
  if (name == "previous()" && !cx.story.index.count(name)) {
    Add(Item::kBack, at, shown);
    return;
  }
  if (IsWebTarget(name)) {
    cx.Report_(Report::kNote, p, at,
               "a link to a web page (" + name + "): its text is kept, the link is not",
               "web-link");
    Add(Item::kText, at, shown);
    return;
  }
  Target(at, name, Item::kLink, shown);
  if (setter_read && !changes.empty()) {
    Changes(at, std::move(changes), &out.back());
  }
}

// A reader returns the offset after what it took, or npos for nothing, and the first to take a
// position wins. The offset must lie beyond i, or the loop would not advance.
void Lexer::Run() {
  closing_.clear();
  size_t i = format.Begin(*this);
  run_ = here_ = i;
  while (i < s.size()) {
    // Set before any reader runs, because Add, Text and Target flush up to it.
    here_ = i;
    size_t next = std::string_view::npos;
    if (s[i] == '\n') {
      Add(Item::kNewline, i);
      next = i + 1;
    } else if (s.substr(i, 2) == "[[") {
      const size_t e = FindIn(s, "]]", i + 2);
      if (e != std::string_view::npos && s.substr(i, e - i).find('\n') == std::string_view::npos) {
        FlushTo(i);
        if (taking_text) Link(i + 2, e);
        next = e + 2;
      }
    }
    if (next == std::string_view::npos && format.Markdown()) next = MarkdownLink(i);
    if (next == std::string_view::npos) next = format.Construct(*this, i);
    if (next == std::string_view::npos) next = Markup(i);
    if (next == std::string_view::npos) {
      ++i;
      continue;
    }
    // Does nothing if the reader has flushed already; for one that has not, the text before the
    // construct would be lost once run_ jumps ahead.
    FlushTo(i);
    i = run_ = next;
  }
  here_ = s.size();
  FlushTo(s.size());
  format.End(*this);
}

}  // namespace yrnc::twine
