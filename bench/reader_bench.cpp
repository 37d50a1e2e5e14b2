// In-process figures of the reader on the benchmark console:
//   * the writer's search scanning the whole 8 MiB story without a hit (the real WriterSearch,
//     reading the story file through the platform's record file);
//   * reading page after page (compose, show, choose, back up, restart, search), with the
//     heap allocations counted per page;
//   * the page loop alone on the page-turn story.
// The story files are made from fixed seeds in a fresh temporary folder at start.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_console.h"
#include "bench/reading.h"
#include "bench/storygen.h"
#include "reader/context.h"
#include "reader/engine/engine.h"
#include "reader/testing/alloc_counter.h"
#include "reader/tools/tools.h"
#include "storykit/story_format.h"

namespace {

constexpr int64_t kLargestStoryText = int64_t{storyfile::kMaxRecords - 1} * storyfile::kRecordSize;

class Inputs {
 public:
  Inputs() {
    std::string pattern = (std::filesystem::temp_directory_path() / "yarn-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    std::filesystem::current_path(folder_);
    Write("BIG.YRN",
          benchgen::StoryFile(benchgen::MakeModel(1, kLargestStoryText, benchgen::Format::kStory),
                              "The Largest Story"));
    std::string text;
    Write("PAGES.YRN", benchgen::PageTurnStory(2, 400, 18, text));
  }
  ~Inputs() {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path folder_;
};

Inputs& TheInputs() {
  static Inputs inputs;
  return inputs;
}

// Answers whatever the reader waits for after a scan with the spacebar.
struct SpaceDriver : bench::KeyDriver {
  void Refill(bench::BenchConsole& c) override { c.Push(' '); }
};

void BM_SearchScanWholeStory(benchmark::State& state) {
  TheInputs();
  SpaceDriver driver;
  bench::BenchConsole console(&driver);
  auto reader = std::make_unique<yarnspin::Reader>(console);
  yarnspin::Reader& r = *reader;
  bench::OpenForReading(r, "BIG.YRN");
  int64_t lines = 0;
  for (auto _ : state) {
    r.engine.ChoicesPtr = 1;
    yarnspin::ReseatCursor(r);
    console.PushText(benchgen::kAbsentWord);
    console.Push('\r');
    const int64_t polls = console.KeyPolls();
    yarnspin::WriterSearch(r);
    lines = console.KeyPolls() - polls;
    if (!console.RowHolds(8, "Can't find")) state.SkipWithError("the scan did not end unfound");
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(state.iterations() * kLargestStoryText);
}
BENCHMARK(BM_SearchScanWholeStory)->Unit(benchmark::kMillisecond);

// Reading: every page composed and shown, every wait answered, allocations counted.
void ReadStory(benchmark::State& state, const char* file, const char* search) {
  TheInputs();
  bench::BenchConsole console;
  auto reader = std::make_unique<yarnspin::Reader>(console);
  yarnspin::Reader& r = *reader;
  bench::ReadingDriver driver(r, 7, search);
  console.SetDriver(&driver);
  bench::OpenForReading(r, file);
  // The first pages warm everything up; from then on nothing may be allocated.
  bench::ReadingCounts warm;
  for (int i = 0; i < 50; ++i) bench::ReadOnePage(r, warm);
  bench::ReadingCounts counts;
  yarnspin::testing::AllocationCount allocations;
  for (auto _ : state) {
    yarnspin::testing::CountAllocations counting(allocations);
    bench::ReadOnePage(r, counts);
  }
  const bench::ReadingCounts& d = driver.Counts();
  state.counters["allocs_per_page"] =
      counts.pages > 0
          ? static_cast<double>(allocations.allocations) / static_cast<double>(counts.pages)
          : 0;
  state.counters["alloc_bytes"] = static_cast<double>(allocations.bytes);
  state.counters["choices"] = static_cast<double>(d.choices);
  state.counters["backups"] = static_cast<double>(d.backups);
  state.counters["restarts"] = static_cast<double>(d.restarts);
  state.counters["searches"] = static_cast<double>(d.searches);
  state.SetItemsProcessed(counts.pages);
}

void BM_ReadPages(benchmark::State& state) {
  ReadStory(state, "BIG.YRN", "LANTERN");
}
BENCHMARK(BM_ReadPages)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_PageTurn(benchmark::State& state) {
  ReadStory(state, "PAGES.YRN", "");
}
BENCHMARK(BM_PageTurn)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
