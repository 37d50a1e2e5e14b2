// The main program of the reader: choose a story, read it page by page, offer to save the
// place, and choose again until the user quits; then the closing screen.
#include <string>

#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/control_text.h"
#include "reader/engine/engine.h"

namespace yarnspin {

int RunReader(Reader& r) {
  ControlState& c = r.control;
  InitConsole(r);
  do {
    ChooseStory(r);
    if (!c.QuitFlag) {
      BeginReading(r);
      DrawHelpBar(r);
      do {
        ComposePage(r);
        AwaitChoice(r);
      } while (!c.LeaveStory);
      // A place moved there by the writer's search is not one to come back to.
      if (r.engine.MaxChoicesPtr > 3 && !r.tools.SearchUsed) SavePlace(r);
    }
    // With a single story the program ends after it instead of listing it again.
  } while (!c.QuitFlag && c.StoryCount != 1);
  ShowClosingScreen(r);
  return 0;
}

void ShowClosingScreen(Reader& r) {
  if (r.control.SkipClosingScreen) return;  // the chooser's message stays on the screen
  ClearScreen(r);
  WriteCentredLine(r, control::ClosingHeading());
  WriteOutLine(r);
  for (const std::string& row : control::ClosingBanner()) WriteLineAtCursor(r, row);
}

}  // namespace yarnspin
