// The tools' tests: a reader on the headless console with a story open and the help bar
// drawn, and a model of the screen the test expects, compared in its golden text form.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
using testsupport::kReverse;

class ToolsTest : public ::testing::Test {
 protected:
  ToolsTest() : pc(f.pc), r(f.r()) {}

  // Opens the story and draws the screen as a story reading has it: the help bar on row 1.
  void Open(const storykit::StoryBuilder& story) {
    file_ = story.BuildString();
    f.OpenStory("TALE.YRN", story);
    InitConsole(r);
    DrawHelpBar(r);
  }
  void Open() { Open(storykit::StoryBuilder().Line(" Once upon a time.").Line("/E")); }

  // The screen as it stands, to build the expected one on.
  ExpectedScreen Now() const { return ExpectedScreen::Of(pc); }

  void ExpectScreen(const ExpectedScreen& expected) const {
    EXPECT_TRUE(testsupport::ScreenIs(pc, expected.Golden()));
  }
  void ExpectScreen(std::string_view golden) const {
    EXPECT_TRUE(testsupport::ScreenIs(pc, golden));
  }

  // A key pressed only after the program has started to wait for it, so that a prompt that
  // drops the keys already waiting when it appears does not drop this one.
  void PressLater(int ch) { pc.PushKeyAfterPolls(1, ch); }
  void PressExtendedLater(int code) {
    pc.PushKeyAfterPolls(1, 0);
    pc.PushKey(code);
  }

  // The number of source lines from p to the end of the story text: each CR or ESC ends one,
  // and a last line without a terminator is ended by the end of the file.
  int LinesFrom(StoryPointer p) const {
    const size_t whole = file_.size() / storyfile::kRecordSize * storyfile::kRecordSize;
    const size_t begin = static_cast<size_t>(storyfile::kRecordSize) +
                         static_cast<size_t>(storyfile::TextIndex(p.record, p.offset));
    int lines = 0;
    bool open = true;  // a line has begun that no terminator has ended yet
    for (size_t i = begin; i < whole; ++i) {
      const uint8_t b = storyfile::Scramble(static_cast<uint8_t>(file_[i]));
      open = b != storyfile::kLineEnd && b != storyfile::kBranchStart;
      if (!open) ++lines;
    }
    return begin >= whole || open ? lines + 1 : lines;
  }

  ReaderFixture f;
  std::string file_;
  pc::HeadlessConsole& pc;
  Reader& r;
};

}  // namespace yarnspin::testing
