// The positive control of the allocation counter, built into every test program that links
// it (see yarn_add_test): in that very program, allocations are counted while counting is on
// and not counted once it is off. Without it a zero-allocation check would also pass in a
// program whose operator new is not the counting one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reader/testing/alloc_counter.h"

namespace yarnspin::testing {
namespace {

// Sizes the compiler cannot see, so that it cannot leave an allocation out.
volatile size_t g_size = 1000;

TEST(AllocationCounter, CountsTheAllocationsOfThisProgram) {
  AllocationCount counted;
  {
    CountAllocations counting(counted);
    std::vector<int> numbers(g_size);
    numbers[g_size - 1] = 1;
    std::string text(g_size, 'x');
    // An over-aligned object goes through the aligned operator new.
    struct alignas(64) Wide {
      char bytes[64];
    };
    std::unique_ptr<Wide> wide(new Wide);
    wide->bytes[g_size % 64] = text[g_size - 1];
    ASSERT_EQ(numbers[g_size - 1] + wide->bytes[g_size % 64], 1 + 'x');
  }
  EXPECT_EQ(counted.allocations, 3);
  EXPECT_GE(counted.bytes, static_cast<int64_t>(sizeof(int) * 1000 + 1000 + 64));

  // Off: nothing more is counted.
  const AllocationCount before = counted;
  std::vector<int> after(g_size);
  after[0] = 1;
  EXPECT_EQ(counted.allocations, before.allocations);
  StartCountingAllocations();
  EXPECT_EQ(StopCountingAllocations().allocations, 0);
}

}  // namespace
}  // namespace yarnspin::testing
