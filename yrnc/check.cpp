#include "yrnc/check.h"

#include <algorithm>
#include <ostream>
#include <thread>
#include <unordered_map>

#include "platform/threads.h"
#include "storykit/disassembler.h"
#include "storykit/story_format.h"
#include "yrnc/story_map.h"

namespace yrnc {

namespace {

std::string LinesCount(int lines) {
  return lines >= 50 ? "50 or more" : std::to_string(lines);
}

}  // namespace

// The page's lines go on down from row 4, a row each, and a line end written on the bottom
// row (25) scrolls the whole screen up a row. A page of up to 21 lines scrolls nothing,
// whatever ends it: the answer to a choice, a pause's prompt and a typed answer wait on row
// 25 with no line end after them. From 22 lines on each line scrolls the screen a row: the
// help bar and the blank rows 2 and 3 go first, then the page's own first lines. In a window
// of 80x24 the row left out is a blank one, or, when none is left, the top row: there one
// line more is out of view. THE END's banner is written over rows 24 and 25, where a page of
// 21 lines or more has its last line.
std::string LongPageEffect(int lines) {
  if (lines < 22) return {};
  const int scrolled = lines - 21;
  const int lost = scrolled - 3;  // at 80x25; one more at 80x24
  std::string what;
  if (lines >= 50) {
    what = "the help bar and the page's first lines scroll out of view";
  } else if (lost == 1) {
    what =
        "the help bar and the page's first line scroll out of view (its first 2 lines in "
        "a window of 80x24)";
  } else if (lost > 1) {
    what = "the help bar and the page's first " + std::to_string(lost) +
           " lines scroll out of view (" + std::to_string(lost + 1) + " in a window of 80x24)";
  } else if (lost == 0) {
    what =
        "the help bar scrolls away; in a window of 80x24 the page's first line is out "
        "of view too";
  } else {
    what = "the help bar scrolls away, and every line of the page stays in view";
  }
  return "a page of " + LinesCount(lines) +
         " lines: the reader writes them from row 4 on, past the bottom row, so the screen "
         "scrolls " +
         (lines >= 50 ? "29 or more rows"
                      : std::to_string(scrolled) + " row" + (scrolled == 1 ? "" : "s")) +
         ": " + what;
}

namespace {

using storyfile::kRecordSize;
using storykit::Token;

// Slot 0 is the spare variable; slots 1 to 26 are the letters, so 1 gives \A and 26 gives \Z.
std::string VariableName(int slot) {
  return slot == 0 ? std::string("the spare variable (a name that is not a letter)")
                   : std::string("\\") + static_cast<char>('A' + slot - 1);
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

class Checker {
 public:
  Checker(std::string_view file, const Places* places)
      : file_(file), parts_(storykit::SplitStoryFile(file, false)), places_(places) {}

  CheckReport Run() {
    // The text is read as stored: a copy of it descrambled would cost more than the few
    // bytes read here do.
    const std::string_view text = parts_.stored;
    // Kept signed, because positions are int64_t and -1 stands for the file as a whole.
    size_ = static_cast<int64_t>(text.size());
    if (!parts_.has_header) {
      Add(Finding::kError, -1, "no-record",
          "the file holds no whole record of 256 bytes: it is no story");
      return Finish();
    }
    // This one does not stop the check: the rest of the file is still examined. Only a file
    // without a header, without text or unreadable to the reader ends the run early.
    if (parts_.records > storyfile::kMaxRecords) {
      Add(Finding::kError, -1, "too-many-records",
          "the file has " + std::to_string(parts_.records) +
              " records; the reader reaches no record past 32767");
    }
    if (!parts_.tail.empty()) {
      Add(Finding::kWarning, -1, "bytes-after-records",
          std::to_string(parts_.tail.size()) +
              " bytes after the last whole record: the reader never reads them");
    }
    if (size_ == 0) {
      Add(Finding::kError, -1, "no-text",
          "the story has no text (the file is only its header record)");
      return Finish();
    }
    {
      // The pointers are checked while the readers compose the pages: neither needs the
      // other. (Where no thread can be started they are checked first.)
      const auto pointers = [&] {
        // This part writes tokens_, token_starts_ and, through Add, the report. The map reading
        // beside it writes only map_, so the two share nothing that changes. The text is known not
        // to be empty here.
        tokens_ = storykit::Tokenize(text, storyfile::kScrambleKey);
        token_starts_.assign(text.size(), false);
        for (const Token& t : tokens_) token_starts_[static_cast<size_t>(t.at)] = true;
        CheckPointers();
      };
      // The thread is joined when the block closes, which is before map_.failure is looked at and
      // before anything else calls Add. A finding added inside this block outside the pointers
      // part would race with it.
      const std::jthread beside = pc::Beside(pointers);
      MapOptions options;
      options.choice_text = false;  // only where the choices go counts here
      map_ = ReadStoryMap(file_, parts_, options);
    }
    // The pointer findings made above stay in the report, so a story the reader gives up on still
    // shows its bad pointers.
    if (!map_.failure.empty()) {
      Add(Finding::kError, -1, "reader-failure",
          "the reader cannot read the story: " + map_.failure);
      return Finish();
    }
    // Which pages lead to THE END is worked out while the pages' own findings are.
    std::vector<bool> ends;
    {
      // It reads map_ and writes only ends, while Pages and UnreadText read the map and write the
      // report. The vector stands outside the block because it is used after the join.
      const auto ending = [&] { ends = ReachTheEnd(map_); };
      const std::jthread beside = pc::Beside(ending);
      Pages();
      UnreadText();
    }
    Endings(ends);
    Variables();
    return Finish();
  }

 private:
  // Takes no lock: at any time only one thread may add findings. The position is a text index, or
  // -1 for the whole file, which sorts ahead of all others.
  void Add(Finding::Level level, int64_t at, const char* code, std::string message) {
    report_.findings.push_back({level, at, std::move(message), code});
  }

  CheckReport Finish() {
    std::vector<Finding>& all = report_.findings;
    // The sort must be stable: findings at one place stay in the order they were added, and the
    // loop below keeps the first of equal ones with its level and code.
    std::stable_sort(all.begin(), all.end(),
                     [](const Finding& a, const Finding& b) { return a.at < b.at; });
    // A message is given once for a place (the first of its findings there counts).
    size_t kept = 0;
    for (size_t k = 0; k < all.size(); ++k) {
      bool again = false;
      // Looks back only through the kept findings of the same place, which lie side by side after
      // the sort. With messages X, Y, X at index 40, the second X is dropped and kept ends at 2.
      for (size_t j = kept; j-- > 0 && all[j].at == all[k].at && !again;) {
        again = all[j].message == all[k].message;
      }
      if (again) continue;
      if (kept != k) all[kept] = std::move(all[k]);
      ++kept;
    }
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(kept), all.end());
    // Counted after the repeats are gone, so the totals agree with the findings listed.
    for (const Finding& f : report_.findings) {
      (f.level == Finding::kError ? report_.errors : report_.warnings)++;
    }
    return std::move(report_);
  }

  // Byte i of the text, descrambled.
  uint8_t Byte(int64_t i) const {
    return storyfile::Scramble(static_cast<uint8_t>(parts_.stored[static_cast<size_t>(i)]));
  }
  // A text character as it is stored.
  static char Stored(char c) {
    // The same call scrambles here and descrambles in Byte. Scrambling the one character sought
    // lets a search run over the stored text directly.
    return static_cast<char>(storyfile::Scramble(static_cast<uint8_t>(c)));
  }

  // The token that holds text index i (tokens cover the text without gaps).
  const Token* TokenAt(int64_t i) const {
    // Finds the first token that begins after i and steps back one. With tokens at 0, 10 and 25,
    // index 12 leads to 25 and then back to 10, which holds it if its size is above 2. Needs
    // tokens_ in rising order; gives null outside them.
    auto it = std::upper_bound(tokens_.begin(), tokens_.end(), i,
                               [](int64_t v, const Token& t) { return v < t.at; });
    if (it == tokens_.begin()) return nullptr;
    --it;
    return i < it->at + it->size ? &*it : nullptr;
  }

  // Every pointer of every branch block, read straight through the text.
  void CheckPointers() {
    for (const Token& t : tokens_) {
      if (t.kind == Token::kBytes && Byte(t.at) == storyfile::kBranchStart) {
        Add(Finding::kError, t.at, "cut-off-block",
            "a branch block cut off by the end of the file: the reader reads line ends for its "
            "missing bytes");
      }
      if (t.kind != Token::kBlock) continue;
      // A block is its start byte, a byte that gives the count, and then three bytes for each
      // pointer: high, low, offset.
      const int count = storykit::PointerCount(Byte(t.at + 1));
      // A damaged block can hold hundreds of wild pointers: the first few are named, the
      // rest counted.
      int named = 0, more = 0;
      int64_t more_at = -1;
      Finding::Level more_level = Finding::kWarning;
      // Ten bad pointers in one block give three findings of their own and then "and 7 more
      // pointers". The summary stands at the fourth bad one, and is an error if any of those it
      // counts is an error.
      auto add = [&](Finding::Level level, int64_t at, const char* code, std::string message) {
        if (named < 3) {
          ++named;
          Add(level, at, code, std::move(message));
          return;
        }
        if (more++ == 0) more_at = at;
        if (level == Finding::kError) more_level = Finding::kError;
      };
      for (int k = 0; k < count; ++k) {
        // For a block at 100, pointer 0 is at 102 and pointer 2 at 108.
        const int64_t q = t.at + 2 + 3 * k;
        const uint8_t h = Byte(q), l = Byte(q + 1), o = Byte(q + 2);
        const int32_t record = storyfile::PointerRecord(h, l);
        // Spelt out only for a finding: a story has a pointer for every way on.
        const auto where = [&] {
          return "a pointer to record " + std::to_string(record) + ", offset " + std::to_string(o);
        };
        // The order of the tests matters. The high byte is judged before the pointer is decoded,
        // the header record before a text index is made of it, and the index against the text size
        // before it is used to look into token_starts_.
        if (h > 127) {
          add(Finding::kError, q, "pointer-high-byte",
              where() +
                  ": its high byte is above 127, so the reader takes it as the end of the "
                  "story");
          continue;
        }
        const storyfile::StoryPointer to = storyfile::DecodePointer(h, l, o);
        if (to.record == 0) {
          add(Finding::kError, q, "pointer-into-header",
              where() + ": that is the header record, not story text");
          continue;
        }
        const int64_t index = storyfile::TextIndex(to.record, to.offset);
        if (index >= size_) {
          add(Finding::kError, q, "pointer-past-end",
              where() + ": past the end of the story text (the file has " +
                  std::to_string(parts_.records) + " records), where the reader finds THE END");
          continue;
        }
        // Most pointers lead to the start of a line: that is known without a search.
        const Token* target = token_starts_[static_cast<size_t>(index)] ? nullptr : TokenAt(index);
        // A null target means that a token begins at the index, so there is nothing to report.
        // Otherwise TokenAt has found the token around it, and its kind chooses the wording.
        if (target && target->at != index) {
          add(Finding::kWarning, q, "pointer-into-middle",
              where() + (target->kind == Token::kLine ? ": into the middle of a story line"
                                                      : ": into the middle of a branch block"));
        }
      }
      if (more > 0) {
        Add(more_level, more_at, "bad-pointers",
            "and " + std::to_string(more) + " more pointer" + (more == 1 ? "" : "s") +
                " of this block that the reader cannot follow as written");
      }
    }
  }

  void LongPage(const StoryPage& page) {
    if (page.end == StoryPage::kPassed) return;
    const std::string effect = LongPageEffect(page.lines);
    if (!effect.empty()) {
      Add(Finding::kWarning, page.start, "long-page",
          effect + " (break the page with // or a choice)");
    }
    if (page.Ending() && page.lines >= 21) {
      Add(Finding::kWarning, page.start, "end-covers-line",
          "a page of " + LinesCount(page.lines) +
              " lines that ends in THE END: the banner on rows 24 and 25 is "
              "written over its last line (break the page with // or a choice)");
    }
  }

  // The findings of each page, read by the reader's engine.
  void Pages() {
    for (const StoryPage& page : map_.pages) {
      if (page.end == StoryPage::kOutside) continue;
      if (parts_.stored.find_first_not_of(Stored('\r'), static_cast<size_t>(page.start)) ==
          std::string_view::npos) {
        Add(Finding::kWarning, page.start, "empty-page-at-end",
            "nothing but the end of the story text follows here: the reader shows an empty page "
            "and THE END (end the story with /E; a label at the very end of a source names no "
            "story line)");
        continue;
      }
      if (page.end == StoryPage::kTextEnd && !text_end_reported_) {
        text_end_reported_ = true;
        Add(Finding::kWarning, std::max<int64_t>(size_ - 1, 0), "no-end-command",
            "the story text ends without /E on a path that reaches here: the reader shows THE "
            "END at the end of the text");
      }
      LongPage(page);
      if (page.command_at >= 0 && page.command_length > 80) {
        Add(Finding::kWarning, page.command_at, "long-command",
            "a page command line of " + std::to_string(page.command_length) +
                " characters: it should fit in one line of 80, or its end shows as text");
      }
      if (page.end == StoryPage::kInput && !IsLetter(page.input_name)) {
        Add(Finding::kWarning, page.command_at, "input-not-a-letter",
            std::string("'/") + page.command_letter + "' names '" + page.input_name +
                "', which is not a letter: the answer goes to the spare variable");
      }
      if (page.choice_lines.size() > 50) {
        Add(Finding::kWarning, page.choice_lines[50].at, "too-many-choices",
            "a page with more than 50 choices: the reader offers only the first 50");
      }
      if (!page.choice_lines.empty() && page.end != StoryPage::kChoices &&
          page.end != StoryPage::kPassed) {
        const char* how = page.end == StoryPage::kJump    ? "a jump"
                          : page.end == StoryPage::kPause ? "a pause"
                          : page.end == StoryPage::kInput ? "a typed answer"
                                                          : "THE END";
        Add(Finding::kWarning, page.choice_lines.front().at, "choices-without-block",
            "choice lines with no choice block: their page ends in " + std::string(how) +
                ", so no letter can be chosen");
      }
      if (page.end == StoryPage::kPassed) {
        Add(Finding::kError, page.block_at, "block-without-choices",
            "a choice block of " + std::to_string(page.block_count) +
                " on a page without choice lines: the reader drops the page unseen and goes on "
                "after the block");
      }
      if (page.end != StoryPage::kChoices) continue;
      const size_t offered = std::min<size_t>(page.choice_lines.size(), 50);
      const int count = page.block_count;
      if (offered != static_cast<size_t>(count)) {
        Add(Finding::kError, page.block_at, "count-differs",
            "a choice block of " + std::to_string(count) + " target" + (count == 1 ? "" : "s") +
                " after " + std::to_string(offered) + " choice line" + (offered == 1 ? "" : "s") +
                ": the k-th letter takes the k-th target, so they must match");
      }
      std::string taken;
      for (size_t k = 0; k < offered; ++k) {
        const char c = page.choice_lines[k].letter;
        if (taken.find(c) != std::string::npos) {
          Add(Finding::kWarning, page.choice_lines[k].at, "letter-twice",
              std::string("the letter ") + c +
                  " is offered twice on one page: the first of its choices is always the one "
                  "taken");
        }
        taken += c;
      }
    }
  }

  // Text that no page reads (and the extents of the pages for the report).
  void UnreadText() {
    report_.pages = static_cast<int64_t>(map_.pages.size());
    // Stretches of text from start up to, but not including, stop. Pages can overlap, as when a
    // pointer leads into the middle of another page's text, so they are sorted and joined before
    // use.
    std::vector<std::pair<int64_t, int64_t>> covered;
    covered.reserve(map_.pages.size());
    report_.extents.reserve(map_.pages.size());
    for (const StoryPage& page : map_.pages) {
      report_.extents.push_back({page.start, page.stop, page.Ending()});
      if (page.end != StoryPage::kOutside) covered.push_back({page.start, page.stop});
    }
    std::sort(covered.begin(), covered.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto& r : covered) {
      // Stretches that touch are joined as well: 0-40, 40-90 and 120-200 become 0-90 and 120-200.
      if (!merged.empty() && r.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, r.second);
      } else {
        merged.push_back(r);
      }
    }
    // The first joined stretch not yet passed. Tokens come in text order, so it only moves
    // forward, and one walk over both lists is enough.
    size_t m = 0;
    int64_t run_at = -1, run_lines = 0;
    // Does nothing when no run is open, so it can be called for each reached token and once more
    // at the end.
    auto close_run = [&] {
      if (run_at >= 0) {
        Add(Finding::kWarning, run_at, "unreachable",
            std::string("text that no path reaches") + (LabelName(run_at).empty() ? "" : ":") +
                LabelName(run_at) + " (" + std::to_string(run_lines) + " line" +
                (run_lines == 1 ? "" : "s") + ")");
      }
      run_at = -1;
      run_lines = 0;
    };
    for (const Token& t : tokens_) {
      while (m < merged.size() && merged[m].second <= t.at) ++m;
      // A token counts as reached by its first byte alone, even if the page's text stops within
      // it.
      const bool reached = m < merged.size() && merged[m].first <= t.at;
      if (reached) {
        close_run();
        continue;
      }
      // Empty lines (the padding of the last record among them) are nothing to read.
      if (t.kind == Token::kLine && t.size == 1) continue;
      // Spaces only: the first other character is the line end itself. For a line at 10 of size 4
      // that is index 13 or later. Such a line neither opens a run nor ends one, and is not
      // counted.
      if (t.kind == Token::kLine && parts_.stored.find_first_not_of(Stored(' '), t.at) >=
                                        static_cast<size_t>(t.at + t.size - 1))
        continue;
      // A branch block can open or extend a run but adds no line, so unreached text that is only a
      // block is reported with 0 lines.
      if (run_at < 0) run_at = t.at;
      if (t.kind == Token::kLine) ++run_lines;
    }
    // Unreached text at the very end has no reached token after it to close its run.
    close_run();
  }

  // Pages from which no path reaches THE END (`ends`: ReachTheEnd's).
  void Endings(const std::vector<bool>& ends) {
    for (const StoryPage& page : map_.pages) report_.endings += page.Ending() ? 1 : 0;
    // When the start itself cannot reach the end, no page it leads to can either, so one finding
    // stands for them all. The extra slot in ends keeps the lookup in range if the map has no such
    // page.
    if (!ends[map_.IndexOf(0)]) {
      Add(Finding::kWarning, 0, "no-way-to-end",
          "no path from the start of the story reaches THE END");
      return;
    }
    std::vector<int64_t> stuck;
    for (size_t i = 0; i < map_.pages.size(); ++i) {
      if (!ends[i]) stuck.push_back(map_.pages[i].start);
    }
    // With 25 stuck pages, 20 are named and the 21st carries "and 5 more pages" in the summary.
    const size_t shown = std::min<size_t>(stuck.size(), 20);
    for (size_t k = 0; k < shown; ++k) {
      Add(Finding::kWarning, stuck[k], "no-way-to-end",
          "no path from the page" +
              (LabelName(stuck[k]).empty() ? std::string(" that begins here")
                                           : LabelName(stuck[k])) +
              " reaches THE END (the reader can only back up, restart or leave)");
    }
    if (stuck.size() > shown) {
      Add(Finding::kWarning, stuck[shown], "no-way-to-end",
          "and " + std::to_string(stuck.size() - shown) +
              " more pages from which no path reaches THE END");
    }
  }

  void Variables() {
    for (int slot = 0; slot < 27; ++slot) {
      const int64_t read_at = map_.first_read[slot];
      // A negative position means the variable is never read. Being set anywhere in the map is
      // enough: whether that happens before the read on a given path is not examined.
      if (read_at < 0 || map_.set[slot]) continue;
      if (slot == 0) {
        Add(Finding::kWarning, read_at, "spare-variable",
            "a reference to a name that is not a letter reads the spare variable, which no line "
            "sets: the reader shows 'Invalid Variable Name' (write \\\\ for a backslash)");
      } else {
        Add(Finding::kWarning, read_at, "variable-never-set",
            "the variable " + VariableName(slot) + " is read but never set: the reader shows '" +
                VariableName(slot) + "' itself (set it with /S, /I or /P)");
      }
    }
  }

  // " 'name'" for a position a label names, else "".
  std::string LabelName(int64_t at) const {
    // The text begins with a space, so callers can append it straight to a word. Without places or
    // a label it is empty, which they test to choose their wording.
    const storykit::SourceLabel* label = places_ ? places_->LabelAt(at) : nullptr;
    return label ? " '" + label->name + "'" : std::string();
  }

  std::string_view file_;
  storykit::StoryFileParts parts_;
  const Places* places_;
  int64_t size_ = 0;
  // In text order and without overlap; the binary search in TokenAt and the walk in UnreadText
  // rest on that.
  std::vector<Token> tokens_;
  std::vector<bool> token_starts_;  // a bit for each byte of the text: a token begins there
  StoryMap map_;
  CheckReport report_;
  bool text_end_reported_ = false;
};

}  // namespace

// Walks backwards from the ending pages along the ways into each page, so one pass settles all
// pages, loops included. The result has one entry more than there are pages.
std::vector<bool> ReachTheEnd(const StoryMap& map) {
  const size_t n = map.pages.size();
  // The ways into each page, as one array in the order of the pages they lead to: the pages
  // back[first[j]] to back[first[j + 1] - 1] lead to page j (j == n: to no page).
  std::vector<uint32_t> to;  // for each exit in the order of the pages, the page it leads to
  // Counts go one place up from their page, and page n stands for "no page", so n + 2 entries are
  // needed.
  std::vector<uint32_t> first(n + 2, 0);
  for (const StoryPage& page : map.pages) {
    for (const PageExit& exit : page.exits) {
      const auto j = static_cast<uint32_t>(map.IndexOf(exit.target));
      to.push_back(j);
      ++first[j + 1];
    }
  }
  // Turns the counts into starting places. With three pages and exits to 1, 1 and 2, the counts
  // 0,0,2,1,0 become 0,0,2,3,3: the ways into page 1 are back[0] and back[1], and the way into
  // page 2 is back[2].
  for (size_t j = 0; j <= n; ++j) first[j + 1] += first[j];
  std::vector<uint32_t> back(to.size());
  {
    // The next free place for each target. It is a copy because first must keep the starts for the
    // walk below.
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    size_t e = 0;
    // Visits the exits in the same order as the loop that filled to, so e stays in step with them.
    for (size_t i = 0; i < n; ++i) {
      for (size_t k = 0; k < map.pages[i].exits.size(); ++k) {
        back[fill[to[e++]]++] = static_cast<uint32_t>(i);
      }
    }
  }
  // The last entry is never set, so an exit to no page does not count as a way to the end.
  std::vector<bool> ends(n + 1, false);  // one more for "no such page"
  std::vector<uint32_t> queue;
  queue.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (map.pages[i].Ending()) {
      ends[i] = true;
      queue.push_back(static_cast<uint32_t>(i));
    }
  }
  // The queue grows while it is read, hence the index. A page is marked before it is added and so
  // enters at most once; that ends the loop even where pages lead round in circles.
  for (size_t k = 0; k < queue.size(); ++k) {
    const uint32_t p = queue[k];
    for (uint32_t e = first[p]; e < first[p + 1]; ++e) {
      const uint32_t q = back[e];
      if (!ends[q]) {
        ends[q] = true;
        queue.push_back(q);
      }
    }
  }
  return ends;
}

CheckReport CheckStory(std::string_view file, const Places* places) {
  return Checker(file, places).Run();
}

}  // namespace yrnc
