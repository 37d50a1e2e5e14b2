// Turning Twine passages into a .spin source.
//
// Each passage is read once into a list of items (text, line breaks, links, includes, jumps,
// variable uses); everything a reader of this kind cannot do is reported there, at its place.
// Then the variables are looked at across the story (a variable maps when it is only typed in
// or set once to a constant text, and printed), and every passage is written as a page:
// paragraphs, the reader's pauses where a page would scroll, its links as lettered choices,
// a jump, or THE END.
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <set>

#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/text.h"
#include "reader/context.h"
#include "reader/engine/engine.h"
#include "storykit/source.h"
#include "yrnc/import/twine.h"

namespace yrnc::twine {

// Adds up the occurrences, not the kinds: two loops and one audio macro give 3. Styling macros are
// in the sum although they are reported as notes, because Drop counts at every level; formatting
// marks have their own counter and are not.
int ImportSummary::Dropped() const {
  int n = 0;
  for (const auto& [kind, count] : dropped) n += count;
  return n;
}
// The counts come from Keep during the reading, and from Run for the variables once it is known
// which of them can be kept.
int ImportSummary::Mapped() const {
  int n = 0;
  for (const auto& [kind, count] : mapped) n += count;
  return n;
}

// Builds one line such as "3 passages, 4 pages, 1 choice, 1 ending; 2 dropped (1 loop, 1 media); 0
// kept". The bracketed lists appear when there is something in them, and the formatting part when
// a mark was left out. Kinds come out in the sorted order of the map, so equal imports give equal
// lines.
std::string FormatSummary(const ImportSummary& s) {
  auto plural = [](int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
  };
  std::string out = plural(s.passages, "passage") + ", " + plural(s.pages, "page") + ", " +
                    plural(s.choices, "choice") + ", " + plural(s.endings, "ending");
  auto kinds = [](const std::map<std::string, int>& m) {
    std::string k;
    for (const auto& [kind, count] : m) {
      k += (k.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    }
    return k;
  };
  out += "; " + std::to_string(s.Dropped()) + " dropped";
  if (!s.dropped.empty()) out += " (" + kinds(s.dropped) + ")";
  out += "; " + std::to_string(s.Mapped()) + " kept";
  if (!s.mapped.empty()) out += " (" + kinds(s.mapped) + ")";
  if (s.formatting > 0) out += "; formatting left out " + plural(s.formatting, "time");
  return out;
}

namespace {

// Rows of a page for text and choices: the screen shows 20, and the line of the page's end
// (a pause, THE END, the answer to a choice) takes one of them.
constexpr int kPageRows = 19;
// Choices are lettered by adding their position to 'A', so a 27th would run past 'Z'. WritePassage
// cuts the list to this size and reports an error.
constexpr int kLetters = 26;
constexpr size_t kMaxLine = 250;  // story line bytes (the reader holds 255)

// The underscore counts as part of a name, so my_var is read whole. Only ASCII passes: the bytes
// of a multi-byte UTF-8 character are all refused, which Label and the variable readers have to
// live with.
bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// A line break is not a blank here; callers that care about the end of a line look for it
// themselves.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
using pc::Lower;
using pc::Trim;
// Searches for what closes a construct: within a window of the text after `from` (no macro,
// insert or link is longer), so that text full of openers that never close is still read
// in time proportional to its length.
constexpr size_t kWindow = 8192;
// Returns a position in s, not in the window. The window is longer by the needle, so a match that
// begins exactly kWindow bytes after `from` is still seen whole. The first test matters because
// substr throws when `from` lies past the end. Callers take npos as "does not close" and mostly
// show the opener as text.
size_t FindIn(std::string_view s, std::string_view needle, size_t from) {
  if (from >= s.size()) return std::string_view::npos;
  const size_t at = s.substr(from, kWindow + needle.size()).find(needle);
  return at == std::string_view::npos ? at : from + at;
}
size_t FindIn(std::string_view s, char c, size_t from) {
  return FindIn(s, std::string_view(&c, 1), from);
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

// A text as a spin text: code page 437 characters, backslashes doubled.
std::string PlainSpin(std::string_view utf8) {
  std::string out;
  // The trip to code page 437 and back leaves UTF-8 that holds what the screen can show, so rows
  // and characters counted later are those of the final text.
  for (char c : pc::Cp437ToUtf8(pc::Utf8ToCp437(utf8))) {
    // In spin text a backslash before a letter prints a variable, as WritePassage writes it for
    // kPrint, so one that belongs to the story has to be doubled: a\b becomes a\\b.
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// One step of a passage, in the order of its source. Which strings are filled depends on the kind.
// The place `at` is a byte index into the passage that was read, so it must be reported together
// with that passage, also when the item is walked as part of an include.
struct Item {
  enum Kind {
    kText,     // spin text (already converted)
    kNewline,  // a line break of the passage source
    kBreak,    // an explicit line break (<br>)
    kHeading,  // the paragraph that follows is a heading
    kLink,     // a choice: text, target
    kInclude,  // target inlined here
    kGoto,     // target: a continuation jump
    kBack,     // a note that PgUp goes back
    kRestart,  // a note that Home starts again
    kPrint,    // var
    kSet,      // var = value (constant text when constant is true)
    kInput,    // var, prompt text
  } kind;
  std::string text, target, var;
  size_t at = 0;  // index in the passage text
  bool constant = false;
};

// What the whole story does with one variable. The counts grow while passages are read; letter and
// mapped are decided by Run after the last one is read, so they mean nothing before that. A letter
// of 0 means none was given. `value` holds the constant text set last, which is the one text when
// the variable is mapped by being set once.
struct VarUse {
  int sets = 0, constant_sets = 0, inputs = 0, prints = 0, other = 0;
  std::string value;
  char letter = 0;
  bool mapped = false;
};

// Keeps the items of a passage once read. The flag is needed beside the list because a passage may
// have no items at all, and reading it again would repeat its reports and count its variables
// twice.
struct Lexed {
  std::vector<Item> items;
  bool lexed = false;
};

// A formatter of the reader, to count the rows a paragraph takes on the screen.
class RowCounter {
 public:
  // The reader is built on the console, and members are made in the order of their declaration, so
  // console_ must stay declared above reader_.
  RowCounter() : reader_(console_) { yarnspin::ResetStoryVariables(reader_); }
  // Rows of a block of story lines (UTF-8 spin text) starting on a fresh page.
  int Rows(const std::vector<std::string>& lines) {
    // Each call puts the cursor back to the top left, so a count does not depend on the block
    // measured before it. The lines then go through the reader's own text handling, so wrapping is
    // measured by the code that shows the story and not estimated here.
    yarnspin::EngineState& e = reader_.engine;
    e.CurrentLine = 1;
    e.CurrentColumn = 0;
    e.WidestLine = 0;
    e.ChoiceLetters.Clear();
    for (const std::string& line : lines) {
      // The reader works on code page 437 bytes, one for each character; UTF-8 bytes would make
      // accented text look wider than it is.
      const std::string bytes = pc::Utf8ToCp437(line);
      e.SourceLine.Clear();
      for (char c : bytes) e.SourceLine.Append(c);
      yarnspin::HandleTextLine(reader_);
    }
    return e.CurrentLine - (e.CurrentColumn == 0 ? 1 : 0);
  }

 private:
  pc::HeadlessConsole console_;
  yarnspin::Reader reader_;
};

// Carries one import from start to end. Run has every passage read into items by Lex, which also
// fills the reports and the variable counts, then decides which variables get a letter, and then
// lets WritePassage turn items into pages in the order the story reaches them. Reading must be
// complete before the first page is written, since one use anywhere can stop a variable from being
// kept. Meant for a single Run, as the counts and labels are not reset.
class Importer {
 public:
  Importer(const Story& story, const ImportOptions& options, std::vector<Report>& reports)
      : story_(story), reports_(reports) {
    // The caller's choice goes before the name in the story data, and that before a guess from the
    // text. Sniff reads every passage, so it runs when the other two say nothing.
    format_ = options.format;
    if (format_ == Format::kUnknown) format_ = FormatFromName(story.format_name);
    if (format_ == Format::kUnknown) format_ = Sniff();
    summary_.format = format_;
  }

  ImportResult Run();

 private:
  // ---- reports
  void Report_(Report::Level level, const Passage& p, size_t i, std::string message,
               std::string code) {
    // Passage::At turns the index in the unescaped passage text into an offset in the input file,
    // or into that of the header when i is Passage::kHeader.
    reports_.push_back({level, p.file, p.At(i), std::move(message), std::move(code)});
  }
  // Counts and reports in one step, with the kind also used as the report's code, so the numbers
  // of the summary agree with the reports. A lower level changes how the report is shown, not
  // whether it is counted.
  void Drop(const Passage& p, size_t i, const std::string& kind, std::string message,
            Report::Level level = Report::kWarning) {
    ++summary_.dropped[kind];
    Report_(level, p, i, std::move(message), kind);
  }
  // Counts without a report, because nothing is lost that the writer would have to look at.
  void Keep(const std::string& kind) { ++summary_.mapped[kind]; }
  // Kept apart from Drop so that emphasis marks, which can be many, do not swell the number of
  // dropped constructs.
  void Formatting(const Passage& p, size_t i, const std::string& what) {
    ++summary_.formatting;
    Report_(Report::kNote, p, i, what + " left out", "formatting");
  }

  Format Sniff() const;
  bool Special(const Passage& p, std::string& why) const;

  // ---- text
  std::string Convert(const Passage& p, size_t begin, size_t end);
  void Lex(const Passage& p, std::vector<Item>& out);
  void LexLink(const Passage& p, size_t begin, size_t end, std::vector<Item>& out);
  size_t LexSugarCube(const Passage& p, size_t i, std::vector<Item>& out);
  size_t LexHarlowe(const Passage& p, size_t i, std::vector<Item>& out);
  size_t LexChapbookInsert(const Passage& p, size_t i, std::vector<Item>& out);
  size_t LexSnowman(const Passage& p, size_t i, std::vector<Item>& out);
  size_t LexHtmlTag(const Passage& p, size_t i, std::vector<Item>& out);
  void Target(const Passage& p, size_t at, std::string name, Item::Kind kind,
              std::vector<Item>& out, std::string text = {});
  void OtherUses(std::string_view code);

  // ---- pages
  const std::vector<Item>& Items(size_t passage);
  std::string Label(const std::string& passage);
  void WritePassage(size_t index, std::string& out, std::vector<std::string>& targets, bool first);

  const Story& story_;
  std::vector<Report>& reports_;
  Format format_ = Format::kUnknown;
  ImportSummary summary_;
  std::vector<Lexed> lexed_;
  std::map<std::string, VarUse> vars_;
  std::map<std::string, std::string> labels_;  // passage -> label
  std::set<std::string> used_labels_;
  std::set<std::string> missing_;  // passages linked to but not in the story
  std::set<size_t> linked_;        // passages that some link or jump goes to
  RowCounter rows_;
  // Marker pairs of formatting still open, by the index where they close.
  std::set<size_t> closing_;
  // SugarCube link bodies still open.
  struct SugarLink {
    std::string text, target;
    // The index of the opening macro: when the body ends, the link is reported and placed there
    // and not at its closing tag.
    size_t at;
  };
  // A stack with the innermost open link at the back. While it holds anything, Lex puts out no
  // text and no bracket links, so the body of the link does not land on the page.
  std::vector<SugarLink> sugar_links_;
  // Where each SugarCube closing tag <</name>> stands in the passage being read.
  std::map<std::string, std::vector<size_t>> closings_;
  // Whether a closing tag stands at or after a place. Lex collects the places from left to right,
  // so each list is sorted as the binary search needs: with tags at 10 and 40, 20 gives true and
  // 41 gives false. The name is compared in the case it was written.
  bool Closes(const std::string& name, size_t after) const {
    const auto it = closings_.find(name);
    return it != closings_.end() &&
           std::lower_bound(it->second.begin(), it->second.end(), after) != it->second.end();
  }
  int hooks_ = 0;  // Harlowe hooks open
  // Harlowe links whose hook is open: (link: "text")[(go-to: "P")] is a link to P.
  struct HarloweLink {
    std::string text, target;
    size_t at;
    // Compared with hooks_ to find out when the link's own hook has closed, as opposed to one
    // nested in it.
    int depth;  // hooks_ inside its hook
  };
  std::vector<HarloweLink> harlowe_links_;
  // Closes the links whose hook has ended, so hooks_ must be lowered before the call. A link
  // opened at the top has depth 1; a nested hook takes the count to 2 and back to 1, which leaves
  // the link open, and its own bracket takes it to 0, which ends it. By then a go-to in the hook
  // may have given it a target, and that decides between a choice and a dropped interaction.
  void EndHarloweLinks(const Passage& p, std::vector<Item>& out) {
    while (!harlowe_links_.empty() && harlowe_links_.back().depth > hooks_) {
      // A copy, because the element it comes from is destroyed by the next line.
      const HarloweLink link = harlowe_links_.back();
      harlowe_links_.pop_back();
      if (!link.target.empty()) {
        Keep("link");
        Target(p, link.at, link.target, Item::kLink, out, PlainSpin(link.text));
      } else {
        Drop(p, link.at, "interaction",
             "(link:) shows its hook when chosen and goes to no passage; it is dropped, the text "
             "of its hook is kept");
      }
    }
  }
};

// Gives each format a point for every piece of text that looks like its markup and returns the one
// with the most. The scores are indexed by the value of Format, so the array and the loop below
// must grow with that enum.
Format Importer::Sniff() const {
  int score[5] = {};
  for (const Passage& p : story_.passages) {
    const std::string_view s = p.text;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
      if (s[i] == '<' && s[i + 1] == '<' && i + 2 < s.size() &&
          (std::isalpha(static_cast<unsigned char>(s[i + 2])) || s[i + 2] == '/' ||
           s[i + 2] == '=' || s[i + 2] == '-'))
        ++score[static_cast<int>(Format::kSugarCube)];
      if (s[i] == '<' && s[i + 1] == '%') ++score[static_cast<int>(Format::kSnowman)];
      // A bracketed word counts when a colon ends it, as in "(set:"; an ordinary aside like
      // "(hello)" gives nothing.
      if (s[i] == '(' && std::isalpha(static_cast<unsigned char>(s[i + 1]))) {
        size_t k = i + 1;
        while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-')) ++k;
        if (k < s.size() && s[k] == ':') ++score[static_cast<int>(Format::kHarlowe)];
      }
      if (s[i] == '{' && std::isalpha(static_cast<unsigned char>(s[i + 1]))) {
        // The brace must close before the line ends. When no line break is found the search gives
        // npos, the largest value, so the comparison also holds on a last line.
        const size_t close = FindIn(s, '}', i);
        if (close != std::string_view::npos && FindIn(s, '\n', i) > close)
          ++score[static_cast<int>(Format::kChapbook)];
      }
    }
    // A vars section: a line "--" after "name: value" lines.
    if (s.find("\n--\n") != std::string_view::npos || s.rfind("--\n", 0) == 0 ||
        (s.size() > 3 && s.substr(s.size() - 3) == "\n--"))
      score[static_cast<int>(Format::kChapbook)] += 2;
  }
  // Position 0 is kUnknown with a score of 0, and a format must beat the best so far, not equal
  // it. Text without markup therefore stays unknown, and a tie goes to the format listed first in
  // the enum: 3 points each for Harlowe and SugarCube give Harlowe.
  int best = 0;
  for (int f = 1; f < 5; ++f) {
    if (score[f] > score[best]) best = f;
  }
  return static_cast<Format>(best);
}

// Passages that are not pages: code, style, and the formats' own special passages.
bool Importer::Special(const Passage& p, std::string& why) const {
  // Script and style tags are tested for every format, the names and tags below for their own
  // format. An unknown format is tested against both lists. StoryInit and passages tagged startup
  // are not refused here: they are no pages either, but Run still reads them, as their settings
  // belong to the first page.
  if (p.HasTag("script")) return why = "a script passage (JavaScript)", true;
  if (p.HasTag("stylesheet")) return why = "a stylesheet passage (CSS)", true;
  if (format_ == Format::kSugarCube || format_ == Format::kUnknown) {
    static const char* const kSugar[] = {"PassageDone",   "PassageHeader",     "PassageFooter",
                                         "PassageReady",  "StoryAuthor",       "StoryBanner",
                                         "StoryCaption",  "StoryDisplayTitle", "StoryMenu",
                                         "StorySubtitle", "StoryInterface",    "StoryShare"};
    for (const char* n : kSugar) {
      if (p.name == n) return why = "SugarCube's special passage " + p.name, true;
    }
    if (p.HasTag("widget")) return why = "a SugarCube widget passage", true;
  }
  if (format_ == Format::kHarlowe || format_ == Format::kUnknown) {
    for (const char* tag : {"header", "footer", "debug-header", "debug-footer", "debug-startup"}) {
      if (p.HasTag(tag)) return why = std::string("a Harlowe ") + tag + " passage", true;
    }
  }
  return false;
}

// The spin text of passage text [begin, end): characters in code page 437 (a letter with a
// combining mark as its precomposed form, typographic characters by their plain spelling),
// backslashes doubled; a character that has no form is reported and written as '?'.
std::string Importer::Convert(const Passage& p, size_t begin, size_t end) {
  // Goes through the range one character at a time and tries in turn: the character itself, its
  // plain spelling, leaving out a combining mark, and '?'. The first two lose nothing worth a
  // report. Places given in reports are indexes into the passage, which is why callers pass a
  // range and not a cut-out string.
  std::string out;
  const std::string_view s = p.text;
  end = std::min(end, s.size());
  for (size_t i = begin; i < end;) {
    char32_t cp = 0;
    const size_t n = pc::DecodeUtf8(s, i, cp);
    if (n == 0) {
      Report_(Report::kWarning, p, i, "a byte that is not UTF-8; written as '?'", "character");
      out += '?';
      // Moves on by a single byte, as a failed decoding gives a length of 0 and the loop would
      // otherwise stand still. The next byte may begin a good character again.
      ++i;
      continue;
    }
    size_t next = i + n;
    // Looks ahead for a mark within the range only. The letter e followed by the acute accent
    // U+0301 becomes the one character U+00E9, and both are consumed. If the pair has no form in
    // code page 437 the letter goes out alone, and the mark comes round as a character of its own
    // and is dealt with below.
    if (next < end) {
      char32_t mark = 0;
      const size_t m = pc::DecodeUtf8(s, next, mark);
      if (m > 0 && pc::IsCombiningMark(mark)) {
        const char32_t composed = pc::ComposeMark(cp, mark);
        if (composed != 0 && pc::UnicodeToCp437(composed) >= 0) {
          cp = composed;
          next += m;
        }
      }
    }
    // Tabs and no-break spaces become plain blanks, so that Collapse and the search for a place to
    // split a line treat them like any other.
    if (cp == '\t' || cp == 0xA0) cp = ' ';
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp >= 0x20 && cp != 0x7F && cp != 0x266A && cp != 0x2190 &&
               pc::UnicodeToCp437(cp) >= 0) {
      pc::AppendUtf8(out, cp);
    } else if (!pc::Cp437Replacement(cp).empty()) {
      out += pc::Cp437Replacement(cp);
    } else if (pc::IsCombiningMark(cp)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
      Report_(Report::kWarning, p, i,
              std::string("the combining mark ") + hex +
                  " has no form in code page 437 with the letter before it; it is left out",
              "character");
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
      Report_(Report::kWarning, p, i,
              std::string("the character ") + hex + " has no form in code page 437; written as '?'",
              "character");
      out += '?';
    }
    i = next;
  }
  return out;
}

// The passage a link or macro names; reports one that is not in the story.
void Importer::Target(const Passage& p, size_t at, std::string name, Item::Kind kind,
                      std::vector<Item>& out, std::string text) {
  // The name is copied and not moved, because the lookup and the message below still need it.
  Item item{kind, std::move(text), name, {}, at, false};
  // A missing passage is an error, yet the item is still put out. The rest of the story is then
  // read and written as usual and its other problems are reported in the same run.
  if (!story_.index.count(name)) {
    Report_(Report::kError, p, at, "no passage is named \"" + name + "\"", "missing-passage");
    missing_.insert(name);
  }
  out.push_back(std::move(item));
}

// Twine's reading of a link: the target after the rightmost "->", else before the leftmost
// "<-", else after the rightmost "|", else the whole text.
void Importer::LexLink(const Passage& p, size_t begin, size_t end, std::vector<Item>& out) {
  // Takes the body between the brackets, from begin up to end. The text is converted through its
  // place in the passage and not as a loose string, so text_at must follow whichever part turns
  // out to be the text.
  std::string_view body = std::string_view(p.text).substr(begin, end - begin);
  const size_t body_at = begin;
  begin -= 2;  // reports name the "[["
  // The setter is cut off first, so that an arrow or a bar in its code cannot be taken for the one
  // that parts text and target: "Go->Cave][$x to 1" is read as "Go->Cave".
  const size_t setter = body.find("][");
  if (setter != std::string_view::npos) {
    Drop(p, body_at + setter, "setter",
         "the setter of this link (what it sets on the way) is dropped");
    body = body.substr(0, setter);
  }
  std::string_view text = body, target = body;
  size_t text_at = body_at;
  // With "a->b->Cave" the text is "a->b" and the target "Cave". The text begins where the body
  // does, so text_at needs no change here.
  if (const size_t r = body.rfind("->"); r != std::string_view::npos) {
    text = body.substr(0, r);
    target = body.substr(r + 2);
  } else if (const size_t l = body.find("<-"); l != std::string_view::npos) {
    target = body.substr(0, l);
    text = body.substr(l + 2);
    // This is the form in which the text comes second: in "Cave<-Go" the arrow is at 4, so the
    // text starts 6 bytes into the body.
    text_at = body_at + l + 2;
  } else if (const size_t bar = body.rfind('|'); bar != std::string_view::npos) {
    text = body.substr(0, bar);
    target = body.substr(bar + 1);
  }
  const std::string shown = Trim(Convert(p, text_at, text_at + text.size()));
  // SugarCube's way back has no passage to look up; it would be reported as missing if it reached
  // Target. The words stay in the text and the page gets the note about PgUp.
  if (format_ == Format::kSugarCube && Trim(target) == "previous()") {
    out.push_back({Item::kText, shown, {}, {}, begin, false});
    out.push_back({Item::kBack, {}, {}, {}, begin, false});
    return;
  }
  // Tested before Target for the same reason: a web address is no passage name and must not count
  // as a missing passage, which would be an error and empty the source.
  if (IsWebTarget(Trim(target))) {
    Report_(Report::kNote, p, begin,
            "a link to a web page (" + Trim(target) + "): its text is kept, the link is not",
            "web-link");
    out.push_back({Item::kText, shown, {}, {}, begin, false});
    return;
  }
  Target(p, begin, Trim(target), Item::kLink, out, shown);
}

// Every $name and s.name in code that does not map counts as a use of that variable that
// the reader cannot make.
void Importer::OtherUses(std::string_view code) {
  // Finds where a name starts, takes it to its end and adds one to `other`, which is enough to
  // keep that variable from being mapped anywhere in the story. A variable seen here for the first
  // time gets its entry now, so a later set or print finds the count already there.
  for (size_t i = 0; i < code.size(); ++i) {
    size_t k = std::string_view::npos;
    if (code[i] == '$') k = i + 1;
    // The letter before must not belong to a word, or the end of "this.x" would be read as the
    // variable x.
    if (code.substr(i, 2) == "s." && (i == 0 || !IsAlnum(code[i - 1]))) k = i + 2;
    // Chapbook writes variables without a sign, so every word of the code counts, also keywords
    // and words inside strings. The cost of such a false hit is a variable that is not kept.
    if (format_ == Format::kChapbook && IsAlnum(code[i]) && (i == 0 || !IsAlnum(code[i - 1])))
      k = i;
    if (k == std::string_view::npos) continue;
    size_t e = k;
    while (e < code.size() && IsAlnum(code[e])) ++e;
    if (e > k) {
      ++vars_[std::string(code.substr(k, e - k))].other;
      // The loop adds one, so the search goes on right behind the name: in "$gold + 1" the name
      // covers 1 to 4 and the next byte looked at is 5.
      i = e - 1;
    }
  }
}

// The literal strings of macro arguments ("a", 'b', `c`), and whether nothing else is there
// but blanks, commas and [[links]].
std::vector<std::string> Strings(std::string_view args, bool& only) {
  // Examples: the arguments "a", "b" in quotes give two strings and `only` stays true; $x + "a"
  // gives one string and false. Empty arguments give no strings and true, which the macros for
  // going back and restarting rely on.
  std::vector<std::string> out;
  only = true;
  for (size_t i = 0; i < args.size();) {
    const char c = args[i];
    if (c == '"' || c == '\'' || c == '`') {
      std::string s;
      size_t k = i + 1;
      while (k < args.size() && args[k] != c) {
        // A backslash is left out and the character after it taken as it stands, so an escaped
        // quote does not end the string.
        if (args[k] == '\\' && k + 1 < args.size()) ++k;
        s += args[k++];
      }
      out.push_back(s);
      // For a string that does not close, k is at the end and this goes one past it, which ends
      // the loop; what was gathered is kept.
      i = k + 1;
    } else if (args.substr(i, 2) == "[[") {
      const size_t e = args.find("]]", i);
      std::string link(args.substr(i + 2, e == std::string_view::npos ? 0 : e - i - 2));
      // A link with a bar gives two strings, text and then passage, in the same order as two
      // quoted arguments, so the callers need no case of their own. Without a bar it gives one.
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

// End of a macro call starting at open (its opening bracket), with quotes and nesting.
size_t MatchClose(std::string_view s, size_t i, char open, char close) {
  // Expects the opening bracket at i and returns the index of its partner, or npos. In "(a (b) c)"
  // the depth goes 1, 2, 1, 0 and the result is 8. Brackets within quotes are passed over, so a
  // closing bracket in a string does not end the call. A quote without a partner gives npos, as
  // does a call longer than the window.
  int depth = 0;
  const size_t stop = std::min(s.size(), i + kWindow);
  while (i < stop) {
    const char c = s[i];
    if (c == '"' || c == '\'' || c == '`') {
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

// Sorts a construct into the group under which it is counted and reported. The groups are tried in
// order and the first that holds the name wins; then names that merely contain "link" or "random"
// are caught, and anything else is "macro". The results are string literals and stay valid.
const char* Kind(std::string_view name) {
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
  const std::string lower = Lower(name);
  for (const auto& k : kKinds) {
    for (const char* n : k.names) {
      if (lower == n) return k.kind;
    }
  }
  if (lower.find("link") != std::string::npos) return "interaction";
  if (lower.find("random") != std::string::npos) return "random";
  return "macro";
}

// SugarCube: <<name args>> at i. Returns the index after it.
size_t Importer::LexSugarCube(const Passage& p, size_t i, std::vector<Item>& out) {
  // Finds the end of the macro, then decides: a closing tag, a form that maps, or a drop. Each
  // path returns an index beyond i, so Lex moves on every time. Text after the macro is not
  // touched; Lex reads it next.
  const std::string_view s = p.text;
  size_t k = i + 2;
  size_t e = k;
  // The end ">>" outside quotes.
  for (;;) {
    e = FindIn(s, ">>", e);
    if (e == std::string_view::npos) break;
    // Walks from the start of the arguments to the ">>" just found to see whether a quote is open
    // there. If so, that ">>" is part of a string and the search goes on behind it, as in a link
    // whose text is "a >> b".
    char q = 0;
    for (size_t j = k; j < e; ++j) {
      if (q) {
        if (s[j] == q) q = 0;
      } else if (s.substr(j, 2) == "[[") {
        // A link argument: its quotes are text.
        const size_t close = FindIn(s, "]]", j);
        if (close == std::string_view::npos || close >= e) break;
        // The loop adds one more, so it continues after both closing brackets; an apostrophe in a
        // passage name is thus not taken for the start of a string.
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
  if (e == std::string_view::npos) {
    // With no end in reach the two characters are plain text, and what follows them is read as if
    // nothing had been opened.
    out.push_back({Item::kText, Convert(p, i, i + 2), {}, {}, i, false});
    return i + 2;
  }
  const bool closing = s[k] == '/';
  if (closing) {
    // The end of a body: nothing of its own. An open link body ends here.
    std::string name = Trim(s.substr(k + 1, e - k - 1));
    // Takes the innermost open link. Its target comes from its own arguments or from a goto found
    // in the body; without either there is nowhere for a choice to lead.
    if (!sugar_links_.empty() && (name == "link" || name == "button")) {
      SugarLink link = sugar_links_.back();
      sugar_links_.pop_back();
      if (!link.target.empty()) {
        Keep("link");
        Target(p, link.at, link.target, Item::kLink, out, PlainSpin(link.text));
      } else {
        Drop(p, link.at, "interaction",
             "<<" + name + ">> runs code when chosen and goes to no passage; it is dropped");
      }
    }
    return e + 2;
  }
  // The signs = and - are let into the name because the short forms of print consist of just one
  // of them.
  std::string name;
  while (k < e && (IsAlnum(s[k]) || s[k] == '-' || s[k] == '=')) name += s[k++];
  const std::string_view args = s.substr(k, e - k);
  bool only = false;
  const std::vector<std::string> strings = Strings(args, only);
  const std::string lower = Lower(name);
  // The name after the first dollar sign, without the sign, or an empty string. Callers compare it
  // with the whole argument to tell a bare variable from an expression.
  auto var_of = [](std::string_view a) {
    std::string v;
    size_t j = a.find('$');
    if (j == std::string_view::npos) return v;
    for (++j; j < a.size() && IsAlnum(a[j]); ++j) v += a[j];
    return v;
  };
  if (lower == "link" || lower == "button") {
    // <<link "text" "passage">>, <<link [[text|passage]]>>, or a body that ends in <<goto>>.
    SugarLink link{strings.size() > 0 ? strings[0] : "", strings.size() > 1 ? strings[1] : "", i};
    // A bracket link without a bar serves as its own text and target, as it does outside a macro.
    if (strings.size() == 1 && args.find("[[") != std::string_view::npos) link.target = strings[0];
    // A macro with a body: is there a closing tag?
    if (Closes(name, e)) {
      // Put aside until the closing tag, as the target may still come from the body.
      sugar_links_.push_back(link);
      return e + 2;
    }
    if (link.target.empty()) {
      Drop(p, i, "interaction", "<<" + name + ">> goes to no passage; it is dropped");
    } else {
      Keep("link");
      Target(p, i, link.target, Item::kLink, out, PlainSpin(link.text));
    }
    return e + 2;
  }
  // `only` rules out computed targets: a goto with a variable or an expression falls through and
  // is dropped.
  if (lower == "goto" && only && strings.size() == 1) {
    if (!sugar_links_.empty() && sugar_links_.back().target.empty()) {
      Keep("goto");
      // A goto in the body of a link names where that choice leads. Put out as a jump it would
      // take the reader on at once and leave no choice.
      sugar_links_.back().target = strings[0];
    } else {
      Keep("goto");
      Target(p, i, strings[0], Item::kGoto, out);
    }
    return e + 2;
  }
  if (!sugar_links_.empty()) {
    // Code inside a link body runs when the link is chosen: it does not map.
  }
  if (lower == "include" && strings.size() >= 1) {
    Keep("include");
    Target(p, i, strings[0], Item::kInclude, out);
    return e + 2;
  }
  if ((lower == "back" || lower == "return") && only) {
    Keep("back");
    out.push_back({Item::kBack, {}, {}, {}, i, false});
    return e + 2;
  }
  if (lower == "print" || lower == "=" || lower == "-") {
    const std::string v = var_of(args);
    // Prints a variable when the argument is nothing else: $x passes, $x + 1 does not and is
    // dropped below, where its variables are counted as used by code.
    if (!v.empty() && Trim(args) == "$" + v) {
      ++vars_[v].prints;
      out.push_back({Item::kPrint, {}, {}, v, i, false});
      return e + 2;
    }
  }
  if (lower == "set") {
    // <<set $x to "text">> (or = "text")
    const std::string v = var_of(args);
    std::string rest = Trim(args);
    if (!v.empty() && rest.rfind("$" + v, 0) == 0) {
      // Cuts the sign and the name, so the operator comes first: from $x to "red" is left to
      // "red", and then the string alone. Operators other than plain assignment are replaced by
      // "?", which holds no literal, so the set is counted as one that is not constant.
      rest = Trim(rest.substr(v.size() + 1));
      if (rest.rfind("to", 0) == 0)
        rest = Trim(rest.substr(2));
      else if (rest.rfind("=", 0) == 0 && rest.rfind("==", 0) != 0)
        rest = Trim(rest.substr(1));
      else
        rest = "?";
      bool lit = false;
      const std::vector<std::string> val = Strings(rest, lit);
      VarUse& use = vars_[v];
      ++use.sets;
      // A constant is exactly one string with no comma beside it, as a comma may begin a second
      // assignment. A comma inside the text also fails the test, and the set is then treated as
      // not constant.
      if (lit && val.size() == 1 && rest.find(',') == std::string::npos) {
        ++use.constant_sets;
        use.value = val[0];
        out.push_back({Item::kSet, val[0], {}, v, i, true});
        return e + 2;
      }
      out.push_back({Item::kSet, {}, {}, v, i, false});
      return e + 2;
    }
  }
  // SugarCube names the variable of a text box as a quoted string with its dollar sign. The length
  // test leaves out a sign with no name after it.
  if (lower == "textbox" && !strings.empty() && strings[0].size() > 1 && strings[0][0] == '$') {
    const std::string v = strings[0].substr(1);
    ++vars_[v].inputs;
    out.push_back({Item::kInput, {}, {}, v, i, false});
    return e + 2;
  }
  // From here on the macro does not map. Its variables have to be marked before it is dropped, or
  // they could be given a letter although code that is gone depends on them.
  OtherUses(args);
  const std::string kind = Kind(lower);
  Drop(p, i, kind,
       "<<" + name + ">> does not map (" + kind + "); it is dropped" +
           (lower != "script" && Closes(name, e) ? ", the text inside it is kept" : ""));
  if (lower == "script") {
    const auto& ends = closings_["script"];
    const auto it = std::lower_bound(ends.begin(), ends.end(), e);
    // Script text must not show up on the page, so reading goes on behind the closing tag, whose
    // eleven characters are added to its place. Without a closing tag just the opening one is
    // skipped.
    return it == ends.end() ? e + 2 : *it + 11;
  }
  return e + 2;
}

// The name must be in lower case already. A hit is reported as a note instead of a warning, since
// the words of the story are not affected.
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

// Harlowe: (name: args) at i.
size_t Importer::LexHarlowe(const Passage& p, size_t i, std::vector<Item>& out) {
  const std::string_view s = p.text;
  // Lex calls this when it has seen a bracket, a name and a colon, so the colon looked for below
  // exists. If the bracket finds no partner it is shown as text and reading goes on one character
  // later.
  const size_t e = MatchClose(s, i, '(', ')');
  if (e == std::string_view::npos) {
    out.push_back({Item::kText, Convert(p, i, i + 1), {}, {}, i, false});
    return i + 1;
  }
  const size_t colon = s.find(':', i);
  const std::string name(s.substr(i + 1, colon - i - 1));
  const std::string lower = Lower(name);
  const std::string_view args = s.substr(colon + 1, e - colon - 1);
  bool only = false;
  const std::vector<std::string> strings = Strings(args, only);
  // Where reading continues if no hook follows. Two brackets right after the macro are a link and
  // no hook, while three are a hook that begins with a link.
  size_t next = e + 1;
  // A hook attached to the macro: its text stays in the flow.
  const bool hook = next < s.size() && s[next] == '[' &&
                    !(s.substr(next, 2) == "[[" && s.substr(next, 3) != "[[[");
  auto var_of = [](std::string_view a) {
    std::string v;
    size_t j = a.find('$');
    if (j == std::string_view::npos) return v;
    for (++j; j < a.size() && IsAlnum(a[j]); ++j) v += a[j];
    return v;
  };
  // Steps into the hook by passing its opening bracket and counting it. Its content is then read
  // by Lex like any other text, and the bracket that closes it lowers the count again.
  auto done = [&]() {
    if (hook) {
      ++hooks_;
      return next + 1;
    }
    return next;
  };
  // With one string, front and back are the same element, so the passage name is also the text
  // shown.
  if ((lower == "link-goto" || lower == "link-reveal-goto" || lower == "click-goto") && only &&
      !strings.empty() && strings.size() <= 2) {
    Keep("link");
    Target(p, i, strings.back(), Item::kLink, out, PlainSpin(strings.front()));
    return done();
  }
  if ((lower == "go-to" || lower == "goto") && only && strings.size() == 1) {
    Keep("goto");
    // As with SugarCube, a go-to inside the hook of an open link gives that link its target
    // instead of making the page jump. Once the link has a target, a further go-to is a jump of
    // the page.
    if (!harlowe_links_.empty() && harlowe_links_.back().target.empty()) {
      harlowe_links_.back().target = strings[0];
    } else {
      Target(p, i, strings[0], Item::kGoto, out);
    }
    return done();
  }
  if ((lower == "link" || lower == "link-reveal") && hook && only && strings.size() == 1) {
    // Counted before the link is stored, so that its depth is the count inside its own hook, which
    // EndHarloweLinks compares. Unlike the body of a SugarCube link, the text of the hook stays on
    // the page.
    ++hooks_;
    harlowe_links_.push_back({strings[0], {}, i, hooks_});
    return next + 1;
  }
  if (lower == "display" && only && strings.size() == 1) {
    Keep("include");
    Target(p, i, strings[0], Item::kInclude, out);
    return done();
  }
  if ((lower == "link-undo" || lower == "undo" || lower == "link-back") && only) {
    Keep("back");
    out.push_back({Item::kBack, {}, {}, {}, i, false});
    return done();
  }
  if ((lower == "restart" || lower == "reload" || lower == "link-reload") && only) {
    Keep("restart");
    out.push_back({Item::kRestart, {}, {}, {}, i, false});
    return done();
  }
  if (lower == "print") {
    const std::string v = var_of(args);
    if (!v.empty() && Trim(args) == "$" + v) {
      ++vars_[v].prints;
      out.push_back({Item::kPrint, "print", {}, v, i, false});
      return done();
    }
  }
  if (lower == "input-box" || lower == "force-input-box") {
    const size_t bind = args.find("bind");
    const std::string v = var_of(args);
    // Without "bind" the box does not write into a variable, and there is nothing a typed answer
    // could be kept in.
    if (bind != std::string_view::npos && !v.empty()) {
      ++vars_[v].inputs;
      out.push_back({Item::kInput, "", {}, v, i, false});
      return done();
    }
  }
  if (lower == "set" || lower == "put") {
    // (set: $x to "text"), (put: "text" into $x), (set: $x to (prompt: "q", "d"))
    const std::string v = var_of(args);
    std::string value = Trim(args);
    bool ok = !v.empty();
    if (ok && lower == "set") {
      // The variable comes first here, so the first " to " is the operator, and what stands left
      // of it must be the variable alone. A target such as a property of $x fails the comparison
      // and is dropped below.
      const size_t to = value.find(" to ");
      ok = value.rfind("$" + v, 0) == 0 && to != std::string::npos &&
           Trim(value.substr(0, to)) == "$" + v;
      if (ok) value = Trim(value.substr(to + 4));
    } else if (ok) {
      // The variable comes last here, so the search runs from the end: in "go into town" into $x
      // the first " into " belongs to the text.
      const size_t into = value.rfind(" into ");
      ok = into != std::string::npos && Trim(value.substr(into + 6)) == "$" + v;
      if (ok) value = Trim(value.substr(0, into));
    }
    if (ok) {
      // The reference stays good while OtherUses adds other variables below, since inserting into
      // a std::map does not move its elements.
      VarUse& use = vars_[v];
      bool lit = false;
      const std::vector<std::string> val = Strings(value, lit);
      // The prompt must be the whole value, which the matching bracket at the last character
      // shows. The opening takes 8 characters and the bracket 1, hence the 9. Of "Name?", "Bob"
      // the first string becomes the prompt; the second, a default answer, is not used.
      if (value.rfind("(prompt:", 0) == 0 && MatchClose(value, 0, '(', ')') == value.size() - 1) {
        bool plit = false;
        const std::vector<std::string> q = Strings(value.substr(8, value.size() - 9), plit);
        ++use.inputs;
        out.push_back({Item::kInput, q.empty() ? "" : q[0], {}, v, i, false});
        return done();
      }
      ++use.sets;
      if (lit && val.size() == 1 && value.find(',') == std::string::npos) {
        ++use.constant_sets;
        use.value = val[0];
        out.push_back({Item::kSet, val[0], {}, v, i, true});
      } else {
        // A computed value also spoils the variables it reads, as their value would be needed by
        // code that is not run.
        OtherUses(value);
        out.push_back({Item::kSet, {}, {}, v, i, false});
      }
      return done();
    }
  }
  OtherUses(args);
  // Asked before Kind, because some names, button and for-each among them, are on both lists and
  // would otherwise be reported as lost interaction or loops.
  if (IsStyleMacro(lower)) {
    Drop(p, i, "style", "(" + name + ":) is styling; it is left out", Report::kNote);
    return done();
  }
  const std::string kind = Kind(lower);
  Drop(p, i, kind,
       "(" + name + ":) does not map (" + kind + "); it is dropped" +
           (hook ? ", the text of its hook is kept" : ""));
  return done();
}

// Chapbook: {insert} at i.
size_t Importer::LexChapbookInsert(const Passage& p, size_t i, std::vector<Item>& out) {
  const std::string_view s = p.text;
  const size_t e = MatchClose(s, i, '{', '}');
  // An insert has to close on its own line; otherwise the brace is part of the text.
  if (e == std::string_view::npos || s.substr(i, e - i).find('\n') != std::string_view::npos) {
    out.push_back({Item::kText, Convert(p, i, i + 1), {}, {}, i, false});
    return i + 1;
  }
  const std::string body = Trim(s.substr(i + 1, e - i - 1));
  size_t k = 0;
  while (k < body.size() && (IsAlnum(body[k]) || body[k] == ' ' || body[k] == '.')) ++k;
  // The words before the colon name the insert and the rest holds its arguments: embed passage:
  // 'Map' gives the head "embed passage" and one string, Map.
  const std::string head = Lower(Trim(body.substr(0, k)));
  const std::string rest = k < body.size() && body[k] == ':' ? body.substr(k + 1) : body.substr(k);
  bool only = false;
  const std::vector<std::string> strings = Strings(rest, only);
  // Named properties: "label: 'x'".
  auto property = [&](const std::string& name) {
    // For link to: 'Cave', label: 'Go' the search finds "label:" and returns the first string
    // after it, Go. A property that is not given returns an empty string.
    const size_t at = rest.find(name + ":");
    if (at == std::string::npos) return std::string();
    bool lit = false;
    const std::vector<std::string> v = Strings(rest.substr(at + name.size() + 1), lit);
    return v.empty() ? std::string() : v[0];
  };
  const size_t next = e + 1;
  // No colon, blank or dot means the insert is a bare variable. The name is taken from the body
  // and not from the head, which is in lower case, because names differ by case.
  if (k == body.size() && !head.empty() && head.find(' ') == std::string::npos) {
    // {name}: the value of a variable.
    if (head.find('.') == std::string::npos) {
      ++vars_[body].prints;
      out.push_back({Item::kPrint, "print", {}, body, i, false});
      return next;
    }
  }
  if ((head == "embed passage" || head == "embed passage named") && !strings.empty()) {
    Keep("include");
    Target(p, i, strings[0], Item::kInclude, out);
    return next;
  }
  if (head == "back link") {
    Keep("back");
    out.push_back({Item::kBack, {}, {}, {}, i, false});
    return next;
  }
  if (head == "restart link") {
    Keep("restart");
    out.push_back({Item::kRestart, {}, {}, {}, i, false});
    return next;
  }
  if (head == "link to" && !strings.empty()) {
    const std::string label = property("label");
    Keep("link");
    // Without a label, or with an empty one, the choice shows the name of the passage.
    Target(p, i, strings[0], Item::kLink, out, PlainSpin(label.empty() ? strings[0] : label));
    return next;
  }
  if ((head == "text input for" || head == "text input") && !strings.empty()) {
    // The string is the variable's name itself, with no sign before it, so it meets the same entry
    // as a print of that name.
    ++vars_[strings[0]].inputs;
    out.push_back({Item::kInput, "", {}, strings[0], i, false});
    return next;
  }
  OtherUses(rest);
  const std::string first = head.substr(0, head.find(' '));
  // The first word of the head decides, unless "link" stands anywhere in it. The two tests below
  // then override this in order, so an insert with "menu" or "input" in its name ends up as
  // interaction whatever was found before.
  std::string kind = Kind(head.find("link") != std::string::npos ? "link" : first);
  if (head.rfind("embed", 0) == 0 || head.find("sound") != std::string::npos) kind = "media";
  if (head.find("menu") != std::string::npos || head.find("input") != std::string::npos)
    kind = "interaction";
  Drop(p, i, kind, "the insert {" + head + "} does not map (" + kind + "); it is dropped");
  return next;
}

// Snowman: <% code %>, <%= value %>.
size_t Importer::LexSnowman(const Passage& p, size_t i, std::vector<Item>& out) {
  const std::string_view s = p.text;
  const size_t e = FindIn(s, "%>", i + 2);
  if (e == std::string_view::npos) {
    out.push_back({Item::kText, Convert(p, i, i + 2), {}, {}, i, false});
    return i + 2;
  }
  const bool value = s[i + 2] == '=' || s[i + 2] == '-';
  // Leaves the bare expression: surrounding blanks and semicolons at the end go, so that the tests
  // below can compare the whole of it.
  std::string code = Trim(s.substr(i + (value ? 3 : 2), e - i - (value ? 3 : 2)));
  while (!code.empty() && code.back() == ';') code = Trim(code.substr(0, code.size() - 1));
  auto ident = [](std::string_view c, size_t from) {
    std::string v;
    for (size_t j = from; j < c.size() && IsAlnum(c[j]); ++j) v += c[j];
    return v;
  };
  // The name must reach to the end of the code. For s.name the identifier has 4 characters and 4
  // are left after the prefix; for s.a.b it has 1 of 3, so that is no plain variable and is
  // dropped.
  if (value && code.rfind("s.", 0) == 0 && ident(code, 2).size() == code.size() - 2) {
    const std::string v = code.substr(2);
    ++vars_[v].prints;
    out.push_back({Item::kPrint, "print", {}, v, i, false});
    return e + 2;
  }
  bool only = false;
  for (const char* show : {"story.show(", "window.story.show("}) {
    if (code.rfind(show, 0) == 0 && code.back() == ')') {
      // What stands between the bracket after the function's name and the last character, which
      // has just been checked to be the closing one.
      const std::vector<std::string> a =
          Strings(code.substr(std::strlen(show), code.size() - std::strlen(show) - 1), only);
      if (only && a.size() == 1) {
        Keep("goto");
        Target(p, i, a[0], Item::kGoto, out);
        return e + 2;
      }
    }
  }
  for (const char* render : {"story.render(", "window.story.render("}) {
    // Rendering another passage counts as an include when its result is printed; in a block that
    // prints nothing it would put no text on the page.
    if (value && code.rfind(render, 0) == 0 && code.back() == ')') {
      const std::vector<std::string> a =
          Strings(code.substr(std::strlen(render), code.size() - std::strlen(render) - 1), only);
      if (only && a.size() == 1) {
        Keep("include");
        Target(p, i, a[0], Item::kInclude, out);
        return e + 2;
      }
    }
  }
  // A semicolon left inside means more than one statement. Such a block is dropped whole, as
  // mapping its first part would lose the others without a word.
  if (!value && code.rfind("s.", 0) == 0 && code.find(';') == std::string::npos) {
    const std::string v = ident(code, 2);
    std::string rest = Trim(code.substr(2 + v.size()));
    // One equals sign is an assignment, two are a comparison. Compound forms such as += do not
    // begin with the sign and are dropped as code.
    if (!v.empty() && rest.size() > 1 && rest[0] == '=' && rest[1] != '=') {
      rest = Trim(rest.substr(1));
      const std::vector<std::string> val = Strings(rest, only);
      VarUse& use = vars_[v];
      ++use.sets;
      if (only && val.size() == 1) {
        ++use.constant_sets;
        use.value = val[0];
        out.push_back({Item::kSet, val[0], {}, v, i, true});
      } else {
        OtherUses(rest);
        out.push_back({Item::kSet, {}, {}, v, i, false});
      }
      return e + 2;
    }
  }
  OtherUses(code);
  Drop(p, i, "javascript", "JavaScript does not map; it is dropped");
  return e + 2;
}

// An HTML tag at i: line breaks and headings map, media and code are dropped, the rest is
// formatting.
size_t Importer::LexHtmlTag(const Passage& p, size_t i, std::vector<Item>& out) {
  const std::string_view s = p.text;
  // Comments vanish without a report, as a browser shows nothing for them either. One that is not
  // closed hides the rest of the passage.
  if (s.substr(i, 4) == "<!--") {
    const size_t e = s.find("-->", i + 4);
    return e == std::string_view::npos ? s.size() : e + 3;
  }
  const size_t e = FindIn(s, '>', i);
  // A tag that does not close on its line is taken for a plain less-than sign, as in a sentence
  // that compares two things.
  if (e == std::string_view::npos || s.substr(i, e - i).find('\n') != std::string_view::npos) {
    out.push_back({Item::kText, Convert(p, i, i + 1), {}, {}, i, false});
    return i + 1;
  }
  const bool closing = s[i + 1] == '/';
  size_t k = i + (closing ? 2 : 1);
  std::string name;
  while (k < e && (IsAlnum(s[k]) || s[k] == '-')) name += s[k++];
  name = Lower(name);
  if (name == "script" || name == "style") {
    if (closing) return e + 1;
    size_t end = std::string_view::npos;
    // The content is code, not story text, so it is skipped up to the closing tag of the same name
    // in any case of letters. If there is none, the rest of the passage goes with it.
    for (size_t k2 = e; k2 + name.size() + 2 <= s.size(); ++k2) {
      if (s[k2] == '<' && s[k2 + 1] == '/' && Lower(s.substr(k2 + 2, name.size())) == name) {
        end = k2;
        break;
      }
    }
    if (name == "script") {
      OtherUses(s.substr(e + 1, end == std::string_view::npos ? 0 : end - e - 1));
      Drop(p, i, "javascript", "a <script> does not map; it is dropped");
    } else {
      Drop(p, i, "css", "a <style> does not map; it is dropped");
    }
    if (end == std::string_view::npos) return s.size();
    const size_t gt = s.find('>', end);
    return gt == std::string_view::npos ? s.size() : gt + 1;
  }
  // A closing tag shows nothing itself, and its opening tag has already been mapped or reported,
  // so pairs are counted once.
  if (closing) return e + 1;
  if (name == "br" || name == "p" || name == "div" || name == "hr") {
    // These tags end a line in a browser, so they end the paragraph here.
    out.push_back({Item::kBreak, {}, {}, {}, i, false});
    return e + 1;
  }
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
    out.push_back({Item::kHeading, {}, {}, {}, i, false});
    return e + 1;
  }
  static const char* const kMedia[] = {"img",   "audio",  "video",  "iframe", "source",
                                       "embed", "object", "canvas", "svg",    "picture"};
  for (const char* m : kMedia) {
    if (name == m) {
      Drop(p, i, "media", "<" + name + "> does not map; it is dropped");
      return e + 1;
    }
  }
  static const char* const kInteractive[] = {"input", "button", "select", "textarea", "form"};
  for (const char* m : kInteractive) {
    if (name == m) {
      Drop(p, i, "interaction", "<" + name + "> does not map; it is dropped");
      return e + 1;
    }
  }
  if (name == "a") {
    // <a data-passage="P">text</a> is a link to a passage (SugarCube, Snowman).
    std::string passage;
    size_t close = std::string_view::npos;
    for (size_t k2 = e; k2 + 3 < s.size() && k2 < e + kWindow; ++k2) {
      if (s[k2] == '<' && s[k2 + 1] == '/' && (s[k2 + 2] == 'a' || s[k2 + 2] == 'A') &&
          (s[k2 + 3] == '>' || s[k2 + 3] == ' ')) {
        close = k2;
        break;
      }
    }
    // Both are needed: the attribute names the passage, and the closing tag tells where the text
    // ends. Without either the text is kept in the flow and the link is noted.
    if (HtmlAttribute(s.substr(i, e + 1 - i), "data-passage", passage) &&
        close != std::string_view::npos) {
      std::string text;
      // Takes the tags out of the link text, so that a bold "Go" becomes a plain Go. This runs
      // over the converted text, so characters that code page 437 lacks have been reported
      // already.
      bool in_tag = false;
      for (char ch : Convert(p, e + 1, close)) {
        if (ch == '<') in_tag = true;
        if (!in_tag) text += ch;
        if (ch == '>') in_tag = false;
      }
      Target(p, i, Trim(passage), Item::kLink, out, Trim(text));
      const size_t gt = FindIn(s, '>', close);
      return gt == std::string_view::npos ? s.size() : gt + 1;
    }
    Report_(Report::kNote, p, i, "an HTML link: its text is kept, the link is not", "web-link");
    return e + 1;
  }
  Formatting(p, i, "<" + name + ">");
  return e + 1;
}

// The formatting markers of a format: a marker with a partner later on its line is dropped
// (once for the pair).
const std::vector<std::string>& Markers(Format f) {
  // Longer markers stand before those they begin with, because Lex takes the first that fits: with
  // "*" ahead of "**", bold text would be read as two single stars.
  static const std::vector<std::string> kSugar = {"''", "//", "__", "==", "~~", "^^", "@@"};
  static const std::vector<std::string> kHarlowe = {"''", "//", "**", "~~", "^^", "*"};
  static const std::vector<std::string> kMarkdown = {"**", "__", "~~", "`", "*", "_"};
  static const std::vector<std::string> kNone = {};
  switch (f) {
    case Format::kSugarCube:
      return kSugar;
    case Format::kHarlowe:
      return kHarlowe;
    case Format::kChapbook:
    case Format::kSnowman:
      return kMarkdown;
    case Format::kUnknown:
      break;
  }
  return kNone;
}

// Walks the passage from left to right and tries, at each character, the constructs of the format;
// the order of the tests decides where two could apply. A branch that finds its construct calls
// flush and sets `next` to the index after it. One that does not leaves `next` unset, and the
// character stays plain text.
void Importer::Lex(const Passage& p, std::vector<Item>& out) {
  const std::string_view s = p.text;
  // These lists describe the passage being read and hold indexes into its text, so nothing may be
  // carried over from the passage before.
  closing_.clear();
  sugar_links_.clear();
  harlowe_links_.clear();
  closings_.clear();
  // Closing tags are gathered once, ahead of the reading, so that Closes can answer by a binary
  // search and need not scan the rest of the passage for every macro.
  for (size_t at = s.find("<</"); at != std::string_view::npos; at = s.find("<</", at + 3)) {
    size_t k = at + 3;
    while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-' || s[k] == '=')) ++k;
    if (s.substr(k, 2) == ">>") closings_[std::string(s.substr(at + 3, k - at - 3))].push_back(at);
  }
  hooks_ = 0;
  // Everything from here to i has been read as plain text and not yet put out. Each construct sets
  // both to the same index, so no character is put out twice.
  size_t run = 0;  // start of the plain text not yet taken
  size_t i = 0;
  auto flush = [&](size_t upto) {
    // While a SugarCube link is open its body is swallowed; the choice shows the text given in the
    // macro.
    if (upto > run && sugar_links_.empty()) {
      out.push_back({Item::kText, Convert(p, run, upto), {}, {}, run, false});
    }
  };
  const bool sugar = format_ == Format::kSugarCube, harlowe = format_ == Format::kHarlowe,
             chapbook = format_ == Format::kChapbook, snowman = format_ == Format::kSnowman;
  const bool markdown = chapbook || snowman;
  // Chapbook's vars section: "name: value" lines before a line "--".
  if (chapbook) {
    const size_t sep = s.rfind("\n--", std::string_view::npos);
    size_t end = std::string_view::npos;
    // Goes line by line to the first "--". A line that is neither empty nor has a colon shows that
    // the passage has begun with story text, and a "--" further down is then left alone. In "name:
    // 'Ann'", "--", "Hello" the section ends at 12, where the second line starts.
    for (size_t at = 0; at <= s.size();) {
      size_t nl = s.find('\n', at);
      if (nl == std::string_view::npos) nl = s.size();
      if (Trim(s.substr(at, nl - at)) == "--") {
        end = at;
        break;
      }
      if (s.substr(at, nl - at).find(':') == std::string_view::npos &&
          !Trim(s.substr(at, nl - at)).empty())
        break;
      at = nl + 1;
    }
    (void)sep;
    if (end != std::string_view::npos) {
      for (size_t at = 0; at < end;) {
        size_t nl = s.find('\n', at);
        if (nl == std::string_view::npos) nl = s.size();
        const std::string line = Trim(s.substr(at, nl - at));
        if (!line.empty()) {
          const size_t colon = line.find(':');
          std::string name = Trim(line.substr(0, colon));
          const std::string value = Trim(line.substr(colon + 1));
          bool lit = false;
          const std::vector<std::string> v = Strings(value, lit);
          // A name with a condition in brackets after it is not made of name characters alone and
          // goes to the last case, where the setting is dropped and all its words count as uses in
          // code.
          const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), IsAlnum);
          if (plain && lit && v.size() == 1) {
            VarUse& use = vars_[name];
            ++use.sets;
            ++use.constant_sets;
            use.value = v[0];
            out.push_back({Item::kSet, v[0], {}, name, at, true});
          } else if (plain) {
            // A value that is no single string still counts as a set, so the variable is not taken
            // for a constant, and what it is computed from is marked as used in code.
            ++vars_[name].sets;
            OtherUses(value);
            out.push_back({Item::kSet, {}, {}, name, at, false});
          } else {
            OtherUses(line);
            Drop(p, at, "condition",
                 "a conditional setting of a variable does not map; it is dropped");
          }
        }
        at = nl + 1;
      }
      const size_t nl = s.find('\n', end);
      // The story text begins on the line after the "--"; run moves with i so that the section is
      // not shown.
      i = run = nl == std::string_view::npos ? s.size() : nl + 1;
    }
  }
  while (i < s.size()) {
    const char c = s[i];
    const bool line_start = i == 0 || s[i - 1] == '\n';
    size_t next = std::string_view::npos;
    if (c == '\n') {
      flush(i);
      // Line breaks are items of their own, because their meaning depends on the format and on how
      // many follow each other, which WritePassage decides.
      out.push_back({Item::kNewline, {}, {}, {}, i, false});
      next = i + 1;
    } else if ((harlowe || markdown) && c == '`') {
      // Verbatim text (Harlowe) or code (Markdown): shown as it stands.
      size_t k = i;
      while (k < s.size() && s[k] == '`') ++k;
      // The same number of backticks has to close the text, so a longer run can enclose a shorter
      // one. What lies between is converted but not searched for markup.
      const std::string ticks(s.substr(i, k - i));
      const size_t e = FindIn(s, ticks, k);
      if (e != std::string_view::npos) {
        flush(i);
        Formatting(p, i, "the verbatim marks " + ticks);
        out.push_back({Item::kText, Convert(p, k, e), {}, {}, k, false});
        next = e + ticks.size();
      }
    } else if (markdown && line_start && c == '>' && i + 1 < s.size() && s[i + 1] == ' ') {
      flush(i);
      Formatting(p, i, "the quotation mark >");
      next = i + 2;
    } else if (markdown && line_start && !sugar_links_.size() &&
               (s.substr(i, 2) == "- " || s.substr(i, 2) == "* " || s.substr(i, 2) == "+ ")) {
      // A list item starts a line of its own.
      flush(i);
      out.push_back({Item::kBreak, {}, {}, {}, i, false});
      out.push_back({Item::kText, "-", {}, {}, i, false});
      // Passes the marker but leaves the blank after it in the text, so an item "* key" comes out
      // as "- key".
      next = i + 1;
    } else if (markdown && c == '[' && s.substr(i, 2) != "[[" && [&] {
                 // Both the middle and the closing bracket must lie on this line. A search that
                 // fails gives npos, which is less than nothing, so the test fails as it should
                 // also on a last line without a line break.
                 const size_t close = FindIn(s, "](", i + 1);
                 const size_t nl = FindIn(s, '\n', i);
                 return close != std::string_view::npos && close < nl && FindIn(s, ')', close) < nl;
               }()) {
      // A Markdown link: its text stays, the link is noted.
      flush(i);
      const size_t close = FindIn(s, "](", i + 1);
      const size_t end = FindIn(s, ')', close);
      Report_(Report::kNote, p, i,
              "a link to a web page (" + std::string(s.substr(close + 2, end - close - 2)) +
                  "): its text is kept, the link is not",
              "web-link");
      out.push_back({Item::kText, Convert(p, i + 1, close), {}, {}, i + 1, false});
      next = end + 1;
    } else if (s.substr(i, 2) == "[[") {
      const size_t e = FindIn(s, "]]", i + 2);
      // A link must close on its own line; otherwise the brackets stay in the text.
      if (e != std::string_view::npos && s.substr(i, e - i).find('\n') == std::string_view::npos) {
        flush(i);
        // A link at "[[[" inside a hook opens the hook first.
        if (sugar_links_.empty()) LexLink(p, i + 2, e, out);
        next = e + 2;
      }
    } else if (sugar && s.substr(i, 5) == "[img[") {
      // SugarCube's image markup, with or without a link.
      const size_t e = FindIn(s, "]]", i);
      if (e != std::string_view::npos && s.substr(i, e - i).find('\n') == std::string_view::npos) {
        flush(i);
        Drop(p, i, "media", "an image does not map; it is dropped, with its link");
        next = e + 2;
      }
    } else if (sugar && s.substr(i, 2) == "<<") {
      flush(i);
      next = LexSugarCube(p, i, out);
    } else if (sugar && (s.substr(i, 3) == "{{{" || s.substr(i, 3) == "\"\"\"" ||
                         Lower(s.substr(i, 8)) == "<nowiki>")) {
      // SugarCube's verbatim text.
      const bool nowiki = s[i] == '<';
      // Each opener has its own closer, and letter case is ignored in comparing it, which matters
      // for the tag form. As with backticks, the text between is taken as it stands.
      const std::string close =
          nowiki ? "</nowiki>" : std::string(s.substr(i, 3) == "{{{" ? "}}}" : "\"\"\"");
      const size_t open = nowiki ? 8 : 3;
      size_t e = std::string_view::npos;
      for (size_t k2 = i + open; k2 + close.size() <= s.size(); ++k2) {
        if (Lower(s.substr(k2, close.size())) == close) {
          e = k2;
          break;
        }
      }
      if (e != std::string_view::npos) {
        flush(i);
        Formatting(p, i, "the verbatim marks " + std::string(s.substr(i, open)));
        out.push_back({Item::kText, Convert(p, i + open, e), {}, {}, i + open, false});
        next = e + close.size();
      }
    } else if (sugar && (s.substr(i, 2) == "/*" || s.substr(i, 2) == "/%")) {
      const size_t e = FindIn(s, s[i + 1] == '*' ? "*/" : "%/", i + 2);
      if (e != std::string_view::npos) {
        flush(i);
        // SugarCube's comments leave nothing behind and get no report. One that does not close
        // stays as text.
        next = e + 2;
      }
    } else if (snowman && s.substr(i, 2) == "<%") {
      flush(i);
      next = LexSnowman(p, i, out);
    } else if (harlowe && c == '(' && i + 1 < s.size() &&
               std::isalpha(static_cast<unsigned char>(s[i + 1]))) {
      size_t k = i + 1;
      while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-')) ++k;
      if (k < s.size() && s[k] == ':') {
        flush(i);
        next = LexHarlowe(p, i, out);
      }
    } else if ((sugar || harlowe) &&
               (c == '$' || (harlowe && c == '_' && (i == 0 || !IsAlnum(s[i - 1])))) &&
               i + 1 < s.size() &&
               (std::isalpha(static_cast<unsigned char>(s[i + 1])) ||
                (c == '$' && s[i + 1] == '_'))) {
      flush(i);
      size_t k = i + 1;
      while (k < s.size() && IsAlnum(s[k])) ++k;
      const std::string v(s.substr(i + 1, k - i - 1));
      // Separates a part of a variable from a variable at the end of a sentence: in "$bag.size" a
      // letter follows the dot, in "Hello, $name." none does, so the second is a plain print and
      // its full stop stays text.
      if (k < s.size() && (s[k] == '[' || (s[k] == '.' && k + 1 < s.size() &&
                                           std::isalpha(static_cast<unsigned char>(s[k + 1]))))) {
        // Counts as a use the reader cannot make, as a variable with parts is no plain text. It is
        // then not kept in other places either.
        ++vars_[v].other;
        while (k < s.size() && (IsAlnum(s[k]) || s[k] == '.' || s[k] == '[' || s[k] == ']' ||
                                s[k] == '"' || s[k] == '\''))
          ++k;
        Drop(p, i, "variable",
             std::string("a part of the variable ") + c + v + " cannot be shown; it is dropped");
      } else {
        ++vars_[v].prints;
        out.push_back({Item::kPrint, "variable", {}, v, i, false});
      }
      next = k;
    } else if (chapbook && c == '{' && i + 1 < s.size() &&
               std::isalpha(static_cast<unsigned char>(s[i + 1]))) {
      flush(i);
      next = LexChapbookInsert(p, i, out);
    } else if (chapbook && c == '[' && line_start) {
      // A modifier fills a whole line in single brackets. The line break after it is left for the
      // next round, so it still counts between the paragraphs.
      const size_t nl = std::min(s.find('\n', i), s.size());
      const std::string line = Trim(s.substr(i, nl - i));
      if (line.size() > 2 && line.back() == ']' && line[1] != '[') {
        flush(i);
        const std::string body = Trim(line.substr(1, line.size() - 2));
        const std::string first = Lower(body.substr(0, body.find_first_of(" ;")));
        OtherUses(body);
        const std::string kind = first == "align" ? "style" : Kind(first);
        Drop(p, i, kind, "the modifier [" + body + "] does not map (" + kind + "); it is dropped",
             kind == "style" ? Report::kNote : Report::kWarning);
        next = nl;
      }
    } else if (harlowe && c == ']' && hooks_ > 0) {
      // The order matters: first the text of the hook is put out, then the count goes down, then
      // the links that ended are closed. A choice thus follows the text of its hook, and
      // EndHarloweLinks sees the lowered count.
      flush(i);
      --hooks_;
      EndHarloweLinks(p, out);
      next = i + 1;
      // A named hook's end: ]<name|
      if (next < s.size() && s[next] == '<') {
        size_t k = next + 1;
        while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-')) ++k;
        if (k < s.size() && s[k] == '|') next = k + 1;
      }
    } else if (harlowe && c == '|') {
      size_t k = i + 1;
      while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-')) ++k;
      // A name in front of a hook disappears together with the opening bracket. Any other bar
      // stays in the text.
      if (k > i + 1 && k + 1 < s.size() && s[k] == '>' && s[k + 1] == '[') {
        flush(i);
        ++hooks_;
        next = k + 2;
      }
    } else if (harlowe && c == '[' && hooks_ >= 0 && s.substr(i, 2) != "[[") {
      // A hook of its own ([text]<name| or a bare hook).
      flush(i);
      ++hooks_;
      next = i + 1;
    } else if (harlowe && (c == '{' || c == '}')) {
      flush(i);
      next = i + 1;
    } else if (harlowe && c == '?' && i + 1 < s.size() &&
               std::isalpha(static_cast<unsigned char>(s[i + 1])) &&
               (i == 0 || !IsAlnum(s[i - 1]))) {
      // A hook name in the text (?name): nothing to show.
    } else if (c == '<' && i + 1 < s.size() &&
               (std::isalpha(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '/' ||
                s[i + 1] == '!')) {
      flush(i);
      next = LexHtmlTag(p, i, out);
    } else if (line_start && (harlowe || markdown) && (c == '=' || c == '<' || c == '|') && [&] {
                 // The line must consist of nothing but these signs and have at least two of them,
                 // so a single one at the start of a sentence is not mistaken for alignment.
                 const size_t nl = std::min(s.find('\n', i), s.size());
                 const std::string line = Trim(s.substr(i, nl - i));
                 return line.size() >= 2 && line.find_first_not_of("=<>|") == std::string::npos;
               }()) {
      // Harlowe's alignment and column marks: a line of =, <, >, |.
      flush(i);
      Formatting(
          p, i,
          "the alignment marks " + Trim(s.substr(i, std::min(s.find('\n', i), s.size()) - i)));
      // Stops at the line break and not behind it, so that the break is still counted.
      next = std::min(s.find('\n', i), s.size());
    } else if (line_start && (harlowe || markdown) && s.substr(i, 3) == "---" &&
               Trim(s.substr(i, std::min(s.find('\n', i), s.size()) - i)).find_first_not_of('-') ==
                   std::string::npos) {
      flush(i);
      Formatting(p, i, "a horizontal rule");
      next = std::min(s.find('\n', i), s.size());
    } else if (line_start && ((markdown || harlowe) && c == '#')) {
      size_t k = i;
      while (k < s.size() && s[k] == '#') ++k;
      // Chapbook and Snowman need a blank after the signs, Harlowe does not, so "#1 rule" is a
      // heading in Harlowe and plain text in the other two.
      if (k < s.size() && (s[k] == ' ' || harlowe)) {
        flush(i);
        out.push_back({Item::kHeading, {}, {}, {}, i, false});
        next = s[k] == ' ' ? k + 1 : k;
      }
    } else if (line_start && sugar && c == '!') {
      size_t k = i;
      while (k < s.size() && s[k] == '!') ++k;
      flush(i);
      out.push_back({Item::kHeading, {}, {}, {}, i, false});
      next = k;
    } else if (closing_.count(i)) {
      // The second marker of a pair, found when the first was read. Its length is looked up in the
      // list again, and its index is forgotten, with no further note.
      flush(i);
      for (const std::string& m : Markers(format_)) {
        if (s.substr(i, m.size()) == m) {
          next = i + m.size();
          break;
        }
      }
      if (next == std::string_view::npos) next = i + 1;
      closing_.erase(i);
    } else {
      for (const std::string& m : Markers(format_)) {
        if (s.substr(i, m.size()) != m) continue;
        // Two slashes after a colon belong to a web address in the text and not to italics.
        if (m == "//" && i > 0 && s[i - 1] == ':') break;
        if (i + m.size() >= s.size() || IsBlank(s[i + m.size()])) break;
        // Keeps names like my_var whole: a single sign inside a word is no emphasis.
        if ((m == "_" || m == "*") && i > 0 && IsAlnum(s[i - 1])) break;
        const size_t nl = std::min(FindIn(s, '\n', i), s.size());
        // Looks for the partner on the same line, passing over those with a blank before them,
        // which cannot close a pair. In "a **b** c" the opener is at 2 and the closer at 5,
        // leaving the texts "a ", "b" and " c" and one note.
        size_t j = FindIn(s, m, i + m.size());
        while (j != std::string_view::npos && j < nl && IsBlank(s[j - 1])) j = FindIn(s, m, j + 1);
        if (j == std::string_view::npos || j >= nl) break;
        if ((m == "_" || m == "*") && j + 1 < s.size() && IsAlnum(s[j + 1])) break;
        flush(i);
        closing_.insert(j);
        Formatting(p, i, "the formatting marks " + m);
        next = i + m.size();
        break;
      }
    }
    if (next == std::string_view::npos) {
      ++i;
      continue;
    }
    i = run = next;
  }
  // Puts out the text after the last construct. The hook count is then set to 0, which lets
  // EndHarloweLinks finish every link whose hook was not closed.
  flush(s.size());
  hooks_ = 0;
  EndHarloweLinks(p, out);
  if (!sugar_links_.empty()) {
    Drop(p, sugar_links_.back().at, "interaction",
         "a <<link>> without its <</link>>; it is dropped");
    sugar_links_.clear();
  }
}

const std::vector<Item>& Importer::Items(size_t passage) {
  // Run gives the list its full size before the first call and does not change it after, so a
  // reference to the items of one passage stays good while an include makes WritePassage fetch
  // another's.
  Lexed& l = lexed_[passage];
  if (!l.lexed) {
    l.lexed = true;
    Lex(story_.passages[passage], l.items);
  }
  return l.items;
}

// The same passage gets the same label at every call, so a link written before its passage still
// points to it. Labels are handed out in the order they are first asked for.
std::string Importer::Label(const std::string& passage) {
  const auto it = labels_.find(passage);
  if (it != labels_.end()) return it->second;
  std::string label;
  // Works on bytes: every one that is not allowed becomes an underscore, and runs of them shrink
  // to one below, so an accented letter gives one and not two. "The Cave!" becomes "The_Cave_".
  for (char c : passage) {
    label += IsAlnum(c) || c == '-' || c == '.' ? c : '_';
  }
  while (label.find("__") != std::string::npos) label.erase(label.find("__"), 1);
  if (label.empty() || !(std::isalpha(static_cast<unsigned char>(label[0])) || label[0] == '_'))
    label = "p_" + label;
  std::string unique = label;
  // Different names can give the same label: "The Cave?" after "The Cave!" finds "The_Cave_" taken
  // and becomes "The_Cave_-2".
  for (int n = 2; used_labels_.count(unique); ++n) unique = label + "-" + std::to_string(n);
  used_labels_.insert(unique);
  labels_[passage] = unique;
  return unique;
}

// One page of the output being put together: story lines with the rows they take.
struct Block {
  // kSet and kInput carry a variable's letter in var and its value or prompt in text; kBlank uses
  // neither. The kind also decides how many rows a block is given.
  enum Kind { kPara, kBlank, kSet, kInput } kind;
  std::string text;  // spin text
  char var = 0;
  bool heading = false;
};

// The passage is the one in which the link stands, which for an include differs from the page
// being written; `at` is an index into that one, so reports need both.
struct Choice {
  std::string text, target;
  size_t at;
  const Passage* passage;
};

// Splits a paragraph into story lines of at most kMaxLine bytes, at blanks where the next
// line cannot be taken for a command, a choice or a directive.
std::vector<std::string> SplitParagraph(const std::string& text) {
  std::vector<std::string> lines;
  std::string_view rest = text;
  bool first = true;
  while (!rest.empty()) {
    std::string_view line = rest;
    if (rest.size() > kMaxLine) {
      size_t cut = std::string_view::npos;
      // Searches backwards for the last usable blank, so lines are as full as can be. It stops at
      // 40 so as not to leave a very short line. The line is longer than kMaxLine here, so the
      // first byte looked at exists.
      for (size_t k = kMaxLine; k > 40; --k) {
        if (rest[k] != ' ') continue;
        const std::string_view after = rest.substr(k + 1);
        if (after.empty() || after[0] == ' ' || after[0] == '/' || after[0] == '@' ||
            storykit::spin::IsChoiceLine(after) || rest[k - 1] == '-' || rest[k - 1] == ' ')
          continue;
        cut = k;
        break;
      }
      if (cut == std::string_view::npos) {
        // Without a usable blank the text is cut at the limit, moved back to the start of a
        // character if it falls inside one, as half a UTF-8 sequence could not be converted.
        // Nothing is left out, unlike a cut at a blank, where the blank goes.
        cut = kMaxLine;
        while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
        line = rest.substr(0, cut);
        rest.remove_prefix(cut);
      } else {
        line = rest.substr(0, cut);
        rest.remove_prefix(cut + 1);
      }
    } else {
      rest = {};
    }
    std::string out(line);
    // A hard cut can leave an '@' at the start of a line, where it would begin a directive, so it
    // is doubled.
    if (!first && !out.empty() && out[0] == '@') out.insert(0, "@");
    lines.push_back(out);
    first = false;
  }
  return lines;
}

// Leading and trailing blanks go and runs become one, so "  a  b " gives "a b". The blanks left
// around dropped macros vanish this way.
std::string Collapse(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Counts the bytes that do not continue a character, which is the number of characters in
// well-formed UTF-8 and the number of columns they take on the screen.
size_t Chars(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Works in two stages. First the items of the passage, with its includes in place, are walked into
// blocks, choices and at most one jump. Then the blocks are measured and written with pauses,
// followed by the choices, the jump or the end. The passages led to are added to `targets`, from
// which Run knows what to write next.
void Importer::WritePassage(size_t index, std::string& out, std::vector<std::string>& targets,
                            bool first) {
  const Passage& passage = story_.passages[index];
  std::vector<Block> blocks;
  std::vector<Choice> choices;
  std::string go;
  const Passage* go_passage = nullptr;
  size_t go_at = 0;
  bool back = false, restart = false;
  std::string cur;
  int newlines = 0;
  bool heading = false, heading_next = false;
  const bool markdown = format_ == Format::kChapbook || format_ == Format::kSnowman;
  // Closes the paragraph being gathered. One that holds nothing but blanks leaves no block, so
  // this may be called at any point. The heading mark applies to one paragraph and is cleared.
  auto end_para = [&]() {
    const std::string text = Collapse(cur);
    if (!text.empty()) blocks.push_back({Block::kPara, text, 0, heading});
    cur.clear();
    heading = false;
  };
  // Called before anything visible is added, to settle the line breaks seen since. One break is a
  // blank in Chapbook and Snowman, where lines of a paragraph run on, and a new paragraph
  // elsewhere; two or more give a blank row as well. Waiting until text follows keeps breaks at
  // the end of a passage from adding rows.
  auto before_text = [&]() {
    if (cur.empty() && heading_next) {
      heading = true;
      heading_next = false;
    }
    if (newlines >= 2) {
      end_para();
      if (!blocks.empty() && blocks.back().kind != Block::kBlank)
        blocks.push_back({Block::kBlank, {}});
    } else if (newlines == 1) {
      if (markdown && !heading) {
        cur += ' ';
      } else {
        end_para();
      }
    }
    newlines = 0;
    // Asked a second time because end_para above may just have emptied the paragraph and cleared
    // the mark; the heading then belongs to the one that starts now.
    if (cur.empty() && heading_next) {
      heading = true;
      heading_next = false;
    }
  };
  // The passages now being walked, from the page down through its includes; one that is already
  // here would include itself without end.
  std::vector<size_t> stack;
  std::function<void(size_t)> walk = [&](size_t pi) {
    stack.push_back(pi);
    const Passage& p = story_.passages[pi];
    const std::vector<Item>& items = Items(pi);
    for (const Item& item : items) {
      switch (item.kind) {
        case Item::kText:
          // Blanks alone are not text: they do not settle the line breaks, so a line holding just
          // blanks still counts as empty between two paragraphs.
          if (item.text.find_first_not_of(' ') == std::string::npos) {
            if (newlines == 0 && !cur.empty()) cur += ' ';
            break;
          }
          before_text();
          cur += item.text;
          break;
        case Item::kNewline:
          ++newlines;
          break;
        case Item::kBreak:
          end_para();
          newlines = 0;
          break;
        case Item::kHeading:
          end_para();
          newlines = 0;
          heading_next = true;
          break;
        case Item::kLink:
          before_text();
          // The words of a link stay in their sentence, and the link is offered again as a
          // lettered choice below the text.
          cur += item.text.empty() ? PlainSpin(item.target) : item.text;
          choices.push_back({item.text, item.target, item.at, &p});
          break;
        case Item::kInclude: {
          const auto it = story_.index.find(item.target);
          if (it == story_.index.end()) break;
          if (std::find(stack.begin(), stack.end(), it->second) != stack.end()) {
            Report_(
                Report::kWarning, p, item.at,
                "\"" + item.target + "\" is already being included here; it is not included again",
                "include-loop");
            break;
          }
          // A limit on includes within includes, to bound the recursion; anything deeper is left
          // out.
          if (stack.size() > 50) break;
          walk(it->second);
          break;
        }
        case Item::kGoto:
          // The first jump counts, as a page can go on at one place only.
          if (go.empty()) {
            go = item.target;
            go_passage = &p;
            go_at = item.at;
          }
          break;
        case Item::kBack:
          back = true;
          break;
        case Item::kRestart:
          restart = true;
          break;
        case Item::kPrint: {
          const VarUse& use = vars_[item.var];
          // Nothing is shown for a variable without a letter. Run has already reported the place,
          // so no report is made here.
          if (!use.mapped) break;
          before_text();
          cur += '\\';
          cur += use.letter;
          break;
        }
        case Item::kSet: {
          const VarUse& use = vars_[item.var];
          if (!use.mapped || use.inputs > 0) break;
          // Goes into the list at once, ahead of the paragraph still being gathered, so the value
          // is there before the text around it is shown.
          blocks.push_back({Block::kSet, PlainSpin(item.text), use.letter});
          break;
        }
        case Item::kInput: {
          const VarUse& use = vars_[item.var];
          if (!use.mapped) break;
          before_text();
          std::string prompt = Collapse(cur);
          // Up to 60 characters before the box on the same paragraph become its prompt, as in
          // "Your name:" followed by an input. Longer text and headings stay paragraphs of their
          // own, and the prompt is then the one given in the macro, or ">".
          if (!prompt.empty() && Chars(prompt) <= 60 && !heading) {
            cur.clear();
          } else {
            end_para();
            prompt = item.text.empty() ? ">" : Collapse(PlainSpin(item.text));
          }
          blocks.push_back({Block::kInput, prompt, use.letter});
          break;
        }
      }
      // A heading ends with its line, even in the formats where a single break would carry the
      // paragraph on.
      if (item.kind == Item::kNewline && heading) end_para();
    }
    stack.pop_back();
  };
  // The first page takes over what the story does before it starts. Ending the paragraph after
  // each such passage keeps its text from running into the next.
  if (first) {
    for (size_t i = 0; i < story_.passages.size(); ++i) {
      const Passage& p = story_.passages[i];
      if (p.name == "StoryInit" || p.HasTag("startup")) {
        walk(i);
        end_para();
        newlines = 0;
      }
    }
  }
  walk(index);
  end_para();
  while (!blocks.empty() && blocks.back().kind == Block::kBlank) blocks.pop_back();

  // A jump happens without a choice being made, so links beside it could not be offered. Each is
  // reported at its own place before the list is cleared.
  if (!go.empty() && !choices.empty()) {
    for (const Choice& c : choices) {
      Report_(Report::kWarning, *c.passage, c.at,
              "the passage goes on at \"" + go + "\" by itself, so this link is not offered",
              "link-after-goto");
    }
    choices.clear();
  }
  if (choices.size() > static_cast<size_t>(kLetters)) {
    // Index 26 is the first link without a letter, so the report points to where the loss begins.
    const Choice& c = choices[kLetters];
    Report_(Report::kError, *c.passage, c.at,
            "this passage has " + std::to_string(choices.size()) +
                " links, and the reader has 26 letters (A to Z) for them: the links from here on "
                "are left out",
            "too-many-links");
    choices.resize(kLetters);
  }
  if (back) {
    if (!blocks.empty()) blocks.push_back({Block::kBlank, {}});
    blocks.push_back({Block::kPara, "(PgUp goes back.)"});
  }
  if (restart) {
    if (!blocks.empty()) blocks.push_back({Block::kBlank, {}});
    blocks.push_back({Block::kPara, "(Home starts the story again.)"});
  }

  out += "@# Passage: " + passage.name + "\n";
  out += "@:" + Label(passage.name) + "\n";
  // Rows used on the current page. It is 0 at the start and after each pause, and the tests below
  // read that as "nothing on this page yet".
  int rows = 0;
  auto pause = [&]() {
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
    out += "//\n";
    ++summary_.pages;
    rows = 0;
  };
  // A paragraph longer than a page is broken at sentence ends, so that the pauses can fall
  // between its parts.
  for (size_t k = 0; k < blocks.size(); ++k) {
    if (blocks[k].kind != Block::kPara || blocks[k].heading) continue;
    const std::string text = blocks[k].text;
    // Measured with the leading blank, because that is how paragraphs are written below; a count
    // without it could be one row short.
    if (rows_.Rows(SplitParagraph(" " + text)) <= kPageRows) continue;
    std::vector<std::string> parts;
    std::string part;
    size_t from = 0;
    while (from < text.size()) {
      size_t end = text.size();
      // A sentence ends at a full stop, an exclamation mark or a question mark with a blank after
      // it, so the dot in "3.5" does not count. Without one the rest is a single sentence.
      for (size_t j = from; j + 1 < text.size(); ++j) {
        if ((text[j] == '.' || text[j] == '!' || text[j] == '?') && text[j + 1] == ' ') {
          end = j + 1;
          break;
        }
      }
      const std::string sentence = text.substr(from, end - from);
      const std::string longer = part.empty() ? sentence : part + " " + sentence;
      // Adds sentences while the part still fits a page. A single sentence that is too long
      // becomes a part by itself, since an empty part accepts whatever comes.
      if (!part.empty() && rows_.Rows(SplitParagraph(" " + longer)) > kPageRows) {
        parts.push_back(part);
        part = sentence;
      } else {
        part = longer;
      }
      from = end;
      while (from < text.size() && text[from] == ' ') ++from;
    }
    if (!part.empty()) parts.push_back(part);
    // With nothing to split, the paragraph is left as it was, and the loop that writes it reports
    // that the page scrolls.
    if (parts.size() < 2) continue;
    Report_(Report::kNote, passage, Passage::kHeader,
            "a paragraph longer than a page is broken at a sentence end", "long-paragraph");
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(k));
    for (size_t j = 0; j < parts.size(); ++j) {
      blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(k + j),
                    Block{Block::kPara, parts[j]});
    }
    // Steps to the last of the new parts, and the loop then goes on behind it: a paragraph at 2
    // split in three fills 2 to 4, and k becomes 4. The parts are not measured again.
    k += parts.size() - 1;
  }
  for (const Block& b : blocks) {
    std::vector<std::string> lines;
    switch (b.kind) {
      case Block::kPara:
        // A centred heading must fit one line; a longer one is written as a paragraph.
        if (b.heading && Chars(b.text) <= 78) {
          lines.push_back("/C " + b.text);
        } else {
          lines = SplitParagraph(" " + b.text);
        }
        break;
      case Block::kBlank:
        lines.push_back("");
        break;
      case Block::kSet:
        lines.push_back(std::string("/S ") + b.var + " " + b.text);
        break;
      case Block::kInput:
        lines.push_back(std::string("/P ") + b.var + " " + b.text);
        break;
    }
    // A typed answer takes the row below its prompt.
    const int n = b.kind == Block::kSet ? 0 : b.kind == Block::kInput ? 2 : rows_.Rows(lines);
    if (b.kind == Block::kBlank && rows == 0) continue;
    // With 15 rows used and a block of 6 the sum is 21, more than 19, so a pause goes first. On an
    // empty page no pause is written, as it would make a page with nothing on it. A blank row that
    // would open the new page is left out.
    if (rows > 0 && rows + n > kPageRows) {
      pause();
      if (b.kind == Block::kBlank) continue;
    }
    if (n > kPageRows) {
      Report_(
          Report::kWarning, passage, Passage::kHeader,
          "a paragraph of " + std::to_string(n) + " rows is longer than a page: that page scrolls",
          "long-paragraph");
    }
    for (const std::string& line : lines) out += line + "\n";
    rows += n;
    // The reader stops for the answer, so this ends a page as a pause does, and the rows are
    // counted from 0 again.
    if (b.kind == Block::kInput) {
      ++summary_.pages;
      rows = 0;
    }
  }
  if (!choices.empty()) {
    std::vector<std::string> lines;
    int n = 0;
    for (size_t k = 0; k < choices.size(); ++k) {
      const Choice& c = choices[k];
      std::string text = c.text.empty() ? PlainSpin(c.target) : c.text;
      if (Chars(text) > 200) text = text.substr(0, 200);
      const std::string line = std::string("[") + static_cast<char>('A' + k) + "] " + text;
      // Measured without the arrow and label added below, which are directions to the reader and
      // not shown text.
      n += rows_.Rows({line});
      const std::string label =
          story_.index.count(c.target) ? Label(c.target) : Label("missing " + c.target);
      lines.push_back(line + " -> " + label);
      targets.push_back(c.target);
    }
    // The choices are kept together, with one blank row above them. With 12 rows used, 6 choices
    // of one row give 19 and stay; a seventh gives 20 and moves them all to a page of their own.
    if (rows > 0 && rows + 1 + n > kPageRows) pause();
    if (rows > 0) out += "\n";
    for (const std::string& line : lines) out += line + "\n";
    summary_.choices += static_cast<int>(choices.size());
  } else if (!go.empty()) {
    (void)go_passage;
    (void)go_at;
    out += "@goto " + (story_.index.count(go) ? Label(go) : Label("missing " + go)) + "\n";
    // Handed back like the choices, so that the passage jumped to is written soon after this one.
    targets.push_back(go);
  } else {
    // No links and no jump: this is an ending. Run counts on this number to find out whether a
    // reading can come to a close.
    out += "/E\n";
    ++summary_.endings;
  }
  // The last page of the passage. Those before it were counted at each pause and each typed
  // answer.
  ++summary_.pages;
  out += "\n";
}

// The stages must keep this order: sort out the special passages, find the start, read everything,
// judge the variables, report their uses, write the pages the story reaches, check for an ending,
// write the rest. Each one uses what the earlier ones left in the members.
ImportResult Importer::Run() {
  ImportResult result;
  const size_t n = story_.passages.size();
  lexed_.resize(n);
  std::vector<bool> page(n, true);
  for (size_t i = 0; i < n; ++i) {
    const Passage& p = story_.passages[i];
    std::string why;
    if (Special(p, why)) {
      page[i] = false;
      Report_(Report::kNote, p, Passage::kHeader, why + " is left out",
              p.HasTag("script")       ? "script"
              : p.HasTag("stylesheet") ? "stylesheet"
                                       : "special-passage");
      continue;
    }
    // Not a page of its own, but unlike the special passages it is still read below, and
    // WritePassage puts it ahead of the first page.
    if (p.name == "StoryInit" || p.HasTag("startup")) page[i] = false;
  }
  // The first passage.
  size_t start = n;
  const std::string start_name = story_.start.empty() ? "Start" : story_.start;
  if (const auto it = story_.index.find(start_name); it != story_.index.end()) {
    start = it->second;
  } else if (!story_.start.empty()) {
    // The name was given and not found, which is an error. A start is still chosen below, so that
    // the rest of the story is read and reported as well.
    reports_.push_back({Report::kError, story_.start_file, story_.start_at,
                        "the start passage \"" + story_.start + "\" is not in the story",
                        "no-start"});
  }
  if (start == n) {
    for (size_t i = 0; i < n && start == n; ++i) {
      if (page[i]) start = i;
    }
    if (start < n && story_.start.empty()) {
      const Passage& p = story_.passages[start];
      Report_(Report::kWarning, p, Passage::kHeader,
              "no passage is named Start and the story data names none: the story starts at \"" +
                  p.name + "\"",
              "no-start");
    }
  }
  if (start == n) {
    reports_.push_back({Report::kError, story_.files.empty() ? nullptr : story_.files[0].get(), 0,
                        "the story has no passages", "empty-story"});
    result.summary = summary_;
    return result;
  }
  // The start has to be written even when it was marked as no page above.
  page[start] = true;
  if (format_ == Format::kUnknown) {
    reports_.push_back({Report::kNote, story_.files.empty() ? nullptr : story_.files[0].get(), 0,
                        "the story does not name its story format and its text shows none: only "
                        "links and text are read (--format names the format)",
                        "no-format"});
  }
  // Read every passage once: the variables are judged across the whole story.
  std::set<std::string> linked, included;
  for (size_t i = 0; i < n; ++i) {
    // Special passages are not read, so code in them does not count as a use of a variable.
    if (!page[i] && story_.passages[i].name != "StoryInit" && !story_.passages[i].HasTag("startup"))
      continue;
    for (const Item& item : Items(i)) {
      if (item.kind == Item::kLink || item.kind == Item::kGoto) linked.insert(item.target);
      if (item.kind == Item::kInclude) included.insert(item.target);
    }
  }
  // Which variables the reader can keep, and their letters.
  std::set<char> letters;
  for (auto& [name, use] : vars_) {
    // Two ways to be kept: typed in and not set, or set once to a constant and not typed in. A
    // variable that changes otherwise would need the story's code to run. Both also need it to be
    // shown somewhere and not used in code.
    const bool typed = use.inputs > 0 && use.sets == 0;
    const bool constant = use.inputs == 0 && use.sets == 1 && use.constant_sets == 1 &&
                          Chars(PlainSpin(use.value)) <= 40;
    use.mapped = use.other == 0 && use.prints > 0 && (typed || constant);
    if (!use.mapped) continue;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    // Takes the first letter of the name if it is free, else the first free one from A on.
    // Variables come in the order of their names, so with name and night both kept, name gets N
    // and night gets A.
    if (letter < 'A' || letter > 'Z' || letters.count(letter)) {
      letter = 0;
      for (char c = 'A'; c <= 'Z' && !letter; ++c) {
        if (!letters.count(c)) letter = c;
      }
    }
    // All 26 letters are in use; the variable is not kept, and the letter 0 is what the
    // explanation below recognises this by.
    if (!letter) {
      use.mapped = false;
      continue;
    }
    letters.insert(letter);
    use.letter = letter;
  }
  // Gives the reason a variable was refused. It has to follow the tests above: a new condition
  // there needs its own answer here, or the last sentence is returned for it.
  auto why = [](const VarUse& use) -> std::string {
    if (use.other > 0) return "it is used in code the reader cannot run";
    if (use.letter == 0 && use.prints > 0 && (use.inputs > 0 || use.sets > 0) &&
        !(use.inputs > 0 && use.sets > 0) && use.sets <= 1 && use.constant_sets == use.sets)
      return "the reader has 26 variables and they are taken";
    if (use.prints == 0) return "it is never shown";
    if (use.inputs > 0 && use.sets > 0) return "it is both typed in and set";
    if (use.sets > 1) return "it is set more than once";
    if (use.inputs == 0 && use.sets == 0) return "it is never set";
    return "it is not set to a constant text of at most 40 characters";
  };
  // A second pass over the same items, because whether a variable is kept is known only after the
  // last passage has been read. Each place where it stands gets its own count or report.
  for (size_t i = 0; i < n; ++i) {
    if (!lexed_[i].lexed) continue;
    const Passage& p = story_.passages[i];
    for (const Item& item : lexed_[i].items) {
      if (item.kind != Item::kPrint && item.kind != Item::kSet && item.kind != Item::kInput)
        continue;
      const VarUse& use = vars_[item.var];
      const std::string kind = item.kind == Item::kPrint ? item.text
                               : item.kind == Item::kSet ? "set"
                                                         : "input";
      if (use.mapped) {
        Keep(kind);
        continue;
      }
      const std::string what =
          item.kind == Item::kPrint ? "the value of " + item.var + " is not shown"
          : item.kind == Item::kSet ? "setting " + item.var + " does not map"
                                    : "typing into " + item.var + " does not map";
      Drop(p, item.at, kind, what + ": " + why(use));
    }
  }

  // The pages: the first passage, then in the order the story reaches them, then the rest.
  std::string body;
  // Set when a passage is put in the queue and not when it is written, so one that several links
  // lead to is queued once.
  std::vector<bool> written(n, false);
  std::deque<size_t> queue{start};
  written[start] = true;
  auto write = [&](size_t i) {
    std::vector<std::string> targets;
    WritePassage(i, body, targets, i == start);
    ++summary_.passages;
    // New targets go to the end of the queue, so passages come out by their distance from the
    // start: first all that the first page leads to, then those one step further.
    for (const std::string& t : targets) {
      const auto it = story_.index.find(t);
      if (it != story_.index.end() && !written[it->second] && page[it->second]) {
        written[it->second] = true;
        queue.push_back(it->second);
      }
    }
  };
  while (!queue.empty()) {
    const size_t i = queue.front();
    queue.pop_front();
    write(i);
  }
  // Must stand before the loop for the rest, which also counts endings: one that cannot be reached
  // from the start would hide that a reading does not finish.
  if (summary_.endings == 0) {
    // Every page the story reaches offers choices or jumps on: a web page can be closed,
    // but the reader has no last page to show.
    Report_(Report::kError, story_.passages[start], Passage::kHeader,
            "no passage that the story reaches from its start is an ending (a passage without "
            "links), so a reading never comes to THE END",
            "no-ending");
  }
  // Passages the story does not reach are written too, each followed by what it leads to, so no
  // page of the story is lost.
  for (size_t i = 0; i < n; ++i) {
    if (written[i] || !page[i]) continue;
    const std::string& name = story_.passages[i].name;
    // A passage that is only ever included lives on where it is included.
    if (included.count(name) && !linked.count(name)) continue;
    written[i] = true;
    queue.push_back(i);
    while (!queue.empty()) {
      const size_t k = queue.front();
      queue.pop_front();
      write(k);
    }
  }
  std::string head = "@# Imported from a Twine story by yrnc import";
  if (format_ != Format::kUnknown) head += std::string(" (") + FormatName(format_) + ")";
  head += ".\n";
  // A story without a title, or with one made of blanks, gets no title line.
  std::string title = Trim(story_.title);
  if (!title.empty()) {
    // The title is header bytes, not story text: no variable references in it.
    std::string t = pc::Cp437ToUtf8(pc::Utf8ToCp437(title));
    // The header holds 239 bytes of title.
    while (Chars(t) > 239) t.pop_back();
    head += "@title " + t + "\n";
  }
  result.source = head + "\n" + body;
  // Every page ends with a blank line; the last ones are taken off so that the source ends with a
  // single line break.
  while (result.source.size() >= 2 &&
         result.source.compare(result.source.size() - 2, 2, "\n\n") == 0)
    result.source.pop_back();
  result.summary = summary_;
  return result;
}

}  // namespace

ImportResult ImportStory(const Story& story, const ImportOptions& options,
                         std::vector<Report>& reports) {
  // The import runs in full even when the reading has already reported an error, so the reports
  // and the summary cover the whole story.
  Importer importer(story, options, reports);
  ImportResult result = importer.Run();
  // A story with an error gives no source, as a source with an error gives no story file.
  for (const Report& r : reports) {
    // Looks at all the reports, also those that were in the list before this call. The summary is
    // kept when the source is emptied.
    if (r.level == Report::kError) result.source.clear();
  }
  return result;
}

}  // namespace yrnc::twine
