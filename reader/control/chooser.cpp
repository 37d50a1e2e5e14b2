// The story chooser: finds the story files of the current directory, lists them, and opens
// the one the user names (or the only one there is).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/control_text.h"
#include "reader/engine/engine.h"

namespace yarnspin {

namespace {

constexpr std::string_view kStoryExtension = "YRN";
constexpr int kCellWidth = 10;
constexpr int kNameField = 8;
constexpr size_t kStoryNameLength = decltype(ControlState::StoryName)::kMax;

// The base name of a file found by its extension: the name without '.' and the extension.
std::string_view BaseName(std::string_view file, std::string_view extension) {
  return file.substr(0, file.size() - extension.size() - 1);
}

// The cells of the listing a name takes: one for a name of up to eight characters, as many as
// keep a longer name whole with at least one blank after it.
int CellsFor(size_t length) {
  if (length <= static_cast<size_t>(kNameField)) return 1;
  return static_cast<int>((length + 1 + kCellWidth - 1) / kCellWidth);
}

// The shared loop of CountStories and ListStories.
void SearchStories(Reader& r, std::string_view extension, bool list) {
  ControlState& c = r.control;
  c.FoundCount = 0;
  int column = 0;  // the end of the last cell used on the current row
  bool found_any = false;
  for (const std::string& file : pc::ListFilesWithExtension(extension)) {
    const std::string shown = control::ShownName(BaseName(file, extension));
    const std::string_view base = shown;
    found_any = true;
    c.LastStoryFound = base;
    c.LastStoryFile = file;
    if (c.FoundCount < INT16_MAX) ++c.FoundCount;
    if (!list) continue;

    const int cells = CellsFor(base.size());
    if (cells * kCellWidth > pc::kColumns) {
      // Longer than a row: on rows of its own, wrapped by the teletype.
      if (column > 0) WriteOutLine(r);
      column = 0;
      control::WriteNameOut(r, base);
      if (r.pc.WhereX() != 1) WriteOutLine(r);
      continue;
    }
    if (column + cells * kCellWidth > pc::kColumns) {
      WriteOutLine(r);
      column = 0;
    }
    r.pc.GotoXY(column + 1, r.pc.WhereY());
    column += cells * kCellWidth;
    control::WriteNameOut(r, base);
    if (base.size() < static_cast<size_t>(kNameField)) {
      WriteOut(r, std::string_view(Blanks80).substr(0, kNameField - base.size()));
    }
    if (column == pc::kColumns) {
      WriteOutLine(r);
      column = 0;
    }
  }
  if (!found_any) {
    c.LastStoryFound.Clear();
    c.LastStoryFile.clear();
    if (list) {
      WriteOutLine(r);
      WriteOutLine(r, "Nothing to list");
    }
  }
  if (list) WriteOutLine(r);
}

void ShowStoryList(Reader& r) {
  MarkScreen(r, ScreenKind::kStoryList);
  ClearScreen(r);
  for (const std::string& row : control::TitleBanner()) WriteLineAtCursor(r, row);
  WriteOutLine(r);
  WriteOutLine(r);
  WriteOutLine(r, "The following stories are available...");
  WriteOutLine(r);
  ListStories(r, kStoryExtension);
  WriteOutLine(r);
  WriteOutLine(r, "Type the name of the one you want,");
  WriteOutLine(r, "or press RETURN to quit.");
  WriteOutLine(r);
  WriteOut(r, "> ");
}

}  // namespace

namespace control {

namespace {

// The story file a typed name matches as it is (see FindStoryFile).
std::string MatchStoryFile(std::string_view typed) {
  // A story is only ever opened from the current directory, under a name it can have there.
  if (typed.empty() || typed == "." || typed == ".." ||
      typed.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return {};
  }
  // Hidden story files are not listed, but a user who knows the name may open one.
  const std::vector<std::string> files = pc::ListFilesWithExtension(kStoryExtension, true);
  // The base name exactly; of two such files (STORY.YRN and STORY.yrn) the one with the
  // extension in capitals, then the one in small letters, then the first found.
  const std::string* small = nullptr;
  const std::string* other = nullptr;
  // A base name is typed as it is on disk or as the list shows it.
  auto base_is = [typed](std::string_view base) {
    return base == typed || ShownName(base) == typed;
  };
  for (const std::string& file : files) {
    const std::string_view base = BaseName(file, kStoryExtension);
    if (!base_is(base)) continue;
    const std::string_view extension = std::string_view(file).substr(base.size() + 1);
    if (extension == "YRN") return file;
    if (extension == "yrn" && small == nullptr) small = &file;
    if (other == nullptr) other = &file;
  }
  const std::string* exact = small != nullptr ? small : other;
  if (exact != nullptr) return *exact;
  // Else the one story whose base name equals it ignoring case; two or more are no match.
  const std::string* match = nullptr;
  for (const std::string& file : files) {
    const std::string_view base = BaseName(file, kStoryExtension);
    if (!EqualIgnoringCase(base, typed) && !EqualIgnoringCase(ShownName(base), typed)) continue;
    if (match != nullptr) return {};
    match = &file;
  }
  return match != nullptr ? *match : std::string();
}

}  // namespace

std::string FindStoryFile(std::string_view typed) {
  std::string file = MatchStoryFile(typed);
  // A story name is kept to 40 characters: a longer typed name that matches nothing as it is
  // is tried again cut to its first 40, which names the story it was cut from.
  if (file.empty() && typed.size() > kStoryNameLength) {
    file = MatchStoryFile(typed.substr(0, kStoryNameLength));
  }
  return file;
}

}  // namespace control

void CountStories(Reader& r, std::string_view extension) {
  SearchStories(r, extension, false);
}

void ListStories(Reader& r, std::string_view extension) {
  SearchStories(r, extension, true);
}

void ChooseStory(Reader& r) {
  ControlState& c = r.control;
  c.QuitFlag = false;
  bool opened = false;
  c.StoryName.Clear();
  std::string file;  // the file to open; empty while no story is named

  CountStories(r, kStoryExtension);
  c.StoryCount = c.FoundCount;
  if (c.StoryCount == 0) {
    WriteOutLine(r, "No YRN files found.");
    WriteOutLine(r);
    WriteOutLine(r, "YARNSPIN must be run from its home directory.");
    c.SkipClosingScreen = true;
    c.QuitFlag = true;
  } else if (c.StoryCount == 1) {
    c.StoryName = c.LastStoryFound.View();
    file = c.LastStoryFile;
  }

  while (!c.QuitFlag && !opened) {
    if (file.empty()) {
      ShowStoryList(r);
      r.console.SpecialKey = false;
      MarkWait(r, WaitKind::kStoryName, false);
      const BoundedString<80> typed = EditLineAndNewLine(r);
      if (typed.Empty()) {
        c.QuitFlag = true;
      } else {
        // The whole typed text is matched first, so that a long name shown in the list
        // opens when it is typed as shown.
        file = control::FindStoryFile(typed);
      }
    }
    if (c.QuitFlag) break;

    r.engine.StoryFile.Close();
    if (!file.empty() && OpenStoryFile(r, file) == 0) {
      opened = true;
    } else {
      WriteOutLine(r);
      WriteOutLine(r, "That story is not available.");
      WriteOut(r, "Press a key to continue...  ");
      c.StoryName.Clear();
      file.clear();
      r.console.LastKey = control::ReadPromptKey(r);
    }
  }
}

}  // namespace yarnspin
