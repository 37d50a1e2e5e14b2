// The page as data and the waits: what a host reads instead of the screen. Each line's kind,
// text and row are held to the screen the same page drew.
#include <string>
#include <vector>

#include "reader/engine/tests/engine_fixture.h"

namespace yarnspin::testing {
namespace {

using storykit::StoryBuilder;

class PageDataTest : public EngineTest {
 protected:
  // Every shown line's text stands on its row, from the column its margin gives.
  void ExpectRowsHoldText() {
    const PageData& p = e().Page;
    for (int i = 1; i <= p.Lines; ++i) {
      if (p.Row[i] == 0) continue;
      const std::string row = f.pc.RowBytes(p.Row[i]);
      const std::string text(ShownText(r(), i));
      const size_t column = p.Kind[i] == LineKind::kCentred ? row.find_first_not_of(' ')
                                                            : static_cast<size_t>(p.Margin);
      if (text.empty()) {
        EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << "line " << i;
      } else {
        EXPECT_EQ(row.substr(column, text.size()), text) << "line " << i << "\n" << f.pc.Dump();
      }
    }
  }
  std::vector<LineKind> Kinds() { return {e().Page.Kind + 1, e().Page.Kind + 1 + e().Page.Lines}; }
};

TEST_F(PageDataTest, LinesHaveTheirKindTextAndRow) {
  Open(StoryBuilder()
           .Line("/C THE FOREST")
           .Line("/R-")
           .Line(" The forest is dark and the path well-")
           .Line("known to nobody at all; wolves howl far away over the hills, and the wind")
           .Line("carries rain.")
           .Line("/U A line of its own.")
           .Line("")
           .Line("[A] Go north, where [B] marks nothing")
           .Line("[B] Go south along the river, past the mill and the old stone bridge, and on "
                 "to the sea")
           .Choices({"end", "end"})
           .Label("end")
           .Line("/E"));
  ComposePage(r());
  using K = LineKind;
  EXPECT_EQ(Kinds(), (std::vector<K>{K::kCentred, K::kRule, K::kText, K::kWrapped, K::kText,
                                     K::kEmpty, K::kChoice, K::kChoice, K::kWrapped}));
  EXPECT_EQ(ShownText(r(), 1), "THE FOREST");
  EXPECT_EQ(ShownText(r(), 2), Repeat('-', 80));
  EXPECT_EQ(ShownText(r(), 5), "A line of its own.");
  EXPECT_EQ(ShownText(r(), 6), "");
  // The page of 9 lines stands from row 9.
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(e().Page.Row[i], 8 + i);
  ExpectRowsHoldText();
  // The choices: each letter's own line, whatever the text of another line holds.
  EXPECT_EQ(e().Page.ChoiceLine[0], 7);
  EXPECT_EQ(e().Page.ChoiceLine[1], 8);
  EXPECT_EQ(ChoiceLineOf(r(), 'b'), 8);
  EXPECT_EQ(ChoiceLineOf(r(), 'C'), 0);
}

TEST_F(PageDataTest, AWordTooLongForTheLineGoesOnInsideIt) {
  Open(StoryBuilder()
           .Line(" A hyphenated compound-word-that-goes-on-and-on-well-past-the-end-of-the-"
                 "line-here and more")
           .Line(Repeat('x', 100))
           .Jump("end")
           .Label("end")
           .Line("/E"));
  PromptKeys(" ");
  ComposePage(r());
  using K = LineKind;
  EXPECT_EQ(Kinds(), (std::vector<K>{K::kText, K::kWrappedInWord, K::kWrappedInWord}));
  ExpectRowsHoldText();
}

TEST_F(PageDataTest, APageTooLongForTheScreenGivesTheRowsAfterItsScrolling) {
  StoryBuilder story;
  for (int i = 1; i <= 26; ++i) story.Line("/U line " + std::to_string(i));
  story.Line("[A] on").Choices({"end"}).Label("end").Line("/E");
  Open(story);
  ComposePage(r());
  const PageData& p = e().Page;
  ASSERT_EQ(p.Lines, 27);
  // Written from row 4, the 27 lines and their line ends scroll the screen six times: the
  // last line stands on row 24, the first three have gone over the top.
  EXPECT_EQ(p.Row[27], 24);
  EXPECT_EQ(p.Row[4], 1);
  EXPECT_EQ(p.Row[3], 0);
  ExpectRowsHoldText();
}

TEST_F(PageDataTest, ShownAgainThePageGetsANewNumber) {
  Open(StoryBuilder().Label("start").Line("[A] Again").Choices({"start"}));
  ComposePage(r());
  const uint32_t first = e().Page.Serial;
  f.pc.PushKeys("a");
  AwaitChoice(r());
  ComposePage(r());
  EXPECT_EQ(e().Page.Serial, first + 1);
  EXPECT_EQ(e().Await.Screen, ScreenKind::kPage);
}

class WaitTest : public ::testing::Test {
 protected:
  WaitTest() : reader(std::make_unique<Reader>(pc)) { pc.reader = reader.get(); }
  void Open(const StoryBuilder& story) {
    folder.WriteFile("TEST.YRN", story.BuildString());
    ASSERT_EQ(OpenStoryFile(*reader, "TEST.YRN"), 0);
    ResetReading(*reader);
    DrawHelpBar(*reader);
  }
  void Turn() {
    ComposePage(*reader);
    AwaitChoice(*reader);
  }
  TempFolder folder;
  WaitLog pc;
  std::unique_ptr<Reader> reader;
};

TEST_F(WaitTest, EachWaitSaysWhatItTakes) {
  Open(StoryBuilder()
           .Line(" A pause.")
           .Line("//")
           .Line("/PN Your name?")
           .Line("[a] Left")
           .Line("[A] Left again")
           .Line("[b] Right")
           .Line("[c] Beyond the block")
           .Choices({"end", "end", "end"})
           .Label("end")
           .Line("/E"));
  // The pause drops a key pressed before it appears: the spacebar comes once it has looked.
  pc.PushKeyAfterPolls(1, ' ');
  pc.PushKeys("mary\r");
  pc.PushExtended(pc::key::kF1);
  pc.PushKeys("x\rb ");
  Turn();  // the pause
  Turn();  // the typed name
  Turn();  // the choices, F1 (two bytes), the help menu's X
  Turn();  // the name again (the step after the pause), Enter
  Turn();  // the choices again, B
  Turn();  // THE END
  const std::vector<Wait>& w = pc.waits;
  ASSERT_EQ(w.size(), 12u);
  EXPECT_EQ(w[0].Kind, WaitKind::kSpacebar);
  EXPECT_EQ(w[0].Screen, ScreenKind::kPage);
  // The five keys of the name are one wait.
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(w[k].Kind, WaitKind::kTyping);
    EXPECT_EQ(w[k].Serial, w[1].Serial);
  }
  EXPECT_EQ(w[1].Variable, VariableSlot('N'));
  EXPECT_TRUE(w[1].ProperName);
  EXPECT_EQ(w[1].Prompt, "Your name?");
  EXPECT_EQ(w[2].Serial, w[1].Serial);
  EXPECT_NE(w[1].Serial, w[0].Serial);
  // The letters that take a branch: the first of two A's, and not C, the fourth letter of a
  // block of three pointers.
  EXPECT_EQ(w[6].Kind, WaitKind::kChoice);
  EXPECT_EQ(w[6].Letters, "AB");
  EXPECT_TRUE(w[6].HotKeys);
  EXPECT_EQ(w[8].Kind, WaitKind::kHelpMenu);
  EXPECT_EQ(w[8].Screen, ScreenKind::kHelp);
  EXPECT_EQ(w[9].Kind, WaitKind::kTyping);
  EXPECT_EQ(w[9].Screen, ScreenKind::kPage);
  EXPECT_EQ(w[10].Kind, WaitKind::kChoice);
  EXPECT_EQ(w[11].Kind, WaitKind::kTheEnd);
}

}  // namespace
}  // namespace yarnspin::testing
