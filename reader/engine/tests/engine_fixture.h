// The engine's tests: a reader on the headless console with a story open, the story
// variables at their starting values and the help bar drawn; and the story area the test
// expects (tests/support/expected_screen.h).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/headless.h"
#include "reader/console/console.h"
#include "reader/engine/engine.h"
#include "reader/testing/reader_fixture.h"
#include "storykit/builder.h"
#include "tests/support/expected_screen.h"

namespace yarnspin::testing {

using testsupport::ExpectedScreen;
using testsupport::kBright;
using testsupport::kPlain;

class EngineTest : public ::testing::Test {
 protected:
  Reader& r() { return f.r(); }
  EngineState& e() { return f.r().engine; }

  // Opens the story as the story opening leaves it (a fresh reading at the start of the
  // text), with the help bar on row 1.
  void Open(const storykit::StoryBuilder& story) {
    builder = story;
    f.OpenStory("TEST.YRN", story);
    DrawHelpBar(r());
  }
  StoryPointer At(std::string_view label) const { return builder.PositionOf(label); }

  // Keys for a prompt that drops a key pressed before it appears: the first key shows up only
  // once the prompt has looked.
  void PromptKeys(std::string_view keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i == 0) {
        f.pc.PushKeyAfterPolls(1, static_cast<uint8_t>(keys[i]));
      } else {
        f.pc.PushKey(static_cast<uint8_t>(keys[i]));
      }
    }
  }
  void PromptHotKey(int code) {
    f.pc.PushKeyAfterPolls(1, 0);
    f.pc.PushKey(code);
  }

  // The screen with rows 3 to 25, the story area, blank: rows 1 and 2 (the help bar) are not
  // the engine's, and are taken as they stand.
  ExpectedScreen StoryArea() const { return ExpectedScreen::Of(f.pc).Clear(3, 25); }
  void ExpectScreen(const ExpectedScreen& want) const {
    EXPECT_TRUE(testsupport::ScreenIs(f.pc, want.Golden()));
  }

  // The page as composed: lines 1 to CurrentLine, the last empty when it has no text yet.
  std::vector<std::string> PageLines() {
    std::vector<std::string> lines;
    for (int i = 1; i <= e().CurrentLine; ++i) {
      if (i == e().CurrentLine && e().CurrentColumn == 0) {
        lines.emplace_back();
      } else {
        lines.emplace_back(e().PageBuffer[i].View());
      }
    }
    return lines;
  }

  ReaderFixture f;
  storykit::StoryBuilder builder;
};

inline std::string Repeat(char ch, int n) {
  return std::string(static_cast<size_t>(n), ch);
}

}  // namespace yarnspin::testing
