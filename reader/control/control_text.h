// Texts and small helpers shared by the parts of reader control.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/context.h"

namespace yarnspin::control {

// The CP437 bytes of a text written with Unicode glyphs (box drawing, shades).
std::string Cp437(std::u32string_view glyphs);

// The chooser's title banner: three rows of 46 characters that spell the program's name.
const std::array<std::string, 3>& TitleBanner();
// The closing screen: a heading of 37 characters and nine banner rows of 78.
const std::string& ClosingHeading();
const std::array<std::string, 9>& ClosingBanner();

// One key by the platform's key read, nothing echoed. An extended key gives 0, and its code
// is read and dropped with it, so that the code is not taken by the next prompt as a key of
// its own (the code of Shift-F6 is the code of 'Y', that of Alt-F7 the code of 'n').
uint8_t ReadPromptKey(Reader& r);
// Waits for Y or N in either case; LastKey holds the answer upper-cased.
void AwaitYesOrNo(Reader& r);
// Writes a file name through the standard output with every byte shown as its glyph: the
// bytes the teletype would act on (bell, backspace, line feed, carriage return) are drawn
// in the cell instead, so a name never moves the cursor or rings.
void WriteNameOut(Reader& r, std::string_view name);

// A file name as the reader shows it: a name in UTF-8 (as Linux file names usually are) with
// each character as its CP437 byte ('?' for one that CP437 lacks), any other name byte for
// byte. Typing the shown name opens the file, since typed characters arrive in CP437.
std::string ShownName(std::string_view name);

// ASCII letters compared without case.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// The name on disk of the story that a typed name opens, or empty when no story is
// available under it: the name matched whole, or, when that names no story and the name is
// longer than 40 characters, its first 40 (see the chooser for how a name is matched).
std::string FindStoryFile(std::string_view typed);
// The bookmark of the story file `story_file` among the files of its folder, `bookmarks`
// (those with the extension SAV in any case) and `stories` (YRN): the one named as the
// story is, with ".SAV", or ".sav" when the story's extension is "yrn"; else one of that
// name in another case, unless another story of the folder gives that name in some case.
// Empty when there is none.
std::string FindBookmarkAmong(std::string_view story_file,
                              const std::vector<std::string>& bookmarks,
                              const std::vector<std::string>& stories);
// The bookmark of a story file in the current folder, as it is to be written: the one
// FindBookmarkAmong finds there, or else the name it looks for first.
std::string BookmarkFileName(std::string_view story_file_name);

}  // namespace yarnspin::control
