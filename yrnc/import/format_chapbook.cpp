// Chapbook: Markdown, a vars section before a line "--", inserts {name: args} and modifiers
// [name] on lines of their own.
#include <algorithm>

#include "platform/text.h"
#include "yrnc/import/import_internal.h"

namespace yrnc::twine {

namespace {

using pc::Lower;
using pc::Trim;

// Turns one Chapbook passage into items, reports and conditions on the lexer. Begin reads the vars
// section and returns where the text after it starts; Construct then takes modifier lines and
// hands inserts to Insert, and End closes a condition that reaches the end of the text. Construct
// and Insert return the index to go on from, or npos when nothing of theirs starts at i. open_ and
// in_else_ carry a condition from one modifier line to the next, and Begin must clear open_ before
// a new passage.
class Chapbook : public StoryFormat {
 public:
  bool Markdown() const override { return true; }
  const std::vector<std::string>& Markers() const override { return MarkdownMarkers(); }
  size_t Begin(Lexer& lx) override;
  size_t Construct(Lexer& lx, size_t i) override;
  void End(Lexer& lx) override { Close(lx, lx.s.size()); }

 private:
  // Does nothing while open_ is -1, so Construct and End may call it without asking whether a
  // condition is open.
  void Close(Lexer& lx, size_t at) {
    if (open_ >= 0) lx.EndCondition(open_, at);
    open_ = -1;
  }
  int open_ = -1;  // the condition of the modifier before, when it was [if] or [unless]
  // Means something only while open_ >= 0: a new [if] or [unless] sets it back to false, so Begin
  // need not reset it.
  bool in_else_ = false;
  size_t Insert(Lexer& lx, size_t i);
};

// The vars section: "name: value" lines before a line "--".
size_t Chapbook::Begin(Lexer& lx) {
  open_ = -1;
  const std::string_view s = lx.s;
  Context& cx = lx.cx;
  size_t end = std::string_view::npos;
  for (size_t at = 0; at <= s.size();) {
    size_t nl = s.find('\n', at);
    if (nl == std::string_view::npos) nl = s.size();
    const std::string_view line = s.substr(at, nl - at);
    if (Trim(line) == "--") {
      end = at;
      break;
    }
    // Ordinary text without a colon before any "--" means that the passage has no vars section;
    // blank lines do not end the search.
    if (line.find(':') == std::string_view::npos && !Trim(line).empty()) break;
    at = nl + 1;
  }
  if (end == std::string_view::npos) return 0;
  for (size_t at = 0; at < end;) {
    size_t nl = s.find('\n', at);
    if (nl == std::string_view::npos) nl = s.size();
    const std::string line = Trim(s.substr(at, nl - at));
    if (!line.empty()) {
      // name: value, or name (condition): value.
      size_t k = 0;
      while (k < line.size() && IsAlnum(line[k])) ++k;
      const std::string name = line.substr(0, k);
      while (k < line.size() && IsBlank(line[k])) ++k;
      std::string condition;
      if (k < line.size() && line[k] == '(') {
        const size_t close = MatchClose(line, k, '(', ')');
        if (close != std::string::npos) {
          // In "gold (visits > 1): 5" the name ends at 4, the parentheses stand at 5 and 16, the
          // condition is "visits > 1" and k moves on to the colon at 17. Without a closing
          // parenthesis k stays on "(", so the line fails the test for a colon and is dropped.
          condition = line.substr(k + 1, close - k - 1);
          k = close + 1;
          while (k < line.size() && IsBlank(line[k])) ++k;
        }
      }
      const bool ok = !name.empty() && k < line.size() && line[k] == ':';
      const std::string value = ok ? Trim(line.substr(k + 1)) : "";
      if (!ok) {
        cx.OtherUses(line);
        cx.Drop(lx.p, at, "macro", "this line of the vars section does not map; it is dropped");
      } else {
        Expr parsed = ParseExpr(value, Syntax::kChapbook, name);
        if (!parsed.Known()) cx.OtherUses(value);
        // Stays -1 for a line without a condition. Otherwise the group is opened and closed around
        // this one change, so the lines after it are not guarded by it.
        int group = -1;
        if (!condition.empty()) {
          group =
              lx.BeginCondition(at, lx.Condition(condition), "the condition (" + condition + ")");
        }
        lx.Changes(at, {{name, "=", std::move(parsed)}});
        if (group >= 0) lx.EndCondition(group, at);
      }
    }
    at = nl + 1;
  }
  // Steps over the "--" line itself: for "gold: 5\n--\nHi" end is 8, the newline is at 10 and the
  // text starts at 11. A "--" on the last line leaves no text.
  const size_t nl = s.find('\n', end);
  return nl == std::string_view::npos ? s.size() : nl + 1;
}

size_t Chapbook::Construct(Lexer& lx, size_t i) {
  const std::string_view s = lx.s;
  const char c = s[i];
  if (c == '{' && i + 1 < s.size() && IsAlpha(s[i + 1])) return Insert(lx, i);
  if (c == '[' && lx.LineStart(i)) {
    // A modifier: a line [name ...].
    const size_t nl = std::min(s.find('\n', i), s.size());
    const std::string line = Trim(s.substr(i, nl - i));
    // An empty pair of brackets, a line with text after the bracket, and a [[link]] are no
    // modifiers; returning here, before Close, leaves an open condition as it is.
    if (line.size() <= 2 || line.back() != ']' || line[1] == '[') return std::string_view::npos;
    // Modifiers may stand together: [if hasCloak; append].
    std::string body = Trim(line.substr(1, line.size() - 2));
    std::string others;
    // "if hasCloak; append" gives the body "if hasCloak" and others "append". Only the first
    // semicolon splits, so others may still hold several modifiers, reported as one.
    if (const size_t semi = body.find(';'); semi != std::string::npos) {
      others = Trim(body.substr(semi + 1));
      body = Trim(body.substr(0, semi));
    }
    const std::string first = Lower(body.substr(0, body.find_first_of(" ;")));
    if (!others.empty()) {
      const std::string kind = others == "append" ? "formatting" : MacroKind(others);
      if (others == "append") {
        lx.cx.Formatting(lx.p, i, "the modifier [" + others + "]");
      } else {
        lx.cx.Drop(lx.p, i, kind,
                   "the modifier [" + others + "] does not map (" + kind + "); it is dropped");
      }
    }
    // A modifier applies to the text up to the next one: a condition's branch ends there,
    // unless the next is its [else].
    if (first == "else" && open_ >= 0 && !in_else_) {
      // Goes on with the same group instead of closing it. A second [else], or one with no
      // condition open, skips this and ends up reported as a modifier that does not map.
      lx.Branch(open_, i, Item::kElse, {}, "[else]");
      in_else_ = true;
      return nl;
    }
    // Conditions do not nest here: a modifier that is not the [else] taken above ends the open one
    // before its own work starts, [continue] included.
    Close(lx, i);
    if (first == "if" || first == "unless") {
      // first is the lowercased start of body and has its length, so "unless hasKey" leaves
      // "hasKey"; the word itself reaches Condition only as the flag.
      const std::string code = Trim(body.substr(first.size()));
      open_ = lx.BeginCondition(i, lx.Condition(code, first == "unless"),
                                "the modifier [" + body + "]");
      in_else_ = false;
      return nl;
    }
    // The end of the modifiers before: nothing of its own.
    if (first == "continue" || first == "cont'd" || first == "cont" || first == "continued")
      return nl;
    if (first == "javascript" || first == "css" || first == "note") {
      // A section of code, or of notes for the writer: up to the next modifier.
      size_t end = s.size();
      // Looks for the next line that passes the same test as a modifier above and stops at its
      // start, so that Construct can still read that modifier. With none left, the section runs to
      // the end of the passage.
      for (size_t at = nl + 1; at < s.size();) {
        const size_t e = std::min(s.find('\n', at), s.size());
        const std::string next = Trim(s.substr(at, e - at));
        if (next.size() > 2 && next[0] == '[' && next[1] != '[' && next.back() == ']') {
          end = at;
          break;
        }
        at = e + 1;
      }
      if (first == "note") {
        lx.cx.Drop(lx.p, i, "note",
                   "the [note] section is the writer's note, not shown; it is left out",
                   Report::kNote);
      } else {
        lx.cx.Drop(lx.p, i, first,
                   "the [" + body + "] section is code; it is dropped, not shown as text");
      }
      return end;
    }
    lx.cx.OtherUses(body);
    const std::string kind = first == "align" ? "style" : MacroKind(first);
    lx.cx.Drop(lx.p, i, kind,
               "the modifier [" + body + "] does not map (" + kind + "); it is dropped",
               kind == "style" ? Report::kNote : Report::kWarning);
    return nl;
  }
  return std::string_view::npos;
}

// {insert} at i.
size_t Chapbook::Insert(Lexer& lx, size_t i) {
  const std::string_view s = lx.s;
  Context& cx = lx.cx;
  const size_t e = MatchClose(s, i, '{', '}');
  // An insert must close on its own line; otherwise the brace is left as text.
  if (e == std::string_view::npos || s.substr(i, e - i).find('\n') != std::string_view::npos) {
    return std::string_view::npos;
  }
  const std::string body = Trim(s.substr(i + 1, e - i - 1));
  size_t k = 0;
  while (k < body.size() && (IsAlnum(body[k]) || body[k] == ' ' || body[k] == '.')) ++k;
  const std::string head = Lower(Trim(body.substr(0, k)));
  // For "embed passage: 'Cave'" head is "embed passage" and rest is " 'Cave'". Without a colon,
  // rest starts at the first character that cannot belong to head.
  const std::string rest = k < body.size() && body[k] == ':' ? body.substr(k + 1) : body.substr(k);
  bool only = false;
  const std::vector<std::string> strings = Strings(rest, only);
  // Named properties: "label: 'x'".
  auto property = [&](const std::string& name) {
    // Gives an empty string both when the property is absent and when no string follows it; {link
    // to: 'Cave'} then shows the passage name as its label.
    const size_t at = rest.find(name + ":");
    if (at == std::string::npos) return std::string();
    bool lit = false;
    const std::vector<std::string> v = Strings(rest.substr(at + name.size() + 1), lit);
    return v.empty() ? std::string() : v[0];
  };
  const size_t next = e + 1;
  // A single word with no arguments is a variable. Print gets body, not head, because head has
  // lost its capitals.
  if (k == body.size() && !head.empty() && head.find(' ') == std::string::npos &&
      head.find('.') == std::string::npos) {
    // {name}: the value of a variable.
    lx.Print(i, body, "print");
    return next;
  }
  if ((head == "embed passage" || head == "embed passage named") && !strings.empty()) {
    cx.Keep("include");
    lx.Target(i, strings[0], Item::kInclude);
    return next;
  }
  if (head == "back link") {
    cx.Keep("back");
    lx.Add(Item::kBack, i);
    return next;
  }
  if (head == "restart link") {
    cx.Keep("restart");
    lx.Add(Item::kRestart, i);
    return next;
  }
  if (head == "link to" && !strings.empty()) {
    const std::string label = property("label");
    cx.Keep("link");
    lx.Target(i, strings[0], Item::kLink, PlainSpin(label.empty() ? strings[0] : label));
    return next;
  }
  if ((head == "text input for" || head == "text input") && !strings.empty()) {
    lx.Input(i, strings[0], "");
    return next;
  }
  cx.OtherUses(rest);
  const std::string first = head.substr(0, head.find(' '));
  // The later tests override the earlier ones: "text input" without a string lands here and ends
  // as "interaction", whatever MacroKind says.
  std::string kind = MacroKind(head.find("link") != std::string::npos ? "link" : first);
  if (head.rfind("embed", 0) == 0 || head.find("sound") != std::string::npos) kind = "media";
  if (head.find("menu") != std::string::npos || head.find("input") != std::string::npos)
    kind = "interaction";
  cx.Drop(lx.p, i, kind, "the insert {" + head + "} does not map (" + kind + "); it is dropped");
  return next;
}

}  // namespace

std::unique_ptr<StoryFormat> MakeChapbook() {
  return std::make_unique<Chapbook>();
}

}  // namespace yrnc::twine
