// The story interpreter: reads the story text as source lines and branch blocks, sorts the
// lines into flowing text, paragraph starts, line commands, choice lines and page commands,
// and ends the page at a page command or a branch block.
#include "reader/console/console.h"
#include "reader/engine/engine.h"
#include "reader/engine/engine_internal.h"

namespace yarnspin {

namespace {

constexpr uint8_t kCR = storyfile::kLineEnd;
constexpr uint8_t kESC = storyfile::kBranchStart;
constexpr std::string_view kLineCommands = "SCUR";
constexpr std::string_view kPageCommands = "E/IP";

// The text ran out before a branch block or a '/E' line. The page ends as '/E' ends it, so
// that the THE END banner offers Home, PgUp and End instead of empty lines without end. A
// last line without its CR is still taken as a line.
void EndOfText(Reader& r) {
  EngineState& e = r.engine;
  if (!e.SourceLine.Empty()) {
    HandleTextLine(r);
    if (e.PageDone || r.control.LeaveStory) return;
  }
  e.SourceLine = "/E";
  HandleTextLine(r);
}

// The spacebar prompt before a continuation jump. Unlike SpacebarPrompt it always waits, also
// with the cursor on row 4: a page long enough to wrap the cursor round to row 4 would
// otherwise jump without a key, and a jump back to it would repeat for ever.
void ContinuationPrompt(Reader& r) {
  if (r.pc.WhereY() == 4) {
    WaitForSpacebar(r);
  } else {
    SpacebarPrompt(r);
  }
}

}  // namespace

void ComposePage(Reader& r) {
  EngineState& e = r.engine;
  e.ChoicePending = true;
  e.PageDone = false;
  e.ChoiceLetters.Clear();
  // A page that does not end at a choice block offers no pointer to follow.
  e.BranchCount = 0;
  e.WidestLine = 0;
  e.CurrentColumn = 0;
  e.CurrentLine = 1;
  do {
    ReadSourceLine(r);
    if (e.LineTerminator == kESC) {
      HandleBranchBlock(r);
    } else if (e.Cursor.Ended) {
      EndOfText(r);
    } else {
      HandleTextLine(r);
    }
  } while (!r.control.LeaveStory && !e.PageDone);
}

void ReadSourceLine(Reader& r) {
  EngineState& e = r.engine;
  BoundedString<255>& line = e.SourceLine;
  line.Clear();
  for (;;) {
    uint8_t b;
    // The end of the text reads as CR.
    if (!FetchStoryByte(r, b)) b = kCR;
    if (b == kCR || b == kESC) {
      e.LineTerminator = b;
      if (b == kESC) e.PageDone = true;
      return;
    }
    // Beyond 255 characters the rest of the line is dropped up to its terminator.
    line.Append(static_cast<char>(b));
  }
}

void HandleTextLine(Reader& r) {
  EngineState& e = r.engine;
  SubstituteVariables(r);
  e.ShowLine = true;
  e.ContinuesParagraph = true;
  if (IsCommand(r, e.SourceLine, kLineCommands)) {
    switch (e.CommandLetter) {
      case 'C':
        HandleCentre(r);
        break;
      case 'R':
        HandleRule(r);
        break;
      case 'S':
        HandleSetVariable(r);
        break;
      case 'U':
        HandleLineBreak(r);
        break;
      default:
        break;
    }
  }
  const BoundedString<255>& line = e.SourceLine;
  if (line.Length() >= 1 && line[0] == ' ') e.ContinuesParagraph = false;
  if (line.Length() >= 2 && line[0] == '/') e.ContinuesParagraph = false;
  if (line.Length() >= 3 && line[0] == '[' && line[2] == ']') {
    e.ChoiceLetters.Append(static_cast<char>(UpperCase(line.Byte(1))));
    e.ContinuesParagraph = false;
  }
  if (!e.ContinuesParagraph) FlushLine(r);
  if (e.ShowLine) AddTextToPage(r);
  if (IsCommand(r, e.SourceLine, kPageCommands)) ShowPage(r);
}

void HandleBranchBlock(Reader& r) {
  EngineState& e = r.engine;
  e.BranchCount = NextStoryByte(r);
  if (e.BranchCount == 0) {
    ShowPage(r);
    ContinuationPrompt(r);
    e.ChoicePending = false;
    FollowPointer(r);
  } else if (e.ChoiceLetters.Empty()) {
    for (int i = 0; i < e.BranchCount; ++i) SkipPointer(r);
    e.ChoicePending = false;
  } else {
    ShowPage(r);
    // The answer is echoed one column right of the page margin, below the page.
    BoundedString<80> lead = e.PageMargin;
    lead.Append(' ');
    WriteOut(r, lead);
  }
}

bool IsCommand(Reader& r, std::string_view line, std::string_view letters) {
  if (line.size() < 2 || line[0] != '/') return false;
  const char letter = static_cast<char>(UpperCase(static_cast<uint8_t>(line[1])));
  if (letters.find(letter) == std::string_view::npos) return false;
  r.engine.CommandLetter = static_cast<uint8_t>(letter);
  return true;
}

BoundedString<255> StripCommand(std::string_view line) {
  if (line.size() <= 2) return {};
  return line.substr(line[2] == ' ' ? 3 : 2);
}

BoundedString<80> TakeCommandArg(Reader& r, std::string_view text) {
  BoundedString<80> rest = text;
  r.engine.CommandArg = ' ';
  if (rest.Empty()) return rest;
  r.engine.CommandArg = UpperCase(rest.Byte(0));
  const std::string_view view = rest.View();
  return view.substr(view.size() >= 2 && view[1] == ' ' ? 2 : 1);
}

}  // namespace yarnspin
