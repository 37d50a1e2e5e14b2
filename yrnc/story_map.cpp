#include "yrnc/story_map.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "platform/threads.h"
#include "reader/control/control.h"
#include "reader/engine/engine.h"
#include "storykit/disassembler.h"
#include "storykit/source.h"
#include "yrnc/session.h"

namespace yrnc {

namespace {

struct UnexpectedWait {};

// Does `step` on a reader: false, and in `failure` why, when the reader cannot go on.
template <class Step>
bool Guarded(Step step, std::string& failure) {
  try {
    step();
    return true;
  } catch (const pc::ProgramEnded& e) {
    failure = e.message;
  } catch (const UnexpectedWait&) {
    failure = "the reader waits for a key while it composes a page";
  }
  return false;
}

// A variable that a page reads, at the first line of the page that reads it.
struct VariableRead {
  uint8_t slot;
  int64_t at;
};

// A page as one reader read it, with what it tells about the story's variables.
struct ReadResult {
  StoryPage page;
  std::vector<VariableRead> reads;  // in the order of the page's lines
};

// One headless reader that composes pages one at a time, each from a fresh reading.
class PageReader {
 public:
  PageReader(std::string_view file, std::string_view text, bool choice_text)
      : file_(file), text_(text), choice_text_wanted_(choice_text) {}
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  // Opens the story on this reader; throws as the reader does when it cannot.
  void Open() {
    reader_ = std::make_unique<yarnspin::Reader>(console_);
    yarnspin::Reader& r = *reader_;
    // A pause takes the spacebar and a typed answer Enter; the reader waits for nothing else
    // while it composes a page.
    console_.next_key = [&r]() -> int {
      switch (r.engine.Await.Kind) {
        case yarnspin::WaitKind::kSpacebar:
          return ' ';
        case yarnspin::WaitKind::kTyping:
          return '\r';
        default:
          throw UnexpectedWait{};
      }
    };
    StartReadingBytes(r, file_, "CHECK");
    r.engine.LineSorted = [](void* self) { static_cast<PageReader*>(self)->LineSorted(); };
    r.engine.LineSortedContext = this;
  }

  // Reads the page that begins at `start`; throws pc::ProgramEnded or UnexpectedWait when
  // the reader cannot compose it.
  ReadResult Read(int64_t start) {
    ReadResult result;
    StoryPage& page = result.page;
    page.start = start;
    if (start < 0 || start >= Size()) {
      page.end = StoryPage::kOutside;
      page.stop = start;
      return result;
    }
    yarnspin::Reader& r = *reader_;
    yarnspin::EngineState& e = r.engine;
    // Each page from a fresh reading that starts at the page, so that nothing of the page
    // read before it counts.
    yarnspin::StartReadingAt(r, storyfile::PointerToTextByte(start));
    read_ = &result;
    read_mask_ = 0;
    choice_text_.clear();
    yarnspin::ComposePage(r);
    read_ = nullptr;

    const int on_screen = e.CurrentLine - (e.CurrentColumn == 0 ? 1 : 0);
    if (r.control.LeaveStory) {
      page.end = e.Cursor.Ended ? StoryPage::kTextEnd : StoryPage::kTheEnd;
    } else if (e.LineTerminator == storyfile::kBranchStart) {
      page.block_count = e.BranchCount;
      constexpr char kStoredEsc = static_cast<char>(storyfile::Scramble(storyfile::kBranchStart));
      page.block_at =
          static_cast<int64_t>(text_.find(kStoredEsc, static_cast<size_t>(LineStart())));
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
      return result;
    } else {
      page.end = page.command_letter == '/' ? StoryPage::kPause : StoryPage::kInput;
      if (page.end == StoryPage::kInput) {
        page.input_name = static_cast<char>(e.CommandArg);
        set[yarnspin::VariableSlot(e.CommandArg)] = true;
      }
      page.exits.push_back({0, {}, Here()});
    }
    // The page command line is the page's last line; it is not shown.
    page.lines = on_screen - 1;
    page.stop = page.end == StoryPage::kTextEnd ? Size() : Here();
    return result;
  }

  bool set[27] = {};  // a '/S', '/I' or '/P' on a page this reader read sets it

 private:
  int64_t Size() const { return static_cast<int64_t>(text_.size()); }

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
      const int64_t target = storyfile::TextIndex(yarnspin::ReadPointer(r));
      page.exits.push_back({letters[k], std::move(choice_text_[k]), target});
    }
  }

  int64_t Here() const { return storyfile::TextIndex(reader_->engine.Cursor.position); }
  int64_t LineStart() const { return storyfile::TextIndex(reader_->engine.LineStart); }

  // Every text line of the page being read, as the interpreter has sorted it.
  void LineSorted() {
    if (!read_) return;
    StoryPage& page = read_->page;
    yarnspin::EngineState& e = reader_->engine;
    const std::string_view line = e.SourceLine.View();
    const int64_t at = LineStart();
    // The variables the line reads, from the line as stored (up to its terminator, which
    // the cursor has just passed). The stored bytes are searched, scrambled, where the
    // reader has just read them.
    const int64_t end = e.Cursor.Ended ? Size() : Here() - 1;
    if (at >= 0 && at < end && end <= Size()) {
      constexpr char kBackslash = static_cast<char>(storyfile::Scramble('\\'));
      const char* raw = text_.data() + at;
      const size_t size = static_cast<size_t>(end - at);
      for (const char* b = static_cast<const char*>(std::memchr(raw, kBackslash, size)); b;) {
        const size_t k = static_cast<size_t>(b - raw) + 1;
        if (k >= size) break;
        if (raw[k] != kBackslash) {
          const uint8_t slot = static_cast<uint8_t>(
              yarnspin::VariableSlot(storyfile::Scramble(static_cast<uint8_t>(raw[k]))));
          if (!(read_mask_ & (uint32_t{1} << slot))) {
            read_mask_ |= uint32_t{1} << slot;
            read_->reads.push_back({slot, at});
          }
        }
        b = static_cast<const char*>(std::memchr(raw + k + 1, kBackslash, size - k - 1));
      }
    }
    // The interpreter takes a choice letter from every line it sorts, also from the value
    // of a '/S' (which is not shown).
    if (storykit::spin::IsChoiceLine(line)) {
      page.choice_lines.push_back({at, storyfile::UpperAscii(line[1])});
      choice_text_.emplace_back(choice_text_wanted_ ? line : std::string_view());
    }
    if (!e.ShowLine) {  // '/S'
      set[e.VariableIndex] = true;
      return;
    }
    if (storyfile::IsPageCommandLine(line)) {
      page.command_at = at;
      page.command_length = static_cast<int>(line.size());
      page.command_letter = storyfile::UpperAscii(line[1]);
      // The prompt of a typed answer is shown; the name before it is not.
      if (page.command_letter == 'I' || page.command_letter == 'P') {
        const yarnspin::BoundedString<255> command = yarnspin::StripCommand(line);
        page.words += CountWords(yarnspin::TakeCommandArg(*reader_, command.View()).View());
      }
      return;
    }
    page.words += CountWords(storykit::spin::IsChoiceLine(line) ? line.substr(3) : line);
  }

  std::string_view file_;
  std::string_view text_;
  bool choice_text_wanted_;
  CallbackConsole console_;
  std::unique_ptr<yarnspin::Reader> reader_;
  ReadResult* read_ = nullptr;
  uint32_t read_mask_ = 0;                // the slots read_->reads holds
  std::vector<std::string> choice_text_;  // the choice lines of the page being read
};

// The page starts met so far: a bit for each position of the text, a set for the rest.
struct Known {
  explicit Known(size_t text_size) : in_text(text_size) {}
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

// A lock for the short turns of readers at their shared queue. A reader that finds it taken
// tries again instead of going to sleep: waking a sleeping thread costs more than the turn.
class SpinLock {
 public:
  void Lock() {
    while (taken_.test_and_set(std::memory_order_acquire)) {
      while (taken_.test(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void Unlock() { taken_.clear(std::memory_order_release); }

 private:
  std::atomic_flag taken_;
};

using StartQueue = std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>>;

// Reads every page that the pages from a set of starts lead to, on one reader or on several
// at once. A page's composing does not depend on any other page, so the readers take pages
// from one queue; what they read is put in the order of the text afterwards.
class MapReader {
 public:
  MapReader(std::string_view file, const storykit::StoryFileParts& parts, const MapOptions& options)
      : file_(file), text_(parts.stored), options_(options) {}

  StoryMap Run() {
    if (text_.empty()) {
      map_.failure = "the file holds no story text";
      return std::move(map_);
    }
    int threads = options_.threads > 0 ? options_.threads : ThreadsFor(text_.size());
    if (threads > 1 && !ReadAll(threads)) {
      // A story the reader cannot read whole is read again on one reader, so that the pages
      // read and the failure are those of a reading in the order of the text.
      map_ = StoryMap();
      results_.clear();
      threads = 1;
    }
    if (threads == 1) ReadAll(1);
    Finish();
    return std::move(map_);
  }

 private:
  int64_t Size() const { return static_cast<int64_t>(text_.size()); }

  // How many readers to read a story with: one for a small story (starting more costs more
  // than they save), else one for each processor this process may run on, up to eight.
  static int ThreadsFor(size_t text_size) {
    constexpr size_t kSmall = 256 * 1024;
    if (text_size < kSmall) return 1;
    return std::clamp(pc::UsableProcessors(), 1, 8);
  }

  // Reads the pages from the start of the text, then those from the positions of also_from
  // that no page read so far reads. Whether every page could be read; when one could not,
  // failure_ says why.
  bool ReadAll(int threads) {
    failure_.clear();
    std::vector<std::unique_ptr<PageReader>> readers;
    for (int k = 0; k < threads; ++k) {
      readers.push_back(std::make_unique<PageReader>(file_, text_, options_.choice_text));
    }
    for (auto& reader : readers) {
      if (!Guarded([&] { reader->Open(); }, failure_)) return false;
    }
    const bool whole = ReadPages(readers);
    for (auto& reader : readers) {
      for (int slot = 0; slot < 27; ++slot) map_.set[slot] |= reader->set[slot];
    }
    return whole;
  }

  bool ReadPages(std::vector<std::unique_ptr<PageReader>>& readers) {
    Known known(text_.size());
    StartQueue queue;
    known.Insert(0);
    queue.push(0);
    if (!ReadFrom(readers, queue, known, true)) return false;
    unread_starts_ = UnreadStarts();
    for (const int64_t start : unread_starts_) {
      if (known.Insert(start)) queue.push(start);
    }
    return queue.empty() || ReadFrom(readers, queue, known, false);
  }

  // The positions of also_from inside the text that no page read from the start reads (a
  // label that the text before it runs into is no page of its own), in their order.
  std::vector<int64_t> UnreadStarts() const {
    std::vector<int64_t> starts;
    if (options_.also_from.empty()) return starts;
    std::vector<std::pair<int64_t, int64_t>> read;
    for (const ReadResult& r : results_) read.push_back({r.page.start, r.page.stop});
    std::sort(read.begin(), read.end());
    std::vector<int64_t> reach(read.size());  // the furthest stop among the first k + 1
    for (size_t k = 0; k < read.size(); ++k) {
      reach[k] = std::max(read[k].second, k ? reach[k - 1] : INT64_MIN);
    }
    for (const int64_t start : options_.also_from) {
      if (start < 0 || start >= Size()) continue;
      auto it = std::upper_bound(read.begin(), read.end(), std::make_pair(start, INT64_MAX));
      if (it != read.begin() && reach[static_cast<size_t>(it - read.begin()) - 1] > start) continue;
      starts.push_back(start);
    }
    return starts;
  }

  // Reads the pages in `queue` and every new page they lead to. On one reader they are read
  // in the order of the text, as far as the story's jumps allow; on several, each reader
  // takes the first pages waiting.
  bool ReadFrom(std::vector<std::unique_ptr<PageReader>>& readers, StartQueue& queue, Known& known,
                bool reachable) {
    if (readers.size() == 1) {
      while (!queue.empty()) {
        const int64_t start = queue.top();
        queue.pop();
        ReadResult result;
        if (!ReadOne(*readers[0], start, result, failure_)) return false;
        result.page.reachable = reachable;
        Queue(result.page, queue, known);
        results_.push_back(std::move(result));
      }
      return true;
    }
    SpinLock lock;  // guards queue, known, results_, busy and failed
    int busy = 0;   // readers reading pages that may lead on
    bool failed = false;
    auto work = [&](PageReader& reader) {
      std::vector<int64_t> starts;
      std::vector<ReadResult> read;
      for (;;) {
        lock.Lock();
        if (!read.empty()) {
          --busy;
          for (ReadResult& result : read) {
            result.page.reachable = reachable;
            Queue(result.page, queue, known);
            results_.push_back(std::move(result));
          }
          read.clear();
        }
        if (failed || (queue.empty() && busy == 0)) {
          lock.Unlock();
          return;
        }
        if (queue.empty()) {
          // The others are reading pages that may lead on: look again soon.
          lock.Unlock();
          std::this_thread::yield();
          continue;
        }
        // A few pages at a time, so that the readers seldom meet at the queue.
        const size_t take = std::clamp<size_t>(queue.size() / (2 * readers.size()), 1, 32);
        starts.clear();
        for (size_t k = 0; k < take; ++k) {
          starts.push_back(queue.top());
          queue.pop();
        }
        ++busy;
        lock.Unlock();
        std::string failure;  // the reading on one reader that follows says it again
        for (const int64_t start : starts) {
          read.emplace_back();
          if (!ReadOne(reader, start, read.back(), failure)) {
            lock.Lock();
            failed = true;
            lock.Unlock();
            return;
          }
        }
      }
    };
    {
      std::vector<std::jthread> helpers;
      try {
        for (size_t k = 1; k < readers.size(); ++k) {
          helpers.emplace_back([&work, &reader = *readers[k]] { work(reader); });
        }
      } catch (const std::system_error&) {
        // No more threads to be had: the readers that run read every page between them.
      }
      work(*readers[0]);
    }
    return !failed;
  }

  static bool ReadOne(PageReader& reader, int64_t start, ReadResult& result, std::string& failure) {
    return Guarded([&] { result = reader.Read(start); }, failure);
  }

  static void Queue(const StoryPage& page, StartQueue& queue, Known& known) {
    for (const PageExit& exit : page.exits) {
      if (known.Insert(exit.target)) queue.push(exit.target);
    }
  }

  // The pages in the order of their starts, and the first line that reads each variable in
  // the order one reader reads the pages in.
  void Finish() {
    map_.failure = failure_;
    map_.text_size = Size();
    std::vector<uint32_t> order(results_.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<uint32_t>(k);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return results_[a].page.start < results_[b].page.start;
    });
    map_.starts.reserve(order.size());
    for (const uint32_t k : order) map_.starts.push_back(results_[k].page.start);
    FirstReads(order);
    map_.pages.reserve(order.size());
    for (const uint32_t k : order) map_.pages.push_back(std::move(results_[k].page));
    results_.clear();
  }

  // Goes through the pages again as one reader reads them (in the order of the text, as far
  // as the jumps allow) and notes where each variable is read first.
  void FirstReads(const std::vector<uint32_t>& order) {
    bool any = false;
    for (const ReadResult& r : results_) any = any || !r.reads.empty();
    if (!any) return;
    const auto result_at = [&](int64_t start) -> const ReadResult* {
      const auto at = std::lower_bound(map_.starts.begin(), map_.starts.end(), start);
      if (at == map_.starts.end() || *at != start) return nullptr;
      return &results_[order[static_cast<size_t>(at - map_.starts.begin())]];
    };
    Known known(text_.size());
    const auto walk = [&](int64_t from) {
      if (!known.Insert(from)) return;
      StartQueue queue;
      queue.push(from);
      while (!queue.empty()) {
        const ReadResult* r = result_at(queue.top());
        queue.pop();
        if (!r) continue;  // not read: the reading stopped before it
        for (const VariableRead& v : r->reads) {
          if (map_.first_read[v.slot] < 0) map_.first_read[v.slot] = v.at;
        }
        for (const PageExit& exit : r->page.exits) {
          if (known.Insert(exit.target)) queue.push(exit.target);
        }
      }
    };
    walk(0);
    for (const int64_t start : unread_starts_) walk(start);
  }

  std::string_view file_;
  std::string_view text_;
  const MapOptions& options_;
  StoryMap map_;
  std::vector<ReadResult> results_;     // in the order read
  std::vector<int64_t> unread_starts_;  // the starts read from also_from
  std::string failure_;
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
  return ReadStoryMap(file, storykit::SplitStoryFile(file, false));
}

StoryMap ReadStoryMap(std::string_view file, const storykit::StoryFileParts& parts,
                      const MapOptions& options) {
  return MapReader(file, parts, options).Run();
}

}  // namespace yrnc
