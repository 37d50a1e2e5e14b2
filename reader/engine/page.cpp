// Page display: the composed page on the screen, centred as a block, and the page commands
// that end it: THE END, the pause and the input of a story variable.
#include "reader/console/console.h"
#include "reader/engine/engine.h"
#include "reader/engine/engine_internal.h"

namespace yarnspin {

// Code page 437: 0xDA corner, 0xC4 line, 0xDB block, 0xBF and 0xD9 and 0xC0 corners, 0xB1 shade.
const std::string_view EndBannerTop =
    " \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xDB\xDB  THE  \xDB\xDB\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xBF ";
const std::string_view EndBannerBottom =
    "\xC4\xD9   Press  HOME  to  restart   \xDB\xDB  END  \xDB\xDB   Press  PgUp  to  back  up"
    "   \xC0\xC4";
const std::string_view SpacebarPromptText =
    "\xB1\xDB\xDB\xDB\xDB PRESS SPACEBAR TO CONTINUE \xDB\xDB\xDB\xDB\xB1 ";

namespace {

constexpr std::string_view kPageCommands = "E/IP";
constexpr char kCR = 13;

void WorkOutMargin(EngineState& e) {
  e.PageMargin.Clear();
  if (e.WidestLine <= 4) return;
  const int blanks = (76 - e.WidestLine) / 2;
  if (blanks > 0) e.PageMargin = Blanks80.substr(0, static_cast<size_t>(blanks));
}

// '/I' and '/P': the prompt and the typed line.
void InputCommand(Reader& r, std::string_view command, uint8_t letter) {
  EngineState& e = r.engine;
  if (r.pc.WhereY() > 23) {
    SpacebarPrompt(r);
    // The page has filled the screen and the prompt stands on row 25: the question goes on a
    // cleared story area, at the top, where the typed line has room.
    if (!r.console.SpecialKey) {
      ClearTextArea(r);
      r.pc.GotoXY(1, 4);
    }
  }
  if (r.console.SpecialKey) return;
  const BoundedString<80> prompt = TakeCommandArg(r, command);
  BoundedString<80> text = e.PageMargin;
  text.Append(prompt.View());
  text.Append("  ");
  WriteAtCursor(r, text);
  if (letter == 'I') {
    InputVariable(r);
  } else {
    InputProperName(r);
  }
}

}  // namespace

void ShowPage(Reader& r) {
  EngineState& e = r.engine;
  WorkOutMargin(e);
  e.PageDone = true;
  ClearTextArea(r);
  const int n = e.CurrentLine;
  r.pc.GotoXY(1, n >= 19 ? 4 : (20 - n) / 2 + 4);
  for (int i = 1; i <= n; ++i) {
    // A last line that has received no text is empty, whatever its slot held before.
    const std::string_view line =
        i == n && e.CurrentColumn == 0 ? std::string_view() : e.PageBuffer[i].View();
    if (!IsCommand(r, line, kPageCommands)) {
      WritePageLine(r, line);
      continue;
    }
    const BoundedString<80> command = StripCommand(line);
    switch (e.CommandLetter) {
      case 'E':
        r.pc.GotoXY(1, 24);
        WriteCentredLine(r, EndBannerTop);
        WriteCentred(r, EndBannerBottom);
        r.control.LeaveStory = true;
        break;
      case '/':
        SpacebarPrompt(r);
        e.ChoicePending = false;
        if (!r.console.SpecialKey) {
          e.NextStep = kStepPause;
          PushHistory(r);
        }
        break;
      case 'I':
      case 'P':
        InputCommand(r, command, e.CommandLetter);
        break;
      default:
        break;
    }
  }
}

void WritePageLine(Reader& r, std::string_view line) {
  if (line.empty()) {
    WriteOutLine(r);
    return;
  }
  if (line[0] == kCR) {
    // A centred line: its CR stands for a blank.
    WriteAtCursor(r, " ", line.substr(1));
  } else {
    WriteAtCursor(r, r.engine.PageMargin, line);
  }
  // A text that ended in column 80 has already moved the cursor to the next row.
  if (r.pc.WhereX() != 1) WriteOutLine(r);
}

void WaitForSpacebar(Reader& r) {
  r.pc.GotoXY(1, 25);
  WriteCentred(r, SpacebarPromptText);
  // A key pressed before the prompt appeared is dropped (a hot key still counts).
  if (r.pc.KeyPressed()) GetKey(r);
  do {
    r.console.LastKey = GetKey(r);
  } while (!r.console.SpecialKey && r.console.LastKey != ' ');
  KeyClick(r);
}

void SpacebarPrompt(Reader& r) {
  if (r.pc.WhereY() == 4) return;
  WaitForSpacebar(r);
}

void InputVariable(Reader& r) {
  EngineState& e = r.engine;
  e.VariableIndex = VariableSlot(e.CommandArg);
  const BoundedString<80> typed = EditLine(r);
  e.StoryVariables[e.VariableIndex] = typed.View();
  e.ChoicePending = false;
}

void InputProperName(Reader& r) {
  InputVariable(r);
  BoundedString<40>& name = r.engine.StoryVariables[r.engine.VariableIndex];
  if (name.Empty()) return;
  name[0] = static_cast<char>(UpperCase(name.Byte(0)));
  // From the third character on, a letter after a blank or a hyphen starts a word.
  for (int i = 2; i < name.Length(); ++i) {
    if (name[i - 1] == ' ' || name[i - 1] == '-') {
      name[i] = static_cast<char>(UpperCase(name.Byte(i)));
    }
  }
}

}  // namespace yarnspin
