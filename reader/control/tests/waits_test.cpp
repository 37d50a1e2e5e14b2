// The waits of opening, leaving and choosing a story, as a host reads them: the whole reader
// from the story list to the closing screen, the wait noted at every key it reads.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reader/control/control.h"
#include "reader/control/tests/control_test_util.h"
#include "reader/engine/engine.h"

namespace yarnspin {
namespace {

TEST(Waits, TheReadersOwnQuestionsAndPromptsSayWhatTheyAre) {
  testing::TempFolder folder;
  folder.WriteFile("A.YRN", testing::ChainStory(5).BuildString());
  folder.WriteFile("B.YRN", testing::ChainStory(2).BuildString());
  folder.WriteFile("A.SAV", "a bookmark with a problem\r\n");
  testing::WaitLog pc;
  auto reader = std::make_unique<Reader>(pc);
  pc.reader = reader.get();
  // The name, the resume offer, the problem's key, four choices, THE END, the save offer,
  // and an empty name to quit.
  pc.PushKeys("a\ryqaaaa n\r");
  try {
    RunReader(*reader);
  } catch (const pc::ProgramEnded&) {
  }
  const struct {
    WaitKind kind;
    ScreenKind screen;
    bool hot_keys;
  } want[] = {
      {WaitKind::kStoryName, ScreenKind::kStoryList, false},
      {WaitKind::kStoryName, ScreenKind::kStoryList, false},
      {WaitKind::kQuestion, ScreenKind::kBookmark, false},
      {WaitKind::kAnyKey, ScreenKind::kBookmark, false},
      {WaitKind::kChoice, ScreenKind::kPage, true},
      {WaitKind::kChoice, ScreenKind::kPage, true},
      {WaitKind::kChoice, ScreenKind::kPage, true},
      {WaitKind::kChoice, ScreenKind::kPage, true},
      {WaitKind::kTheEnd, ScreenKind::kPage, true},
      {WaitKind::kQuestion, ScreenKind::kSavePlace, false},
      {WaitKind::kStoryName, ScreenKind::kStoryList, false},
  };
  const std::vector<Wait>& w = pc.waits;
  ASSERT_EQ(w.size(), std::size(want));
  for (size_t k = 0; k < std::size(want); ++k) {
    EXPECT_EQ(w[k].Kind, want[k].kind) << "key " << k;
    EXPECT_EQ(w[k].Screen, want[k].screen) << "key " << k;
    EXPECT_EQ(w[k].HotKeys, want[k].hot_keys) << "key " << k;
  }
  EXPECT_EQ(w[4].Letters, "A");
  // The two keys of the name are one wait; every other key its own.
  EXPECT_EQ(w[1].Serial, w[0].Serial);
  for (size_t k = 2; k < std::size(want); ++k) EXPECT_GT(w[k].Serial, w[k - 1].Serial);
}

}  // namespace
}  // namespace yarnspin
