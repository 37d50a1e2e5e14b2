// State of the story engine: the story file and its cursor, the choice history, the
// interpreter, the formatter and the page.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "reader/bounded_string.h"
#include "reader/engine/page_data.h"
#include "storykit/story_format.h"

namespace yarnspin {

using storyfile::StoryPointer;

constexpr int kHistorySize = 6000;
constexpr int kPageLines = 50;
constexpr int kVariableSlots = 27;
// The first byte of the story text, right after the header record: where a reading starts.
constexpr StoryPointer kStoryTextStart{1, 0};
static_assert(kPageDataLines == kPageLines, "the page data describes every line of the page");

// How a history entry was reached from the entry before it: the key of a choice
// (kStepChoice | key), the jump after a page's spacebar prompt, the text after a '//' pause,
// or the start of the story; kStepUnknown when that is not known (a restored bookmark).
constexpr uint16_t kStepUnknown = 0;
constexpr uint16_t kStepChoice = 0x100;
constexpr uint16_t kStepJump = 0x200;
constexpr uint16_t kStepPause = 0x300;
constexpr uint16_t kStepStart = 0x400;

inline constexpr std::string_view VariableLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

struct StoryCursor {
  StoryPointer position{1, 0};                        // the next byte to be read
  uint8_t RecordBuffer[storyfile::kRecordSize] = {};  // the record of the position
  // RecordBuffer holds the record of the position (false after a jump to offset 0, after
  // crossing into the next record and after the header access).
  bool BufferValid = false;
  // The text has ended for this position: its record is not a whole record of the file, or
  // it lies outside the story text (record 0, a pointer beyond record 32767). Every further
  // byte reads as CR until the cursor is moved.
  bool Ended = false;
};

// The engine's part of one reading: everything but the story file itself, the history's
// entries and the page's lines. A new reading starts from these values (ResetReading assigns a
// fresh one); the history entries above MaxChoicesPtr and the page lines past CurrentLine
// are never read, so the 28 KB of them are left as they are.
struct EngineReading {
  StoryCursor Cursor;

  // The choice history: the current entry and the highest one written in this reading.
  int16_t ChoicesPtr = 0;
  int16_t MaxChoicesPtr = 0;
  // The furthest entry of the path being read. A step taken after backing up that leads
  // somewhere else than the entry stored at its place starts a new path there: the entries
  // above it, up to MaxChoicesPtr, belong to the path left behind. 0 when not yet known.
  int16_t PathChoicesPtr = 0;
  // How the entry that PushHistory records next is reached (set by whoever pushes it).
  uint16_t NextStep = kStepUnknown;

  // The interpreter.
  BoundedString<255> SourceLine;
  uint8_t LineTerminator = storyfile::kLineEnd;
  StoryPointer LineStart{1, 0};  // where the last source line began
  bool PageDone = false;
  BoundedString<50> ChoiceLetters;
  uint8_t BranchCount = 0;
  bool ChoicePending = false;
  bool ShowLine = true;
  bool ContinuesParagraph = true;
  uint8_t CommandLetter = ' ';
  uint8_t CommandArg = ' ';

  // The formatter.
  BoundedString<40> StoryVariables[kVariableSlots];
  uint8_t VariableIndex = 0;
  int16_t CurrentLine = 1;
  uint8_t CurrentColumn = 0;
  uint8_t WidestLine = 0;
  uint8_t SourcePos = 0;

  // The page.
  BoundedString<80> PageMargin;
  // The kind of the line the text of the source line begins, when it begins a fresh one.
  LineKind NextLineKind = LineKind::kText;
};

struct EngineState : EngineReading {
  // The story file. Its Path() is the story's file name in error reports and gives the
  // bookmark its name.
  pc::RecordFile StoryFile;
  // The choice history, entries 1 to 6000 (entry 0 unused).
  StoryPointer ChoiceHistory[kHistorySize + 1] = {};
  // How each entry was reached from the one before (a bookmark keeps it in its trail).
  uint16_t HistorySteps[kHistorySize + 1] = {};
  // The page: lines 1 to 50 (line 0 unused).
  BoundedString<80> PageBuffer[kPageLines + 1];

  // What the reader waits for and the page it showed, for the hosts (see page_data.h). They
  // outlast a reading, so that their serial numbers keep counting.
  Wait Await;
  PageData Page;

  // For a tool that reads the story as the reader does (yrnc check): called with `context`
  // for every text line once the interpreter has sorted it (line commands carried out,
  // choice letter taken), before the line goes into the page. The reader leaves it unset;
  // it is no part of a reading, so a new reading keeps it.
  void (*LineSorted)(void* context) = nullptr;
  void* LineSortedContext = nullptr;
};

}  // namespace yarnspin
