// Harlowe: macros (name: args) with hooks [text] after them, named hooks, variables $name
// and _name, verbatim text in backticks, and its header, footer and startup passages.
#include "platform/text.h"
#include "yrnc/import/import_internal.h"

namespace yrnc::twine {

namespace {

using pc::Lower;
using pc::Trim;

// Compares whole names exactly, so the caller must pass a lowercased one. Macro asks only after
// the macros it can map; a match makes the loss a note instead of a warning, and the text of the
// hook stays.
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

// Reads Harlowe text in one pass, without building a tree of its hooks. Construct recognizes
// macros, variables and hook brackets, and Macro maps a macro or reports it, leaving the text of
// an attached hook to be read by later calls. hooks_ counts the open brackets, and the stacks
// links_ and conditions_ remember at which depth their hooks opened, so that a "]" can tell what
// it ends. Begin has to run before each passage and End after it, to close what the text left
// open.
class Harlowe : public StoryFormat {
 public:
  // A non-empty result is the reason why the passage is special; the reasons of the base class go
  // first.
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
  // The groups and item indexes kept here belong to one passage; a closed_ left from the one
  // before could let an (else:) join a condition that is not there. Returns 0 because no section
  // precedes the text.
  size_t Begin(Lexer&) override {
    hooks_ = 0;
    links_.clear();
    conditions_.clear();
    closed_ = {};
    return 0;
  }
  size_t Construct(Lexer& lx, size_t i) override;
  void End(Lexer& lx) override {
    // With the count at 0 every link still open lies deeper, as its depth is at least 1, so
    // EndLinks closes them all.
    hooks_ = 0;
    EndLinks(lx);
    while (!conditions_.empty()) {
      lx.EndCondition(conditions_.back().group, lx.s.size());
      conditions_.pop_back();
    }
  }

 private:
  size_t Macro(Lexer& lx, size_t i);
  // Harlowe links whose hook is open: (link: "text")[(set: ...)(go-to: "P")] is a link to P
  // that changes what its hook sets.
  void EndLinks(Lexer& lx) {
    // The innermost link is last and has the greatest depth, so the loop can stop at the first one
    // whose hook is still open. hooks_ must be lowered before the call: a link opened at the top
    // has depth 1 and closes once hooks_ is back at 0.
    while (!links_.empty() && links_.back().depth > hooks_) {
      OpenLink link = std::move(links_.back());
      links_.pop_back();
      lx.CloseLink(std::move(link),
                   "(link:) shows its hook when chosen and goes to no passage; it is dropped, the "
                   "text of its hook is kept",
                   "a setting in the hook of a (link:) that goes to no passage does not map");
    }
  }
  int hooks_ = 0;  // hooks open
  // Innermost last. Macro passes pointers to the last one to Jump and Setting; a later push_back
  // or pop_back can make such a pointer invalid, so it must not be kept.
  std::vector<OpenLink> links_;
  // The hooks of conditions open, and the condition whose hook closed last: an (else:)
  // right after it takes that condition on.
  struct Condition {
    int group;
    int depth;  // hooks_ inside its hook
  };
  std::vector<Condition> conditions_;
  struct Closed {
    // -1 when no condition has just closed, or when an (else:) has already taken it on.
    int group = -1;
    int depth = 0;
    size_t end = 0;  // its kEnd in the items
  } closed_;
};

size_t Harlowe::Construct(Lexer& lx, size_t i) {
  const std::string_view s = lx.s;
  const char c = s[i];
  if (c == '`') return lx.Verbatim(i);
  if (c == '(' && i + 1 < s.size() && IsAlpha(s[i + 1])) {
    size_t k = i + 1;
    while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-')) ++k;
    // A parenthesis is a macro only with a colon right after the name; "(see below)" stays text.
    if (k < s.size() && s[k] == ':') return Macro(lx, i);
    return std::string_view::npos;
  }
  if (const size_t next = NakedVariable(lx, i, true); next != std::string_view::npos) return next;
  if (c == ']' && hooks_ > 0) {
    // Lowered before the comparisons below, which look for depths greater than the new count. Each
    // condition has a depth of its own, so one bracket ends at most one of them. A "]" with no
    // hook open never gets here and stays text.
    --hooks_;
    EndLinks(lx);
    if (!conditions_.empty() && conditions_.back().depth > hooks_) {
      // The depth stored is the one outside the hook, where a following (else:) would stand. end
      // can be filled in only after EndCondition has added its item.
      closed_ = {conditions_.back().group, hooks_, 0};
      lx.EndCondition(conditions_.back().group, i);
      closed_.end = lx.out.size() - 1;
      conditions_.pop_back();
    }
    size_t next = i + 1;
    // A named hook's end: ]<name|
    if (next < s.size() && s[next] == '<') {
      // The name is skipped only when "|" ends it; in "]<b>" just the bracket is consumed and
      // "<b>" is read on its own.
      size_t k = next + 1;
      while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-')) ++k;
      if (k < s.size() && s[k] == '|') next = k + 1;
    }
    return next;
  }
  if (c == '|') {
    size_t k = i + 1;
    while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-')) ++k;
    // "|ant>[" at 0 has ">" at 4 and "[" at 5, and reading goes on at 6. At least one character of
    // a name is required.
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
  // Only the braces vanish; what stands between them is read as usual.
  if (c == '{' || c == '}') return i + 1;
  return std::string_view::npos;
}

// (name: args) at i.
size_t Harlowe::Macro(Lexer& lx, size_t i) {
  const std::string_view s = lx.s;
  Context& cx = lx.cx;
  const size_t e = MatchClose(s, i, '(', ')');
  // Parentheses that never close make no macro, so the text is kept.
  if (e == std::string_view::npos) return e;
  const size_t colon = s.find(':', i);
  // Keeps the writer's spelling for the messages; lower is for comparing. Construct has already
  // found the colon, so the search cannot fail.
  const std::string name(s.substr(i + 1, colon - i - 1));
  const std::string lower = Lower(name);
  const std::string_view args = s.substr(colon + 1, e - colon - 1);
  bool only = false;
  const std::vector<std::string> strings = Strings(args, only);
  // After a macro, "[[Cave]]" is a link of its own and no hook, while "[[[Cave]]]" is a hook that
  // begins with a link.
  size_t next = e + 1;
  // A hook attached to the macro: its text stays in the flow.
  const bool hook = next < s.size() && s[next] == '[' &&
                    !(s.substr(next, 2) == "[[" && s.substr(next, 3) != "[[[");
  // Ends a handled macro. An attached hook must be counted here, since its "[" is skipped and its
  // "]" will lower hooks_ again.
  auto done = [&]() {
    if (hook) {
      ++hooks_;
      return next + 1;
    }
    return next;
  };
  // The passage a variable names, as the last argument: (go-to: $next).
  const std::string last = Trim(args.substr(std::min(args.size(), args.find_last_of(", ") + 1)));
  const bool variable_last = !TargetVariable(last).empty();
  if ((lower == "link-goto" || lower == "link-reveal-goto" || lower == "click-goto") &&
      ((only && !strings.empty() && strings.size() <= 2) ||
       (strings.size() == 1 && variable_last))) {
    cx.Keep("link");
    // With two strings the first is the label and the second the passage; a single one serves as
    // both.
    lx.Target(i, only ? strings.back() : last, Item::kLink, PlainSpin(strings.front()));
    return done();
  }
  if ((lower == "go-to" || lower == "goto") &&
      ((only && strings.size() == 1) || (strings.empty() && variable_last))) {
    cx.Keep("goto");
    // Inside the hook of a (link:) the jump is handed to that link, even from a hook nested
    // deeper, instead of standing alone.
    lx.Jump(i, strings.empty() ? last : strings[0], links_.empty() ? nullptr : &links_.back());
    return done();
  }
  if ((lower == "link" || lower == "link-reveal") && hook && only && strings.size() == 1) {
    // Raised first, so that the stored depth is the one inside the hook. Where the link leads is
    // not known yet; that is settled when EndLinks closes it.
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
    // Only a lone variable can be printed; "$gold + 1" fails the comparison and is reported
    // further down.
    if (!v.empty() && Trim(args) == "$" + v) {
      lx.Print(i, v, "print");
      return done();
    }
  }
  if (lower == "input-box" || lower == "force-input-box") {
    const size_t bind = args.find("bind");
    const std::string v = DollarVariable(args);
    if (bind != std::string_view::npos && !v.empty()) {
      lx.Input(i, v, "");
      return done();
    }
  }
  if ((lower == "if" || lower == "unless") && hook) {
    const int group =
        lx.BeginCondition(i, lx.Condition(args, lower == "unless"), "(" + name + ":)");
    ++hooks_;
    conditions_.push_back({group, hooks_});
    return next + 1;
  }
  if ((lower == "else-if" || lower == "elseif" || lower == "else") && hook) {
    // The branch of the condition whose hook closed right before, with only blanks between.
    bool after = closed_.group >= 0 && closed_.depth == hooks_ && closed_.end < lx.out.size();
    for (size_t k = closed_.end + 1; after && k < lx.out.size(); ++k) {
      const Item& item = lx.out[k];
      after = item.kind == Item::kNewline ||
              (item.kind == Item::kText && item.text.find_first_not_of(' ') == std::string::npos);
    }
    lx.TakeText();
    if (after && lx.out[closed_.end].kind == Item::kEnd) {
      // Taking the end away reopens the group, so blanks that followed it now fall into the branch
      // before. The kind is checked first because end is only an index into the items.
      lx.out.erase(lx.out.begin() + static_cast<std::ptrdiff_t>(closed_.end));
      Expr cond;
      if (lower != "else") cond = lx.Condition(args);
      lx.Branch(closed_.group, i, lower == "else" ? Item::kElse : Item::kElseIf, std::move(cond),
                "(" + name + ":)");
      ++hooks_;
      // The same group goes back on the stack, so the "]" of this branch fills closed_ again and a
      // chain of (else-if:) can go on.
      conditions_.push_back({closed_.group, hooks_});
      closed_ = {};
      return next + 1;
    }
  }
  if (lower == "set" || lower == "put") {
    std::vector<Change> changes;
    const std::string value = Trim(args);
    const std::string v = DollarVariable(args);
    // (set: $name to (prompt: "question", "default")): a typed answer.
    const size_t to = value.find(" to ");
    if (!v.empty() && lower == "set" && to != std::string::npos &&
        Trim(value.substr(0, to)) == "$" + v &&
        Trim(value.substr(to + 4)).rfind("(prompt:", 0) == 0) {
      const std::string prompt = Trim(value.substr(to + 4));
      // The prompt must be the whole value; anything after its closing parenthesis rules this form
      // out.
      if (MatchClose(prompt, 0, '(', ')') == prompt.size() - 1) {
        bool plit = false;
        // Cuts the 8 characters of "(prompt:" and the last parenthesis: (prompt: "Name?") has 17
        // characters, and the 8 from index 8 on hold the question. Only the first string is used,
        // not the default answer.
        const std::vector<std::string> q = Strings(prompt.substr(8, prompt.size() - 9), plit);
        lx.Input(i, v, q.empty() ? "" : q[0]);
        return done();
      }
    }
    // When one change cannot be read, the ones before it are discarded as well, and the whole
    // macro is reported below.
    if (ParseChanges(args, Syntax::kHarlowe, changes)) {
      // In the hook of a link that goes to a passage, a change is made when it is chosen.
      const bool in_link = !links_.empty() && links_.back().depth == hooks_;
      // Unlike a jump, a change goes to the link only when it stands directly in the link's hook,
      // not in one nested deeper.
      lx.Setting(i, std::move(changes), in_link ? &links_.back() : nullptr);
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

// Names the first of these tags that the passage has, such as "a Harlowe header passage"; an empty
// result means none of them.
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
