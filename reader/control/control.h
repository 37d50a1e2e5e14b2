// Reader control: the main program, the story chooser, story opening and bookmarks.
#pragma once

#include <cstdint>
#include <string>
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

// Opening a story and starting a reading. The reader, yrnc's sessions, the tests and the
// benchmarks all start a reading through these:
//
//   OpenStoryFile(r, path);  // the chooser does this for the reader
//   BeginReading(r);         // or, for a reading that is not counted and offers no
//                            // bookmark: ResetReading(r) (or StartReadingAt, below);
//   DrawHelpBar(r);          // then ComposePage and AwaitChoice until LeaveStory
//
// Opens `path` (as given: relative to the current directory or absolute) for reading and
// writing as the StoryFile, closing the story file open before. StoryName becomes the name
// the chooser shows for the story: the base name of `file_name` (the last part of the path
// without its extension), or of `path` when `file_name` is empty, as ShownName gives it.
// The reader's hot keys get the tools' screens (Reader::hot_key_tools). Returns 0, or the
// error number when the file cannot be opened; StoryName is then empty and no story file
// is open.
int OpenStoryFile(Reader& r, const std::string& path, std::string_view file_name = {});
// The same for a story held in memory (yrnc's tools, which have the story they compiled):
// the StoryFile reads `bytes`, which must stay as they are while it is open, and cannot be
// written (so such a reading is never counted); `file_name` is its Path().
void OpenStoryBytes(Reader& r, std::string_view bytes, std::string_view file_name);
// Counts the opening in the story's header and writes the header back: ReadCount is the
// new count (it stops at 32767). A file too short for its header, or one that cannot be
// read or written, ends the program as an unhandled file error.
void UpdateReadCount(Reader& r);
// The state of a fresh reading at the start of the story: every per-reading part of the
// context (ConsoleReading, EngineReading, ControlReading, ToolsState) takes its initial
// value, the story variables their starting values, and history entry 1 and the cursor the
// first byte of the story text (ChoicesPtr and MaxChoicesPtr 1).
void ResetReading(Reader& r);
// The one way to start a second reader, one that composes pages of a story for a program
// rather than for someone reading (the edition follow, yrnc's page map, the importer's
// count of rows): a fresh reading as ResetReading gives it, but with history entry 1 and
// the cursor at `at`, so that the next ComposePage composes the page that begins there as
// the reader does when it gets there. Nothing is counted and no bookmark is offered; the
// story file (or none, for a reader that only formats text) is the caller's, and so is the
// console. Call it again for each page that is to be composed on its own:
//
//   StartReadingAt(r, at);
//   r.engine.StoryVariables[...] = ...;  // where the page is to see other values
//   ComposePage(r);
void StartReadingAt(Reader& r, StoryPointer at);
// The bookmark offer: when the story has a bookmark file, asks whether to resume from it
// and on Y restores it (RestoreBookmark). A bookmark with a problem is reported and the
// reading starts afresh (ResetReading). Without a bookmark it does nothing.
void OfferBookmark(Reader& r);
// The start of a reading of the story just opened: UpdateReadCount, ResetReading, then
// OfferBookmark.
void BeginReading(Reader& r);

// Called by OfferBookmark with the bookmark file read in: on return ChoicesPtr is 0 when
// the bookmark was not used (after the problem message), or the number of history entries
// restored.
void RestoreBookmark(Reader& r);
// Reads the bookmark file `name` (a regular file) for RestoreBookmark, as OfferBookmark
// does and yrnc does to tell where a bookmark resumes: the part before the first Ctrl-Z for
// the reading rules, the part after it as the edition trail. A file larger than any bookmark
// the reader can take back is not read, and RestoreBookmark takes it as a problem. Returns 0,
// or the error number when the file cannot be read: it is then no bookmark.
int ReadBookmarkFile(Reader& r, const std::string& name);
void SavePlace(Reader& r);

}  // namespace yarnspin
