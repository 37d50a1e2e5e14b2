// The story engine: story file, cursor and history; interpreter; formatter; page display;
// reader commands and choice selection.
#pragma once

#include <cstdint>
#include <string_view>

#include "reader/context.h"

namespace yarnspin {

// Story file, cursor and history.
uint8_t NextStoryByte(Reader& r);
constexpr uint8_t WrapIncrement(uint8_t b) {
  return b == 255 ? 0 : static_cast<uint8_t>(b + 1);
}
void MoveCursor(Reader& r, StoryPointer p);
// Reads the story pointer at the cursor (three bytes) and returns where it points.
StoryPointer ReadPointer(Reader& r);
void FollowPointer(Reader& r);
void SkipPointer(Reader& r);
void PushHistory(Reader& r);
void ReseatCursor(Reader& r);
void BackUp(Reader& r);
bool AtEndOfStory(Reader& r);
// Header access: record 0 whole and unscrambled into / out of the RecordBuffer. The cursor's
// position is undefined afterwards (place it with MoveCursor or ReseatCursor).
// ReadHeader returns false when the file has no whole record 0; the buffer is then all zeros.
bool ReadHeader(Reader& r);
void WriteHeader(Reader& r);

// Interpreter.
void ComposePage(Reader& r);
void ReadSourceLine(Reader& r);
void HandleTextLine(Reader& r);
void HandleBranchBlock(Reader& r);
bool IsCommand(Reader& r, std::string_view line, std::string_view letters);
// The text of a command line: what follows its two characters and the blank after them.
// CommandText gives it as a view into `line`, StripCommand as a copy.
std::string_view CommandText(std::string_view line);
BoundedString<255> StripCommand(std::string_view line);
BoundedString<80> TakeCommandArg(Reader& r, std::string_view text);

// Formatter.
void SubstituteVariables(Reader& r);
void HandleCentre(Reader& r);
void HandleRule(Reader& r);
void HandleLineBreak(Reader& r);
void HandleSetVariable(Reader& r);
void FlushLine(Reader& r);
void AddTextToPage(Reader& r);
void AppendChar(Reader& r, char ch);
void CloseLine(Reader& r);
void StartNewLine(Reader& r);
void AddJoinSpacing(Reader& r);
void WrapLine(Reader& r);
// The slot of a variable name: 1 to 26 for a..z and A..Z, 0 for anything else.
constexpr uint8_t VariableSlot(uint8_t name) {
  const uint8_t up = name >= 'a' && name <= 'z' ? name - 32 : name;
  return up >= 'A' && up <= 'Z' ? static_cast<uint8_t>(up - 'A' + 1) : 0;
}
// The starting values of the 27 story variables.
void ResetStoryVariables(Reader& r);

// Page display.
// The THE END banner (rows 24 and 25) and the spacebar prompt, in code page 437.
extern const std::string_view EndBannerTop;
extern const std::string_view EndBannerBottom;
extern const std::string_view SpacebarPromptText;
void ShowPage(Reader& r);
void WritePageLine(Reader& r, std::string_view line);
void SpacebarPrompt(Reader& r);
void InputVariable(Reader& r);
void InputProperName(Reader& r);

// Reader commands.
void AwaitChoice(Reader& r);

// The wait and the page as data (page_data.h).
// Marks the wait of the key reads that follow: Await takes the kind, the next serial number
// and whether the hot keys act there; its Letters, Variable, ProperName and Prompt are
// cleared for the caller to fill in. Every place that reads a key marks its wait first.
void MarkWait(Reader& r, WaitKind kind, bool hot_keys = true);
// What the screen shows from now on (Await.Screen); the page display marks kPage.
inline void MarkScreen(Reader& r, ScreenKind screen) {
  r.engine.Await.Screen = screen;
}
// The text that line `line` (1 to Page.Lines) of the page shown shows, in code page 437: a
// centred line without its leading blanks, a rule as its 80 characters, nothing for an
// empty line or the page command.
std::string_view ShownText(const Reader& r, int line);
// The page line where the choice line of `letter` begins (the first choice line with that
// key, as the reader takes it), or 0 when no line of the page shows it.
int ChoiceLineOf(const Reader& r, char letter);

}  // namespace yarnspin
