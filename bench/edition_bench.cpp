// The cost of a long bookmark on the largest story, in-process on the benchmark console:
//   * saving a place 6000 steps deep (the pairs, and the edition trail: the story's edition,
//     the step taken and the fingerprint of every page on the path), whole SavePlace with
//     its file replaced;
//   * opening that bookmark again (the offer, Y, the restore) in the edition it was saved
//     in, known by its text; in a new edition in which every page has moved, so that the
//     whole path is aligned page by page; and in one where pages have been inserted on the
//     path besides (a page before every choice of one page in 16);
//   * a story made to be slow to follow: an 8 MiB start page of variable quotes with a
//     typed line every 18 lines and a choice back to itself, under a 6000-step bookmark
//     whose first fingerprint is off by one; and the save of a bookmark without a trail of
//     200 steps in it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_console.h"
#include "bench/storygen.h"
#include "reader/console/console.h"
#include "reader/context.h"
#include "reader/control/control.h"
#include "reader/control/edition.h"
#include "reader/engine/engine.h"
#include "reader/testing/slow_story.h"
#include "storykit/splitmix.h"
#include "storykit/story_format.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kLargestStoryText = int64_t{storyfile::kMaxRecords - 1} * storyfile::kRecordSize;
constexpr int kDepth = yarnspin::kHistorySize;  // the deepest place: MaxChoicesPtr 6000

// Answers Y to every question and any key to every message.
struct YesDriver : bench::KeyDriver {
  void Refill(bench::BenchConsole& c) override { c.Push('y'); }
};

class EditionInputs {
 public:
  EditionInputs() {
    std::string pattern = (fs::temp_directory_path() / "yarn-bench-edition-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    benchgen::Model model = benchgen::MakeModel(1, kLargestStoryText, benchgen::Format::kStory);
    Write("BIG.YRN", benchgen::StoryFile(model, "The Largest Story"));
    // The new edition: a few words fewer at the very start, so that every page after them
    // moves and no saved position starts its page any more.
    std::string& first = model.pages[0].lines[0];
    first.resize(first.size() - 9);
    Write("NEW.YRN", benchgen::StoryFile(model, "The Largest Story"));
    InsertPages(model);
    Write("INSERTED.YRN", benchgen::StoryFile(model, "The Largest Story"));
    Write("SLOW.YRN", yarnspin::testing::SlowStory(kLargestStoryText));
  }
  ~EditionInputs() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  const fs::path& Folder() const { return folder_; }

 private:
  // A page before every choice of one page in 16: "A new scene", and on to where the choice
  // led. The story keeps its size: the last line of as many pages without a pause goes, far
  // enough from their starts that their fingerprints stay as they were.
  static void InsertPages(benchgen::Model& model) {
    const size_t pages = model.pages.size();
    int64_t added = 0;
    for (size_t i = 5; i < pages; i += 16) {
      for (benchgen::Choice& choice : model.pages[i].choices) {
        benchgen::Page scene;
        scene.lines = {" A new scene, put in on the way."};
        scene.ending = benchgen::Page::Ending::kChoices;
        scene.choices = {{"On", choice.target}};
        added += benchgen::PageSize(scene, benchgen::Format::kStory);
        choice.target = static_cast<int>(model.pages.size());
        model.pages.push_back(scene);
      }
    }
    for (size_t i = 0; i < pages && added > 0; ++i) {
      std::vector<std::string>& lines = model.pages[i].lines;
      int64_t before_last = 0;
      for (size_t k = 0; k + 1 < lines.size(); ++k)
        before_last += static_cast<int64_t>(lines[k].size()) + 1;
      if (lines.size() < 3 || before_last < 128 ||
          std::find(lines.begin(), lines.end(), "//") != lines.end()) {
        continue;
      }
      added -= static_cast<int64_t>(lines.back().size()) + 1;
      lines.pop_back();
    }
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  fs::path folder_;
};

// The folder of the inputs as the current directory (the reader finds bookmarks there), for
// the time of one benchmark: the others find their own inputs where they left them.
class InInputsFolder {
 public:
  InInputsFolder() : back_(fs::current_path()) {
    static EditionInputs inputs;
    fs::current_path(inputs.Folder());
  }
  ~InInputsFolder() { fs::current_path(back_); }
  InInputsFolder(const InInputsFolder&) = delete;
  InInputsFolder& operator=(const InInputsFolder&) = delete;

 private:
  fs::path back_;
};

// A reading 6000 steps deep: from the start, a choice at random on every page, as the
// reader's own pages give them; a page that leads nowhere (THE END) is backed out of and
// another choice taken before it.
void ReadDeep(yarnspin::Reader& r) {
  yarnspin::ResetReading(r);  // history entry 1: the start of the story
  yarnspin::edition::PageReader pages(r);
  storykit::SplitMix64 rng(13);
  yarnspin::EngineState& e = r.engine;
  std::vector<std::vector<yarnspin::edition::Exit>> options(kDepth + 1);
  std::vector<size_t> tried(kDepth + 1, 0);
  std::vector<bool> known(kDepth + 1, false);
  yarnspin::edition::Exit exits[yarnspin::edition::kMaxExits];
  int i = 1;
  while (i < kDepth) {
    if (!known[static_cast<size_t>(i)]) {
      const int n = pages.Exits(e.ChoiceHistory[i], exits);
      auto& o = options[static_cast<size_t>(i)];
      o.assign(exits, exits + n);
      for (size_t k = o.size(); k > 1; --k) {
        std::swap(o[k - 1], o[static_cast<size_t>(rng.Range(0, static_cast<int>(k) - 1))]);
      }
      tried[static_cast<size_t>(i)] = 0;
      known[static_cast<size_t>(i)] = true;
    }
    if (tried[static_cast<size_t>(i)] >= options[static_cast<size_t>(i)].size()) {
      known[static_cast<size_t>(i)] = false;
      if (--i < 1) std::abort();  // no path that deep
      ++tried[static_cast<size_t>(i)];
      continue;
    }
    const yarnspin::edition::Exit& step =
        options[static_cast<size_t>(i)][tried[static_cast<size_t>(i)]];
    // The entry and how it was reached, as the reader records them when it reads on.
    e.ChoiceHistory[i + 1] = step.to;
    e.HistorySteps[i + 1] = step.step;
    ++i;
  }
  e.ChoicesPtr = kDepth;
  e.MaxChoicesPtr = kDepth;
  e.PathChoicesPtr = kDepth;
}

struct Session {
  explicit Session(const char* story)
      : console(&driver), reader(std::make_unique<yarnspin::Reader>(console)) {
    if (yarnspin::OpenStoryFile(*reader, story) != 0) std::abort();
    yarnspin::InitConsole(*reader);
    yarnspin::ResetReading(*reader);
  }
  YesDriver driver;
  bench::BenchConsole console;
  std::unique_ptr<yarnspin::Reader> reader;
};

void BM_SaveDeepBookmark(benchmark::State& state) {
  InInputsFolder here;
  Session s("BIG.YRN");
  ReadDeep(*s.reader);
  for (auto _ : state) yarnspin::SavePlace(*s.reader);
  std::error_code ec;
  state.counters["bytes"] = static_cast<double>(fs::file_size("BIG.SAV", ec));
  state.counters["steps"] = kDepth - 1;
}
BENCHMARK(BM_SaveDeepBookmark)->Unit(benchmark::kMillisecond);

void BM_TrailOfDeepBookmark(benchmark::State& state) {
  InInputsFolder here;
  Session s("BIG.YRN");
  ReadDeep(*s.reader);
  std::string trail;
  for (auto _ : state) {
    trail.clear();
    yarnspin::edition::AppendTrail(*s.reader, kDepth - 1, trail);
  }
  state.counters["bytes"] = static_cast<double>(trail.size());
}
BENCHMARK(BM_TrailOfDeepBookmark)->Unit(benchmark::kMillisecond);

// Opens `story` with the deep bookmark saved in BIG.YRN beside it.
void OpenDeepBookmark(benchmark::State& state, const char* story, const char* bookmark,
                      yarnspin::ControlState::Resumption::Kind want) {
  InInputsFolder here;
  {
    Session saver("BIG.YRN");
    ReadDeep(*saver.reader);
    yarnspin::SavePlace(*saver.reader);
  }
  if (std::string_view(bookmark) != "BIG.SAV") {
    fs::copy_file("BIG.SAV", bookmark, fs::copy_options::overwrite_existing);
  }
  Session s(story);
  yarnspin::Reader& r = *s.reader;
  for (auto _ : state) {
    yarnspin::ResetReading(r);
    yarnspin::OfferBookmark(r);
  }
  if (r.control.Resumed.kind != want || r.control.Resumed.place != kDepth - 1) {
    state.SkipWithError("the place was not taken as it should be");
  }
  state.counters["steps"] = r.control.Resumed.place;
  state.counters["passed_over"] = static_cast<double>(std::count_if(
      r.control.Resumed.steps.begin(), r.control.Resumed.steps.end(),
      [](const auto& step) { return step.how == yarnspin::ControlState::FoundStep::kPassedOver; }));
}

void BM_OpenDeepBookmark(benchmark::State& state) {
  OpenDeepBookmark(state, "BIG.YRN", "BIG.SAV", yarnspin::ControlState::Resumption::kAsSaved);
}
BENCHMARK(BM_OpenDeepBookmark)->Unit(benchmark::kMillisecond);

void BM_OpenDeepBookmarkInANewEdition(benchmark::State& state) {
  OpenDeepBookmark(state, "NEW.YRN", "NEW.SAV", yarnspin::ControlState::Resumption::kFound);
}
BENCHMARK(BM_OpenDeepBookmarkInANewEdition)->Unit(benchmark::kMillisecond);

void BM_OpenDeepBookmarkWithPagesInserted(benchmark::State& state) {
  OpenDeepBookmark(state, "INSERTED.YRN", "INSERTED.SAV",
                   yarnspin::ControlState::Resumption::kFound);
}
BENCHMARK(BM_OpenDeepBookmarkWithPagesInserted)->Unit(benchmark::kMillisecond);

// A bookmark of `steps` steps, all at the start of SLOW.YRN; with a trail whose first
// fingerprint is off by one.
std::string SlowBookmark(int steps, bool trail) {
  Session s("SLOW.YRN");
  const uint32_t start = yarnspin::edition::PageReader(*s.reader).Fingerprint({1, 0});
  return yarnspin::testing::SlowBookmark(steps, start, trail);
}

void BM_OpenSlowBookmark(benchmark::State& state) {
  InInputsFolder here;
  const std::string bookmark = SlowBookmark(kDepth, true);
  std::ofstream(fs::path("SLOW.SAV"), std::ios::binary) << bookmark;
  Session s("SLOW.YRN");
  yarnspin::Reader& r = *s.reader;
  for (auto _ : state) {
    yarnspin::ResetReading(r);
    yarnspin::OfferBookmark(r);
  }
  if (r.control.Resumed.kind != yarnspin::ControlState::Resumption::kFound) {
    state.SkipWithError("the place was not found");
  }
  state.counters["steps"] = r.control.Resumed.place;
  state.counters["work_bytes"] = static_cast<double>(r.control.Resumed.work);
}
BENCHMARK(BM_OpenSlowBookmark)->Unit(benchmark::kMillisecond);

void BM_SaveSlowBookmarkWithoutATrail(benchmark::State& state) {
  InInputsFolder here;
  std::ofstream(fs::path("SLOW.SAV"), std::ios::binary) << SlowBookmark(200, false);
  Session s("SLOW.YRN");
  yarnspin::Reader& r = *s.reader;
  yarnspin::OfferBookmark(r);
  // As if left one step further on: all 200 steps are saved.
  r.engine.MaxChoicesPtr = r.engine.PathChoicesPtr = 201;
  for (auto _ : state) yarnspin::SavePlace(r);
}
BENCHMARK(BM_SaveSlowBookmarkWithoutATrail)->Unit(benchmark::kMillisecond);

}  // namespace
