// Reader control: the main program, the story chooser, story opening and bookmarks.
#pragma once

#include <cstdint>
#include <string_view>

#include "reader/context.h"

namespace yarnspin {

// The main program: from InitConsole to the closing screen. Returns the exit code (0);
// an unhandled file error ends the program through the console instead.
int RunReader(Reader& r);
void ShowClosingScreen(Reader& r);

void ChooseStory(Reader& r);
void CountStories(Reader& r, std::string_view extension);
void ListStories(Reader& r, std::string_view extension);

void BeginReading(Reader& r);
void RestoreBookmark(Reader& r);
void SavePlace(Reader& r);

}  // namespace yarnspin
