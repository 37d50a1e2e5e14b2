// The whole reader on the headless console: a story file, a key script and optionally a
// bookmark, all taken from the input.
//
// Input: one flags byte (bit 0: a bookmark follows the keys; bit 1: a monochrome screen;
// bit 2: a second story, so that the chooser lists and takes typed names), the key script as
// a section (the bytes ReadKey returns, 0 then a code for an extended key), the bookmark as a
// section, and the rest of the input is the story file.
//
// The reader must never crash, read or write outside its memory, or compose pages for ever
// without reading a key; it ends when its keys run out, when the user quits, or through an
// unhandled file error. Afterwards the story file holds the same bytes as before but for the
// read count, and a bookmark it saved reads back, by the rules, as the place it saved.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/bookmark_rules.h"
#include "fuzz/fuzz_support.h"
#include "platform/headless.h"
#include "reader/console/console.h"
#include "reader/context.h"
#include "reader/control/control.h"
#include "reader/control/control_text.h"
#include "reader/control/edition.h"
#include "reader/engine/engine.h"

namespace yarnfuzz {

namespace {

constexpr size_t kMaxKeys = 4096;

void CheckReadingState(const yarnspin::Reader& r) {
  const yarnspin::EngineState& e = r.engine;
  Check(e.ChoicesPtr >= 1 && e.ChoicesPtr <= yarnspin::kHistorySize, "ChoicesPtr out of range");
  Check(e.MaxChoicesPtr >= e.ChoicesPtr && e.MaxChoicesPtr <= yarnspin::kHistorySize,
        "MaxChoicesPtr out of range");
}

// The story file may differ from what was written only in the read count (bytes 15 and 16).
void CheckStoryUnchanged(const std::string& name, const std::string& before) {
  std::string after;
  Check(ReadFile(name, after), "the story file cannot be read back");
  Check(after.size() == before.size(), "the story file changed its size");
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == 15 || i == 16) continue;
    if (after[i] != before[i]) Fail("the story file changed outside its read count");
  }
}

// A bookmark the reader wrote holds its variables and the history entries of the path being
// read up to the one before its furthest step (MaxChoicesPtr - 1 unless a new path was taken
// after backing up); read back by the rules it gives exactly those, a variable that holds a
// byte the lines cannot keep (CR ends a line, Ctrl-Z the file) with '?' for it.
void CheckSavedBookmark(const yarnspin::Reader& r, const std::string& file) {
  const yarnspin::EngineState& e = r.engine;
  const auto content = ReadBookmarkByTheRules(file);
  Check(content.has_value(), "a saved bookmark breaks the reading rules");
  // The edition trail follows a Ctrl-Z after the last pair, where the rules read nothing:
  // the rules read the file exactly as they read it without the trail.
  const size_t z = file.find('\x1A');
  Check(z != std::string::npos && std::string_view(file).substr(z + 1).starts_with(
                                      std::string(yarnspin::edition::kTrailTitle) + "\r\n"),
        "a saved bookmark has no edition trail after a Ctrl-Z");
  const auto without = ReadBookmarkByTheRules(file.substr(0, z));
  Check(without.has_value() && without->variables == content->variables &&
            without->history == content->history,
        "the rules read a bookmark with its trail otherwise than without it");
  for (int slot = 0; slot < yarnspin::kVariableSlots; ++slot) {
    Check(content->variables[static_cast<size_t>(slot)] ==
              yarnspin::edition::VariableLine(e.StoryVariables[slot].View()),
          "a saved bookmark holds another variable");
  }
  const int path_end = e.PathChoicesPtr >= 1 && e.PathChoicesPtr < e.MaxChoicesPtr
                           ? e.PathChoicesPtr
                           : e.MaxChoicesPtr;
  Check(e.PathChoicesPtr >= e.ChoicesPtr || e.PathChoicesPtr == 0,
        "the step on the screen lies beyond the path being read");
  Check(content->history.size() == static_cast<size_t>(path_end - 1),
        "a saved bookmark holds another number of steps");
  for (size_t i = 0; i < content->history.size(); ++i) {
    const auto& p = e.ChoiceHistory[i + 1];
    Check(content->history[i].first == p.record && content->history[i].second == p.offset,
          "a saved bookmark holds another step");
  }
}

// The main program as RunReader has it, with a step budget around the page loop: every turn
// of the loop that reads no key must move the story cursor on through the text, so there can
// be no more such turns in a row than the file has bytes.
void RunWithBudget(yarnspin::Reader& r, pc::HeadlessConsole& console, size_t story_size,
                   bool& saved) {
  yarnspin::ControlState& c = r.control;
  const int64_t budget = static_cast<int64_t>(story_size) + 64;
  yarnspin::InitConsole(r);
  do {
    yarnspin::ChooseStory(r);
    if (!c.QuitFlag) {
      yarnspin::BeginReading(r);
      CheckReadingState(r);
      yarnspin::DrawHelpBar(r);
      int last_reads = console.KeyReads();
      int64_t idle_turns = 0;
      do {
        yarnspin::ComposePage(r);
        yarnspin::AwaitChoice(r);
        CheckReadingState(r);
        if (console.KeyReads() != last_reads) {
          last_reads = console.KeyReads();
          idle_turns = 0;
        } else if (++idle_turns > budget) {
          Fail("pages are composed again and again without a key being read");
        }
      } while (!c.LeaveStory);
      if (r.engine.MaxChoicesPtr > 3 && !r.tools.SearchUsed) {
        yarnspin::SavePlace(r);
        if (r.console.LastKey == 'Y') {
          const std::string name = yarnspin::control::BookmarkFileName(r.engine.StoryFile.Path());
          std::string file;
          Check(ReadFile(name, file), "a saved bookmark cannot be read");
          CheckSavedBookmark(r, file);
          saved = true;
        }
      }
    }
  } while (!c.QuitFlag && c.StoryCount != 1);
  yarnspin::ShowClosingScreen(r);
}

}  // namespace

int ReaderOneInput(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const uint8_t flags = in.Byte();
  const std::string_view keys = in.Section(kMaxKeys);
  const std::string_view bookmark = (flags & 1) != 0 ? in.Section() : std::string_view();
  const std::string story(in.Rest());

  EnterEmptyScratchFolder();
  WriteFile("STORY.YRN", story);
  if ((flags & 1) != 0) WriteFile("STORY.SAV", bookmark);
  if ((flags & 4) != 0) WriteFile("OTHER.YRN", story);

  pc::HeadlessConsole console({.video_mode = (flags & 2) != 0 ? 7 : 3});
  for (const char k : keys) console.PushKey(static_cast<uint8_t>(k));
  auto reader = std::make_unique<yarnspin::Reader>(console);
  bool saved = false;
  try {
    RunWithBudget(*reader, console, story.size(), saved);
  } catch (const pc::KeysExhausted&) {
    // The script ran out: the reading simply stops here.
  } catch (const pc::ProgramEnded& end) {
    // Only an unhandled file error ends the reader through the console; a story too short to
    // hold its header is the one such error a well-behaved folder can give.
    Check(end.code != 0, "the reader ended with exit code 0 through Fail or Halt");
  }
  reader->engine.StoryFile.Close();
  if (ShowScreens()) {
    std::fprintf(stderr, "%s\nkeys left %zu, saved %d\n", console.Dump().c_str(),
                 console.KeysLeft(), saved);
  }
  CheckStoryUnchanged("STORY.YRN", story);
  if ((flags & 4) != 0) CheckStoryUnchanged("OTHER.YRN", story);
  if ((flags & 1) != 0 && !saved) {
    // Reading a bookmark, taking it or not, never changes it.
    std::string after;
    Check(ReadFile("STORY.SAV", after) && after == bookmark, "a bookmark changed unsaved");
  }
  return 0;
}

}  // namespace yarnfuzz

YARN_FUZZ_ENTRY(yarnfuzz::ReaderOneInput)
