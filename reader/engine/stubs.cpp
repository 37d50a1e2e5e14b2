// Placeholder bodies so that everything links while the engine is being written.
// Delete this file when the real operations land.
#include "reader/engine/engine.h"

namespace yarnspin {
// Gives 13, the CR, for each call, so a caller that reads up to a line end stops at the first
// byte.
uint8_t NextStoryByte(Reader&) {
  return 13;
}
void MoveCursor(Reader&, StoryPointer) {}
void FollowPointer(Reader&) {}
void SkipPointer(Reader&) {}
void PushHistory(Reader&) {}
void ReseatCursor(Reader&) {}
void BackUp(Reader&) {}
// True fits a NextStoryByte that has nothing but CR to give: a loop that composes until the end of
// the story stops at once.
bool AtEndOfStory(Reader&) {
  return true;
}
bool ReadHeader(Reader&) {
  return false;
}
void WriteHeader(Reader&) {}
void ComposePage(Reader&) {}
void ReadSourceLine(Reader&) {}
void HandleTextLine(Reader&) {}
void HandleBranchBlock(Reader&) {}
// With false as the answer, a caller takes the line for plain text and does not go on to
// StripCommand or TakeCommandArg.
bool IsCommand(Reader&, std::string_view, std::string_view) {
  return false;
}
BoundedString<255> StripCommand(std::string_view) {
  return {};
}
BoundedString<80> TakeCommandArg(Reader&, std::string_view) {
  return {};
}
void SubstituteVariables(Reader&) {}
void HandleCentre(Reader&) {}
void HandleRule(Reader&) {}
void HandleLineBreak(Reader&) {}
void HandleSetVariable(Reader&) {}
void FlushLine(Reader&) {}
void AddTextToPage(Reader&) {}
void AppendChar(Reader&, char) {}
void CloseLine(Reader&) {}
void StartNewLine(Reader&) {}
void AddJoinSpacing(Reader&) {}
void WrapLine(Reader&) {}
void ResetStoryVariables(Reader&) {}
void ShowPage(Reader&) {}
void WritePageLine(Reader&, std::string_view) {}
void SpacebarPrompt(Reader&) {}
void InputVariable(Reader&) {}
void InputProperName(Reader&) {}
// The one body here that changes state. Nothing composes a page or reads a key, so setting
// LeaveStory is what lets a loop that tests the flag come to an end.
void AwaitChoice(Reader& r) {
  r.control.LeaveStory = true;
}
}  // namespace yarnspin
namespace yarnspin {
const std::string_view EndBannerTop;
const std::string_view EndBannerBottom;
const std::string_view SpacebarPromptText;
}  // namespace yarnspin
