// Harlowe: macros (name: args) with hooks [text] after them, named hooks, variables $name
// and _name, verbatim text in backticks, and its header, footer and startup passages.
#include "platform/text.h"
#include "yrnc/import/import_internal.h"

namespace yrnc::twine {

namespace {

using pc::Lower;
using pc::Trim;

bool IsStyleMacro(std::string_view lower) {
  static const char* const kStyle[] = {"text-style",
                                       "font",
                                       "color",
                                       "colour",
                                       "text-colour",
                                       "text-color",
                                       "background",
                                       "align",
                                       "css",
                                       "text-size",
                                       "text-rotate",
                                       "opacity",
                                       "hover-style",
                                       "box",
                                       "float-box",
                                       "border",
                                       "border-colour",
                                       "corner-radius",
                                       "b4r",
                                       "b4r-colour",
                                       "text-indent",
                                       "collapse",
                                       "verbatim",
                                       "v6m",
                                       "nobr",
                                       "silently",
                                       "hidden",
                                       "size",
                                       "transition-arrive",
                                       "transition-depart",
                                       "button",
                                       "char-style",
                                       "line-style",
                                       "link-style",
                                       "hook",
                                       "for-each",
                                       "text-rotate-z"};
  for (const char* n : kStyle) {
    if (lower == n) return true;
  }
  return false;
}

class Harlowe : public StoryFormat {
 public:
  std::string Special(const Passage& p) const override {
    if (std::string why = StoryFormat::Special(p); !why.empty()) return why;
    return HarloweSpecial(p);
  }
  bool LineMarks() const override { return true; }
  bool BareHashHeadings() const override { return true; }
  const std::vector<std::string>& Markers() const override {
    static const std::vector<std::string> kMarkers = {"''", "//", "**", "~~", "^^", "*"};
    return kMarkers;
  }
  size_t Begin(Lexer&) override {
    hooks_ = 0;
    links_.clear();
    return 0;
  }
  size_t Construct(Lexer& lx, size_t i) override;
  void End(Lexer& lx) override {
    hooks_ = 0;
    EndLinks(lx);
  }

 private:
  size_t Macro(Lexer& lx, size_t i);
  // Harlowe links whose hook is open: (link: "text")[(go-to: "P")] is a link to P.
  struct Link {
    std::string text, target;
    size_t at;
    int depth;  // hooks_ inside its hook
  };
  void EndLinks(Lexer& lx) {
    while (!links_.empty() && links_.back().depth > hooks_) {
      const Link link = links_.back();
      links_.pop_back();
      if (!link.target.empty()) {
        lx.cx.Keep("link");
        lx.Target(link.at, link.target, Item::kLink, PlainSpin(link.text));
      } else {
        lx.cx.Drop(lx.p, link.at, "interaction",
                   "(link:) shows its hook when chosen and goes to no passage; it is dropped, the "
                   "text of its hook is kept");
      }
    }
  }
  int hooks_ = 0;  // hooks open
  std::vector<Link> links_;
};

size_t Harlowe::Construct(Lexer& lx, size_t i) {
  const std::string_view s = lx.s;
  const char c = s[i];
  if (c == '`') {
    // Verbatim text: shown as it stands.
    size_t k = i;
    while (k < s.size() && s[k] == '`') ++k;
    const std::string ticks(s.substr(i, k - i));
    const size_t e = FindIn(s, ticks, k);
    if (e == std::string_view::npos) return e;
    lx.cx.Formatting(lx.p, i, "the verbatim marks " + ticks);
    lx.Text(k, e);
    return e + ticks.size();
  }
  if (c == '(' && i + 1 < s.size() && IsAlpha(s[i + 1])) {
    size_t k = i + 1;
    while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-')) ++k;
    if (k < s.size() && s[k] == ':') return Macro(lx, i);
    return std::string_view::npos;
  }
  if (const size_t next = NakedVariable(lx, i, true); next != std::string_view::npos) return next;
  if (c == ']' && hooks_ > 0) {
    --hooks_;
    EndLinks(lx);
    size_t next = i + 1;
    // A named hook's end: ]<name|
    if (next < s.size() && s[next] == '<') {
      size_t k = next + 1;
      while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-')) ++k;
      if (k < s.size() && s[k] == '|') next = k + 1;
    }
    return next;
  }
  if (c == '|') {
    size_t k = i + 1;
    while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-')) ++k;
    if (k > i + 1 && k + 1 < s.size() && s[k] == '>' && s[k + 1] == '[') {
      ++hooks_;
      return k + 2;
    }
    return std::string_view::npos;
  }
  if (c == '[') {
    // A hook of its own ([text]<name| or a bare hook).
    ++hooks_;
    return i + 1;
  }
  if (c == '{' || c == '}') return i + 1;
  return std::string_view::npos;
}

// (name: args) at i.
size_t Harlowe::Macro(Lexer& lx, size_t i) {
  const std::string_view s = lx.s;
  Context& cx = lx.cx;
  const size_t e = MatchClose(s, i, '(', ')');
  if (e == std::string_view::npos) return e;
  const size_t colon = s.find(':', i);
  const std::string name(s.substr(i + 1, colon - i - 1));
  const std::string lower = Lower(name);
  const std::string_view args = s.substr(colon + 1, e - colon - 1);
  bool only = false;
  const std::vector<std::string> strings = Strings(args, only);
  size_t next = e + 1;
  // A hook attached to the macro: its text stays in the flow.
  const bool hook = next < s.size() && s[next] == '[' &&
                    !(s.substr(next, 2) == "[[" && s.substr(next, 3) != "[[[");
  auto done = [&]() {
    if (hook) {
      ++hooks_;
      return next + 1;
    }
    return next;
  };
  if ((lower == "link-goto" || lower == "link-reveal-goto" || lower == "click-goto") && only &&
      !strings.empty() && strings.size() <= 2) {
    cx.Keep("link");
    lx.Target(i, strings.back(), Item::kLink, PlainSpin(strings.front()));
    return done();
  }
  if ((lower == "go-to" || lower == "goto") && only && strings.size() == 1) {
    cx.Keep("goto");
    if (!links_.empty() && links_.back().target.empty()) {
      links_.back().target = strings[0];
    } else {
      lx.Target(i, strings[0], Item::kGoto);
    }
    return done();
  }
  if ((lower == "link" || lower == "link-reveal") && hook && only && strings.size() == 1) {
    ++hooks_;
    links_.push_back({strings[0], {}, i, hooks_});
    return next + 1;
  }
  if (lower == "display" && only && strings.size() == 1) {
    cx.Keep("include");
    lx.Target(i, strings[0], Item::kInclude);
    return done();
  }
  if ((lower == "link-undo" || lower == "undo" || lower == "link-back") && only) {
    cx.Keep("back");
    lx.Add(Item::kBack, i);
    return done();
  }
  if ((lower == "restart" || lower == "reload" || lower == "link-reload") && only) {
    cx.Keep("restart");
    lx.Add(Item::kRestart, i);
    return done();
  }
  if (lower == "print") {
    const std::string v = DollarVariable(args);
    if (!v.empty() && Trim(args) == "$" + v) {
      ++cx.vars[v].prints;
      lx.Add(Item::kPrint, i, "print", v);
      return done();
    }
  }
  if (lower == "input-box" || lower == "force-input-box") {
    const size_t bind = args.find("bind");
    const std::string v = DollarVariable(args);
    if (bind != std::string_view::npos && !v.empty()) {
      ++cx.vars[v].inputs;
      lx.Add(Item::kInput, i, "", v);
      return done();
    }
  }
  if (lower == "set" || lower == "put") {
    // (set: $x to "text"), (put: "text" into $x), (set: $x to (prompt: "q", "d"))
    const std::string v = DollarVariable(args);
    std::string value = Trim(args);
    bool ok = !v.empty();
    if (ok && lower == "set") {
      const size_t to = value.find(" to ");
      ok = value.rfind("$" + v, 0) == 0 && to != std::string::npos &&
           Trim(value.substr(0, to)) == "$" + v;
      if (ok) value = Trim(value.substr(to + 4));
    } else if (ok) {
      const size_t into = value.rfind(" into ");
      ok = into != std::string::npos && Trim(value.substr(into + 6)) == "$" + v;
      if (ok) value = Trim(value.substr(0, into));
    }
    if (ok) {
      VarUse& use = cx.vars[v];
      bool lit = false;
      const std::vector<std::string> val = Strings(value, lit);
      if (value.rfind("(prompt:", 0) == 0 && MatchClose(value, 0, '(', ')') == value.size() - 1) {
        bool plit = false;
        const std::vector<std::string> q = Strings(value.substr(8, value.size() - 9), plit);
        ++use.inputs;
        lx.Add(Item::kInput, i, q.empty() ? "" : q[0], v);
        return done();
      }
      ++use.sets;
      if (lit && val.size() == 1 && value.find(',') == std::string::npos) {
        ++use.constant_sets;
        use.value = val[0];
        lx.Add(Item::kSet, i, val[0], v);
        lx.out.back().constant = true;
      } else {
        cx.OtherUses(value);
        lx.Add(Item::kSet, i, "", v);
      }
      return done();
    }
  }
  cx.OtherUses(args);
  if (IsStyleMacro(lower)) {
    cx.Drop(lx.p, i, "style", "(" + name + ":) is styling; it is left out", Report::kNote);
    return done();
  }
  const std::string kind = MacroKind(lower);
  cx.Drop(lx.p, i, kind,
          "(" + name + ":) does not map (" + kind + "); it is dropped" +
              (hook ? ", the text of its hook is kept" : ""));
  return done();
}

}  // namespace

std::string HarloweSpecial(const Passage& p) {
  for (const char* tag : {"header", "footer", "debug-header", "debug-footer", "debug-startup"}) {
    if (p.HasTag(tag)) return std::string("a Harlowe ") + tag + " passage";
  }
  return {};
}

std::unique_ptr<StoryFormat> MakeHarlowe() {
  return std::make_unique<Harlowe>();
}

}  // namespace yrnc::twine
