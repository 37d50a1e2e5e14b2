// Reading pages allocates nothing: every text of the page path is a bounded string or a fixed
// array. Counts the allocations of this program while pages are composed and shown.
#include <atomic>
#include <cstdlib>
#include <new>

#include "reader/engine/tests/engine_fixture.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// The replacements pair malloc with free on purpose; the compiler cannot see that through the
// inlined library code.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace yarnspin::testing {
namespace {

class AllocTest : public EngineTest {};

TEST_F(AllocTest, ComposingAndShowingPagesAllocatesNothing) {
  storykit::StoryBuilder story;
  story.Line("/S A Traveller")
      .Line(" The forest is dark, \\a, and the path well-")
      .Line(
          "known to nobody.  Wolves howl far away; the moon is a thin white line over the "
          "hills and the wind carries the smell of rain.")
      .Line("/C The Forest")
      .Line("/R -")
      .Line("Passed over.")
      .Block(2, {"end", "end"})
      .Line("[A] Go north")
      .Line("[B] Go south")
      .Choices({"end", "end"})
      .Label("end")
      .Line("The end.")
      .Line("/E");
  Open(story);
  const long before = g_allocations.load();
  ComposePage(r());  // the passed-over block
  ComposePage(r());  // the choices
  MoveCursor(r(), At("end"));
  ComposePage(r());  // THE END
  EXPECT_TRUE(r().control.LeaveStory);
  EXPECT_EQ(g_allocations.load() - before, 0);
}

}  // namespace
}  // namespace yarnspin::testing
