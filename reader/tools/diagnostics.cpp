// The two hidden screens: the diagnostics listing of the choice history (Alt-F2) and the read
// count (Alt-F6). Both only read the reader's state, and both end by putting the story cursor
// back at the current history entry, so the page is composed again from there.
#include <cstdint>
#include <string_view>

#include "reader/console/console.h"
#include "reader/console/console_state.h"
#include "reader/engine/engine.h"
#include "reader/tools/tools.h"
#include "reader/tools/tools_text.h"

namespace yarnspin {

namespace {

// An entry that leaves the cursor beyond this column ends its row.
constexpr int kLastEntryColumn = 64;
// The listing pauses once the cursor has passed this row.
constexpr int kLastListingRow = 23;
// The row on which the spacebar prompt shows nothing and returns at once.
constexpr int kFirstPageRow = 4;

void WriteNumber(Reader& r, int16_t number) {
  WriteOut(r, NumberToText(number));
}

// One entry of the listing: '═', its number, "═> ", record '/' offset, three blanks.
void WriteEntry(Reader& r, int16_t index) {
  const StoryPointer entry = r.engine.ChoiceHistory[index];
  WriteOut(r, std::string_view(&kBoxDoubleHorizontal, 1));
  WriteNumber(r, index);
  WriteOut(r, "\xCD> ");
  WriteNumber(r, entry.record);
  WriteOut(r, "/");
  WriteNumber(r, entry.offset);
  WriteOut(r, "   ");
}

// The closing pause of the listing. The spacebar prompt does not wait while the cursor is on
// row 4 (a page with nothing shown yet), which is where the cursor stands when the entries of
// a continuation screen fill exactly its first three rows; without a wait that last screen
// would be overdrawn at once by the story. The cursor is moved off that row first; the prompt
// itself always stands on row 25.
void ClosingPause(Reader& r) {
  if (r.pc.WhereY() == kFirstPageRow) r.pc.GotoXY(1, kFirstPageRow + 1);
  SpacebarPrompt(r);
}

// The heading stands on row 2 and a continuation screen covers the help bar; the pages of the
// story clear only rows 3 to 25, so without this the heading (or entries over the help bar)
// would stay on every page until the story is left. Rows 1 and 2 are put back as the opening
// of the story drew them.
void RestoreTopRows(Reader& r) {
  r.pc.Window(1, 1, pc::kColumns, 2);
  r.pc.ClrScr();
  r.pc.Window(1, 1, pc::kColumns, pc::kRows);
  WriteAt(r, HelpBar, 1, 1, false, 0);
}

}  // namespace

void DiagnosticsScreen(Reader& r) {
  MarkScreen(r, ScreenKind::kDiagnostics);
  ClearTextArea(r);
  WriteOutLine(r);
  WriteOutLine(r, "Amazing Secret Diagnostics Screen");
  WriteOutLine(r, Run<33>(kBoxHorizontal));
  WriteOutLine(r);
  WriteOut(r, "MaxChoicesPtr = ");
  WriteNumber(r, r.engine.MaxChoicesPtr);
  WriteOut(r, "   ChoicesPtr = ");
  WriteNumber(r, r.engine.ChoicesPtr);
  WriteOutLine(r);
  WriteOutLine(r);

  // Entry 1 is always listed; the history holds no entries beyond its size.
  int16_t last = r.engine.MaxChoicesPtr;
  if (last > kHistorySize) last = kHistorySize;
  int16_t index = 1;
  do {
    WriteEntry(r, index);
    if (r.pc.WhereX() > kLastEntryColumn) WriteOutLine(r);
    // The continuation screens start at row 1, over the help bar: the listing takes all it
    // can get, and nothing else of the reader writes there while a story is read.
    if (r.pc.WhereY() > kLastListingRow) {
      SpacebarPrompt(r);
      ClearTextArea(r);
    }
    ++index;
  } while (index <= last && !r.console.SpecialKey);

  if (!r.console.SpecialKey) ClosingPause(r);
  RestoreTopRows(r);
  ReseatCursor(r);
}

void ReadCountScreen(Reader& r) {
  MarkScreen(r, ScreenKind::kReadCount);
  ClearTextArea(r);
  r.pc.GotoXY(1, 12);
  BoundedString<80> message(std::string_view("This story has been read "));
  message.Append(NumberToText(r.control.ReadCount).View());
  message.Append(" times.");
  WriteCentredLine(r, message);
  WriteOutLine(r);
  WriteCentred(r, "Press spacebar to continue ");
  // Any key continues. Only one character is taken: the code of an extended key stays for
  // the next key read.
  MarkWait(r, WaitKind::kAnyKey, false);
  r.pc.ReadKey();
  ReseatCursor(r);
}

}  // namespace yarnspin
