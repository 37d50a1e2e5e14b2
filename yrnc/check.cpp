#include "yrnc/check.h"

#include <algorithm>
#include <deque>
#include <ostream>
#include <set>
#include <unordered_map>

#include "storykit/disassembler.h"
#include "storykit/story_format.h"

namespace yrnc {

namespace {

using storyfile::kRecordSize;
using storykit::Token;

using storyfile::UpperAscii;
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int Slot(char c) {
  return IsLetter(c) ? UpperAscii(c) - 'A' + 1 : 0;
}
std::string VariableName(int slot) {
  return slot == 0 ? std::string("the spare variable (a name that is not a letter)")
                   : std::string("\\") + static_cast<char>('A' + slot - 1);
}

bool IsCommand(std::string_view line, std::string_view letters, char& letter) {
  if (line.size() < 2 || line[0] != '/') return false;
  const char c = UpperAscii(line[1]);
  if (letters.find(c) == std::string_view::npos) return false;
  letter = c;
  return true;
}
std::string StripCommand(std::string_view line) {
  if (line.size() <= 2) return {};
  return std::string(line.substr(line.size() >= 3 && line[2] == ' ' ? 3 : 2));
}
// The text without its first character (and one blank after it); arg gets that character.
std::string TakeCommandArg(std::string_view text, char& arg) {
  text = text.substr(0, 80);
  arg = ' ';
  if (text.empty()) return {};
  arg = UpperAscii(text[0]);
  text.remove_prefix(1);
  if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  return std::string(text);
}

// The reader's formatter, for the length of a page: joining, wrapping, line commands.
class Formatter {
 public:
  void Reset() {
    column_ = 0;
    line_ = 1;
  }
  int Lines() const { return line_; }
  int Column() const { return column_; }

  void FlushLine() {
    if (column_ != 0) StartNewLine();
  }
  void Add(std::string_view src) {
    if (src.empty()) {
      FlushLine();
      column_ = 0;
      StartNewLine();
      return;
    }
    JoinSpacing();
    size_t pos = 0;
    do {
      if (column_ == 80) Wrap(src, pos);
      if (pos < src.size()) Append(src[pos++]);
    } while (pos < src.size());
  }

 private:
  void Append(char c) { buf_[++column_] = c; }
  void StartNewLine() {
    column_ = 0;
    ++line_;  // not capped at 50 here: the count is what matters
  }
  void JoinSpacing() {
    if (column_ == 0 || column_ == 80) return;
    Append(' ');
    if (column_ > 2 && buf_[column_ - 1] == '-' && buf_[column_ - 2] != '-') --column_;
    if (column_ < 80) {
      const char last = buf_[column_ - 1];
      if (last == '.' || last == ':' || last == '!' || last == '?') Append(' ');
    }
  }
  void Wrap(std::string_view src, size_t& pos) {
    char next = src[pos];
    bool found = false, seen_blank = false;
    static constexpr std::string_view kBreakAfter = ".,?!-:;";
    while (pos > 0 && column_ > 40 && !found) {
      const char last = buf_[column_];
      found = kBreakAfter.find(last) != std::string_view::npos || (last != ' ' && seen_blank);
      if (last == ' ') seen_blank = true;
      if (next == '"' || (next == '.' && last == '.') || (next == '-' && last == '-') ||
          next == ')') {
        found = false;
      }
      if (!found) {
        --column_;
        --pos;
      }
      next = last;
    }
    StartNewLine();
    while (pos < src.size() && src[pos] == ' ') ++pos;
  }

  char buf_[82] = {};
  int column_ = 0;
  int line_ = 1;
};

struct Page {
  enum End : uint8_t { kTheEnd, kPause, kInput, kJump, kChoices, kPassed, kTextEnd, kOutside };
  End end = kTextEnd;
  int64_t stop = 0;           // the first byte not read
  std::vector<int64_t> next;  // the pages that follow
};

class Checker {
 public:
  explicit Checker(std::string_view file) : parts_(storykit::SplitStoryFile(file)) {}

  CheckReport Run() {
    const std::string& text = parts_.text;
    size_ = static_cast<int64_t>(text.size());
    if (!parts_.has_header) {
      Add(Finding::kError, -1, "the file holds no whole record of 256 bytes: it is no story");
      return Finish();
    }
    if (parts_.records > storyfile::kMaxRecords) {
      Add(Finding::kError, -1,
          "the file has " + std::to_string(parts_.records) +
              " records; the reader reaches no record past 32767");
    }
    if (!parts_.tail.empty()) {
      Add(Finding::kWarning, -1,
          std::to_string(parts_.tail.size()) +
              " bytes after the last whole record: the reader never reads them");
    }
    if (size_ == 0) {
      Add(Finding::kError, -1, "the story has no text (the file is only its header record)");
      return Finish();
    }
    tokens_ = storykit::Tokenize(text);
    CheckPointers();
    Walk();
    Reachability();
    Variables();
    return Finish();
  }

 private:
  void Add(Finding::Level level, int64_t at, std::string message) {
    if (!seen_.insert({at, message}).second) return;
    report_.findings.push_back({level, at, std::move(message)});
  }

  CheckReport Finish() {
    std::stable_sort(report_.findings.begin(), report_.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.at < b.at; });
    for (const Finding& f : report_.findings) {
      (f.level == Finding::kError ? report_.errors : report_.warnings)++;
    }
    return std::move(report_);
  }

  // The token that holds text index i (tokens cover the text without gaps).
  const Token* TokenAt(int64_t i) const {
    auto it = std::upper_bound(tokens_.begin(), tokens_.end(), i,
                               [](int64_t v, const Token& t) { return v < t.at; });
    if (it == tokens_.begin()) return nullptr;
    --it;
    return i < it->at + it->size ? &*it : nullptr;
  }

  // Every pointer of every branch block, read straight through the text.
  void CheckPointers() {
    const std::string& text = parts_.text;
    for (const Token& t : tokens_) {
      if (t.kind == Token::kBytes && static_cast<uint8_t>(text[t.at]) == storyfile::kBranchStart) {
        Add(Finding::kError, t.at,
            "a branch block cut off by the end of the file: the reader reads line ends for its "
            "missing bytes");
      }
      if (t.kind != Token::kBlock) continue;
      const int count = storykit::PointerCount(static_cast<uint8_t>(text[t.at + 1]));
      // A damaged block can hold hundreds of wild pointers: the first few are named, the
      // rest counted.
      int named = 0, more = 0;
      int64_t more_at = -1;
      Finding::Level more_level = Finding::kWarning;
      auto add = [&](Finding::Level level, int64_t at, std::string message) {
        if (named < 3) {
          ++named;
          Add(level, at, std::move(message));
          return;
        }
        if (more++ == 0) more_at = at;
        if (level == Finding::kError) more_level = Finding::kError;
      };
      for (int k = 0; k < count; ++k) {
        const int64_t q = t.at + 2 + 3 * k;
        const auto h = static_cast<uint8_t>(text[q]), l = static_cast<uint8_t>(text[q + 1]),
                   o = static_cast<uint8_t>(text[q + 2]);
        const int32_t record = storyfile::PointerRecord(h, l);
        const std::string where =
            "a pointer to record " + std::to_string(record) + ", offset " + std::to_string(o);
        if (h > 127) {
          add(Finding::kError, q,
              where +
                  ": its high byte is above 127, so the reader takes it as the end of the "
                  "story");
          continue;
        }
        if (record == 0) {
          add(Finding::kError, q, where + ": that is the header record, not story text");
          continue;
        }
        const int64_t index = storyfile::TextIndex(record, o);
        if (index >= size_) {
          add(Finding::kError, q,
              where + ": past the end of the story text (the file has " +
                  std::to_string(parts_.records) + " records), where the reader finds THE END");
          continue;
        }
        const Token* target = TokenAt(index);
        if (target && target->at != index) {
          add(Finding::kWarning, q,
              where + (target->kind == Token::kLine ? ": into the middle of a story line"
                                                    : ": into the middle of a branch block"));
        }
      }
      if (more > 0) {
        Add(more_level, more_at,
            "and " + std::to_string(more) + " more pointer" + (more == 1 ? "" : "s") +
                " of this block that the reader cannot follow as written");
      }
    }
  }

  // Reads one page from `start` as the reader composes it.
  Page ReadPage(int64_t start) {
    const std::string& text = parts_.text;
    Page page;
    if (start < 0 || start >= size_) {
      page.end = Page::kOutside;
      page.stop = start;
      return page;
    }
    // Only the line ends that fill the last record: a jump (or a label) to the end.
    if (text.find_first_not_of('\r', static_cast<size_t>(start)) == std::string::npos) {
      page.end = Page::kTextEnd;
      page.stop = size_;
      Add(Finding::kWarning, start,
          "nothing but the end of the story text follows here: the reader shows an empty page "
          "and THE END (end the story with /E; a label at the very end of a source names no "
          "story line)");
      return page;
    }
    formatter_.Reset();
    std::string letters;
    std::vector<int64_t> letter_at;
    int64_t i = start;
    int64_t page_start = start;  // where the page on the screen began (a pause starts anew)
    auto too_long = [&](int64_t at) {
      int shown = formatter_.Lines() - (formatter_.Column() == 0 ? 1 : 0);
      if (shown > 20) {
        Add(Finding::kWarning, at,
            "a page of " + std::to_string(shown) +
                " lines: the screen shows 20, so the page scrolls (break it with // or a "
                "choice)");
      }
    };
    for (;;) {
      if (i >= size_) {
        page.end = Page::kTextEnd;
        page.stop = size_;
        too_long(page_start);
        if (!text_end_reported_) {
          text_end_reported_ = true;
          Add(Finding::kWarning, std::max<int64_t>(size_ - 1, 0),
              "the story text ends without /E on a path that reaches here: the reader shows THE "
              "END at the end of the text");
        }
        return page;
      }
      const int64_t line_at = i;
      int64_t j = i;
      while (j < size_ && text[j] != '\r' && text[j] != '\x1b') ++j;
      if (j < size_ && text[j] == '\x1b') {
        i = Block(page, j, letters, letter_at, page_start);
        page.stop = i;
        return page;
      }
      std::string_view raw(text.data() + i, static_cast<size_t>(j - i));
      if (raw.size() > 255) raw = raw.substr(0, 255);
      i = j + 1;  // past the CR (or past the end: the reader then reads CRs)
      // Variable references, and the line as the reader sees it.
      std::string line;
      line.reserve(raw.size());
      for (size_t k = 0; k < raw.size(); ++k) {
        if (raw[k] != '\\') {
          line += raw[k];
        } else if (k + 1 < raw.size()) {
          ++k;
          if (raw[k] == '\\') {
            line += '\\';
          } else {
            Read(Slot(raw[k]), line_at);
            line += '\\';
            line += UpperAscii(raw[k]);  // an unset variable shows its own reference
          }
        }
      }
      bool show = true, continues = true;
      char letter = 0;
      if (IsCommand(line, "SCUR", letter)) {
        std::string rest = StripCommand(line);
        continues = false;
        if (letter == 'C') {
          if (rest.size() <= 78) rest.insert(0, (80 - rest.size()) / 2, ' ');
          line = rest;
        } else if (letter == 'R') {
          char arg;
          TakeCommandArg(rest, arg);
          line = arg == ' ' ? std::string() : std::string(80, arg);
        } else if (letter == 'U') {
          line = rest;
        } else {
          char arg;
          line = TakeCommandArg(rest, arg);
          Set(Slot(arg));
          show = false;
          continues = true;
        }
      }
      if (!line.empty() && line[0] == ' ') continues = false;
      if (line.size() >= 2 && line[0] == '/') continues = false;
      if (line.size() >= 3 && line[0] == '[' && line[2] == ']') {
        if (letters.size() < 50) {
          letters += UpperAscii(line[1]);
          letter_at.push_back(line_at);
        } else if (letters.size() == 50) {
          letters += '+';
          Add(Finding::kWarning, line_at,
              "a page with more than 50 choices: the reader offers only the first 50");
        }
        continues = false;
      }
      if (!continues) formatter_.FlushLine();
      const bool page_command = IsCommand(line, "E/IP", letter);
      // A page command line is not shown: the page is what stands before it.
      if (show && !page_command) formatter_.Add(std::string_view(line).substr(0, 255));
      if (page_command) {
        if (line.size() > 80) {
          Add(Finding::kWarning, line_at,
              "a page command line of " + std::to_string(line.size()) +
                  " characters: it should fit in one line of 80, or its end shows as text");
        }
        too_long(page_start);
        page.stop = i;
        NoBlock(letters, letter_at, line_at,
                letter == 'E'   ? "THE END"
                : letter == '/' ? "a pause"
                                : "a typed answer");
        if (letter == 'E') {
          page.end = Page::kTheEnd;
          return page;
        }
        if (letter == '/') {
          page.end = Page::kPause;
        } else {
          page.end = Page::kInput;
          char arg;
          TakeCommandArg(StripCommand(line), arg);
          if (!IsLetter(arg)) {
            Add(Finding::kWarning, line_at,
                std::string("'/") + letter + "' names '" + arg +
                    "', which is not a letter: the answer goes to the spare variable");
          }
          Set(Slot(arg));
        }
        page.next.push_back(i);
        return page;
      }
    }
  }

  // The choice lines of a page that ends without a choice block.
  void NoBlock(const std::string& letters, const std::vector<int64_t>& at, int64_t line_at,
               const char* how) {
    if (letters.empty()) return;
    Add(Finding::kWarning, at.front(),
        "choice lines with no choice block: their page ends in " + std::string(how) +
            ", so no letter can be chosen");
    (void)line_at;
  }

  int64_t Block(Page& page, int64_t esc, const std::string& letters,
                const std::vector<int64_t>& letter_at, int64_t page_start) {
    const std::string& text = parts_.text;
    const auto byte = [&](int64_t k) -> uint8_t {
      return k < size_ ? static_cast<uint8_t>(text[k]) : storyfile::kLineEnd;
    };
    const uint8_t count = byte(esc + 1);
    const int pointers = storykit::PointerCount(count);
    const int64_t after = esc + 2 + 3 * int64_t{pointers};
    // Every target is a page of its own, also one outside the text (in the header record or
    // past the end), where the reader shows THE END. A high byte above 127 leads the reader
    // to record 0, offset 0.
    auto target = [&](int k) {
      const int64_t q = esc + 2 + 3 * k;
      if (byte(q) > 127) return storyfile::TextIndex(0, 0);
      return storyfile::TextIndex(storyfile::PointerRecord(byte(q), byte(q + 1)), byte(q + 2));
    };
    const int shown = formatter_.Lines() - (formatter_.Column() == 0 ? 1 : 0);
    if (count == 0) {
      if (shown > 20) {
        Add(Finding::kWarning, page_start,
            "a page of " + std::to_string(shown) +
                " lines: the screen shows 20, so the page scrolls (break it with // or a "
                "choice)");
      }
      NoBlock(letters, letter_at, esc, "a jump");
      page.end = Page::kJump;
      page.next.push_back(target(0));
      return after;
    }
    if (letters.empty()) {
      Add(Finding::kError, esc,
          "a choice block of " + std::to_string(count) +
              " on a page without choice lines: the reader drops the page unseen and goes on "
              "after the block");
      page.end = Page::kPassed;
      page.next.push_back(after);
      return after;
    }
    if (shown + 1 > 20) {
      Add(Finding::kWarning, page_start,
          "a page of " + std::to_string(shown) +
              " lines with its answer line: the screen shows 20, so the page scrolls");
    }
    const size_t offered = std::min<size_t>(letters.size(), 50);
    if (offered != count) {
      Add(Finding::kError, esc,
          "a choice block of " + std::to_string(count) + " target" + (count == 1 ? "" : "s") +
              " after " + std::to_string(offered) + " choice line" + (offered == 1 ? "" : "s") +
              ": the k-th letter takes the k-th target, so they must match");
    }
    page.end = Page::kChoices;
    std::string taken;
    for (size_t k = 0; k < offered; ++k) {
      const char c = letters[k];
      if (taken.find(c) != std::string::npos) {
        Add(Finding::kWarning, letter_at[k],
            std::string("the letter ") + c +
                " is offered twice on one page: the first of its choices is always the one "
                "taken");
        continue;
      }
      taken += c;
      if (k < count) page.next.push_back(target(static_cast<int>(k)));
    }
    return after;
  }

  void Read(int slot, int64_t at) {
    if (read_at_[slot] < 0) read_at_[slot] = at;
  }
  void Set(int slot) { set_[slot] = true; }

  void Walk() {
    std::deque<int64_t> queue{0};
    pages_.emplace(0, Page{});
    while (!queue.empty()) {
      const int64_t start = queue.front();
      queue.pop_front();
      Page page = ReadPage(start);
      if (page.end != Page::kOutside) covered_.push_back({start, page.stop});
      for (int64_t n : page.next) {
        if (pages_.emplace(n, Page{}).second) queue.push_back(n);
      }
      pages_[start] = std::move(page);
    }
  }

  void Reachability() {
    report_.pages = static_cast<int64_t>(pages_.size());
    for (const auto& [start, page] : pages_) {
      const bool ending =
          page.end == Page::kTheEnd || page.end == Page::kTextEnd || page.end == Page::kOutside;
      report_.extents.push_back({start, page.stop, ending});
    }
    std::sort(report_.extents.begin(), report_.extents.end(),
              [](const CheckReport::PageExtent& a, const CheckReport::PageExtent& b) {
                return a.start < b.start;
              });
    // Text that no page reads.
    std::sort(covered_.begin(), covered_.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto& r : covered_) {
      if (!merged.empty() && r.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, r.second);
      } else {
        merged.push_back(r);
      }
    }
    const std::string& text = parts_.text;
    size_t m = 0;
    int64_t run_at = -1, run_lines = 0;
    auto close_run = [&] {
      if (run_at >= 0) {
        Add(Finding::kWarning, run_at,
            "text that no path reaches (" + std::to_string(run_lines) + " line" +
                (run_lines == 1 ? "" : "s") + ")");
      }
      run_at = -1;
      run_lines = 0;
    };
    for (const Token& t : tokens_) {
      while (m < merged.size() && merged[m].second <= t.at) ++m;
      const bool reached = m < merged.size() && merged[m].first <= t.at;
      if (reached) {
        close_run();
        continue;
      }
      // Empty lines (the padding of the last record among them) are nothing to read.
      if (t.kind == Token::kLine && t.size == 1) continue;
      if (t.kind == Token::kLine &&
          text.find_first_not_of(' ', t.at) >= static_cast<size_t>(t.at + t.size - 1))
        continue;
      if (run_at < 0) run_at = t.at;
      if (t.kind == Token::kLine) ++run_lines;
    }
    close_run();

    // Pages from which no path reaches THE END.
    std::unordered_map<int64_t, std::vector<int64_t>> back;
    std::deque<int64_t> queue;
    std::unordered_map<int64_t, bool> ends;
    for (const auto& [start, page] : pages_) {
      for (int64_t n : page.next) back[n].push_back(start);
      if (page.end == Page::kTheEnd || page.end == Page::kTextEnd || page.end == Page::kOutside) {
        ends[start] = true;
        queue.push_back(start);
        ++report_.endings;
      }
    }
    while (!queue.empty()) {
      const int64_t p = queue.front();
      queue.pop_front();
      auto it = back.find(p);
      if (it == back.end()) continue;
      for (int64_t q : it->second) {
        if (ends.emplace(q, true).second) queue.push_back(q);
      }
    }
    if (!ends.count(0)) {
      Add(Finding::kError, 0, "no path from the start of the story reaches THE END");
      return;
    }
    std::vector<int64_t> stuck;
    for (const auto& [start, page] : pages_) {
      if (!ends.count(start)) stuck.push_back(start);
    }
    std::sort(stuck.begin(), stuck.end());
    const size_t shown = std::min<size_t>(stuck.size(), 20);
    for (size_t k = 0; k < shown; ++k) {
      Add(Finding::kWarning, stuck[k],
          "no path from the page that begins here reaches THE END (the reader can only back up, "
          "restart or leave)");
    }
    if (stuck.size() > shown) {
      Add(Finding::kWarning, stuck[shown],
          "and " + std::to_string(stuck.size() - shown) +
              " more pages from which no path reaches THE END");
    }
  }

  void Variables() {
    for (int slot = 0; slot < 27; ++slot) {
      if (read_at_[slot] < 0 || set_[slot]) continue;
      if (slot == 0) {
        Add(Finding::kWarning, read_at_[slot],
            "a reference to a name that is not a letter reads the spare variable, which no line "
            "sets: the reader shows 'Invalid Variable Name' (write \\\\ for a backslash)");
      } else {
        Add(Finding::kWarning, read_at_[slot],
            "the variable " + VariableName(slot) + " is read but never set: the reader shows '" +
                VariableName(slot) + "' itself (set it with /S, /I or /P)");
      }
    }
  }

  storykit::StoryFileParts parts_;
  int64_t size_ = 0;
  std::vector<Token> tokens_;
  Formatter formatter_;
  CheckReport report_;
  std::set<std::pair<int64_t, std::string>> seen_;
  std::unordered_map<int64_t, Page> pages_;
  std::vector<std::pair<int64_t, int64_t>> covered_;
  int64_t read_at_[27] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  bool set_[27] = {};
  bool text_end_reported_ = false;
};

}  // namespace

CheckReport CheckStory(std::string_view file) {
  return Checker(file).Run();
}

void PrintFindings(std::ostream& out, const std::string& name, const CheckReport& report,
                   const std::vector<storykit::SourceOrigin>* origins) {
  for (const Finding& f : report.findings) {
    const char* level = f.level == Finding::kError ? "error" : "warning";
    out << name;
    if (f.at >= 0 && origins && !origins->empty()) {
      auto it = std::upper_bound(
          origins->begin(), origins->end(), f.at,
          [](int64_t v, const storykit::SourceOrigin& o) { return v < o.text_index; });
      const int line = it == origins->begin() ? 1 : std::prev(it)->line;
      out << ':' << line;
    } else if (f.at >= 0) {
      const auto p = storyfile::PointerToTextByte(f.at);
      out << ": record " << p.record << ", offset " << static_cast<int>(p.offset);
    }
    out << ": " << level << ": " << f.message << '\n';
  }
  out << name << ": " << report.errors << " error" << (report.errors == 1 ? "" : "s") << ", "
      << report.warnings << " warning" << (report.warnings == 1 ? "" : "s") << '\n';
}

}  // namespace yrnc
