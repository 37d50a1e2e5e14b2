// New editions of a story: the edition trail of a bookmark, and finding a saved place again
// in a story that has changed since the save (see edition.h for the trail's form and
// edition_align.cpp for how a saved path is aligned with the story as it is now).
#include "reader/control/edition.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/control_text.h"
#include "reader/control/edition_internal.h"
#include "reader/engine/engine.h"

namespace yarnspin::edition {

namespace {

using Resumption = ControlState::Resumption;
using FoundStep = ControlState::FoundStep;

// The step that leads from a page to `to`, among its exits.
uint16_t StepTo(const Exit* exits, int count, StoryPointer to) {
  for (int i = 0; i < count; ++i) {
    if (exits[i].to == to) return exits[i].step;
  }
  return kStepUnknown;
}

// The variables the trail keeps as they are, where their lines still hold what the save
// wrote for them (a line edited since is taken as it reads).
void RestoreKeptVariables(EngineState& e, const Trail& trail) {
  for (int slot = 0; slot < kVariableSlots; ++slot) {
    const Trail::Variable& kept = trail.variables[slot];
    if (kept.kept && VariableLine(kept.value.View()) == e.StoryVariables[slot].View()) {
      e.StoryVariables[slot] = kept.value;
    }
  }
}

// The story is the edition the bookmark was saved in: the same text (a trail of version 1
// does not name it: the pages at the saved positions all have their fingerprints).
bool SameEdition(PageReader& pages, const EngineState& e, const Trail& trail, int16_t count) {
  if (trail.version >= 2) return pages.StoryIdentity() == trail.story;
  for (int i = 1; i <= count; ++i) {
    if (pages.Fingerprint(e.ChoiceHistory[i]) != trail.entries[i].fingerprint) return false;
  }
  return true;
}

// The steps of the path up to the one the reading resumes at: the last that matched a saved
// step, or the start.
std::vector<PathStep> PathToPlace(const Alignment& a) {
  size_t last = a.path.size();
  while (last > 1 && !a.path[last - 1].matched) --last;
  if (a.stopped) last = 1;
  return {a.path.begin(), a.path.begin() + static_cast<std::ptrdiff_t>(last)};
}

// The history the reading resumes with: the pages of the path that stand for the pages the
// reader read, found again or edited, without the pages passed over, so that PgUp goes back
// through the pages read. A page after one passed over is not a step of the page before it.
std::vector<PathStep> ReadPages(const std::vector<PathStep>& path) {
  std::vector<PathStep> read;
  bool passed = false;
  for (const PathStep& p : path) {
    if (p.saved == 0) {
      passed = true;
      continue;
    }
    read.push_back(p);
    if (passed) read.back().step = kStepUnknown;
    passed = false;
  }
  return read;
}

// What yrnc shows of the alignment: the path resumed, with the saved steps it skips in their
// places, then the saved steps after the place resumed at.
std::vector<FoundStep> FoundSteps(const std::vector<PathStep>& path, const Trail& trail,
                                  int16_t count) {
  std::vector<FoundStep> steps;
  int next = 1;  // the next saved step not yet shown
  for (const PathStep& p : path) {
    for (; p.saved != 0 && next < p.saved; ++next) {
      steps.push_back({FoundStep::kRemoved,
                       static_cast<int16_t>(next),
                       trail.entries[next].step,
                       kStepUnknown,
                       {}});
    }
    if (p.saved == 0) {
      steps.push_back({FoundStep::kPassedOver, 0, kStepUnknown, p.step, p.at});
      continue;
    }
    steps.push_back({p.matched ? FoundStep::kMatched : FoundStep::kEdited, p.saved,
                     trail.entries[p.saved].step, p.step, p.at});
    next = p.saved + 1;
  }
  for (; next <= count; ++next) {
    steps.push_back({FoundStep::kBeyond,
                     static_cast<int16_t>(next),
                     trail.entries[next].step,
                     kStepUnknown,
                     {}});
  }
  return steps;
}

// Puts the path the reading resumes with into the history, and says how it was found.
void TakeAlignment(Reader& r, const Alignment& a, const Trail& trail) {
  EngineState& e = r.engine;
  Resumption& resumed = r.control.Resumed;
  const int16_t saved = resumed.saved;
  const std::vector<PathStep> path = PathToPlace(a);
  const std::vector<PathStep> read = ReadPages(path);
  const PathStep& last = read.back();
  resumed.cut_short = a.cut_short;
  resumed.place = last.matched ? last.saved : 1;
  if (a.stopped) {
    resumed.kind = Resumption::kStopped;
  } else if (last.matched && last.saved == saved) {
    resumed.kind = Resumption::kFound;
  } else {
    resumed.kind = read.size() > 1 ? Resumption::kBack : Resumption::kLost;
  }
  // Found where it was saved, on the same path: the story changed elsewhere.
  bool as_saved = resumed.kind == Resumption::kFound && path.size() == static_cast<size_t>(saved);
  for (size_t k = 0; k < path.size() && as_saved; ++k) {
    as_saved = path[k].matched && path[k].at == e.ChoiceHistory[k + 1];
  }
  if (as_saved) resumed.kind = Resumption::kAsSaved;
  if (!a.stopped && !as_saved) resumed.steps = FoundSteps(path, trail, saved);
  const auto entries = static_cast<int16_t>(read.size());
  for (int16_t k = 0; k < entries; ++k) {
    e.ChoiceHistory[k + 1] = read[static_cast<size_t>(k)].at;
    e.HistorySteps[k + 1] = read[static_cast<size_t>(k)].step;
  }
  e.ChoicesPtr = e.MaxChoicesPtr = e.PathChoicesPtr = entries;
  resumed.entries = entries;
  ReseatCursor(r);
}

void ShowChangedStory(Reader& r) {
  const Resumption& resumed = r.control.Resumed;
  MarkScreen(r, ScreenKind::kBookmark);
  ClearScreen(r);
  WriteOutLine(r, "This story has changed since your place in it was saved.");
  switch (resumed.kind) {
    case Resumption::kFound:
      WriteOutLine(r, "Your place was found again in the new edition.");
      break;
    case Resumption::kBack: {
      const int back = resumed.saved - resumed.place;
      std::string text = "last page of your path before it that was: ";
      text += NumberToText(static_cast<int16_t>(back)).View();
      text += back == 1 ? " page back." : " pages back.";
      WriteOutLine(r,
                   "Your place itself was not found in the new edition: reading goes on from the");
      WriteOutLine(r, text);
      break;
    }
    case Resumption::kStopped:
      WriteOutLine(r, "The search for your place was stopped: reading starts at the beginning.");
      break;
    default:
      WriteOutLine(r, "Your place could not be found in it: reading starts at the beginning.");
      break;
  }
  if (resumed.cut_short) {
    WriteOutLine(r, "(The search for it was given up after reading a great deal of the story.)");
  }
  WriteOutLine(r);
  WriteOut(r, "Press a key to continue...  ");
  r.console.LastKey = control::ReadPromptKey(r);
}

}  // namespace

int64_t AppendTrail(Reader& r, int16_t count, std::string& out) {
  const EngineState& e = r.engine;
  PageReader pages(r, true);
  pages.UseVariables(e.StoryVariables);
  pages.ShowWork("Saving your place...",
                 "Press any key to save it without the steps that are still being looked for.");
  AppendTrailHead(pages.StoryIdentity(), e.StoryVariables, out);
  Exit exits[kMaxExits];
  for (int i = 1; i <= count; ++i) {
    pages.AtStep(i, count);
    const StoryPointer at = e.ChoiceHistory[i];
    uint16_t step = e.HistorySteps[i];
    if (i == 1) {
      // A path that does not begin at the story's start cannot be followed from there.
      step = at == kStoryTextStart ? kStepStart : kStepUnknown;
    } else if (step == kStepUnknown || step == kStepStart) {
      step = StepTo(exits, pages.Exits(e.ChoiceHistory[i - 1], exits), at);
    }
    AppendTrailEntry(pages.Fingerprint(at), step, out);
  }
  return pages.Work();
}

void FindPlaceAgain(Reader& r, bool has_trail, std::string_view trail_text) {
  EngineState& e = r.engine;
  Resumption& resumed = r.control.Resumed;
  const int16_t saved = e.ChoicesPtr;
  resumed = {};
  resumed.kind = Resumption::kAsSaved;
  resumed.saved = resumed.place = resumed.entries = saved;
  // Without a trail that fits, how the restored entries were reached is not known.
  for (int i = 1; i <= saved; ++i) e.HistorySteps[i] = kStepUnknown;
  if (!has_trail) return;
  const auto trail = std::make_unique<Trail>();
  resumed.trail_problem = ReadTrail(trail_text, saved, *trail);
  if (!resumed.trail_problem.empty()) return;
  resumed.trail = true;
  RestoreKeptVariables(e, *trail);

  PageReader pages(r, true);
  pages.UseVariables(e.StoryVariables);
  if (SameEdition(pages, e, *trail, saved)) {
    for (int i = 1; i <= saved; ++i) e.HistorySteps[i] = trail->entries[i].step;
    resumed.work = pages.Work();
    return;
  }
  resumed.changed = true;
  pages.ShowWork("Looking for your place in the new edition of this story...",
                 "Press any key to stop looking and start at the beginning.");
  TakeAlignment(r, Align(pages, *trail, saved), *trail);
  resumed.work = pages.Work();
  if (resumed.kind != Resumption::kAsSaved) ShowChangedStory(r);
}

}  // namespace yarnspin::edition
