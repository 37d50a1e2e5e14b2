// Reading pages allocates nothing: every text of the page path is a bounded string or a fixed
// array. Counts the allocations of this program while pages are composed and shown, and while
// the prompts, the choice wait, the line editor and the hot keys answer them.
#include "reader/engine/tests/engine_fixture.h"
#include "reader/testing/alloc_counter.h"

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
  StartCountingAllocations();
  ComposePage(r());  // the passed-over block
  ComposePage(r());  // the choices
  MoveCursor(r(), At("end"));
  ComposePage(r());  // THE END
  EXPECT_TRUE(r().control.LeaveStory);
  EXPECT_EQ(StopCountingAllocations().allocations, 0);
}

TEST_F(AllocTest, PromptsChoicesInputAndHotKeysAllocateNothing) {
  storykit::StoryBuilder story;
  story.Line(" A pause.")
      .Line("//")
      .Label("two")
      .Line("/P A Your name?")
      .Line("Hello \\a.")
      .Jump("three")
      .Label("three")
      .Line("[A] On")
      .Line("[B] Back")
      .Choices({"end", "two"})
      .Label("end")
      .Line("/E");
  Open(story);
  // The headless console records every tone; let its record grow before counting.
  for (int i = 0; i < 64; ++i) KeyClick(r());
  PromptKeys(" ");
  f.pc.PushKeys("mary-jane\r");
  PromptKeys(" ");
  f.pc.PushKeys("x");
  f.pc.PushExtended(pc::key::kPgUp);
  f.pc.PushKeys("bob\r");
  PromptKeys(" ");
  f.pc.PushKeys("b");
  StartCountingAllocations();
  for (int page = 0; page < 7; ++page) {
    // The pause, the input, the jump, the choices (x ignored, PgUp back to the input), the
    // input again, the jump, the choices (b back to the input).
    ComposePage(r());
    AwaitChoice(r());
  }
  EXPECT_EQ(StopCountingAllocations().allocations, 0);
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  EXPECT_EQ(e().StoryVariables[1], "Bob");
  EXPECT_EQ(e().Cursor.position, At("two"));
}

}  // namespace
}  // namespace yarnspin::testing
