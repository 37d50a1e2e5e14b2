// Snowman: Markdown, and JavaScript in <% code %> and <%= value %>, of which a few shapes
// map: printing s.name, setting it to a text, story.show() and story.render().
#include <cstring>

#include "platform/text.h"
#include "yrnc/import/import_internal.h"

namespace yrnc::twine {

namespace {

using pc::Trim;

class Snowman : public StoryFormat {
 public:
  bool Markdown() const override { return true; }
  const std::vector<std::string>& Markers() const override { return MarkdownMarkers(); }
  size_t Construct(Lexer& lx, size_t i) override {
    if (lx.s.substr(i, 2) != "<%") return std::string_view::npos;
    return Code(lx, i);
  }

 private:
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
  std::string code = Trim(s.substr(i + (value ? 3 : 2), e - i - (value ? 3 : 2)));
  while (!code.empty() && code.back() == ';') code = Trim(code.substr(0, code.size() - 1));
  if (value && code.rfind("s.", 0) == 0 && Identifier(code, 2).size() == code.size() - 2) {
    const std::string v = code.substr(2);
    ++cx.vars[v].prints;
    lx.Add(Item::kPrint, i, "print", v);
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
  if (!value && code.rfind("s.", 0) == 0 && code.find(';') == std::string::npos) {
    const std::string v = Identifier(code, 2);
    std::string rest = Trim(code.substr(2 + v.size()));
    if (!v.empty() && rest.size() > 1 && rest[0] == '=' && rest[1] != '=') {
      rest = Trim(rest.substr(1));
      bool only = false;
      const std::vector<std::string> val = Strings(rest, only);
      VarUse& use = cx.vars[v];
      ++use.sets;
      if (only && val.size() == 1) {
        ++use.constant_sets;
        use.value = val[0];
        lx.Add(Item::kSet, i, val[0], v);
        lx.out.back().constant = true;
      } else {
        cx.OtherUses(rest);
        lx.Add(Item::kSet, i, "", v);
      }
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
