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
constexpr size_t kMaxLine = 250;  // story line bytes (the reader holds 255)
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

namespace {

// One page of the output being put together: story lines with the rows they take.
struct Block {
  enum Kind { kPara, kBlank, kSet, kInput } kind;
  std::string text;  // spin text
  char var = 0;
  bool heading = false;
};

struct Choice {
  std::string text, target;
  size_t at;
  const Passage* passage;
};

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
    const size_t room = kMaxLine - lead.size();
    const std::string_view s = all.substr(pos);
    if (s.size() <= room) {
      lines.push_back(lead + std::string(s));
      break;
    }
    size_t cut = std::string_view::npos, skip = 0;
    for (size_t k = room; k > 40 && cut == std::string_view::npos; --k) {
      if (s[k] == ' ' && ContinuesAsText(s.substr(k + 1)) && s[k - 1] != '-' && s[k - 1] != ' ')
        cut = k, skip = 1;
    }
    for (size_t k = room; k > 40 && cut == std::string_view::npos; --k) {
      if (s[k - 1] == '-' && s[k - 2] != '-' && ContinuesAsText(s.substr(k))) cut = k;
    }
    for (size_t k = room; k > 40 && cut == std::string_view::npos; --k) {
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

size_t Chars(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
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
std::vector<std::string> PageWriter::StoryLines(const Passage& p, std::string text,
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
    std::vector<std::string> lines;
    if (lead == " ") {
      lines = SplitParagraph(" " + text);
    } else {
      lines.push_back(lead + text);
    }
    const RowCounter::Measured m = rows_->Measure(lines);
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

void PageWriter::Write(size_t index, bool first, std::string& out,
                       std::vector<std::string>& targets) {
  const Passage& passage = cx_.story.passages[index];
  std::vector<Block> blocks;
  std::vector<Choice> choices;
  std::string go;
  const Passage* go_passage = nullptr;
  size_t go_at = 0;
  bool back = false, restart = false;
  std::string cur;
  int newlines = 0;
  bool heading = false, heading_next = false;
  const bool markdown = markdown_;
  auto end_para = [&]() {
    const std::string text = Collapse(cur);
    if (!text.empty()) blocks.push_back({Block::kPara, text, 0, heading});
    cur.clear();
    heading = false;
  };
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
    if (cur.empty() && heading_next) {
      heading = true;
      heading_next = false;
    }
  };
  std::vector<size_t> stack;
  std::function<void(size_t)> walk = [&](size_t pi) {
    stack.push_back(pi);
    const Passage& p = cx_.story.passages[pi];
    const std::vector<Item>& items = items_(pi);
    for (const Item& item : items) {
      if (too_large_) break;
      expanded_ += std::max<size_t>(item.text.size(), 1);
      if (expanded_ > kMaxStoryText) {
        too_large_ = true;
        cx_.Report_(
            Report::kError, p, stack.size() > 1 ? item.at : Passage::kHeader,
            stack.size() > 1
                ? "the included passages make the story larger than a story file holds (8 MiB "
                  "of text): every inclusion writes the passage out again"
                : "the story is larger than a story file holds (8 MiB of text)",
            "too-large");
        break;
      }
      switch (item.kind) {
        case Item::kText:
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
          cur += item.text.empty() ? PlainSpin(item.target) : item.text;
          choices.push_back({item.text, item.target, item.at, &p});
          break;
        case Item::kInclude: {
          const auto it = cx_.story.index.find(item.target);
          if (it == cx_.story.index.end()) break;
          if (std::find(stack.begin(), stack.end(), it->second) != stack.end()) {
            cx_.Report_(
                Report::kWarning, p, item.at,
                "\"" + item.target + "\" is already being included here; it is not included again",
                "include-loop");
            break;
          }
          if (stack.size() > 50) break;
          walk(it->second);
          break;
        }
        case Item::kGoto:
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
          const VarUse& use = cx_.vars[item.var];
          if (!use.mapped) break;
          before_text();
          cur += '\\';
          cur += use.letter;
          break;
        }
        case Item::kSet: {
          const VarUse& use = cx_.vars[item.var];
          if (!use.mapped || use.inputs > 0) break;
          blocks.push_back({Block::kSet, PlainSpin(item.text), use.letter});
          break;
        }
        case Item::kInput: {
          const VarUse& use = cx_.vars[item.var];
          if (!use.mapped) break;
          before_text();
          std::string prompt = Collapse(cur);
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
      if (item.kind == Item::kNewline && heading) end_para();
    }
    stack.pop_back();
  };
  if (first) {
    for (size_t i = 0; i < cx_.story.passages.size(); ++i) {
      const Passage& p = cx_.story.passages[i];
      if (p.name == "StoryInit" || p.HasTag("startup")) {
        walk(i);
        end_para();
        newlines = 0;
      }
    }
  }
  walk(index);
  if (too_large_) return;
  end_para();
  while (!blocks.empty() && blocks.back().kind == Block::kBlank) blocks.pop_back();

  if (!go.empty() && !choices.empty()) {
    for (const Choice& c : choices) {
      cx_.Report_(Report::kWarning, *c.passage, c.at,
                  "the passage goes on at \"" + go + "\" by itself, so this link is not offered",
                  "link-after-goto");
    }
    choices.clear();
  }
  if (choices.size() > static_cast<size_t>(kLetters)) {
    const Choice& c = choices[kLetters];
    cx_.Report_(
        Report::kError, *c.passage, c.at,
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
  int rows = 0;
  auto pause = [&]() {
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
    out += "//\n";
    ++cx_.summary.pages;
    rows = 0;
  };
  // A paragraph longer than a page is broken at sentence ends, so that the pauses can fall
  // between its parts.
  std::vector<Block> broken;
  for (Block& b : blocks) {
    std::vector<std::string> parts;
    if (b.kind == Block::kPara && !b.heading) parts = PageParts(b.text);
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
    switch (b.kind) {
      case Block::kPara:
        if (b.heading && Chars(b.text) <= 78) {
          lines.push_back("/C " + b.text);
        } else {
          lines = StoryLines(passage, b.text, " ");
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
    const int n = b.kind == Block::kSet ? 0 : b.kind == Block::kInput ? 2 : rows_->Rows(lines);
    if (b.kind == Block::kBlank && rows == 0) continue;
    if (rows > 0 && rows + n > kPageRows) {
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
    if (b.kind == Block::kInput) {
      ++cx_.summary.pages;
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
      const std::string line =
          StoryLines(*c.passage, text, std::string("[") + static_cast<char>('A' + k) + "] ")[0];
      n += rows_->Rows({line});
      const std::string label =
          cx_.story.index.count(c.target) ? Label(c.target) : Label("missing " + c.target);
      lines.push_back(line + " -> " + label);
      targets.push_back(c.target);
    }
    if (rows > 0 && rows + 1 + n > kPageRows) pause();
    if (rows > 0) out += "\n";
    for (const std::string& line : lines) out += line + "\n";
    cx_.summary.choices += static_cast<int>(choices.size());
  } else if (!go.empty()) {
    (void)go_passage;
    (void)go_at;
    out += "@goto " + (cx_.story.index.count(go) ? Label(go) : Label("missing " + go)) + "\n";
    targets.push_back(go);
  } else {
    out += "/E\n";
    ++cx_.summary.endings;
  }
  ++cx_.summary.pages;
  out += "\n";
}

}  // namespace yrnc::twine
