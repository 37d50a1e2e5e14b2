// New editions of a story: the edition trail of a bookmark, and finding a saved place again
// in a story that has changed since the save (see edition.h for the trail's form).
#include "reader/control/edition.h"

#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/control_text.h"
#include "reader/engine/engine.h"

namespace yarnspin::edition {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The text bytes a fingerprint covers: enough to tell pages apart, few enough that an edit
// further down a page leaves it recognisable.
constexpr int kFingerprintBytes = 64;

// A console that shows nothing and answers every wait of a page being composed, as its
// reader marks it: the spacebar for a prompt and Enter for a typed line. Should a wait of
// another kind come, the spacebar and Enter take turns. An unhandled file error of the
// reader on it ends the program through the real console.
class QuietConsole : public pc::Console {
 public:
  explicit QuietConsole(pc::Console& real) : real_(real) {}
  // The waits of this reader are answered.
  void Answer(const Wait& await) { await_ = &await; }

 protected:
  int DoReadKey() override {
    const WaitKind kind = await_ != nullptr ? await_->Kind : WaitKind::kNone;
    if (kind == WaitKind::kSpacebar) return ' ';
    if (kind == WaitKind::kTyping) return '\r';
    last_ = last_ == ' ' ? '\r' : ' ';
    return last_;
  }
  bool DoKeyPressed() override { return false; }
  void DoSound(int) override {}
  void DoDelay(int) override {}
  void DoBell() override {}
  void DoCursorShape(int, int) override {}
  [[noreturn]] void DoEnd(int code, std::string_view message, bool failed) override {
    if (failed) real_.Fail(code, message);
    real_.Halt(code);
  }

 private:
  pc::Console& real_;
  const Wait* await_ = nullptr;
  int last_ = 0;
};

uint32_t Fnv1a(uint32_t hash, uint8_t byte) {
  return (hash ^ byte) * 16777619u;
}

void AppendHex(std::string& out, uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendStep(std::string& out, uint16_t step) {
  switch (step & 0xFF00) {
    case kStepStart:
      out += "start";
      break;
    case kStepChoice:
      out += '[';
      out += static_cast<char>(step & 0xFF);
      out += ']';
      break;
    case kStepJump:
      out += "jump";
      break;
    case kStepPause:
      out += "pause";
      break;
    default:
      out += "unknown";
      break;
  }
}

bool ParseStep(std::string_view text, uint16_t& step) {
  if (text.size() == 3 && text[0] == '[' && text[2] == ']') {
    step = static_cast<uint16_t>(kStepChoice | static_cast<uint8_t>(text[1]));
  } else if (text == "start") {
    step = kStepStart;
  } else if (text == "jump") {
    step = kStepJump;
  } else if (text == "pause") {
    step = kStepPause;
  } else if (text == "unknown") {
    step = kStepUnknown;
  } else {
    return false;
  }
  return true;
}

// The trail as read: a fingerprint and a step for each saved entry (1 to count).
struct Trail {
  struct Entry {
    uint32_t fingerprint = 0;
    uint16_t step = kStepUnknown;
  };
  Entry entries[kHistorySize + 1];
};

// A trail fits a bookmark of `count` pairs when it is the trail this reader writes: its
// title, exactly `count` entry lines, the first the start of the story, each line ended
// with CR LF, and nothing after them. Returns why it does not fit, or nothing when it does.
std::string ReadTrail(std::string_view text, int16_t count, Trail& trail) {
  size_t at = 0;
  auto next_line = [&](std::string_view& line) {
    const size_t end = text.find(kLineEnd, at);
    if (end == std::string_view::npos) return false;
    line = text.substr(at, end - at);
    at = end + kLineEnd.size();
    return true;
  };
  std::string_view line;
  if (text.empty()) return "nothing follows its Ctrl-Z";
  if (!next_line(line)) return "it has no line ended by CR LF";
  if (line != kTrailTitle) {
    return line.starts_with(kTrailTitle.substr(0, kTrailTitle.size() - 1))
               ? "it is of a version this reader does not know"
               : "its first line is not \"" + std::string(kTrailTitle) + "\"";
  }
  int lines = 0;
  std::string problem;
  while (next_line(line)) {
    const int i = ++lines;
    if (i > count || !problem.empty()) continue;  // counted, for the message below
    const std::string step_name = "the line of step " + std::to_string(i);
    uint32_t fingerprint = 0;
    bool hex = line.size() >= 10 && line[8] == ' ';
    for (size_t d = 0; d < 8 && hex; ++d) {
      const int v = HexValue(line[d]);
      hex = v >= 0;
      fingerprint = fingerprint << 4 | static_cast<uint32_t>(v);
    }
    uint16_t step = kStepUnknown;
    if (!hex) {
      problem =
          step_name + " does not begin with a fingerprint (eight hexadecimal digits) and a blank";
    } else if (!ParseStep(line.substr(9), step)) {
      problem = step_name + " names no step (start, [key], jump, pause or unknown)";
    } else if ((step == kStepStart) != (i == 1)) {
      problem = i == 1 ? "its first step is not the start of the story"
                       : step_name + " is the start of the story, which only the first can be";
    } else {
      trail.entries[i] = {fingerprint, step};
    }
  }
  if (!problem.empty()) return problem;
  if (at != text.size()) return "its last line does not end with CR LF";
  if (lines != count) {
    return "it has " + std::to_string(lines) + " steps where the bookmark has " +
           std::to_string(count);
  }
  return {};
}

// The step that leads from a page to `to`, among its exits.
uint16_t StepTo(const Exit* exits, int count, StoryPointer to) {
  for (int i = 0; i < count; ++i) {
    if (exits[i].to == to) return exits[i].step;
  }
  return kStepUnknown;
}

void ShowChangedStory(Reader& r, int16_t followed, int16_t saved) {
  ClearScreen(r);
  WriteOutLine(r, "This story has changed since your place in it was saved.");
  if (followed == saved) {
    WriteOutLine(r, "Your place was found again in the new edition.");
  } else if (followed > 1) {
    std::string text = "The path you had read could be followed for ";
    text += NumberToText(followed).View();
    text += " of its ";
    text += NumberToText(saved).View();
    text += " steps;";
    WriteOutLine(r, text);
    WriteOutLine(r, "reading goes on from the last of them.");
  } else {
    WriteOutLine(r, "Your place could not be found in it: reading starts at the beginning.");
  }
  WriteOutLine(r);
  WriteOut(r, "Press a key to continue...  ");
  r.console.LastKey = control::ReadPromptKey(r);
}

}  // namespace

struct PageReader::Parts {
  explicit Parts(Reader& r) : console(r.pc), reader(console) {
    console.Answer(reader.engine.Await);
  }
  QuietConsole console;
  Reader reader;
  BoundedString<40> variables[kVariableSlots];
};

PageReader::PageReader(Reader& r, bool whole_file) : parts_(std::make_unique<Parts>(r)) {
  Reader& s = parts_->reader;
  int err = s.engine.StoryFile.OpenSame(r.engine.StoryFile);
  if (err == 0 && whole_file) err = s.engine.StoryFile.HoldWholeFile();
  if (err != 0) FileError(r, r.engine.StoryFile.Path(), err);
  InitConsole(s);
  ResetStoryVariables(s);
  for (int slot = 0; slot < kVariableSlots; ++slot) {
    parts_->variables[slot] = s.engine.StoryVariables[slot];
  }
}

PageReader::~PageReader() = default;

void PageReader::UseVariables(const BoundedString<40> (&variables)[kVariableSlots]) {
  for (int slot = 0; slot < kVariableSlots; ++slot) parts_->variables[slot] = variables[slot];
}

int PageReader::Exits(StoryPointer from, Exit* exits) {
  Reader& s = parts_->reader;
  EngineState& e = s.engine;
  StartReadingAt(s, from);
  for (int slot = 0; slot < kVariableSlots; ++slot) {
    e.StoryVariables[slot] = parts_->variables[slot];
  }
  // Every page that ends without a step (a typed line, a block passed over) leaves the cursor
  // further on in the text, so the text's end is reached in time; the bound is for safety.
  for (int32_t pages = 0; pages < storyfile::kMaxRecords * 4; ++pages) {
    ComposePage(s);
    if (e.ChoicesPtr > 1) {
      // A jump after the spacebar prompt, or a '//' pause answered: one step, recorded.
      exits[0] = {e.HistorySteps[e.ChoicesPtr], e.ChoiceHistory[e.ChoicesPtr]};
      return 1;
    }
    if (s.control.LeaveStory) return 0;
    if (e.ChoicePending) {
      // A choice wait: the cursor stands on the block's first pointer, and the k-th letter
      // takes the k-th pointer; a letter beyond the block's count is not offered.
      const int letters = e.ChoiceLetters.Length();
      const int offered = letters < e.BranchCount ? letters : e.BranchCount;
      int count = 0;
      for (int k = 0; k < offered; ++k) {
        const uint8_t high = NextStoryByte(s);
        const uint8_t low = NextStoryByte(s);
        const uint8_t offset = NextStoryByte(s);
        const uint8_t key = e.ChoiceLetters.Byte(k);
        // The first of two equal letters is the one a key chooses.
        if (e.ChoiceLetters.View().find(static_cast<char>(key)) != static_cast<size_t>(k)) {
          continue;
        }
        exits[count++] = {static_cast<uint16_t>(kStepChoice | key),
                          storyfile::DecodePointer(high, low, offset)};
      }
      return count;
    }
  }
  return 0;
}

uint32_t PageReader::Fingerprint(StoryPointer at) {
  Reader& s = parts_->reader;
  MoveCursor(s, at);
  uint32_t hash = 2166136261u;
  for (int i = 0; i < kFingerprintBytes; ++i) {
    const uint8_t b = NextStoryByte(s);
    if (b == storyfile::kBranchStart) break;
    hash = Fnv1a(hash, b);
  }
  return hash;
}

void AppendTrail(Reader& r, int16_t count, std::string& out) {
  const EngineState& e = r.engine;
  PageReader pages(r);
  pages.UseVariables(e.StoryVariables);
  out += kTrailTitle;
  out += kLineEnd;
  Exit exits[kMaxExits];
  for (int i = 1; i <= count; ++i) {
    const StoryPointer at = e.ChoiceHistory[i];
    uint16_t step = e.HistorySteps[i];
    if (i == 1) {
      // A path that does not begin at the story's start cannot be followed from there.
      step = at == StoryPointer{1, 0} ? kStepStart : kStepUnknown;
    } else if (step == kStepUnknown || step == kStepStart) {
      step = StepTo(exits, pages.Exits(e.ChoiceHistory[i - 1], exits), at);
    }
    AppendHex(out, pages.Fingerprint(at));
    out += ' ';
    AppendStep(out, step);
    out += kLineEnd;
  }
}

void FindPlaceAgain(Reader& r, bool has_trail, std::string_view trail_text) {
  EngineState& e = r.engine;
  ControlState::Resumption& resumed = r.control.Resumed;
  const int16_t saved = e.ChoicesPtr;
  resumed = {ControlState::Resumption::kAsSaved, saved, saved, false, {}};
  // Without a trail that fits, how the restored entries were reached is not known.
  for (int i = 1; i <= saved; ++i) e.HistorySteps[i] = kStepUnknown;
  if (!has_trail) return;
  const auto trail = std::make_unique<Trail>();
  resumed.trail_problem = ReadTrail(trail_text, saved, *trail);
  if (!resumed.trail_problem.empty()) return;
  resumed.trail = true;

  bool unchanged = true;
  {
    PageReader pages(r);
    for (int i = 1; i <= saved && unchanged; ++i) {
      unchanged = pages.Fingerprint(e.ChoiceHistory[i]) == trail->entries[i].fingerprint;
    }
  }
  if (unchanged) {
    for (int i = 1; i <= saved; ++i) e.HistorySteps[i] = trail->entries[i].step;
    return;
  }

  PageReader pages(r, true);
  pages.UseVariables(e.StoryVariables);

  // Along the saved path through the story as it is now: at each step the saved one where
  // its page still matches, else the step of the page whose page matches, else the saved
  // step to its page as it is now; the first step none of these gives ends the path.
  StoryPointer at{1, 0};
  e.ChoiceHistory[1] = at;
  e.HistorySteps[1] = kStepStart;
  int16_t followed = 1;
  Exit exits[kMaxExits];
  for (int i = 2; i <= saved; ++i) {
    const Trail::Entry& want = trail->entries[i];
    const int n = pages.Exits(at, exits);
    const Exit* same = nullptr;
    for (int k = 0; k < n && same == nullptr; ++k) {
      if (want.step != kStepUnknown && exits[k].step == want.step) same = &exits[k];
    }
    const Exit* taken = nullptr;
    if (same != nullptr && pages.Fingerprint(same->to) == want.fingerprint) taken = same;
    for (int k = 0; k < n && taken == nullptr; ++k) {
      if (&exits[k] != same && pages.Fingerprint(exits[k].to) == want.fingerprint) {
        taken = &exits[k];
      }
    }
    if (taken == nullptr) taken = same;
    if (taken == nullptr) break;
    at = taken->to;
    e.ChoiceHistory[++followed] = at;
    e.HistorySteps[followed] = taken->step;
  }
  e.ChoicesPtr = followed;
  e.MaxChoicesPtr = followed;
  e.PathChoicesPtr = followed;
  ReseatCursor(r);
  resumed = {
      followed == saved ? ControlState::Resumption::kFound : ControlState::Resumption::kPartly,
      followed,
      saved,
      true,
      {}};
  ShowChangedStory(r, followed, saved);
}

}  // namespace yarnspin::edition
