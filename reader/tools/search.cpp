// The writer's search (Alt-F10): asks for a text and reads on through the story, line by line
// in its stored form, until a line holds that text.
//
// The search only positions the story cursor. It interprets nothing, shows no story text and
// records nothing in the choice history: after a hit the next page is composed from the line
// after the matching one, so the matching line itself is not shown. Nothing is allocated here;
// the scan may run over a whole story of 32767 records.
#include <cstdint>
#include <string_view>

#include "reader/console/console.h"
#include "reader/engine/engine.h"
#include "reader/tools/tools.h"
#include "reader/tools/tools_text.h"

namespace yarnspin {

namespace {

constexpr int kPromptRow = 8;
constexpr int kStopRow = 17;
constexpr int kSpinnerColumn = 38;
// The spinner moves on every seventh line read.
constexpr uint32_t kLinesPerSpinnerStep = 7;

// The spinner's frames for steps 1 to 4, six characters each, drawn over one another.
constexpr std::string_view kSpinnerFrames[] = {
    " \xC4\xC4\xC4  ",
    "  \\   ",
    "  \xB3   ",
    "  /   ",
};
static_assert(kSpinnerFrames[0].size() == 6 && kSpinnerFrames[1].size() == 6 &&
              kSpinnerFrames[2].size() == 6 && kSpinnerFrames[3].size() == 6);

// Whether the line read last holds the search text. Only the first 80 characters of the
// line take part, and case is ignored for a to z only. An empty text never matches.
bool LineHoldsSearchText(const Reader& r) {
  const std::string_view text = r.tools.SearchString.View();
  if (text.empty()) return false;
  const BoundedString<80> line = UpperCaseCopy(r.engine.SourceLine.View());
  return line.View().find(text) != std::string_view::npos;
}

// Reads on from the story cursor until a line holds the text, the story has been read to its
// last byte, or a key is waiting. Returns whether a line held the text.
bool Scan(Reader& r) {
  // The scan reads the story file straight through: the file layer may read ahead for it,
  // and stops reading ahead when the scan ends, so that the reading after it sees the file
  // as it is then.
  struct ReadingAhead {
    explicit ReadingAhead(pc::RecordFile& f) : file(f) { file.SetReadAhead(true); }
    ~ReadingAhead() { file.SetReadAhead(false); }
    pc::RecordFile& file;
  } reading_ahead(r.engine.StoryFile);
  // 32 bits: a story of 32767 records holds fewer than 2^23 lines, so the count never wraps
  // and the spinner keeps turning over any story.
  uint32_t lines_read = 0;
  int spinner_step = 0;
  bool found = false;
  do {
    ReadSourceLine(r);
    ++lines_read;
    if (lines_read % kLinesPerSpinnerStep == 0) {
      r.pc.GotoXY(kSpinnerColumn, kStopRow);
      ++spinner_step;
      WriteAtCursor(r, kSpinnerFrames[spinner_step - 1]);
      if (spinner_step == 4) spinner_step = 0;
    }
    found = LineHoldsSearchText(r);
    // One key test per line, so that a key stops the scan within one line.
  } while (!found && !AtEndOfStory(r) && !r.pc.KeyPressed());
  return found;
}

// Whether position a comes before position b in the story file.
bool Before(StoryPointer a, StoryPointer b) {
  return storyfile::TextIndex(a) < storyfile::TextIndex(b);
}

}  // namespace

void WriterSearch(Reader& r) {
  r.console.SpecialKey = false;
  r.tools.SearchUsed = true;

  MarkScreen(r, ScreenKind::kSearch);
  ClearTextArea(r);
  r.pc.GotoXY(1, kPromptRow);
  WriteOutLine(r, "WRITER'S SEARCH");
  WriteOutLine(r, Run<15>(kBoxHorizontal));
  WriteOutLine(r);
  if (r.tools.SearchString.Empty()) {
    WriteOutLine(r, "Enter search string");
  } else {
    WriteOut(r, "Enter search string or press Enter to find ");
    WriteOutLine(r, r.tools.SearchString);
  }
  WriteOutLine(r);
  WriteOut(r, "> ");

  // What was typed becomes the search text even when a hot key ended the typing; Enter alone
  // keeps the text of the search before.
  MarkWait(r, WaitKind::kSearchText);
  const BoundedString<80> typed = UpperCaseCopy(EditLine(r));
  if (!typed.Empty()) {
    r.tools.SearchString = typed;
    r.tools.SearchHasResume = false;  // a new text is looked for from the reading on
  }
  if (r.console.SpecialKey) return;

  r.tools.SearchHit = true;
  r.pc.GotoXY(1, kStopRow);
  WriteOut(r, "Press any key to stop search");
  // The same text again goes on after the last hit, also when the reading has since gone
  // back before it (the page after the hit ended in a jump to an earlier page): else that
  // hit would be found again and again.
  if (r.tools.SearchHasResume && Before(r.engine.Cursor.position, r.tools.SearchResume)) {
    MoveCursor(r, r.tools.SearchResume);
  }
  if (Scan(r)) {
    r.tools.SearchHasResume = true;
    r.tools.SearchResume = r.engine.Cursor.position;
    return;
  }
  r.tools.SearchHasResume = false;

  // Nothing found: tell why, wait for a key and start the story again from its beginning.
  ClearTextArea(r);
  r.pc.GotoXY(1, kPromptRow);
  if (r.pc.KeyPressed()) {
    // The key that stopped the scan is taken whole, so that it does nothing else: not even
    // answer the prompt that follows.
    ReadWholeKey(r);
    WriteCentred(r, "Search interrupted");
  } else {
    BoundedString<80> message(std::string_view("Can't find "));
    message.Append(r.tools.SearchString.View());
    WriteCentredLine(r, message);
  }
  WriteOutLine(r);
  WriteCentred(r, " Press a key to continue ");
  MarkWait(r, WaitKind::kAnyKey, false);
  r.pc.ReadKey();
  r.engine.ChoicesPtr = 1;
  ReseatCursor(r);
}

}  // namespace yarnspin
