// SugarCube: macros <<name args>> with bodies up to <</name>>, variables $name, verbatim
// text, comments, images, '!' headings, and its special passages and widgets.
#include <algorithm>
#include <map>

#include "platform/text.h"
#include "yrnc/import/import_internal.h"

namespace yrnc::twine {

namespace {

using pc::Lower;
using pc::Trim;

// Reads SugarCube's markup and macros into the items of a passage. Begin resets the state and
// notes where the closing tags stand; Construct then handles images, verbatim text, comments and
// headings itself and passes << to Macro. Macro finds the end of the tag, splits off its name and
// arguments and tries the macros that map, so that whatever falls through is dropped with a
// report. Open conditions and link bodies are kept on two stacks across calls, and End settles
// what the passage left open, since the same object reads the next passage.
class SugarCube : public StoryFormat {
 public:
  std::string Special(const Passage& p) const override {
    // The check common to the formats comes first, so its reason wins where both would give one.
    if (std::string why = StoryFormat::Special(p); !why.empty()) return why;
    return SugarCubeSpecial(p);
  }
  const std::vector<std::string>& Markers() const override {
    static const std::vector<std::string> kMarkers = {"''", "//", "__", "==", "~~", "^^", "@@"};
    return kMarkers;
  }
  size_t Begin(Lexer& lx) override;
  size_t Construct(Lexer& lx, size_t i) override;
  void End(Lexer& lx) override {
    // An <<if>> without its <</if>> leaves its group open: it does not map.
    conditions_.clear();
    if (!links_.empty()) {
      lx.cx.Drop(lx.p, links_.back().at, "interaction",
                 "a <<link>> without its <</link>>; it is dropped");
      links_.clear();
      lx.taking_text = true;
    }
  }

 private:
  size_t Macro(Lexer& lx, size_t i);
  // Whether a closing tag <</name>> stands after `after`.
  bool Closes(const std::string& name, size_t after) const {
    const auto it = closings_.find(name);
    return it != closings_.end() &&
           std::lower_bound(it->second.begin(), it->second.end(), after) != it->second.end();
  }
  // The conditions open: <<if>> ... <</if>>.
  std::vector<int> conditions_;
  // The text before the link must be taken up while taking_text is still true; after that the
  // body's own text is not shown.
  void Open(Lexer& lx, OpenLink link) {
    lx.TakeText();
    links_.push_back(std::move(link));
    lx.taking_text = false;
  }
  // Link bodies still open: <<link "text">> ... <</link>>.
  std::vector<OpenLink> links_;
  // Where each closing tag <</name>> stands in the passage.
  std::map<std::string, std::vector<size_t>> closings_;
};

size_t SugarCube::Begin(Lexer& lx) {
  const std::string_view s = lx.s;
  links_.clear();
  closings_.clear();
  conditions_.clear();
  lx.taking_text = true;
  // The scan runs forward, so the places under each name are in ascending order, which the binary
  // searches in Closes and for the end of a script depend on.
  for (size_t at = s.find("<</"); at != std::string_view::npos; at = s.find("<</", at + 3)) {
    size_t k = at + 3;
    while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-' || s[k] == '=')) ++k;
    if (s.substr(k, 2) == ">>") closings_[std::string(s.substr(at + 3, k - at - 3))].push_back(at);
  }
  return 0;
}

size_t SugarCube::Construct(Lexer& lx, size_t i) {
  const std::string_view s = lx.s;
  const char c = s[i];
  if (s.substr(i, 5) == "[img[") {
    // The image markup, with or without a link.
    const size_t e = FindIn(s, "]]", i);
    // The markup has to close on its own line; otherwise the brackets are left as no construct.
    if (e == std::string_view::npos || s.substr(i, e - i).find('\n') != std::string_view::npos)
      return std::string_view::npos;
    lx.cx.Drop(lx.p, i, "media", "an image does not map; it is dropped, with its link");
    return e + 2;
  }
  if (s.substr(i, 2) == "<<") return Macro(lx, i);
  if (s.substr(i, 3) == "{{{" || s.substr(i, 3) == "\"\"\"" ||
      Lower(s.substr(i, 8)) == "<nowiki>") {
    // Verbatim text.
    const bool nowiki = c == '<';
    const std::string close =
        nowiki ? "</nowiki>" : std::string(s.substr(i, 3) == "{{{" ? "}}}" : "\"\"\"");
    const size_t open = nowiki ? 8 : 3;
    size_t e = std::string_view::npos;
    for (size_t k = i + open; k + close.size() <= s.size(); ++k) {
      // Comparing in lower case lets <NOWIKI> close with </nowiki>; for the braces and quotes it
      // changes nothing.
      if (Lower(s.substr(k, close.size())) == close) {
        e = k;
        break;
      }
    }
    if (e == std::string_view::npos) return e;
    lx.cx.Formatting(lx.p, i, "the verbatim marks " + std::string(s.substr(i, open)));
    lx.Text(i + open, e);
    return e + close.size();
  }
  if (s.substr(i, 2) == "/*" || s.substr(i, 2) == "/%") {
    const size_t e = FindIn(s, s[i + 1] == '*' ? "*/" : "%/", i + 2);
    return e == std::string_view::npos ? e : e + 2;
  }
  if (c == '!' && lx.LineStart(i)) {
    // The whole run of marks is skipped and its length is not kept, so ! and !!! give the same
    // heading.
    size_t k = i;
    while (k < s.size() && s[k] == '!') ++k;
    lx.Add(Item::kHeading, i);
    return k;
  }
  return NakedVariable(lx, i, false);
}

// <<name args>> at i.
size_t SugarCube::Macro(Lexer& lx, size_t i) {
  const std::string_view s = lx.s;
  Context& cx = lx.cx;
  size_t k = i + 2;
  size_t e = k;
  // The end ">>" outside quotes.
  for (;;) {
    e = FindIn(s, ">>", e);
    if (e == std::string_view::npos) break;
    char q = 0;
    // Each candidate is checked by scanning again from the start of the macro. In <<link "a >> b"
    // "Cave">> the first >> falls within a quote, so q is still set and the search moves on to the
    // second.
    for (size_t j = k; j < e; ++j) {
      if (q) {
        if (s[j] == q) q = 0;
      } else if (s.substr(j, 2) == "[[") {
        // A link argument: its quotes are text.
        const size_t close = FindIn(s, "]]", j);
        if (close == std::string_view::npos || close >= e) break;
        // The loop's own step then lands just after the ]]. This is how the apostrophe in [[Don't
        // go|Cave]] does not open a quote.
        j = close + 1;
      } else if (s[j] == '"' || s[j] == '\'' || s[j] == '`') {
        q = s[j];
      }
    }
    if (q == 0) break;
    e += 2;
  }
  // A quote that never closes: the first ">>" ends the macro.
  if (e == std::string_view::npos) e = FindIn(s, ">>", k);
  if (e == std::string_view::npos) return e;
  if (s[k] == '/') {
    // The end of a body: nothing of its own. An open link body ends here.
    const std::string name = Trim(s.substr(k + 1, e - k - 1));
    if ((name == "if" || name == "endif") && !conditions_.empty()) {
      lx.EndCondition(conditions_.back(), i);
      conditions_.pop_back();
      return e + 2;
    }
    if (!links_.empty() && (name == "link" || name == "button")) {
      OpenLink link = std::move(links_.back());
      links_.pop_back();
      // The body's text is taken up before taking_text is restored, so it stays out of the page.
      // With an outer link still open, taking_text remains false.
      lx.TakeText();
      lx.taking_text = links_.empty();
      lx.CloseLink(std::move(link),
                   "<<" + name + ">> runs code when chosen and goes to no passage; it is dropped",
                   "a setting in the body of a <<link>> that goes to no passage does not map");
    }
    // Other closing tags are passed over without a report, as their opening macro has already been
    // dealt with.
    return e + 2;
  }
  std::string name;
  while (k < e && (IsAlnum(s[k]) || s[k] == '-' || s[k] == '=')) name += s[k++];
  const std::string_view args = s.substr(k, e - k);
  bool only = false;
  const std::vector<std::string> strings = Strings(args, only);
  const std::string lower = Lower(name);
  // The passage a variable names, as the last argument: <<goto $next>>, <<link "text" $next>>.
  const std::string last = Trim(args.substr(std::min(args.size(), args.find_last_of(" \t") + 1)));
  const bool variable_last = !TargetVariable(last).empty();
  if (lower == "link" || lower == "button") {
    // <<link "text" "passage">>, <<link [[text|passage]]>>, or a body that ends in <<goto>>.
    OpenLink link{strings.size() > 0 ? strings[0] : "", strings.size() > 1 ? strings[1] : "", i};
    // [[Cave]] yields one string, which is both text and passage. In <<link "Go" $next>> the one
    // string is the text, and the next line takes the variable as the target.
    if (strings.size() == 1 && args.find("[[") != std::string_view::npos) link.target = strings[0];
    if (strings.size() == 1 && variable_last) link.target = last;
    if (Closes(name, e)) {
      Open(lx, link);
      return e + 2;
    }
    if (link.target.empty()) {
      cx.Drop(lx.p, i, "interaction", "<<" + name + ">> goes to no passage; it is dropped");
    } else {
      cx.Keep("link");
      lx.Target(i, link.target, Item::kLink, PlainSpin(link.text));
    }
    return e + 2;
  }
  // An else with no condition open is not handled here and falls through to the drop. An <<if>> is
  // pushed even when its code does not map, so that its closing tag still finds its own group.
  if (lower == "if" || ((lower == "elseif" || lower == "else") && !conditions_.empty())) {
    std::string code(args);
    // <<else if ...>> is <<elseif ...>>.
    const bool else_if = lower == "elseif" || (lower == "else" && Trim(args).rfind("if ", 0) == 0);
    // For <<else if $a>> the trimmed arguments are "if $a"; cutting 3 characters leaves $a as the
    // condition.
    if (lower == "else" && else_if) code = Trim(args).substr(3);
    Expr cond;
    if (lower == "if" || else_if) cond = lx.Condition(code);
    const std::string what = "<<" + std::string(else_if ? "elseif" : name) + ">>";
    if (lower == "if") {
      conditions_.push_back(lx.BeginCondition(i, std::move(cond), what));
    } else {
      lx.Branch(conditions_.back(), i, else_if ? Item::kElseIf : Item::kElse, std::move(cond),
                what);
    }
    return e + 2;
  }
  if (lower == "endif" && !conditions_.empty()) {
    lx.EndCondition(conditions_.back(), i);
    conditions_.pop_back();
    return e + 2;
  }
  if (lower == "unset") {
    std::vector<Change> changes;
    // Each $ starts a search of its own, so <<unset $a, $b>> gives two changes. Without a $
    // variable the macro goes on to the drop.
    for (size_t j = args.find('$'); j != std::string_view::npos; j = args.find('$', j + 1)) {
      const std::string v = DollarVariable(args.substr(j));
      if (!v.empty()) changes.push_back({v, "unset", {}});
    }
    if (!changes.empty()) {
      lx.Changes(i, std::move(changes));
      return e + 2;
    }
  }
  if (lower == "goto" && ((only && strings.size() == 1) || (strings.empty() && variable_last))) {
    cx.Keep("goto");
    // Within a link body the jump is handed the innermost open link, which it can give a passage
    // instead of jumping at once.
    lx.Jump(i, strings.empty() ? last : strings[0], links_.empty() ? nullptr : &links_.back());
    return e + 2;
  }
  if ((lower == "include" || lower == "display") && strings.size() >= 1) {
    cx.Keep("include");
    lx.Target(i, strings[0], Item::kInclude);
    return e + 2;
  }
  if ((lower == "back" || lower == "return") && only) {
    cx.Keep("back");
    lx.Add(Item::kBack, i);
    return e + 2;
  }
  if (lower == "print" || lower == "=" || lower == "-") {
    const std::string v = DollarVariable(args);
    // Only a bare variable maps: <<print $gold>> passes, while "$gold + 1" differs from "$gold"
    // and is dropped, with gold counted as used by code that does not map.
    if (!v.empty() && Trim(args) == "$" + v) {
      lx.Print(i, v, "print");
      return e + 2;
    }
  }
  if (lower == "set") {
    std::vector<Change> changes;
    // The changes are used only when the whole argument parses; a partly read list is discarded
    // with the macro.
    if (ParseChanges(args, Syntax::kSugarCube, changes)) {
      // In the body of a link, a change is made when the link is chosen.
      lx.Setting(i, std::move(changes), links_.empty() ? nullptr : &links_.back());
      return e + 2;
    }
  }
  // The variable is named in a string, as in <<textbox "$name" "">>, so the $ is cut off here.
  if (lower == "textbox" && !strings.empty() && strings[0].size() > 1 && strings[0][0] == '$') {
    const std::string v = strings[0].substr(1);
    lx.Input(i, v, "");
    return e + 2;
  }
  cx.OtherUses(args);
  const std::string kind = MacroKind(lower);
  cx.Drop(lx.p, i, kind,
          "<<" + name + ">> does not map (" + kind + "); it is dropped" +
              (lower != "script" && Closes(name, e) ? ", the text inside it is kept" : ""));
  if (lower == "script") {
    const auto& ends = closings_["script"];
    const auto it = std::lower_bound(ends.begin(), ends.end(), e);
    // The code between the tags must not reach the page as text, so reading resumes after
    // <</script>>, which is 11 characters long. Without a closing tag only the macro itself is
    // skipped.
    return it == ends.end() ? e + 2 : *it + 11;
  }
  return e + 2;
}

}  // namespace

std::string SugarCubeSpecial(const Passage& p) {
  static const char* const kSugar[] = {"PassageDone",   "PassageHeader",     "PassageFooter",
                                       "PassageReady",  "StoryAuthor",       "StoryBanner",
                                       "StoryCaption",  "StoryDisplayTitle", "StoryMenu",
                                       "StorySubtitle", "StoryInterface",    "StoryShare"};
  for (const char* n : kSugar) {
    if (p.name == n) return "SugarCube's special passage " + p.name;
  }
  if (p.HasTag("widget")) return "a SugarCube widget passage";
  return {};
}

std::unique_ptr<StoryFormat> MakeSugarCube() {
  return std::make_unique<SugarCube>();
}

}  // namespace yrnc::twine
