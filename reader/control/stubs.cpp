// Placeholder bodies so that everything links while reader control is being written.
// Delete this file when the real operations land.
#include "reader/control/control.h"

namespace yarnspin {
int RunReader(Reader&) { return 0; }
void ShowClosingScreen(Reader&) {}
void ChooseStory(Reader& r) { r.control.QuitFlag = true; }
void CountStories(Reader&, std::string_view) {}
void ListStories(Reader&, std::string_view) {}
void BeginReading(Reader&) {}
void RestoreBookmark(Reader&) {}
void SavePlace(Reader&) {}
}  // namespace yarnspin
