#include "yrnc/story_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reader/control/control.h"
#include "reader/engine/engine.h"
#include "storykit/disassembler.h"
#include "storykit/source.h"
#include "yrnc/session.h"

namespace yrnc {

namespace {

// For each byte: 0 a blank (or the CR of a centred line), 1 a letter or a digit (or any
// character above ASCII), 2 anything else. Used where there are no vector instructions.
[[maybe_unused]] constexpr std::array<uint8_t, 256> kWordClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool word =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    t[c] = c == ' ' || c == '\r' ? 0 : word ? 1 : 2;
  }
  return t;
}();

// Bit k of `blank` and `word` tells whether byte k of the 64 at `p` is of class 0 or 1.
void Classify64(const uint8_t* p, uint64_t& blank, uint64_t& word) {
  blank = word = 0;
#if defined(__SSE2__)
  for (int k = 0; k < 4; ++k) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i b =
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\r')));
    // A letter of either case and a digit, by their distance from 'a' and '0' (unsigned).
    const __m128i from_a = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i from_0 = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8(25)), from_a);
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(from_0, _mm_set1_epi8(9)), from_0);
    const __m128i high = _mm_cmplt_epi8(c, _mm_setzero_si128());
    const __m128i w = _mm_or_si128(_mm_or_si128(letter, digit), high);
    blank |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(b))} << (16 * k);
    word |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(w))} << (16 * k);
  }
#else
  for (int k = 0; k < 64; ++k) {
    const uint8_t c = kWordClass[p[k]];
    blank |= uint64_t{c == 0} << k;
    word |= uint64_t{c == 1} << k;
  }
#endif
}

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
      StartReadingBytes(r, file_, "CHECK");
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
    for (const StoryPage& page : map_.pages) map_.starts.push_back(page.start);
    return std::move(map_);
  }

 private:
  int64_t Size() const { return static_cast<int64_t>(text_.size()); }

  // The page starts met so far: a bit for each position of the text, a set for the rest.
  struct Known {
    std::vector<bool> in_text;
    std::unordered_set<int64_t> outside;
    // Whether `at` is new, and from now on known.
    bool Insert(int64_t at) {
      if (at < 0 || at >= static_cast<int64_t>(in_text.size())) return outside.insert(at).second;
      const auto k = static_cast<size_t>(at);
      if (in_text[k]) return false;
      in_text[k] = true;
      return true;
    }
  };

  void Walk() {
    Known known{std::vector<bool>(text_.size()), {}};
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
  // the story is read straight through.
  void Walk(int64_t from, bool reachable, Known& known) {
    if (!known.Insert(from)) return;
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> queue;
    queue.push(from);
    while (!queue.empty()) {
      const int64_t start = queue.top();
      queue.pop();
      StoryPage page = ReadPage(start);
      page.reachable = reachable;
      for (const PageExit& exit : page.exits) {
        if (known.Insert(exit.target)) queue.push(exit.target);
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
      // Where the reader would go (FollowPointer), without going there.
      const int64_t target = TextIndexOf(yarnspin::ReadPointer(r));
      page.exits.push_back({letters[k], std::move(choice_text_[k]), target});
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
    // the cursor has just passed). The stored bytes are searched, scrambled, where the
    // reader has just read them.
    const int64_t end = e.Cursor.Ended ? Size() : Here() - 1;
    if (at >= 0 && at < end && end <= Size()) {
      constexpr char kBackslash = static_cast<char>(storyfile::Scramble('\\'));
      const char* raw = file_.data() + storyfile::kRecordSize + at;
      const size_t size = static_cast<size_t>(end - at);
      for (const char* b = static_cast<const char*>(std::memchr(raw, kBackslash, size)); b;) {
        const size_t k = static_cast<size_t>(b - raw) + 1;
        if (k >= size) break;
        if (raw[k] != kBackslash) {
          const uint8_t name = storyfile::Scramble(static_cast<uint8_t>(raw[k]));
          int64_t& first = map_.first_read[yarnspin::VariableSlot(name)];
          if (first < 0) first = at;
        }
        b = static_cast<const char*>(std::memchr(raw + k + 1, kBackslash, size - k - 1));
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
  if (starts.size() == pages.size()) {
    auto at = std::lower_bound(starts.begin(), starts.end(), start);
    return at != starts.end() && *at == start ? static_cast<size_t>(at - starts.begin())
                                              : pages.size();
  }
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
  // 64 characters at a time, as bit masks: bit k stands for the k-th character.
  int64_t words = 0;
  uint64_t carry = 0;  // 1: the run of characters going on at the chunk's start has its word
  for (size_t at = 0; at < line.size(); at += 64) {
    const size_t n = std::min<size_t>(64, line.size() - at);
    const auto* p = reinterpret_cast<const uint8_t*>(line.data() + at);
    uint8_t last[64];  // a last chunk of fewer than 64, padded with NULs (which are no words)
    if (n < 64) {
      std::memset(last, 0, sizeof last);
      std::memcpy(last, p, n);
      p = last;
    }
    uint64_t blank, word;
    Classify64(p, blank, word);
    // The runs between blanks, each filled from its first word character on: adding that
    // character's bit to the run's bits carries through the rest of the run.
    const uint64_t run = ~blank;
    const uint64_t seeds = word | (carry & run & 1);
    const uint64_t filled = (run & ~(run + seeds)) | seeds;
    // A word character with none before it in its run starts a word.
    words += std::popcount(word & ~((filled << 1) | carry));
    carry = filled >> 63;
  }
  return words;
}

}  // namespace yrnc
