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
      for (int i = 1; i <= e.Page.Lines; ++i) e.Page.Row[i] = 0;
    }
  }
  if (r.console.SpecialKey) return;
  const BoundedString<80> prompt = TakeCommandArg(r, command);
  BoundedString<80> text = e.PageMargin;
  text.Append(prompt.View());
  text.Append("  ");
  WriteAtCursor(r, text);
  MarkWait(r, WaitKind::kTyping);
  e.Await.Variable = VariableSlot(e.CommandArg);
  e.Await.ProperName = letter == 'P';
  e.Await.Prompt = prompt;
  if (letter == 'I') {
    InputVariable(r);
  } else {
    InputProperName(r);
  }
}

}  // namespace

void ShowPage(Reader& r) {
  EngineState& e = r.engine;
  PageData& page = e.Page;
  WorkOutMargin(e);
  e.PageDone = true;
  ClearTextArea(r);
  const int n = e.CurrentLine;
  ++page.Serial;
  page.Lines = static_cast<int16_t>(n);
  page.Margin = static_cast<uint8_t>(e.PageMargin.Length());
  if (e.CurrentColumn == 0) page.Kind[n] = LineKind::kEmpty;
  MarkScreen(r, ScreenKind::kPage);
  r.pc.GotoXY(1, n >= 19 ? 4 : (20 - n) / 2 + 4);
  for (int i = 1; i <= n; ++i) {
    // A last line that has received no text is empty, whatever its slot held before.
    const std::string_view line =
        i == n && e.CurrentColumn == 0 ? std::string_view() : e.PageBuffer[i].View();
    if (!IsCommand(r, line, kPageCommands)) {
      const int row = r.pc.WhereY();
      page.Row[i] = static_cast<uint8_t>(row);
      WritePageLine(r, line);
      // A line end on row 25 has scrolled the screen: every line so far stands a row higher.
      if (row == pc::kRows && r.pc.WhereY() == pc::kRows) {
        for (int k = 1; k <= i; ++k) page.Row[k] = page.Row[k] > 1 ? page.Row[k] - 1 : 0;
      }
      continue;
    }
    page.Row[i] = 0;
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
  MarkWait(r, WaitKind::kSpacebar);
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

void MarkWait(Reader& r, WaitKind kind, bool hot_keys) {
  Wait& w = r.engine.Await;
  w.Kind = kind;
  ++w.Serial;
  w.HotKeys = hot_keys;
  w.Letters.Clear();
  w.Variable = 0;
  w.ProperName = false;
  w.Prompt.Clear();
}

std::string_view ShownText(const Reader& r, int line) {
  const PageData& page = r.engine.Page;
  if (line < 1 || line > page.Lines) return {};
  std::string_view text = r.engine.PageBuffer[line].View();
  switch (page.Kind[line]) {
    case LineKind::kEmpty:
    case LineKind::kCommand:
      return {};
    case LineKind::kCentred: {
      // The CR that marks it and the blanks that centre it.
      const size_t start = text.find_first_not_of(std::string_view("\r ", 2));
      return start == std::string_view::npos ? std::string_view() : text.substr(start);
    }
    default:
      return text;
  }
}

int ChoiceLineOf(const Reader& r, char letter) {
  const std::string_view letters = r.engine.ChoiceLetters.View();
  const size_t k = letters.find(static_cast<char>(UpperCase(static_cast<uint8_t>(letter))));
  return k == std::string_view::npos ? 0 : r.engine.Page.ChoiceLine[k];
}

}  // namespace yarnspin
