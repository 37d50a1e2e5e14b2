// Snowman: Markdown, and JavaScript in <% code %> and <%= value %>, of which a few shapes
// map: printing s.name, setting it to a text, story.show() and story.render().
#include <cstring>

#include "platform/text.h"
#include "yrnc/import/import_internal.h"

namespace yrnc::twine {

namespace {

using pc::Trim;

// Turns the JavaScript tags of a Snowman passage into items. Construct claims a place that begins
// with <% and hands it to Code, which cuts out the script and tries the shapes it knows in turn;
// what fits none of them is dropped with a warning. The stack conditions_ ties a later else or
// closing brace to the group that its if opened. One object reads passage after passage, so Begin
// has to empty that stack.
class Snowman : public StoryFormat {
 public:
  bool Markdown() const override { return true; }
  const std::vector<std::string>& Markers() const override { return MarkdownMarkers(); }
  size_t Begin(Lexer&) override {
    conditions_.clear();
    return 0;
  }
  size_t Construct(Lexer& lx, size_t i) override {
    if (lx.s.substr(i, 2) != "<%") return std::string_view::npos;
    return Code(lx, i);
  }

 private:
  std::vector<int> conditions_;  // the conditions open
  size_t Code(Lexer& lx, size_t i);
};

std::string Identifier(std::string_view c, size_t from) {
  std::string v;
  for (size_t j = from; j < c.size() && IsAlnum(c[j]); ++j) v += c[j];
  return v;
}

// The single string argument of a call `name(...)` that is the whole of `code`, or empty.
std::string CallArgument(const std::string& code, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (code.rfind(name, 0) != 0 || code.back() != ')') continue;
    bool only = false;
    // The names passed in end with their opening bracket, so story.show("Cave") leaves just
    // "Cave", still quoted, for Strings. A computed argument or a second one gives the empty
    // result.
    const std::vector<std::string> a =
        Strings(code.substr(std::strlen(name), code.size() - std::strlen(name) - 1), only);
    if (only && a.size() == 1) return a[0];
  }
  return {};
}

size_t Snowman::Code(Lexer& lx, size_t i) {
  const std::string_view s = lx.s;
  Context& cx = lx.cx;
  const size_t e = FindIn(s, "%>", i + 2);
  if (e == std::string_view::npos) return e;
  const bool value = s[i + 2] == '=' || s[i + 2] == '-';
  // The script begins 2 bytes after i, or 3 where = or - follows the <%.
  std::string code = Trim(s.substr(i + (value ? 3 : 2), e - i - (value ? 3 : 2)));
  while (!code.empty() && code.back() == ';') code = Trim(code.substr(0, code.size() - 1));
  // For s.name the identifier has 4 characters, as does the rest of the code (6 - 2). In s.gold +
  // 1 it stops at the blank, so the expression is not taken for the variable.
  if (value && code.rfind("s.", 0) == 0 && Identifier(code, 2).size() == code.size() - 2) {
    const std::string v = code.substr(2);
    lx.Print(i, v, "print");
    return e + 2;
  }
  if (const std::string to = CallArgument(code, {"story.show(", "window.story.show("});
      !to.empty()) {
    cx.Keep("goto");
    lx.Target(i, to, Item::kGoto);
    return e + 2;
  }
  if (const std::string shown = CallArgument(code, {"story.render(", "window.story.render("});
      value && !shown.empty()) {
    cx.Keep("include");
    lx.Target(i, shown, Item::kInclude);
    return e + 2;
  }
  if (!value) {
    // The shapes of a condition: if (...) {, } else if (...) {, } else {, }.
    std::string c = code;
    // The marks are peeled from the outside in: "} else if (s.a) {" loses its braces, then else,
    // then if, and cond_code becomes s.a.
    const bool closes = !c.empty() && c.front() == '}';
    if (closes) c = Trim(c.substr(1));
    const bool opens = !c.empty() && c.back() == '{';
    if (opens) c = Trim(c.substr(0, c.size() - 1));
    const bool is_else = c.rfind("else", 0) == 0 && (c.size() == 4 || !IsAlnum(c[4]));
    if (is_else) c = Trim(c.substr(4));
    const bool is_if = c.rfind("if", 0) == 0 && c.size() > 2 && !IsAlnum(c[2]);
    std::string cond_code;
    if (is_if) {
      c = Trim(c.substr(2));
      if (!c.empty() && c.front() == '(' && MatchClose(c, 0, '(', ')') == c.size() - 1)
        cond_code = std::string(c.substr(1, c.size() - 2));
    }
    if (!closes && opens && is_if && !is_else && !cond_code.empty()) {
      conditions_.push_back(lx.BeginCondition(i, lx.Condition(cond_code), "<% if %>"));
      return e + 2;
    }
    if (closes && opens && is_else && !conditions_.empty() && (!is_if || !cond_code.empty())) {
      lx.Branch(conditions_.back(), i, is_if ? Item::kElseIf : Item::kElse,
                is_if ? lx.Condition(cond_code) : Expr{},
                is_if ? "<% } else if %>" : "<% } else { %>");
      return e + 2;
    }
    // A lone brace ends the innermost condition; a remainder such as the bracket in "})" keeps
    // this from matching.
    if (closes && !opens && c.empty() && !conditions_.empty()) {
      lx.EndCondition(conditions_.back(), i);
      conditions_.pop_back();
      return e + 2;
    }
    std::vector<Change> changes;
    if (code.rfind("s.", 0) == 0 && ParseChanges(code, Syntax::kSnowman, changes)) {
      lx.Changes(i, std::move(changes));
      return e + 2;
    }
  }
  cx.OtherUses(code);
  cx.Drop(lx.p, i, "javascript", "JavaScript does not map; it is dropped");
  return e + 2;
}

}  // namespace

std::unique_ptr<StoryFormat> MakeSnowman() {
  return std::make_unique<Snowman>();
}

}  // namespace yrnc::twine
