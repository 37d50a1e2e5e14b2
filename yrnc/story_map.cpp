#include "yrnc/story_map.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <unordered_set>

#include "reader/control/control.h"
#include "reader/engine/engine.h"
#include "storykit/disassembler.h"
#include "storykit/source.h"
#include "yrnc/session.h"

namespace yrnc {

namespace {

// For each byte: 0 a blank (or the CR of a centred line), 1 a letter or a digit (or any
// character above ASCII), 2 anything else.
constexpr std::array<uint8_t, 256> kWordClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool word =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    t[c] = c == ' ' || c == '\r' ? 0 : word ? 1 : 2;
  }
  return t;
}();

struct UnexpectedWait {};

// Reads the pages one after another on one reader.
class MapReader {
 public:
  MapReader(std::string_view file, const storykit::StoryFileParts& parts,
            const std::vector<int64_t>& also_from)
      : file_(file), text_(parts.text), also_from_(also_from) {}

  StoryMap Run() {
    if (text_.empty()) {
      map_.failure = "the file holds no story text";
      return std::move(map_);
    }
    map_.text_size = static_cast<int64_t>(text_.size());
    TempStory temp(file_);
    if (!temp.ok()) {
      map_.failure = temp.Error();
      return std::move(map_);
    }
    reader_ = std::make_unique<yarnspin::Reader>(console_);
    yarnspin::Reader& r = *reader_;
    // A pause takes the spacebar and a typed answer Enter; the reader waits for nothing else
    // while it composes a page.
    console_.next_key = [&r]() -> int {
      switch (WhatIsAwaited(r)) {
        case Wait::kSpacebar:
          return ' ';
        case Wait::kTyping:
          return '\r';
        default:
          throw UnexpectedWait{};
      }
    };
    try {
      StartReading(r, temp.Path(), "CHECK");
      r.engine.StoryFile.SetReadAhead(true);
      r.engine.LineSorted = [](void* self) { static_cast<MapReader*>(self)->LineSorted(); };
      r.engine.LineSortedContext = this;
      Walk();
    } catch (const pc::ProgramEnded& e) {
      map_.failure = e.message;
    } catch (const UnexpectedWait&) {
      map_.failure = "the reader waits for a key while it composes a page";
    }
    std::sort(map_.pages.begin(), map_.pages.end(),
              [](const StoryPage& a, const StoryPage& b) { return a.start < b.start; });
    return std::move(map_);
  }

 private:
  int64_t Size() const { return static_cast<int64_t>(text_.size()); }

  void Walk() {
    std::unordered_set<int64_t> known;
    Walk(0, true, known);
    if (also_from_.empty()) return;
    // A position that a page read already reads (a label that the text before it runs
    // into) is no page of its own.
    std::vector<std::pair<int64_t, int64_t>> read;
    for (const StoryPage& page : map_.pages) read.push_back({page.start, page.stop});
    std::sort(read.begin(), read.end());
    std::vector<int64_t> reach(read.size());  // the furthest stop among the first k + 1
    for (size_t k = 0; k < read.size(); ++k) {
      reach[k] = std::max(read[k].second, k ? reach[k - 1] : INT64_MIN);
    }
    for (const int64_t start : also_from_) {
      if (start < 0 || start >= Size()) continue;
      auto it = std::upper_bound(read.begin(), read.end(), std::make_pair(start, INT64_MAX));
      if (it != read.begin() && reach[static_cast<size_t>(it - read.begin()) - 1] > start) continue;
      Walk(start, false, known);
    }
  }
  // The pages are read in the order of the text, as far as the story's jumps allow, so that
  // the story file is read straight through (with the file's read-ahead).
  void Walk(int64_t from, bool reachable, std::unordered_set<int64_t>& known) {
    if (!known.insert(from).second) return;
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> queue;
    queue.push(from);
    while (!queue.empty()) {
      const int64_t start = queue.top();
      queue.pop();
      StoryPage page = ReadPage(start);
      page.reachable = reachable;
      for (const PageExit& exit : page.exits) {
        if (known.insert(exit.target).second) queue.push(exit.target);
      }
      map_.pages.push_back(std::move(page));
    }
  }

  StoryPage ReadPage(int64_t start) {
    StoryPage page;
    page.start = start;
    if (start < 0 || start >= Size()) {
      page.end = StoryPage::kOutside;
      page.stop = start;
      return page;
    }
    yarnspin::Reader& r = *reader_;
    yarnspin::EngineState& e = r.engine;
    // Each page from a fresh reading, so that nothing of the page read before it counts;
    // the reading then starts at the page instead of the start of the text.
    yarnspin::ResetReading(r);
    const storyfile::StoryPointer at = storyfile::PointerToTextByte(start);
    e.ChoiceHistory[1] = at;
    yarnspin::MoveCursor(r, at);
    page_ = &page;
    choice_text_.clear();
    yarnspin::ComposePage(r);
    page_ = nullptr;

    const int on_screen = e.CurrentLine - (e.CurrentColumn == 0 ? 1 : 0);
    if (r.control.LeaveStory) {
      page.end = e.Cursor.Ended ? StoryPage::kTextEnd : StoryPage::kTheEnd;
    } else if (e.LineTerminator == storyfile::kBranchStart) {
      page.block_count = e.BranchCount;
      page.block_at = static_cast<int64_t>(text_.find('\x1b', static_cast<size_t>(LineStart())));
      page.stop = page.block_at + 2 + 3 * int64_t{storykit::PointerCount(e.BranchCount)};
      page.lines = on_screen;
      if (e.BranchCount == 0) {
        page.end = StoryPage::kJump;
        page.exits.push_back({0, {}, Here()});
      } else if (e.ChoiceLetters.Empty()) {
        page.end = StoryPage::kPassed;
        page.exits.push_back({0, {}, Here()});
      } else {
        page.end = StoryPage::kChoices;
        Choices(page);
      }
      return page;
    } else {
      page.end = page.command_letter == '/' ? StoryPage::kPause : StoryPage::kInput;
      if (page.end == StoryPage::kInput) {
        page.input_name = static_cast<char>(e.CommandArg);
        map_.set[yarnspin::VariableSlot(e.CommandArg)] = true;
      }
      page.exits.push_back({0, {}, Here()});
    }
    // The page command line is the page's last line; it is not shown.
    page.lines = on_screen - 1;
    page.stop = page.end == StoryPage::kTextEnd ? Size() : Here();
    return page;
  }

  // The targets of a choice wait, as the reader follows them: the cursor stands on the
  // block's first pointer; the k-th letter skips k pointers and follows the next.
  void Choices(StoryPage& page) {
    yarnspin::Reader& r = *reader_;
    const std::string letters(r.engine.ChoiceLetters.View());
    const storyfile::StoryPointer first = r.engine.Cursor.position;
    for (size_t k = 0; k < letters.size() && k < r.engine.BranchCount; ++k) {
      // The first of two equal letters is the one taken.
      if (letters.find(letters[k]) != k) continue;
      yarnspin::MoveCursor(r, first);
      for (size_t skip = 0; skip < k; ++skip) yarnspin::SkipPointer(r);
      yarnspin::FollowPointer(r);
      page.exits.push_back({letters[k], choice_text_[k], Here()});
    }
  }

  int64_t Here() const { return TextIndexOf(reader_->engine.Cursor.position); }
  int64_t LineStart() const { return TextIndexOf(reader_->engine.LineStart); }

  // Every text line of the page being read, as the interpreter has sorted it.
  void LineSorted() {
    if (!page_) return;
    yarnspin::EngineState& e = reader_->engine;
    const std::string_view line = e.SourceLine.View();
    const int64_t at = LineStart();
    // The variables the line reads, from the line as stored (up to its terminator, which
    // the cursor has just passed).
    const int64_t end = e.Cursor.Ended ? Size() : Here() - 1;
    if (at >= 0 && at < end && end <= Size()) {
      const char* raw = text_.data() + at;
      const size_t size = static_cast<size_t>(end - at);
      for (const char* b = static_cast<const char*>(std::memchr(raw, '\\', size)); b;) {
        const size_t k = static_cast<size_t>(b - raw) + 1;
        if (k >= size) break;
        if (raw[k] != '\\') {
          int64_t& first = map_.first_read[yarnspin::VariableSlot(static_cast<uint8_t>(raw[k]))];
          if (first < 0) first = at;
        }
        b = static_cast<const char*>(std::memchr(raw + k + 1, '\\', size - k - 1));
      }
    }
    // The interpreter takes a choice letter from every line it sorts, also from the value
    // of a '/S' (which is not shown).
    if (storykit::spin::IsChoiceLine(line)) {
      page_->choice_lines.push_back({at, storyfile::UpperAscii(line[1])});
      choice_text_.emplace_back(line);
    }
    if (!e.ShowLine) {  // '/S'
      map_.set[e.VariableIndex] = true;
      return;
    }
    if (storyfile::IsPageCommandLine(line)) {
      page_->command_at = at;
      page_->command_length = static_cast<int>(line.size());
      page_->command_letter = storyfile::UpperAscii(line[1]);
      // The prompt of a typed answer is shown; the name before it is not.
      if (page_->command_letter == 'I' || page_->command_letter == 'P') {
        const yarnspin::BoundedString<255> command = yarnspin::StripCommand(line);
        page_->words += CountWords(yarnspin::TakeCommandArg(*reader_, command.View()).View());
      }
      return;
    }
    page_->words += CountWords(storykit::spin::IsChoiceLine(line) ? line.substr(3) : line);
  }

  std::string_view file_;
  std::string_view text_;
  const std::vector<int64_t>& also_from_;
  CallbackConsole console_;
  std::unique_ptr<yarnspin::Reader> reader_;
  StoryMap map_;
  StoryPage* page_ = nullptr;
  std::vector<std::string> choice_text_;  // the choice lines of the page being read
};

}  // namespace

const StoryPage* StoryMap::Find(int64_t start) const {
  const size_t i = IndexOf(start);
  return i < pages.size() ? &pages[i] : nullptr;
}

size_t StoryMap::IndexOf(int64_t start) const {
  auto it = std::lower_bound(pages.begin(), pages.end(), start,
                             [](const StoryPage& p, int64_t v) { return p.start < v; });
  return it != pages.end() && it->start == start ? static_cast<size_t>(it - pages.begin())
                                                 : pages.size();
}

StoryMap ReadStoryMap(std::string_view file) {
  return ReadStoryMap(file, storykit::SplitStoryFile(file));
}

StoryMap ReadStoryMap(std::string_view file, const storykit::StoryFileParts& parts,
                      const std::vector<int64_t>& also_from) {
  return MapReader(file, parts, also_from).Run();
}

int64_t CountWords(std::string_view line) {
  int64_t words = 0;
  bool counted = false;  // the word being read has been counted
  for (const char ch : line) {
    const uint8_t c = kWordClass[static_cast<uint8_t>(ch)];
    words += c == 1 && !counted;
    counted = c == 0 ? false : counted || c == 1;
  }
  return words;
}

}  // namespace yrnc
