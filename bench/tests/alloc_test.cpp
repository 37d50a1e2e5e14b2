// Once a story is open, reading it allocates nothing: composing and showing pages, choosing,
// backing up, restarting, and searching with and without a hit. The global operator new of
// this program counts (the alloc_counter library).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/bench_console.h"
#include "bench/reading.h"
#include "bench/storygen.h"
#include "reader/context.h"
#include "reader/testing/alloc_counter.h"
#include "reader/testing/reader_fixture.h"

namespace {

struct Case {
  const char* search;  // the text typed into the writer's search
  int pages;
};

class BenchNoAllocation : public ::testing::TestWithParam<Case> {};

TEST_P(BenchNoAllocation, WhileReading) {
  yarnspin::testing::TempFolder folder;
  folder.WriteFile("S.YRN",
                   benchgen::StoryFile(benchgen::MakeModel(5, 120000, benchgen::Format::kStory),
                                       "Allocation test"));
  bench::BenchConsole console;
  auto reader = std::make_unique<yarnspin::Reader>(console);
  yarnspin::Reader& r = *reader;
  bench::ReadingDriver driver(r, 3, GetParam().search, 23);
  console.SetDriver(&driver);
  bench::OpenForReading(r, "S.YRN");

  bench::ReadingCounts counts;
  yarnspin::testing::AllocationCount allocations;
  {
    yarnspin::testing::CountAllocations counting(allocations);
    for (int i = 0; i < GetParam().pages; ++i) bench::ReadOnePage(r, counts);
  }
  const bench::ReadingCounts& d = driver.Counts();
  EXPECT_EQ(allocations.allocations, 0) << allocations.bytes << " bytes";
  // The session did what it is meant to.
  EXPECT_EQ(counts.pages, GetParam().pages);
  EXPECT_GT(d.choices, 100);
  EXPECT_GT(d.backups, 10);
  EXPECT_GT(d.searches, 5);
  EXPECT_GT(d.restarts, 0);
}

INSTANTIATE_TEST_SUITE_P(Searches, BenchNoAllocation,
                         ::testing::Values(Case{"LANTERN", 3000}, Case{"XYZZY", 600}),
                         [](const auto& p) { return std::string(p.param.search); });

}  // namespace
