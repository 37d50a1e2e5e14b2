// The bookmark restore on arbitrary bytes: the input is the whole bookmark file of a small
// story, its edition trail after a Ctrl-Z included, and the user answers Y to the offer.
//
// The outcome must be what the reading rules give: either a problem (the message, then the
// story from its beginning with fresh variables) or the restored variables and history, with
// the cursor on the last restored step; or, where a trail tells of another edition of the
// story, the path aligned with it, every step of which starts a page, resumed at a page of
// the saved path (found again only at the saved place) or at the start. The file is never
// changed by being read, and a few pages read from wherever the bookmark points never crash
// or read outside the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/bookmark_rules.h"
#include "fuzz/bookmark_story.h"
#include "fuzz/fuzz_support.h"
#include "platform/headless.h"
#include "reader/console/console.h"
#include "reader/context.h"
#include "reader/control/control.h"
#include "reader/control/edition.h"
#include "reader/engine/engine.h"
#include "storykit/builder.h"

namespace yarnfuzz {

namespace {

// The variables restored are those the rules read, but for one that a trail that fits kept
// as it was (with a CR or a Ctrl-Z, which its line holds as '?').
void CheckVariables(const yarnspin::EngineState& e, const BookmarkContent& expected, bool trail) {
  for (int slot = 0; slot < yarnspin::kVariableSlots; ++slot) {
    const std::string_view value = e.StoryVariables[slot].View();
    const std::string& read = expected.variables[static_cast<size_t>(slot)];
    Check(value == read || (trail && yarnspin::edition::VariableLine(value) == read),
          "a variable was restored wrongly");
  }
}

}  // namespace

int BookmarkOneInput(const uint8_t* data, size_t size) {
  const std::string bookmark(reinterpret_cast<const char*>(data), size);
  EnterEmptyScratchFolder();
  WriteFile("STORY.YRN", BookmarkStory());
  WriteFile("STORY.SAV", bookmark);

  pc::HeadlessConsole console;
  auto reader = std::make_unique<yarnspin::Reader>(console);
  yarnspin::Reader& r = *reader;
  const yarnspin::EngineState& e = r.engine;
  console.PushKey('y');
  console.PushKey(' ');  // takes the problem message, if there is one
  const auto expected = ReadBookmarkByTheRules(bookmark);

  try {
    yarnspin::InitConsole(r);
    yarnspin::ChooseStory(r);
    yarnspin::BeginReading(r);
  } catch (const pc::KeysExhausted&) {
    Fail("the bookmark offer and its message want more than two keys");
  } catch (const pc::ProgramEnded&) {
    Fail("reading a bookmark ended the reader");
  }
  const bool problem_shown = console.Row(1).starts_with("Sorry, there is a problem");
  using Resumption = yarnspin::ControlState::Resumption;
  const Resumption& resumed = r.control.Resumed;
  if (!expected) {
    Check(resumed.kind == Resumption::kProblem, "a problem was not told as one");
    Check(problem_shown, "a bookmark that breaks the rules was taken");
    Check(e.ChoicesPtr == 1 && e.MaxChoicesPtr == 1, "a problem bookmark left a history");
    Check(e.ChoiceHistory[1] == yarnspin::StoryPointer{1, 0}, "a problem bookmark moved entry 1");
    Check(e.StoryVariables[0] == "Invalid Variable Name", "slot 0 not reset after a problem");
    for (int slot = 1; slot < yarnspin::kVariableSlots; ++slot) {
      const char fresh[2] = {'\\', static_cast<char>('A' + slot - 1)};
      Check(e.StoryVariables[slot] == std::string_view(fresh, 2), "a variable not reset");
    }
    Check(console.KeysLeft() == 0, "the problem message took no key");
  } else if (resumed.kind != Resumption::kAsSaved) {
    // The trail told of another edition: the saved path was aligned with the story as it is,
    // every step of the path resumed starts a page, and the page resumed at is a page of the
    // saved path (the same fingerprint as a saved step) or the start; "found again" only at
    // the saved place.
    const int n = static_cast<int>(expected->history.size());
    Check(!problem_shown, "a bookmark within the rules was called a problem");
    Check(resumed.trail && resumed.changed, "a place was looked for without a trail");
    Check(resumed.saved == n, "the steps saved are miscounted");
    const int k = resumed.entries;
    Check(k >= 1 && k <= n, "more pages were resumed with than saved");
    Check(e.ChoicesPtr == k && e.MaxChoicesPtr == k, "the pages resumed are not the history");
    Check(e.ChoiceHistory[1] == yarnspin::StoryPointer{1, 0}, "a path that does not start at 1:0");
    for (int i = 1; i <= k; ++i) {
      Check(StartsAPage(e.ChoiceHistory[i]), "a step found again does not start a page");
    }
    Check(resumed.place >= 1 && resumed.place <= n, "the place resumed at is no saved step");
    const std::vector<uint32_t> saved = TrailFingerprints(bookmark, n);
    const uint32_t resumed_at = [&] {
      yarnspin::edition::PageReader pages(r);
      return pages.Fingerprint(e.ChoiceHistory[k]);
    }();
    if (resumed.kind == Resumption::kFound || resumed.kind == Resumption::kBack) {
      Check(k > 1, "a place found again at the start of the story");
      Check(!saved.empty() && resumed_at == saved[static_cast<size_t>(resumed.place - 1)],
            "the page resumed at is not the saved page it is said to be");
      Check((resumed.kind == Resumption::kFound) == (resumed.place == n),
            "\"found again\" where the place is not the saved place");
    } else {
      Check(k == 1, "a place not found, but not the start");
    }
    CheckVariables(e, *expected, resumed.trail);
    Check(e.Cursor.position == e.ChoiceHistory[k], "the cursor is not on the last step");
    Check(console.KeysLeft() == 0, "the screen about the new edition took no key");
  } else {
    // No trail, one that does not fit, or one whose pages all match: the place is taken
    // exactly as the reading rules give it, as if there were no trail.
    Check(resumed.kind == Resumption::kAsSaved, "a sound bookmark was not taken");
    Check(!problem_shown, "a bookmark within the rules was called a problem");
    const int n = static_cast<int>(expected->history.size());
    Check(e.ChoicesPtr == n && e.MaxChoicesPtr == n, "another number of steps was restored");
    for (int i = 1; i <= n; ++i) {
      const auto& p = e.ChoiceHistory[i];
      const auto& want = expected->history[static_cast<size_t>(i - 1)];
      Check(p.record == want.first && p.offset == want.second, "a step was restored wrongly");
    }
    CheckVariables(e, *expected, resumed.trail);
    Check(e.Cursor.position == e.ChoiceHistory[n], "the cursor is not on the last step");
    Check(console.KeysLeft() == 1, "the accepted bookmark took a key of the story");
  }

  // A few pages from there: the spacebar, a choice, back up, the diagnostics and home.
  console.PushKeys(" A ");
  console.PushExtended(pc::key::kPgUp);
  console.PushKey(' ');
  console.PushExtended(pc::key::kAltF2);
  console.PushKey(' ');
  console.PushExtended(pc::key::kHome);
  console.PushKeys(" B");
  try {
    int turns = 0;
    do {
      yarnspin::ComposePage(r);
      yarnspin::AwaitChoice(r);
      Check(++turns < 10000, "pages are composed again and again without a key being read");
    } while (!r.control.LeaveStory);
  } catch (const pc::KeysExhausted&) {
  } catch (const pc::ProgramEnded&) {
    Fail("reading from a restored place ended the reader");
  }
  r.engine.StoryFile.Close();

  std::string after;
  Check(ReadFile("STORY.SAV", after) && after == bookmark, "reading a bookmark changed it");
  return 0;
}

}  // namespace yarnfuzz

YARN_FUZZ_ENTRY(yarnfuzz::BookmarkOneInput)
