// The engine's tests: a reader on the headless console with a story open, the story
// variables at their starting values and the help bar drawn; and the story area the test
// expects, compared in the screen's golden text form.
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
#include "tests/support/screen_golden.h"

namespace yarnspin::testing {

// Attribute letters of HeadlessConsole::AttrRow.
constexpr char kPlain = '7';   // the standard output and the clearing
constexpr char kBright = 'F';  // WriteAtCursor and the writes built on it

// Rows 3 to 25 as a test expects them: blank in the plain attribute unless put.
class StoryArea {
 public:
  StoryArea() {
    for (auto& row : chars_) row.assign(80, ' ');
    for (auto& row : attrs_) row.assign(80, kPlain);
  }
  // CP437 bytes from column x of row y.
  StoryArea& Put(int x, int y, std::string_view bytes, char attr = kBright) {
    for (char ch : bytes) {
      chars_[y][x - 1] = ch;
      attrs_[y][x - 1] = attr;
      ++x;
    }
    return *this;
  }
  const std::string& Chars(int y) const { return chars_[y]; }
  const std::string& Attrs(int y) const { return attrs_[y]; }

 private:
  std::string chars_[26];
  std::string attrs_[26];
};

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

  // Rows 1 and 2 (the help bar) are not the engine's: they are taken as they stand.
  void ExpectStoryArea(const StoryArea& want) {
    std::vector<std::string> rows, attrs;
    for (int y = 1; y <= 25; ++y) {
      rows.push_back(y < 3 ? f.pc.Row(y) : pc::Cp437ToUtf8(want.Chars(y)));
      attrs.push_back(y < 3 ? f.pc.AttrRow(y) : want.Attrs(y));
    }
    EXPECT_TRUE(testsupport::ScreenIs(f.pc, testsupport::GoldenScreen(rows, attrs)));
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
