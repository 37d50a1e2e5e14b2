// The items of a passage as a page of .spin. The page is measured with the reader's own
// formatter, so that pauses fall where the screen would otherwise scroll and no row of its
// word wrap begins with what the reader takes for a page command.
#include "yrnc/import/page_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "platform/headless.h"
#include "reader/context.h"
#include "reader/control/control.h"
#include "reader/engine/engine.h"
#include "storykit/source.h"
#include "storykit/story_format.h"

namespace yrnc::twine {

namespace {

// Rows of a page for text and choices: the screen shows 20, and the line of the page's end
// (a pause, THE END, the answer to a choice) takes one of them.
constexpr int kPageRows = 19;
constexpr int kLetters = 26;
constexpr size_t kMaxLine = 250;    // story line bytes (the reader holds 255)
constexpr size_t kShownValue = 40;  // the longest value of a text of the state
// The most text a story file holds (records 1 to 32767): what passages included in one
// another may expand to before the import stops.
constexpr size_t kMaxStoryText = size_t{storyfile::kMaxRecords - 1} * storyfile::kRecordSize;

}  // namespace

// A formatter of the reader, to count the rows a paragraph takes on the screen and to find
// a row that page display would take for a page command ('//', '/E', '/I' or '/P' that a
// word wrap put at the start of a row). It only measures: a line that would end the page
// (and wait for a key) counts as the one row it takes, and a '/S' line sets nothing, so the
// variables keep the values they start with, none of which begins with '/'.
class RowCounter {
 public:
  struct Measured {
    int rows = 0;
    int command_row = 0;  // 1-based, 0: none
    size_t shown = 0;     // characters other than blanks on the rows before command_row
  };
  RowCounter() : reader_(console_) { yarnspin::StartReadingAt(reader_, yarnspin::kStoryTextStart); }
  // A block of story lines (UTF-8 spin text) starting on a fresh page, of any length: the
  // rows above the current one are let go as it grows.
  Measured Measure(const std::vector<std::string>& lines) {
    yarnspin::EngineState& e = reader_.engine;
    e.CurrentLine = 1;
    e.CurrentColumn = 0;
    e.WidestLine = 0;
    e.ChoiceLetters.Clear();
    Measured m;
    int gone = 0, checked = 0;  // rows let go, rows looked at
    size_t shown = 0;
    auto look = [&](int last) {
      for (int k = checked - gone + 1; k <= last; ++k) {
        const std::string_view row = e.PageBuffer[k].View();
        if (m.command_row == 0 && yarnspin::IsCommand(reader_, row, "E/IP")) {
          m.command_row = gone + k;
          m.shown = shown;
        }
        shown += static_cast<size_t>(
            std::count_if(row.begin(), row.end(), [](char c) { return c != ' '; }));
      }
      checked = gone + last;
    };
    for (const std::string& line : lines) {
      std::string bytes = pc::Utf8ToCp437(line);
      if (yarnspin::IsCommand(reader_, bytes, "S")) continue;
      if (yarnspin::IsCommand(reader_, bytes, "E/IP")) bytes = "/X";
      e.SourceLine.Clear();
      for (char c : bytes) e.SourceLine.Append(c);
      yarnspin::HandleTextLine(reader_);
      look(e.CurrentLine - 1);
      // One story line fills at most 7 rows: the page's 50 are never reached.
      if (e.CurrentLine > 40) {
        e.PageBuffer[1] = e.PageBuffer[e.CurrentLine];
        gone += e.CurrentLine - 1;
        e.CurrentLine = 1;
      }
    }
    if (e.CurrentColumn > 0) look(e.CurrentLine);
    m.rows = gone + e.CurrentLine - (e.CurrentColumn == 0 ? 1 : 0);
    return m;
  }
  int Rows(const std::vector<std::string>& lines) { return Measure(lines).rows; }

 private:
  pc::HeadlessConsole console_;
  yarnspin::Reader reader_;
};

// One page of the output being put together: story lines, the state's directions among
// them, and what ends it.
struct Block {
  enum Kind {
    kPara,   // a paragraph (or, with joins, the rest of one after a condition's mark)
    kBlank,  // an empty line
    kSet,    // '/S' var text
    kInput,  // '/P' var prompt
    kMark,   // a direction of the state: @if, @else if, @else, @end, @set, @goto
  } kind;
  std::string text;  // spin text, or the whole direction line
  char var = 0;
  bool heading = false;
  bool joins = false;  // continues the paragraph of the text before it
};

struct Choice {
  std::string text, target;  // text: spin; target: a passage's name, or one not in the story
  size_t at;
  const Passage* passage;
  std::string condition;  // under which it is offered; empty: always
  std::string changes;    // what taking it changes (an @set line's text)
  std::string label;      // set for a choice that leads to a page of this passage's own
  // Offered instead of the choice before it, under a condition that excludes its: the same
  // letter (one link to the passage a variable names).
  bool same_letter = false;
};

namespace {

// Whether a story line that continues a paragraph may begin with these bytes: the reader
// takes nothing at its start for a command, a choice, a paragraph or a variable (whose value
// might be any of these), and yrnc nothing for a direction.
bool ContinuesAsText(std::string_view after) {
  if (after.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(after[0]);
  return std::strchr(" /[\\@", c) == nullptr && (c & 0xC0) != 0x80;
}

// Whether a cut before byte k of spin text leaves a backslash pair or a variable reference
// whole: an odd run of backslashes before it would lose its partner.
bool KeepsEscapes(std::string_view s, size_t k) {
  size_t n = 0;
  while (n < k && s[k - 1 - n] == '\\') ++n;
  return n % 2 == 0;
}

// Splits a paragraph into story lines of at most kMaxLine bytes. A line is cut at a blank
// where the next line reads on as text (and the reader's joint gives back the blank); a run
// without such a blank is cut after a hyphen (which the reader joins without a blank) or else
// before any byte that reads on as text; a run with no such byte at all (slashes, brackets,
// backslashes) goes on in a line that begins with a blank, which the reader takes for nothing
// but the start of a new output line.
std::vector<std::string> SplitParagraph(const std::string& text) {
  std::vector<std::string> lines;
  const std::string_view all = text;
  bool blank = false;  // the line begins with a blank of its own
  for (size_t pos = 0; pos < all.size();) {
    const std::string lead = blank ? " " : "";
    const std::string_view s = all.substr(pos);
    // A value of the state shown in the line ({coins}) takes up to 40 characters of it.
    size_t room = 0;
    for (size_t cost = lead.size(); room < s.size(); ++room) {
      cost += s[room] == '{' ? kShownValue + 1 : 1;
      if (cost > kMaxLine) break;
    }
    if (room >= s.size()) {
      lines.push_back(lead + std::string(s));
      break;
    }
    // No line shorter than 40 bytes, unless the values it shows leave less room.
    const size_t least = room > 41 ? 40 : 1;
    size_t cut = std::string_view::npos, skip = 0;
    for (size_t k = room; k > least && cut == std::string_view::npos; --k) {
      if (s[k] == ' ' && ContinuesAsText(s.substr(k + 1)) && s[k - 1] != '-' && s[k - 1] != ' ')
        cut = k, skip = 1;
    }
    for (size_t k = room; k > least && cut == std::string_view::npos; --k) {
      if (s[k - 1] == '-' && (k < 2 || s[k - 2] != '-') && ContinuesAsText(s.substr(k))) cut = k;
    }
    for (size_t k = room; k > least && cut == std::string_view::npos; --k) {
      if (ContinuesAsText(s.substr(k)) && KeepsEscapes(s, k)) cut = k;
    }
    blank = cut == std::string_view::npos;
    if (blank) {
      cut = room;
      while (!KeepsEscapes(s, cut) || (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    }
    lines.push_back(lead + std::string(s.substr(0, cut)));
    pos += cut + skip;
  }
  return lines;
}

// The byte of spin text where the n-th character the reader shows (counted from 0, blanks
// left out) begins, the variables standing for their own names as they do before anything
// sets them; npos when that character is not at the start of a piece of the text.
size_t ShownAt(std::string_view text, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1, shown = text[i] == ' ' ? 0 : 1;
    if (text[i] == '\\') {
      if (i + 1 == text.size()) {
        shown = 0;
      } else if (text[i + 1] == '\\') {
        length = 2;
      } else {
        const char v = text[i + 1];
        // "\A" shows as itself; a name that is no letter shows "Invalid Variable Name".
        shown = std::isalpha(static_cast<unsigned char>(v)) ? 2 : 19;
        length = 2;
      }
    }
    while (i + length < text.size() &&
           (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
      ++length;
    if (shown > 0 && count == n) return i;
    if (count + shown > n) return std::string_view::npos;
    count += shown;
    i += length;
  }
  return std::string_view::npos;
}

std::string Collapse(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

PageWriter::PageWriter(Context& cx, std::function<const std::vector<Item>&(size_t)> items,
                       bool markdown)
    : cx_(cx),
      items_(std::move(items)),
      markdown_(markdown),
      rows_(std::make_unique<RowCounter>()) {}

PageWriter::~PageWriter() = default;

std::string PageWriter::Label(const std::string& passage) {
  const auto it = labels_.find(passage);
  if (it != labels_.end()) return it->second;
  std::string label;
  for (char c : passage) {
    label += IsAlnum(c) || c == '-' || c == '.' ? c : '_';
  }
  while (label.find("__") != std::string::npos) label.erase(label.find("__"), 1);
  if (label.empty() || !(std::isalpha(static_cast<unsigned char>(label[0])) || label[0] == '_'))
    label = "p_" + label;
  std::string unique = label;
  for (int n = 2; used_labels_.count(unique); ++n) unique = label + "-" + std::to_string(n);
  used_labels_.insert(unique);
  labels_[passage] = unique;
  return unique;
}

// The story lines of a paragraph (lead " ", split into lines) or of a choice line (lead
// "[A] ", one line), written so that no row of the reader's word wrap begins with what page
// display takes for a page command: a blank before a '/' that looks like one becomes a
// no-break space, and where a row still would begin with one (a wrap after ':' in "https://",
// a long run cut at column 40), a no-break space goes before it.
PageWriter::Lines PageWriter::StoryLines(const Passage& p, std::string text,
                                         const std::string& lead) {
  static const std::string kNoBreak = "\xC2\xA0";
  auto command_like = [&](size_t i) {
    return text[i] == '/' && i + 1 < text.size() && std::strchr("EeIiPp/", text[i + 1]) != nullptr;
  };
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i - 1] == ' ' && command_like(i)) {
      text.replace(i - 1, 1, kNoBreak);
      ++i;
    }
  }
  const size_t lead_shown =
      static_cast<size_t>(std::count_if(lead.begin(), lead.end(), [](char c) { return c != ' '; }));
  for (int tries = 0;; ++tries) {
    Lines lines{SplitParagraph(lead + text)};
    const RowCounter::Measured m = rows_->Measure(lines.text);
    lines.rows = m.rows;
    if (m.command_row == 0) return lines;
    const size_t at =
        m.shown < lead_shown ? std::string::npos : ShownAt(text, m.shown - lead_shown);
    if (tries == 64 || at == std::string::npos || !command_like(at)) {
      cx_.Report_(Report::kWarning, p, Passage::kHeader,
                  "a row of this page begins with '" +
                      text.substr(at == std::string::npos ? 0 : at, 2) +
                      "', which the reader takes for a page command",
                  "row-command");
      return lines;
    }
    text.insert(at, kNoBreak);
  }
}

// A paragraph longer than a page as parts of a page each, broken at sentence ends (a part
// that is one sentence may still be longer). A part is found by measuring the few candidates
// that the count of characters leaves open: a row holds at most 80 characters, and a page
// of 19 rows less than 2,000 of them.
std::vector<std::string> PageWriter::PageParts(const std::string& text) {
  constexpr size_t kNeverFits = 2000;
  std::vector<size_t> ends;      // byte after each sentence
  std::vector<size_t> chars{0};  // characters up to each sentence's end
  size_t count = 0;
  for (size_t j = 0; j < text.size(); ++j) {
    count += (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80;
    const bool end = j + 1 == text.size() ||
                     ((text[j] == '.' || text[j] == '!' || text[j] == '?') && text[j + 1] == ' ');
    if (end) {
      ends.push_back(j + 1);
      chars.push_back(count);
    }
  }
  if (count < kNeverFits && rows_->Rows(SplitParagraph(" " + text)) <= kPageRows) return {};
  std::vector<std::string> parts;
  auto begin_of = [&](size_t i) {
    size_t b = i == 0 ? 0 : ends[i - 1];
    while (b < text.size() && text[b] == ' ') ++b;
    return b;
  };
  for (size_t i = 0; i < ends.size();) {
    // Sentences i to j - 1 make the part: at least one, and as many as fit.
    auto fits = [&](size_t j) {
      if (chars[j] - chars[i] >= kNeverFits) return false;
      const size_t b = begin_of(i);
      return rows_->Rows(SplitParagraph(" " + text.substr(b, ends[j - 1] - b))) <= kPageRows;
    };
    size_t lo = i + 1, hi = i + 1;
    while (hi < ends.size() && chars[hi + 1] - chars[i] < kNeverFits) ++hi;
    while (lo < hi) {
      const size_t mid = (lo + hi + 1) / 2;
      if (fits(mid)) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    const size_t b = begin_of(i);
    parts.push_back(text.substr(b, ends[lo - 1] - b));
    i = lo;
  }
  return parts;
}

// What one page is put together from: its passage's items, with the passages it includes
// in their places, read into paragraphs, the state's directions, choices and a jump.
struct PageWriter::Page {
  std::vector<Block> blocks;
  std::vector<Choice> choices;
  // The jump that ends the page, when one is taken whatever the state.
  std::string go;
  // The conditions open, each with the conditions of its earlier branches.
  struct Open {
    std::vector<std::string> before;  // the earlier branches' conditions
    std::string current;              // the branch being read ("" for @else)
    bool was_open = false;            // a paragraph went on at the @if
  };
  std::vector<Open> open;
  // The paragraph being read.
  std::string cur;
  int newlines = 0;
  bool heading = false, heading_next = false;
  bool joins_next = false;    // the next text continues the paragraph before a mark
  bool after_link = false;    // the last thing in the paragraph was a link's text
  std::vector<size_t> stack;  // the passages being read, the page's own first

  // The condition under which what is read now is shown: every open branch's.
  std::string Condition() const {
    const auto group = [](const std::string& c) {
      return c.find(" or ") == std::string::npos ? c : "(" + c + ")";
    };
    std::string c;
    for (const Open& o : open) {
      for (const std::string& b : o.before) {
        c += std::string(c.empty() ? "" : " and ") +
             (b.find(' ') == std::string::npos ? "not " + b : "not (" + b + ")");
      }
      if (!o.current.empty()) c += (c.empty() ? "" : " and ") + group(o.current);
    }
    return c;
  }
};

namespace {

// The items of a line that holds only links, blanks and punctuation: its links are the
// page's choices and their texts are not shown again as text, and the line itself (its
// blanks, its punctuation, its end) is not written.
enum class Alone : uint8_t { kNo, kLink, kDropped };
std::vector<Alone> LinksAlone(const std::vector<Item>& items) {
  std::vector<Alone> alone(items.size(), Alone::kNo);
  size_t begin = 0;
  for (size_t k = 0; k <= items.size(); ++k) {
    const bool end = k == items.size() || items[k].kind == Item::kNewline ||
                     items[k].kind == Item::kBreak || items[k].kind == Item::kHeading;
    if (!end) continue;
    bool links = false, other = false;
    for (size_t j = begin; j < k; ++j) {
      const Item& item = items[j];
      switch (item.kind) {
        case Item::kLink:
        case Item::kBack:
        case Item::kRestart:
          links = true;
          break;
        case Item::kText:
          for (char c : item.text) {
            if (IsAlnum(c) || (static_cast<unsigned char>(c) & 0x80) != 0) other = true;
          }
          break;
        case Item::kPrint:
        case Item::kInput:
        case Item::kInclude:
          other = true;
          break;
        default:
          break;
      }
    }
    if (links && !other) {
      for (size_t j = begin; j < k; ++j) {
        const Item::Kind kind = items[j].kind;
        if (kind == Item::kLink || kind == Item::kBack || kind == Item::kRestart) {
          alone[j] = Alone::kLink;
        } else if (kind == Item::kText) {
          alone[j] = Alone::kDropped;
        }
      }
      if (k < items.size() && items[k].kind == Item::kNewline) alone[k] = Alone::kDropped;
    }
    begin = k + 1;
  }
  return alone;
}

}  // namespace

// The labels that conditions name: a passage's ("" the page's own), or none for a passage the
// story does not have.
std::function<std::string(const std::string&)> PageWriter::PassageLabel(const Page& page) {
  const std::string& own = cx_.story.passages[page.stack.front()].name;
  return [this, own](const std::string& name) {
    const std::string& passage = name.empty() ? own : name;
    return cx_.story.index.count(passage) ? Label(passage) : std::string();
  };
}

void PageWriter::EndParagraph(Page& page, bool keep_open) {
  const std::string text = Collapse(page.cur);
  if (!text.empty()) {
    page.blocks.push_back({Block::kPara, text, 0, page.heading, page.joins_next});
    page.joins_next = keep_open;
  } else if (!keep_open) {
    page.joins_next = false;
  }
  page.cur.clear();
  page.heading = false;
  page.after_link = false;
}

void PageWriter::BeforeText(Page& page) {
  if (page.cur.empty() && page.heading_next) {
    page.heading = true;
    page.heading_next = false;
  }
  Settle(page);
  if (page.cur.empty() && page.heading_next) {
    page.heading = true;
    page.heading_next = false;
  }
}

// The line breaks read since the last text: a paragraph's end, an empty line, or (in
// Markdown) a blank.
void PageWriter::Settle(Page& page) {
  if (page.newlines >= 2) {
    EndParagraph(page, false);
    if (!page.blocks.empty() && page.blocks.back().kind != Block::kBlank)
      page.blocks.push_back({Block::kBlank, {}});
  } else if (page.newlines == 1) {
    if (markdown_ && !page.heading) {
      page.cur += ' ';
    } else {
      EndParagraph(page, false);
    }
  }
  page.newlines = 0;
}

// A direction of the state among the page's lines: the paragraph being read is written up to
// it, and the text after it goes on with that paragraph unless a line break comes first.
void PageWriter::Mark(Page& page, std::string line) {
  Settle(page);
  const bool in_paragraph = !page.cur.empty() || page.joins_next;
  EndParagraph(page, in_paragraph);
  page.joins_next = in_paragraph;
  page.blocks.push_back({Block::kMark, std::move(line)});
}

// A condition's marks: each branch goes on from where the text stood before the @if, and the
// text after the @end from there or from where its branch left it.
void PageWriter::Branch(Page& page, std::string line, Item::Kind kind) {
  Mark(page, std::move(line));
  if (kind == Item::kIf) {
    page.open.back().was_open = page.joins_next;
  } else if (kind == Item::kEnd) {
    page.joins_next = page.joins_next || page.open.back().was_open;
  } else {
    page.joins_next = page.open.back().was_open;
  }
}

void PageWriter::Walk(Page& page, size_t passage_index) {
  page.stack.push_back(passage_index);
  const Passage& p = cx_.story.passages[passage_index];
  const std::vector<Item>& items = items_(passage_index);
  const std::vector<Alone> alone = LinksAlone(items);
  for (size_t k = 0; k < items.size(); ++k) {
    const Item& item = items[k];
    if (too_large_) break;
    if (alone[k] == Alone::kDropped) continue;
    expanded_ += std::max<size_t>(item.text.size(), 1);
    if (expanded_ > kMaxStoryText) {
      too_large_ = true;
      cx_.Report_(Report::kError, p, page.stack.size() > 1 ? item.at : Passage::kHeader,
                  page.stack.size() > 1
                      ? "the included passages make the story larger than a story file holds (8 "
                        "MiB of text): every inclusion writes the passage out again"
                      : "the story is larger than a story file holds (8 MiB of text)",
                  "too-large");
      break;
    }
    switch (item.kind) {
      case Item::kText:
        if (item.text.find_first_not_of(' ') == std::string::npos) {
          if (page.newlines == 0 && !page.cur.empty()) page.cur += ' ';
          break;
        }
        BeforeText(page);
        page.cur += item.text;
        page.after_link = false;
        break;
      case Item::kNewline:
        ++page.newlines;
        break;
      case Item::kBreak:
        EndParagraph(page, false);
        page.newlines = 0;
        break;
      case Item::kHeading:
        EndParagraph(page, false);
        page.newlines = 0;
        page.heading_next = true;
        break;
      case Item::kLink:
      case Item::kBack:
      case Item::kRestart:
        Link(page, p, item, alone[k] == Alone::kLink);
        break;
      case Item::kInclude: {
        const auto it = cx_.story.index.find(item.target);
        if (it == cx_.story.index.end()) break;
        if (std::find(page.stack.begin(), page.stack.end(), it->second) != page.stack.end()) {
          cx_.Report_(
              Report::kWarning, p, item.at,
              "\"" + item.target + "\" is already being included here; it is not included again",
              "include-loop");
          break;
        }
        if (page.stack.size() > 50) break;
        Walk(page, it->second);
        break;
      }
      case Item::kGoto:
        if (!item.targets.empty()) {
          // To the passage the variable names: a jump for each value, under its condition.
          for (const std::string& t : item.targets) {
            page.open.push_back({{}, HoldsText(item.var, t)});
            Branch(page, "@if " + page.open.back().current, Item::kIf);
            Mark(page, "@goto " + Label(t));
            Branch(page, "@end", Item::kEnd);
            page.open.pop_back();
            targets_->push_back(t);
          }
        } else if (!page.open.empty()) {
          // Taken when its condition holds: the page shows what comes before and goes on.
          Mark(page, "@goto " + Label(item.target));
          targets_->push_back(item.target);
        } else if (page.go.empty()) {
          page.go = item.target;
        }
        break;
      case Item::kPrint: {
        const VarUse& use = cx_.vars[item.var];
        std::string shown;
        if (use.mapped) {
          shown = std::string("\\") + use.letter;
        } else if (cx_.state.IsState(item.var) &&
                   cx_.state.TypeOf(item.var) != StateMap::Type::kFlag) {
          shown = "{" + cx_.state.NameOf(item.var) + "}";
        } else {
          break;
        }
        BeforeText(page);
        page.cur += shown;
        page.after_link = false;
        break;
      }
      case Item::kChange: {
        // The reader's own variables by /S, the state's by @set.
        std::vector<Change> state;
        for (const Change& c : item.set) {
          const VarUse& use = cx_.vars[c.var];
          if (use.mapped && c.value.kind == Expr::kText) {
            page.blocks.push_back({Block::kSet, PlainSpin(c.value.name), use.letter});
          } else if (cx_.state.IsState(c.var)) {
            state.push_back(c);
          }
        }
        if (const std::string line = cx_.state.RenderChanges(state, PassageLabel(page));
            !line.empty())
          Mark(page, "@set " + line);
        break;
      }
      case Item::kInput: {
        const VarUse& use = cx_.vars[item.var];
        if (!use.mapped) break;
        BeforeText(page);
        std::string prompt = Collapse(page.cur);
        if (!prompt.empty() && Chars(prompt) <= 60 && !page.heading) {
          page.cur.clear();
        } else {
          EndParagraph(page, false);
          prompt = item.text.empty() ? ">" : Collapse(PlainSpin(item.text));
        }
        page.blocks.push_back({Block::kInput, prompt, use.letter});
        break;
      }
      case Item::kIf:
      case Item::kElseIf: {
        if (item.dropped) break;
        std::string cond = cx_.state.Render(item.expr, PassageLabel(page));
        if (cond.empty()) cond = "true";  // read in a passage that includes it: its first branch
        if (item.kind == Item::kIf) {
          page.open.push_back({{}, cond});
          Branch(page, "@if " + cond, item.kind);
        } else if (!page.open.empty()) {
          Branch(page, "@else if " + cond, item.kind);
          page.open.back().before.push_back(page.open.back().current);
          page.open.back().current = cond;
        }
        break;
      }
      case Item::kElse:
        if (item.dropped || page.open.empty()) break;
        Branch(page, "@else", item.kind);
        page.open.back().before.push_back(page.open.back().current);
        page.open.back().current = "";
        break;
      case Item::kEnd:
        if (item.dropped || page.open.empty()) break;
        Branch(page, "@end", item.kind);
        page.open.pop_back();
        break;
    }
    if (item.kind == Item::kNewline && page.heading) EndParagraph(page, false);
  }
  page.stack.pop_back();
}

// A link, a back link or a restart link: a choice, and its text in the paragraph unless the
// line holds only links.
void PageWriter::Link(Page& page, const Passage& p, const Item& item, bool alone) {
  std::vector<Change> state;
  for (const Change& change : item.set) {
    if (cx_.state.IsState(change.var)) state.push_back(change);
  }
  Choice c{item.text, item.target,      item.at,
           &p,        page.Condition(), cx_.state.RenderChanges(state, PassageLabel(page)),
           {}};
  if (item.kind == Item::kBack) {
    const size_t before = previous_(page.stack.front());
    if (before == std::string::npos) {
      cx_.Report_(Report::kNote, p, item.at,
                  "a link back to the passage before: the reader's PgUp goes back, from here "
                  "as from every page",
                  "back");
      return;
    }
    c.target = cx_.story.passages[before].name;
  } else if (item.kind == Item::kRestart) {
    c.target = cx_.story.passages[restart_].name;
  }
  if (c.text.empty()) {
    c.text = item.kind == Item::kBack      ? "Back"
             : item.kind == Item::kRestart ? "Restart"
                                           : PlainSpin(c.target);
  }
  if (!alone) {
    BeforeText(page);
    // Two links side by side stay apart.
    if (page.after_link && !page.cur.empty() && page.cur.back() != ' ') page.cur += ' ';
    page.cur += c.text;
    page.after_link = true;
  }
  if (item.targets.empty()) {
    page.choices.push_back(std::move(c));
    return;
  }
  // To the passage the variable names: a choice for each value, offered while it holds it.
  for (const std::string& t : item.targets) {
    Choice one = c;
    one.target = t;
    const std::string holds = HoldsText(item.var, t);
    one.condition = c.condition.empty() ? holds : c.condition + " and " + holds;
    one.same_letter = t != item.targets.front();
    page.choices.push_back(std::move(one));
  }
}

// The condition that a text variable holds a text.
std::string PageWriter::HoldsText(const std::string& var, const std::string& text) const {
  Expr e;
  e.kind = Expr::kCompare;
  e.op = "=";
  e.args.resize(2);
  e.args[0].kind = Expr::kVar;
  e.args[0].name = var;
  e.args[1].kind = Expr::kText;
  e.args[1].name = text;
  return cx_.state.Render(e, [](const std::string&) { return std::string(); });
}

void PageWriter::WriteStartup(const std::vector<size_t>& startup, size_t start, std::string& out,
                              std::vector<std::string>& targets) {
  Page page;
  targets_ = &targets;
  for (const size_t i : startup) {
    Walk(page, i);
    EndParagraph(page, false);
    page.newlines = 0;
  }
  if (too_large_) return;
  while (!page.open.empty()) {
    Branch(page, "@end", Item::kEnd);
    page.open.pop_back();
  }
  EndParagraph(page, false);
  // What sets the state is made once, on a label of its own before the first page (which
  // the reader passes without a pause); what the startup passages show, and the variables
  // the reader keeps itself, begin the first page.
  bool marks_only = true;
  for (const Block& b : page.blocks)
    marks_only = marks_only && (b.kind == Block::kMark || b.kind == Block::kSet);
  std::vector<Block> init;
  for (Block& b : page.blocks) {
    (marks_only && b.kind == Block::kSet ? start_blocks_ : init).push_back(std::move(b));
  }
  if (init.empty()) return;
  const Passage& first = cx_.story.passages[startup.front()];
  out += "@# What the story's startup passages set, before its first passage\n";
  out += "@:" + Label(first.name) + "\n";
  WriteBlocks(first, init, out);
  const std::string& to = cx_.story.passages[start].name;
  out += "@goto " + Label(to) + "\n\n";
  targets.push_back(to);
  has_startup_ = true;
}

void PageWriter::Write(size_t index, std::string& out, std::vector<std::string>& targets) {
  const Passage& passage = cx_.story.passages[index];
  Page page;
  targets_ = &targets;
  // The first page begins with what the startup passages show and the reader's own
  // variables they set.
  page.blocks = std::move(start_blocks_);
  start_blocks_.clear();
  Walk(page, index);
  if (too_large_) return;
  while (!page.open.empty()) {
    Branch(page, "@end", Item::kEnd);
    page.open.pop_back();
  }
  EndParagraph(page, false);
  std::vector<Block>& blocks = page.blocks;
  std::vector<Choice>& choices = page.choices;
  while (!blocks.empty() && blocks.back().kind == Block::kBlank) blocks.pop_back();
  if (!page.go.empty() && !choices.empty()) {
    for (const Choice& c : choices) {
      cx_.Report_(
          Report::kWarning, *c.passage, c.at,
          "the passage goes on at \"" + page.go + "\" by itself, so this link is not offered",
          "link-after-goto");
    }
    choices.clear();
  }

  out += "@# Passage: " + PlainSpin(passage.name) + "\n";
  out += "@:" + Label(passage.name) + "\n";
  int rows = WriteBlocks(passage, blocks, out);
  if (!choices.empty()) {
    WriteChoices(passage, Label(passage.name), choices, rows, out, targets);
  } else if (!page.go.empty()) {
    out += "@goto " + Label(page.go) + "\n";
    targets.push_back(page.go);
  } else {
    out += "/E\n";
  }
  out += "\n";
}

void PageWriter::WriteMissing(const std::string& name, std::string& out) {
  out += "@# Not in the story: the passage " + PlainSpin(name) + "\n";
  out += "@:" + Label(name) + "\n";
  for (const std::string& line :
       SplitParagraph(" " + PlainSpin("The passage \"" + name + "\" is missing.")))
    out += line + "\n";
  out += "/E\n\n";
}

// The lines of the blocks, with a pause where the page would pass the rows of the screen
// (only between paragraphs, never inside a condition). Returns the rows of the last page.
int PageWriter::WriteBlocks(const Passage& passage, std::vector<Block>& blocks, std::string& out) {
  // A condition that governs nothing of the text (only choices, which follow the text with
  // their own conditions) is left out.
  for (bool removed = true; removed;) {
    removed = false;
    std::vector<size_t> ifs;
    for (size_t k = 0; k < blocks.size() && !removed; ++k) {
      const Block& b = blocks[k];
      if (b.kind == Block::kMark && b.text.rfind("@if ", 0) == 0) {
        ifs.push_back(k);
      } else if (b.kind == Block::kMark && b.text == "@end" && !ifs.empty()) {
        const size_t from = ifs.back();
        ifs.pop_back();
        bool empty = true;
        for (size_t j = from + 1; j < k && empty; ++j) {
          empty = blocks[j].kind == Block::kMark && blocks[j].text.rfind("@else", 0) == 0;
        }
        if (empty) {
          blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(from),
                       blocks.begin() + static_cast<std::ptrdiff_t>(k + 1));
          removed = true;
        }
      } else if (b.kind != Block::kMark || b.text.rfind("@else", 0) != 0) {
        ifs.clear();  // what stands between keeps the conditions open around it
      }
    }
  }
  int rows = 0, depth = 0;
  auto pause = [&]() {
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
    out += "//\n";
    rows = 0;
  };
  // A paragraph longer than a page is broken at sentence ends, so that the pauses can fall
  // between its parts.
  std::vector<Block> broken;
  for (Block& b : blocks) {
    std::vector<std::string> parts;
    if (b.kind == Block::kPara && !b.heading && !b.joins) parts = PageParts(b.text);
    if (parts.size() < 2) {
      broken.push_back(std::move(b));
      continue;
    }
    cx_.Report_(Report::kNote, passage, Passage::kHeader,
                "a paragraph longer than a page is broken at a sentence end", "long-paragraph");
    for (std::string& part : parts) broken.push_back(Block{Block::kPara, std::move(part)});
  }
  blocks = std::move(broken);
  for (const Block& b : blocks) {
    std::vector<std::string> lines;
    int n = 0;  // the rows they take
    switch (b.kind) {
      case Block::kPara:
        if (b.heading && Chars(b.text) <= 78) {
          lines.push_back("/C " + b.text);
          n = rows_->Rows(lines);
        } else {
          Lines l = StoryLines(passage, b.text, b.joins && ContinuesAsText(b.text) ? "" : " ");
          lines = std::move(l.text);
          n = l.rows;
        }
        break;
      case Block::kBlank:
        lines.push_back("");
        n = rows_->Rows(lines);
        break;
      case Block::kSet:
        lines.push_back(std::string("/S ") + b.var + " " + b.text);
        break;
      case Block::kInput:
        lines.push_back(std::string("/P ") + b.var + " " + b.text);
        n = 2;  // a typed answer takes the row below its prompt
        break;
      case Block::kMark:
        lines.push_back(b.text);
        if (b.text.rfind("@if ", 0) == 0) ++depth;
        if (b.text == "@end") --depth;
        break;
    }
    if (b.kind == Block::kBlank && rows == 0) continue;
    if (rows > 0 && rows + n > kPageRows && depth == 0 && !b.joins && b.kind != Block::kMark) {
      pause();
      if (b.kind == Block::kBlank) continue;
    }
    if (n > kPageRows) {
      cx_.Report_(
          Report::kWarning, passage, Passage::kHeader,
          "a paragraph of " + std::to_string(n) + " rows is longer than a page: that page scrolls",
          "long-paragraph");
    }
    for (const std::string& line : lines) out += line + "\n";
    rows += n;
    if (b.kind == Block::kInput) rows = 0;
  }
  return rows;
}

// The page's choices after its text: as many as its rows and the letters A to Z hold, and
// where there are more, a last choice "..." to a page of the rest.
void PageWriter::WriteChoices(const Passage& passage, const std::string& label,
                              std::vector<Choice>& choices, int rows, std::string& out,
                              std::vector<std::string>& targets) {
  // The lines of each choice (the choice line, then lines its text goes on in) and its rows.
  auto line_of = [&](const Choice& c, char letter) {
    return StoryLines(*c.passage, c.text, std::string("[") + letter + "] ");
  };
  // Where every choice is under a condition, a state in which none holds ends the story
  // there, as the passage does in Twine when it shows no link.
  if (std::all_of(choices.begin(), choices.end(),
                  [](const Choice& c) { return !c.condition.empty(); })) {
    std::vector<std::string> seen;
    std::string none;
    for (const Choice& c : choices) {
      if (std::find(seen.begin(), seen.end(), c.condition) != seen.end()) continue;
      seen.push_back(c.condition);
      none += (none.empty() ? "not (" : " and not (") + c.condition + ")";
    }
    out += "@if " + none + "\n/E\n@end\n";
  }
  size_t first = 0;  // the first choice of this page
  int part = 1;
  while (first < choices.size()) {
    // How many fit, a row for the answer below them, and the letter Z kept for "..." when
    // not all do.
    // Choices that share a letter are offered one at a time: their rows count once.
    std::vector<Lines> lines;
    std::vector<int> letter_of;  // of each choice, from 0
    int n = 0, letters = 0, group_rows = 0;
    size_t count = 0;
    const size_t left = choices.size() - first;
    for (; count < left; ++count) {
      const bool shares = count > 0 && choices[first + count].same_letter;
      if (!shares && letters == kLetters) break;
      const int letter = shares ? letters - 1 : letters;
      Lines l = line_of(choices[first + count], static_cast<char>('A' + letter));
      const bool last = count + 1 == left;
      const int room = kPageRows - (rows > 0 ? rows + 1 : 0) - (last ? 0 : 1);
      if (!shares && count > 0 && n + l.rows > room) break;
      if (shares) {
        n += std::max(0, l.rows - group_rows);
        group_rows = std::max(group_rows, l.rows);
      } else {
        n += l.rows;
        group_rows = l.rows;
        ++letters;
      }
      letter_of.push_back(letter);
      lines.push_back(std::move(l));
    }
    if (count < left && letters == kLetters) {
      // The last letter is kept for "...".
      --letters;
      while (count > 0 && letter_of.back() == letters) {
        --count;
        letter_of.pop_back();
        lines.pop_back();
      }
      n = 0;
      for (size_t k = 0; k < count; ++k) {
        if (k == 0 || letter_of[k] != letter_of[k - 1]) n += lines[k].rows;
      }
    }
    if (rows > 0 && rows + 1 + n > kPageRows && first == 0) {
      // The text and the choices do not share one page: a pause between them.
      while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
      out += "//\n";
      rows = 0;
      continue;
    }
    if (rows > 0) out += "\n";
    const bool more = first + count < choices.size();
    if (more && part == 1) {
      cx_.Report_(Report::kNote, passage, choices[first + count].at,
                  "this passage has " + std::to_string(choices.size()) +
                      " links, more than one page holds: the rest are on a page of their own "
                      "after a last choice \"...\"",
                  "more-choices");
    }
    // With a choice whose text goes on below its line, the targets follow the page's last
    // choice (@choices): a line under a choice line with a target would stand after it.
    bool below = false, targeted = false;
    for (size_t k = 0; k < count; ++k) {
      below = below || lines[k].text.size() > 1;
      const Choice& c = choices[first + k];
      targeted = targeted || !c.condition.empty() || !c.changes.empty();
    }
    const std::string next_label = label + "-more" + (part > 1 ? std::to_string(part) : "");
    std::vector<std::string> labels;
    for (size_t k = 0; k < count; ++k) {
      Choice& c = choices[first + k];
      std::vector<std::string> text = lines[k].text;
      if (below && targeted) {
        // A choice with a condition or changes needs its target on its line: its text is cut
        // to that line.
        text.resize(1);
        cx_.Report_(Report::kWarning, *c.passage, c.at,
                    "the text of this link is longer than a choice line holds; it is cut",
                    "long-link");
      }
      const std::string target = c.label.empty() ? Label(c.target) : c.label;
      labels.push_back(target);
      targets.push_back(c.target);
      if (!c.condition.empty()) out += "@if " + c.condition + "\n";
      for (size_t j = 0; j < text.size(); ++j) {
        out += text[j];
        if (j == 0 && !(below && !targeted)) out += " -> " + target;
        out += "\n";
      }
      if (!c.changes.empty()) out += "@set " + c.changes + "\n";
      if (!c.condition.empty()) out += "@end\n";
    }
    if (more) {
      out += std::string("[") + static_cast<char>('A' + letters) + "] ..." +
             (below && !targeted ? "" : " -> " + next_label) + "\n";
      labels.push_back(next_label);
    }
    if (below && !targeted) {
      out += "@choices";
      for (const std::string& l : labels) out += " " + l;
      out += "\n";
    }
    first += count;
    if (more) {
      out += "\n@:" + next_label + "\n";
      rows = 0;
      ++part;
    }
  }
}

}  // namespace yrnc::twine
