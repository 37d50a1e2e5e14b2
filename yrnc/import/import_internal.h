// The parts of yrnc import, private to yrnc/import:
//
//   twine_read.cpp       Twee 3 and published HTML into passages (twine.h)
//   lexer.cpp            one passage into items, with the markup all formats share (markup.cpp:
//                        links, HTML, Markdown) and the constructs of its story format, each in
//                        a file of its own behind StoryFormat (format_*.cpp)
//   spin_text.cpp        Twine text as .spin text: code page 437, base letters, entities
//   page_writer.cpp      the items of a passage as a page of .spin
//   importer.cpp         the story as a whole: its format, its variables, the order of pages
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/syntax.h"
#include "yrnc/import/expression.h"
#include "yrnc/import/state_map.h"
#include "yrnc/import/twine.h"

namespace yrnc::twine {

// What a passage is read into.
struct Item {
  enum Kind {
    kText,     // spin text (already converted)
    kNewline,  // a line break of the passage source
    kBreak,    // an explicit line break (<br>)
    kHeading,  // the paragraph that follows is a heading
    kLink,     // a choice: text, target, and what taking it changes (set)
    kInclude,  // target inlined here
    kGoto,     // target: a continuation jump
    kBack,     // a link back to the passage before (text: the link's, when it has one)
    kRestart,  // a link to the start of the story (text: the link's)
    kPrint,    // var (text: the kind of construct, for the summary)
    kChange,   // set: the changes of a setting
    kInput,    // var, prompt text
    // A condition's branches (text: the construct as the report names it, "<<if>>"; group:
    // the same for the branches of one condition):
    kIf,      // expr
    kElseIf,  // expr
    kElse,
    kEnd,
  } kind;
  std::string text, target, var;
  size_t at = 0;  // index in the passage text
  Expr expr{};
  std::vector<Change> set{};
  std::vector<size_t> settings{};  // kLink: where each setting of a link's body stands
  // kLink, kGoto whose passage is the value of a text variable (var): the passages of its
  // values, each a choice or a jump under the condition that the variable holds it.
  std::vector<std::string> targets{};
  int group = -1;
  bool dropped = false;  // a condition that does not map: its marks are left out
};

// How the story uses one variable.
struct VarUse {
  int sets = 0, constant_sets = 0, inputs = 0, prints = 0, other = 0;
  std::string value;
  char letter = 0;
  bool mapped = false;
};

// What every part of one import shares: the story, the reports and the counts of what was
// dropped and kept, and the uses of the variables.
class Context {
 public:
  Context(const Story& s, std::vector<Report>& reports) : story(s), reports_(reports) {}

  void Report_(Report::Level level, const Passage& p, size_t i, std::string message,
               std::string code, std::string fix = {});
  // A construct that does not map (a warning unless told otherwise), counted by its kind.
  void Drop(const Passage& p, size_t i, const std::string& kind, std::string message,
            Report::Level level = Report::kWarning);
  // A construct kept in the reader's form, counted by its kind.
  void Keep(const std::string& kind);
  // A mark of formatting left out (a note).
  void Formatting(const Passage& p, size_t i, const std::string& what);
  // Every $name, s.name (and, in Chapbook, every bare name) in code that does not map is a
  // use of that variable that the reader cannot make.
  void OtherUses(std::string_view code);

  // A link, jump or inclusion names a passage the story does not have (or one that code
  // computes): a warning, with the passage of the nearest name as the fix.
  void Missing(const Passage& p, size_t at, const std::string& name, Item::Kind kind);
  std::string NearestPassage(const std::string& name);

  // Passage text [begin, end) as spin text (spin_text.cpp): a character that code page 437
  // lacks is noted, and reported with the others of its line by ReportCharacters.
  std::string Convert(const Passage& p, size_t begin, size_t end);
  void ReportCharacters();

  const Story& story;
  Format format = Format::kUnknown;
  Syntax syntax = Syntax::kSugarCube;  // of the format's code
  ImportSummary summary;
  std::map<std::string, VarUse> vars;  // the variables the reader may keep itself
  StateMap state;                      // the variables as the state of .spin
  int groups = 0;                      // conditions read so far

 private:
  std::vector<Report>& reports_;
  std::map<std::string, std::string> nearest_;
  // The characters code page 437 lacks, where they stand and what was written for them.
  struct Unshown {
    const InputText* file;
    size_t offset;
    char32_t cp;  // 0: a byte that is not UTF-8
    std::string written;
  };
  std::vector<Unshown> unshown_;
};

// A text of the story's own (a link's text, a value) as spin text: code page 437 characters
// as Convert writes them, backslashes doubled; nothing is reported.
std::string PlainSpin(std::string_view utf8);

// A link whose body is still open, Harlowe's (link: "text")[...] and SugarCube's
// <<link "text">> ... <</link>>: a jump in its body is where it goes, and a setting there is
// what taking it changes.
struct OpenLink {
  std::string text, target;
  size_t at = 0;
  int depth = 0;  // Harlowe: the hooks open inside its hook
  std::vector<Change> changes{};
  std::vector<size_t> settings{};  // where each setting of its body stands
};

class Lexer;

// What one story format adds to the markup all formats share. An import makes one for the
// story's format; it reads every passage in turn (Begin, then Construct at each place, End).
class StoryFormat {
 public:
  virtual ~StoryFormat() = default;
  // Why a passage is no page (code, style, the format's own special passages), or empty.
  virtual std::string Special(const Passage& p) const;
  // Whether the lines of a paragraph are joined (Markdown) rather than each a line.
  virtual bool Markdown() const { return false; }
  // Whether lines of alignment marks (==>), rules (---) and headings (#) are markup.
  virtual bool LineMarks() const { return Markdown(); }
  // Whether a '#' at the start of a line makes a heading also without a blank after it.
  virtual bool BareHashHeadings() const { return false; }
  // The pairs of formatting marks ("//", "''", ...) dropped where both stand on one line.
  virtual const std::vector<std::string>& Markers() const;
  // Called before the passage is read; returns where its text begins.
  virtual size_t Begin(Lexer& lx);
  // The format's own construct at byte i of the passage, read into items: returns the byte
  // after it, or npos when the format has no construct there.
  virtual size_t Construct(Lexer& lx, size_t i) = 0;
  // Called after the passage is read.
  virtual void End(Lexer& lx);
};

std::unique_ptr<StoryFormat> MakeStoryFormat(Format f);
std::unique_ptr<StoryFormat> MakeHarlowe();
std::unique_ptr<StoryFormat> MakeSugarCube();
std::unique_ptr<StoryFormat> MakeChapbook();
std::unique_ptr<StoryFormat> MakeSnowman();
// The special passages of SugarCube and Harlowe (a story that names no format has both).
std::string SugarCubeSpecial(const Passage& p);
std::string HarloweSpecial(const Passage& p);

// Reads one passage into items.
class Lexer {
 public:
  Lexer(Context& context, StoryFormat& story_format, const Passage& passage,
        std::vector<Item>& items)
      : cx(context), format(story_format), p(passage), s(passage.text), out(items) {}
  void Run();

  // ---- for the story formats
  // Text [begin, end) of the passage as an item.
  void Text(size_t begin, size_t end);
  // Text between runs of as many backticks at byte i (a Markdown code span, Harlowe's
  // verbatim text), shown as it stands: returns the byte after it, or npos when none closes.
  size_t Verbatim(size_t i);
  // An item of its own.
  void Add(Item::Kind kind, size_t at, std::string text = {}, std::string var = {});
  // The value of a variable shown (`kind` names the construct for the summary), and a
  // typed answer to `prompt` that sets it: each counted as a use of the variable.
  void Print(size_t at, const std::string& var, std::string kind);
  void Input(size_t at, const std::string& var, std::string prompt);
  // A link or macro naming a passage (a choice, an inclusion or a jump).
  void Target(size_t at, std::string name, Item::Kind kind, std::string text = {});
  // A [[link]] whose body is [begin, end).
  void Link(size_t begin, size_t end);
  // A setting of variables (each change counted for its variable), or, while `link` is given,
  // what taking that link changes.
  void Changes(size_t at, std::vector<Change> changes, Item* link = nullptr);
  // A jump: where `link` (an open link body) has no passage yet, the passage it goes to.
  void Jump(size_t at, std::string target, OpenLink* link);
  // A setting: in an open link body (`link`), what taking that link changes.
  void Setting(size_t at, std::vector<Change> changes, OpenLink* link);
  // The end of a link body: a choice of its passage that makes what its body sets, or, where
  // it goes to no passage, `dropped` and `setting_dropped` for each setting of its body.
  void CloseLink(OpenLink link, const std::string& dropped, const std::string& setting_dropped);
  // Code of the format read as a condition (with `negate`, its negation): where it does not
  // map, its variables have uses the reader cannot make.
  Expr Condition(std::string_view code, bool negate = false);
  // The branches of a condition: Begin gives the group of its first, `what` names the
  // construct for the reports ("<<if>>").
  int BeginCondition(size_t at, Expr expr, std::string what);
  void Branch(int group, size_t at, Item::Kind kind, Expr expr, std::string what);
  void EndCondition(int group, size_t at);
  // Takes up the plain text before the construct being read: constructs that add items
  // (Text, Add, Target) do so themselves; one that stops taking text must do it first.
  void TakeText() { FlushTo(here_); }
  // Whether byte i begins a line.
  bool LineStart(size_t i) const { return i == 0 || s[i - 1] == '\n'; }
  // Whether text is taken as it comes (false inside a construct that shows none: an open
  // SugarCube link body).
  bool taking_text = true;

  Context& cx;
  StoryFormat& format;
  const Passage& p;
  const std::string_view s;
  std::vector<Item>& out;

 private:
  // The plain text from where it was last taken up to `upto`, as an item.
  void FlushTo(size_t upto);
  // The markup all formats share at byte i (markup.cpp): npos when there is none.
  size_t Markup(size_t i);
  size_t MarkdownLink(size_t i);
  size_t HtmlTag(size_t i);
  size_t FormattingMarks(size_t i);

  size_t run_ = 0;   // where the plain text not yet taken begins
  size_t here_ = 0;  // where the construct being read begins
  // Marker pairs of formatting still open, by the index where they close.
  std::set<size_t> closing_;
};

// ---- small helpers of the formats' readers

bool IsAlnum(char c);  // an ASCII letter or digit, or '_'
using storykit::spin::IsAlpha;
using storykit::spin::IsBlank;
// The characters (code points) of UTF-8 text.
size_t Chars(std::string_view utf8);
// What closes a construct, within a window of the text after `from` (no macro, insert or
// link is longer), so that text full of openers that never close is read in time
// proportional to its length.
constexpr size_t kWindow = 8192;
size_t FindIn(std::string_view s, std::string_view needle, size_t from);
size_t FindIn(std::string_view s, char c, size_t from);
// The end of a call starting at its opening bracket at i, with quotes and nesting.
size_t MatchClose(std::string_view s, size_t i, char open, char close);
// The literal strings of macro arguments ("a", 'b', `c`, the parts of a [[link]]), and
// whether nothing else is there but blanks and commas.
std::vector<std::string> Strings(std::string_view args, bool& only);
// The kind of a macro by its name, for the summary: "condition", "loop", "random", ...
std::string MacroKind(std::string_view name);
// The variable after the first '$' in code ("$name" gives "name"), or empty.
std::string DollarVariable(std::string_view code);
// The variable whose value names a link's passage ("$next", "<%= s.next %>"), or empty.
std::string TargetVariable(std::string_view target);
bool IsWebTarget(std::string_view t);
// The formatting marks of Markdown (Chapbook, Snowman).
const std::vector<std::string>& MarkdownMarkers();
// A variable in the text ($name; with `temporaries`, _name too), as SugarCube and Harlowe
// print it: the byte after it, or npos when none begins at i.
size_t NakedVariable(Lexer& lx, size_t i, bool temporaries);

}  // namespace yrnc::twine
