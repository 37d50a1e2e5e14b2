// Opening a story and starting a reading of it: the story file, its read count, and the
// state of a fresh reading.
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/control_text.h"
#include "reader/engine/engine.h"
#include "reader/tools/tools.h"

namespace yarnspin {

namespace {

// What opening a story sets besides the story file.
void StoryOpened(Reader& r, std::string_view name) {
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  r.control.StoryName = control::ShownName(name);
  r.hot_key_tools = {.Help = HelpMenu,
                     .Search = WriterSearch,
                     .Diagnostics = DiagnosticsScreen,
                     .ReadCountScreen = ReadCountScreen};
}

}  // namespace

int OpenStoryFile(Reader& r, const std::string& path, std::string_view file_name) {
  r.control.StoryName.Clear();
  const int err = r.engine.StoryFile.Open(path);  // closes the story open before
  if (err != 0) {
    r.engine.StoryFile.Close();
    return err;
  }
  StoryOpened(r, file_name.empty() ? std::string_view(path) : file_name);
  return 0;
}

void OpenStoryBytes(Reader& r, std::string_view bytes, std::string_view file_name) {
  r.engine.StoryFile.OpenMemory(bytes, std::string(file_name));
  StoryOpened(r, file_name);
}

void UpdateReadCount(Reader& r) {
  // The read count lives unscrambled in the header, little-endian in bytes 15 and 16; it
  // counts every opening and stops at 32767.
  // A file too short to hold its header is no story. There is no error number for that: it
  // ends the program with ENODATA ("no data available"), and the message says what is wrong.
  if (!ReadHeader(r)) {
    FileError(r, r.engine.StoryFile.Path(), ENODATA,
              "too short to be a story (a story file begins with a header of 256 bytes)");
  }
  uint8_t* header = r.engine.Cursor.RecordBuffer;
  int16_t count = static_cast<int16_t>(header[storyfile::kReadCountLow] |
                                       header[storyfile::kReadCountHigh] << 8);
  if (count < INT16_MAX) ++count;
  header[storyfile::kReadCountLow] = static_cast<uint8_t>(count & 0xFF);
  header[storyfile::kReadCountHigh] = static_cast<uint8_t>(static_cast<uint16_t>(count) >> 8);
  r.control.ReadCount = count;
  WriteHeader(r);
}

void StartReadingAt(Reader& r, StoryPointer at) {
  static_cast<ConsoleReading&>(r.console) = ConsoleReading{};
  static_cast<ControlReading&>(r.control) = ControlReading{};
  r.tools = ToolsState{};
  EngineState& e = r.engine;
  static_cast<EngineReading&>(e) = EngineReading{};
  ResetStoryVariables(r);
  e.ChoicesPtr = 1;
  e.MaxChoicesPtr = 1;
  e.ChoiceHistory[1] = at;
  e.HistorySteps[1] = at == kStoryTextStart ? kStepStart : kStepUnknown;
  MoveCursor(r, at);
}

void ResetReading(Reader& r) {
  StartReadingAt(r, kStoryTextStart);
}

void BeginReading(Reader& r) {
  UpdateReadCount(r);
  ResetReading(r);
  OfferBookmark(r);
}

}  // namespace yarnspin
