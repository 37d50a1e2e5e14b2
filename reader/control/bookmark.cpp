// The bookmark file of a story: the offer to resume from it when the story is opened, and
// saving the place in it when the story is left.
//
// The bookmark file is a text file that people keep from one version to the next, so it is
// written and read exactly in its old form: CR LF line ends, a notice line, an empty line,
// the 27 story variables one a line, then the history as pairs of decimal lines (record,
// offset). Reading stops at a Ctrl-Z as at the end of the file, a line feed alone does not
// end a line, and a number may be given in hexadecimal after a '$'.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/control_text.h"
#include "reader/control/edition.h"
#include "reader/engine/engine.h"

namespace yarnspin {

namespace {

constexpr std::string_view kBookmarkExtension = "SAV";
constexpr std::string_view kStoryExtension = "YRN";
constexpr std::string_view kNotice =
    "This is a bookmark file.  Delete it before giving somebody a copy of YARNSPIN.";
constexpr char kCtrlZ = 26;
// No bookmark the reader can take back is anywhere near this size (6000 pairs of short
// lines); a larger file is not read into memory but taken as a problem.
constexpr size_t kBookmarkLimit = 8u << 20;

using BookmarkFile = ControlState::BookmarkFile;

// The end of what is read. The file's bytes are cut at its first Ctrl-Z when it is read in
// (see OfferBookmark), so this is the end of the bytes held.
size_t EndOf(const BookmarkFile& b) {
  return b.Data.size();
}

bool AtEnd(const BookmarkFile& b) {
  return b.Position >= EndOf(b);
}

// One line up to its carriage return (a line feed right after it belongs to the line end);
// the line keeps its first N characters and the rest is skipped. At the end of the file this
// gives an empty line.
template <int N>
BoundedString<N> ReadLine(BookmarkFile& b) {
  const size_t end = EndOf(b);
  BoundedString<N> line;
  while (b.Position < end && b.Data[b.Position] != '\r') line.Append(b.Data[b.Position++]);
  if (b.Position < end) {
    ++b.Position;
    if (b.Position < end && b.Data[b.Position] == '\n') ++b.Position;
  }
  return line;
}

int DigitValue(char ch, int base) {
  int d = -1;
  if (ch >= '0' && ch <= '9') d = ch - '0';
  if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
  return d < base ? d : -1;
}

// A whole number from -32768 to 32767: blanks before it, one sign, decimal digits or '$' and
// hexadecimal digits, and nothing after the last digit.
bool ParseNumber(std::string_view text, int16_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  int32_t v = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], base);
    if (d < 0) return false;
    v = v * base + d;
    if (v > 32768) v = 32769;  // out of range already; kept from overflowing
  }
  if (negative) v = -v;
  if (v < INT16_MIN || v > INT16_MAX) return false;
  value = static_cast<int16_t>(v);
  return true;
}

// The bookmark name that the story's own name gives: its base name as it is on disk and
// the extension in the case of the story's.
std::string DerivedBookmarkName(std::string_view story_file) {
  const size_t dot = story_file.rfind('.');
  const std::string_view base = story_file.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : story_file.substr(dot + 1);
  const bool small = extension == "yrn";
  return std::string(base) + (small ? ".sav" : ".SAV");
}

// The existing bookmark of a story in the current folder; empty when there is none.
std::string FindBookmark(std::string_view story_file) {
  return control::FindBookmarkAmong(story_file,
                                    pc::ListFilesWithExtension(kBookmarkExtension, true),
                                    pc::ListFilesWithExtension(kStoryExtension, true));
}

void CloseBookmark(BookmarkFile& b) {
  b.Open = false;
  b.TooLarge = false;
  b.HasTrail = false;
  b.Data.clear();
  b.Data.shrink_to_fit();
  b.Trail.clear();
  b.Trail.shrink_to_fit();
  b.Position = 0;
}

}  // namespace

namespace control {

std::string FindBookmarkAmong(std::string_view story_file,
                              const std::vector<std::string>& bookmarks,
                              const std::vector<std::string>& stories) {
  const std::string wanted = DerivedBookmarkName(story_file);
  for (const std::string& file : bookmarks) {
    if (file == wanted) return file;
  }
  // A bookmark whose name differs in case is taken (one written where case did not count)
  // only while no other story gives that name: two stories whose names differ in case keep
  // a bookmark each.
  for (const std::string& story : stories) {
    if (story != story_file && EqualIgnoringCase(DerivedBookmarkName(story), wanted)) return {};
  }
  for (const std::string& file : bookmarks) {
    if (EqualIgnoringCase(file, wanted)) return file;
  }
  return {};
}

std::string BookmarkFileName(std::string_view story_file_name) {
  std::string existing = FindBookmark(story_file_name);
  return existing.empty() ? DerivedBookmarkName(story_file_name) : existing;
}

}  // namespace control

void OfferBookmark(Reader& r) {
  ControlState& c = r.control;
  // A bookmark that cannot be opened for reading is no bookmark: the story starts at its
  // beginning without a word.
  BookmarkFile& b = c.Bookmark;
  CloseBookmark(b);
  b.Name = FindBookmark(r.engine.StoryFile.Path());
  c.Resumed = {};
  if (b.Name.empty() || ReadBookmarkFile(r, b.Name) != 0) return;
  MarkScreen(r, ScreenKind::kBookmark);
  ClearScreen(r);
  WriteOutLine(r, "There is a bookmark file for this story.");
  WriteOutLine(r);
  WriteOutLine(r, "Would you like to start reading from where you left off?");
  WriteOutLine(r);
  WriteOut(r, "Press  Y  for  Yes  or  N  for  No  ");
  control::AwaitYesOrNo(r);
  if (r.console.LastKey != 'Y') {
    CloseBookmark(b);
    return;
  }
  RestoreBookmark(r);
  // Nothing of a bookmark with a problem is used: the variables and the history it gave
  // before the problem showed are set afresh.
  if (r.engine.ChoicesPtr == 0) ResetReading(r);
}

int ReadBookmarkFile(Reader& r, const std::string& name) {
  BookmarkFile& b = r.control.Bookmark;
  CloseBookmark(b);
  std::string bytes;
  const int err = pc::ReadWholeFile(name, bytes, kBookmarkLimit);
  if (err != 0 && err != EFBIG) return err;
  b.Open = true;
  b.TooLarge = err == EFBIG;
  b.Data = std::move(bytes);
  // A Ctrl-Z ends the file just as its physical end does: nothing after it is read by the
  // reading rules. What follows it is the edition trail of a bookmark this reader wrote.
  const size_t z = b.Data.find(kCtrlZ);
  if (z != std::string::npos) {
    b.HasTrail = true;
    b.Trail.assign(b.Data, z + 1);
    b.Data.resize(z);
  }
  return 0;
}

void RestoreBookmark(Reader& r) {
  EngineState& e = r.engine;
  BookmarkFile& b = r.control.Bookmark;
  e.ChoicesPtr = 0;
  bool problem = b.TooLarge;
  b.Position = 0;

  // The notice and the empty line: present, whatever they say.
  for (int i = 0; i < 2 && !problem; ++i) {
    if (AtEnd(b)) {
      problem = true;
    } else {
      ReadLine<80>(b);
    }
  }
  for (int slot = 0; slot < kVariableSlots && !problem; ++slot) {
    if (AtEnd(b)) {
      problem = true;
    } else {
      e.StoryVariables[slot] = ReadLine<40>(b);
    }
  }
  if (AtEnd(b)) problem = true;  // no history at all
  while (!problem && !AtEnd(b)) {
    // The history holds 6000 entries; a longer one was never written by the reader.
    if (e.ChoicesPtr >= kHistorySize) {
      problem = true;
      break;
    }
    ++e.ChoicesPtr;
    int16_t record = 0;
    int16_t offset = 0;
    if (!ParseNumber(ReadLine<80>(b), record)) {
      problem = true;
    } else {
      e.ChoiceHistory[e.ChoicesPtr].record = record;
      // A pair cut short by the end of the file reads an empty offset line: not a number.
      if (!ParseNumber(ReadLine<80>(b), offset)) {
        problem = true;
      } else {
        e.ChoiceHistory[e.ChoicesPtr].offset = static_cast<uint8_t>(offset);
      }
    }
  }

  if (problem) {
    ClearScreen(r);
    WriteOutLine(r, "Sorry, there is a problem with the bookmark file.");
    WriteOutLine(r, "You'll have to start at the beginning of the story.");
    WriteOutLine(r);
    WriteOut(r, "Press a key to continue...  ");
    r.console.LastKey = control::ReadPromptKey(r);
    e.ChoicesPtr = 0;
    r.control.Resumed.kind = ControlState::Resumption::kProblem;
  } else {
    e.MaxChoicesPtr = e.ChoicesPtr;
    e.PathChoicesPtr = e.ChoicesPtr;
    ReseatCursor(r);
    edition::FindPlaceAgain(r, b.HasTrail, b.Trail);
  }
  CloseBookmark(b);
}

void SavePlace(Reader& r) {
  MarkScreen(r, ScreenKind::kSavePlace);
  ClearScreen(r);
  WriteOutLine(r, "Would you like to save your place in the story?");
  WriteOutLine(r);
  WriteOutLine(r);
  WriteOutLine(r, "Press  Y  for  Yes  if you want to resume reading at this point, later.");
  WriteOutLine(r);
  WriteOutLine(r, "Press  N  for  No   if you don't want to save your place.");
  WriteOutLine(r);
  WriteOutLine(r);
  WriteOut(r, "Your choice:  ");
  control::AwaitYesOrNo(r);
  if (r.console.LastKey != 'Y') return;  // an earlier bookmark stays as it is

  const EngineState& e = r.engine;
  std::string data;
  auto line = [&data](std::string_view text) {
    data += text;
    data += "\r\n";
  };
  line(kNotice);
  line("");
  // A variable that holds a CR or a Ctrl-Z, which would break the reading rules, is written
  // so that the rules read it (with '?' for them); the trail keeps it as it is.
  for (int slot = 0; slot < kVariableSlots; ++slot) {
    line(edition::VariableLine(e.StoryVariables[slot].View()));
  }
  // Entries 1 to MaxChoicesPtr - 1: the step before the furthest one reached. After a new
  // path was taken from a step backed up to, the entries above that path's furthest step are
  // left from the path abandoned, and the place is the step before its furthest one.
  int16_t end = e.MaxChoicesPtr;
  if (e.PathChoicesPtr >= 1 && e.PathChoicesPtr < end) end = e.PathChoicesPtr;
  for (int16_t entry = 1; entry < end; ++entry) {
    line(NumberToText(e.ChoiceHistory[entry].record));
    line(NumberToText(e.ChoiceHistory[entry].offset));
  }
  // After a Ctrl-Z, where the reading rules read nothing: the edition trail, by which the
  // place is found again in a new edition of the story.
  data += kCtrlZ;
  edition::AppendTrail(r, static_cast<int16_t>(end - 1), data);

  // The new bookmark replaces the old one only once all of it is on the disk, so a failed
  // save leaves the earlier bookmark whole; the failure still ends the program.
  const std::string name = control::BookmarkFileName(r.engine.StoryFile.Path());
  // Only a regular file is replaced: a device or a pipe of that name is never written into.
  const int err = pc::ReplaceFile(name, data);
  if (err == pc::kNotARegularFile)
    FileError(r, name, err, "not a plain file; the bookmark is not saved there");
  if (err != 0) FileError(r, name, err);
}

}  // namespace yarnspin
