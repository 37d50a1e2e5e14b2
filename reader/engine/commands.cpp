// The reader's commands: the answer to a page's choices and the hot keys.
#include "reader/console/console.h"
#include "reader/engine/engine.h"

namespace yarnspin {

namespace {

constexpr uint8_t kHome = 71;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kPgUp = 73;
constexpr uint8_t kAltD = 32;
constexpr uint8_t kF1 = 59;
constexpr uint8_t kAltF2 = 105;
constexpr uint8_t kAltF6 = 109;
constexpr uint8_t kAltF10 = 113;

// Waits for an offered letter (or any key when none is offered) or a hot key, and follows the
// branch the letter selects.
// Marks the choice wait: the letters that take a branch, or THE END.
void MarkChoiceWait(Reader& r) {
  EngineState& e = r.engine;
  if (e.ChoiceLetters.Empty() || e.BranchCount == 0) {
    MarkWait(r, WaitKind::kTheEnd);
    return;
  }
  MarkWait(r, WaitKind::kChoice);
  const std::string_view letters = e.ChoiceLetters.View();
  for (size_t k = 0; k < letters.size() && k < e.BranchCount; ++k) {
    if (letters.find(letters[k]) == k) e.Await.Letters.Append(letters[k]);
  }
}

void ChoiceWait(Reader& r) {
  EngineState& e = r.engine;
  ConsoleState& c = r.console;
  bool accepted = false;
  MarkChoiceWait(r);
  do {
    const uint8_t ch = GetKey(r);
    c.LastKey = UpperCase(ch);
    KeyClick(r);
    if (c.SpecialKey) break;
    // No letter offered (THE END): any key is taken. Choice lines on a page that ends in THE
    // END collect letters that no block gives a pointer (the count is 0): none is offered.
    if (e.ChoiceLetters.Empty() || e.BranchCount == 0) {
      accepted = true;
      break;
    }
    // The first of two equal letters wins. A letter whose place is beyond the block's count
    // has no pointer of its own (the bytes after the block are text): it is not offered.
    const size_t found = e.ChoiceLetters.View().find(static_cast<char>(c.LastKey));
    if (found == std::string_view::npos || found >= e.BranchCount) continue;
    const char echo = static_cast<char>(c.LastKey);
    WriteOut(r, std::string_view(&echo, 1));
    accepted = true;
    for (size_t i = 0; i < found; ++i) SkipPointer(r);
    e.NextStep = static_cast<uint16_t>(kStepChoice | c.LastKey);
    FollowPointer(r);
  } while (!accepted && !c.SpecialKey);
}

// One of the tools' screens, or a new composition of the page when the reader has none.
void OpenTool(Reader& r, void (*tool)(Reader&)) {
  if (tool != nullptr) {
    tool(r);
  } else {
    ReseatCursor(r);
  }
}

void DispatchHotKey(Reader& r) {
  ConsoleState& c = r.console;
  const HotKeyTools& tools = r.hot_key_tools;
  r.control.LeaveStory = false;
  if (c.SpecialKeyCode == kAltF10 && tools.Search != nullptr) tools.Search(r);
  if (!r.tools.SearchHit) {
    if (c.SpecialKeyCode == kF1 && tools.Help != nullptr) tools.Help(r);
    if (c.SpecialKey) {
      c.SpecialKey = false;
      switch (c.SpecialKeyCode) {
        case kHome:
          r.engine.ChoicesPtr = 1;
          ReseatCursor(r);
          break;
        case kEnd:
          r.control.LeaveStory = true;
          break;
        case kPgUp:
        case kAltD:
          BackUp(r);
          break;
        case kAltF2:
          OpenTool(r, tools.Diagnostics);
          break;
        case kAltF6:
          OpenTool(r, tools.ReadCountScreen);
          break;
        default:
          // F1 or Alt-F10 pressed inside the help, or Alt-F10 inside the search's input: the
          // cursor may still stand on a branch block's pointers, so the page is composed
          // again from the current history entry.
          ReseatCursor(r);
          break;
      }
    }
  }
  r.tools.SearchHit = false;
}

}  // namespace

void AwaitChoice(Reader& r) {
  if (!r.console.SpecialKey && r.engine.ChoicePending) ChoiceWait(r);
  if (r.console.SpecialKey) DispatchHotKey(r);
}

}  // namespace yarnspin
