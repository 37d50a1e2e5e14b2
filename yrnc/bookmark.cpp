/*
 * Plays a bookmark through the reader itself, with a console that answers every key request by
 * program, and turns what the restore leaves in r.control.Resumed first into a BookmarkResume and
 * then into text. ResumeBookmark does that work; BookmarkCommand and ReportBookmarksBeside pass
 * its result to PrintBookmarkResume, the former also giving an exit code. One flag, `composing`,
 * is shared by the key callback and FirstLineOfPage: while it is set, a key request ends the page
 * instead of being answered. The restore has to be finished before any page is quoted, because
 * quoting starts a new reading on the same reader.
 */
#include "yrnc/bookmark.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "reader/console/console.h"
#include "reader/context.h"
#include "reader/control/control.h"
#include "reader/control/control_text.h"
#include "reader/engine/engine.h"
#include "yrnc/cli.h"
#include "yrnc/files.h"
#include "yrnc/session.h"

namespace yrnc {

namespace {

using Resumption = yarnspin::ControlState::Resumption;
using FoundStep = yarnspin::ControlState::FoundStep;

// The most steps of an alignment shown one by one.
constexpr size_t kShownSteps = 20;

// Thrown by the key callback in ResumeBookmark and caught in FirstLineOfPage. It carries nothing,
// since the lines composed so far stay in the engine's PageBuffer.
struct PageShown {};

// The first line the reader shows on the page that begins at `at`, without its margin: the
// page composed on a fresh reading there, up to its first wait.
std::string FirstLineOfPage(yarnspin::Reader& r, yarnspin::StoryPointer at, bool& composing) {
  yarnspin::EngineState& e = r.engine;
  yarnspin::StartReadingAt(r, at);
  composing = true;
  try {
    yarnspin::ComposePage(r);
  } catch (const PageShown&) {
  }
  // Reached both when a wait threw PageShown and when ComposePage returned by itself; from here on
  // a key request is answered with a space again.
  composing = false;
  for (int i = 1; i <= e.CurrentLine; ++i) {
    std::string line(e.PageBuffer[i].View());
    // The mark becomes a space so that the trimming below takes it off together with the margin.
    if (!line.empty() && line[0] == '\r') line[0] = ' ';  // a centred line
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const size_t last = line.find_last_not_of(' ');
    // Trimmed before the conversion, while one character is still one byte: for "   Hello " first
    // is 3 and last is 7, so 5 bytes are kept.
    return pc::Cp437ToUtf8(std::string_view(line).substr(first, last - first + 1));
  }
  return {};
}

// A step as the trail names it: [A], jump, pause, the start.
std::string StepName(uint16_t step) {
  // The high byte holds the kind of step; for a choice the low byte holds its letter, so
  // kStepChoice with 0x42 gives "[B]".
  switch (step & 0xFF00) {
    case yarnspin::kStepChoice:
      return "[" + pc::Cp437ToUtf8(std::string(1, static_cast<char>(step & 0xFF))) + "]";
    case yarnspin::kStepJump:
      return "the jump";
    case yarnspin::kStepPause:
      return "the pause";
    case yarnspin::kStepStart:
      return "the start";
    default:
      return "a step not known";
  }
}

// One step of the alignment that is not a saved step found again by its own step from the
// saved step before it, for a person; empty for one that is. `after_gap`: the step before it
// on the path was a page passed over, or a saved step was skipped.
std::string AlignedLine(const FoundStep& s, bool after_gap, const std::string& page) {
  const std::string saved = "step " + std::to_string(s.saved) + " (" + StepName(s.saved_step) + ")";
  const std::string quoted = page.empty() ? "(a page without text)" : "\"" + page + "\"";
  switch (s.how) {
    case FoundStep::kMatched:
      // Tested before the silent case below, so a step found after a gap gets a line even when it
      // was found by the very step it was saved with.
      if (after_gap) return saved + ": found again past the gap, by " + StepName(s.step);
      // The first saved step is silent whatever step it was found by. An empty result is what
      // DescribeAlignment counts in as_saved.
      if (s.step == s.saved_step || s.saved == 1) return {};
      return saved + ": found by " + StepName(s.step) + " now, the step that leads to its page";
    case FoundStep::kEdited:
      if (s.saved == 1) {
        return saved +
               ": its page no longer begins as it did; the path starts there all the "
               "same: " +
               quoted;
      }
      return saved + ": its page no longer begins as it did; taken by " + StepName(s.step) +
             ", which leads on to the next page found: " + quoted;
    case FoundStep::kRemoved:
      return saved + ": no page on the path stands for it (removed): skipped";
    case FoundStep::kPassedOver:
      return "a page of this edition on the path, by " + StepName(s.step) +
             ", that the bookmark's path did not have: passed over: " + quoted;
    case FoundStep::kBeyond:
      return saved + ": not found (after the page the reader resumes at)";
  }
  return {};
}

// The alignment as lines, the pages quoted composed on the same reader (so after the page
// the reading resumes at has been looked at).
void DescribeAlignment(yarnspin::Reader& r, bool& composing, BookmarkResume& out) {
  bool after_gap = false;
  // `s` refers into the reader's own Resumed while FirstLineOfPage restarts that reader, so
  // starting a reading and composing a page must leave Resumed.steps untouched.
  for (const FoundStep& s : r.control.Resumed.steps) {
    if (s.how == FoundStep::kMatched) ++out.found;
    std::string line;
    // Lines listed and steps hidden count together towards the limit: with 20 lines listed, the
    // next edited step is only counted, and no page is composed for it. A matched step is worded
    // in any case, because only the empty result of AlignedLine tells that it belongs in as_saved.
    const bool shown = out.alignment.size() + static_cast<size_t>(out.hidden) < kShownSteps ||
                       s.how == FoundStep::kMatched;
    if (shown) {
      // Only these two kinds have their page quoted by AlignedLine; for the others composing it
      // would be wasted work.
      const bool on_path = s.how == FoundStep::kEdited || s.how == FoundStep::kPassedOver;
      line = AlignedLine(s, after_gap, on_path ? FirstLineOfPage(r, s.at, composing) : "");
    }
    // Updated for hidden steps too, so that a matched step after them is still worded as past the
    // gap. An edited step opens no gap, as it has a page on the path.
    after_gap = s.how == FoundStep::kPassedOver || s.how == FoundStep::kRemoved;
    if (!shown) {
      ++out.hidden;  // counted, not shown
    } else if (line.empty()) {
      ++out.as_saved;
    } else {
      out.alignment.push_back(std::move(line));
    }
  }
}

// The reader's kAsSaved covers two cases, told apart by whether a trail was there to check the
// position against. A stopped search counts as lost, and a kind not listed as a problem.
BookmarkResume::Kind KindOf(const Resumption& resumed) {
  switch (resumed.kind) {
    case Resumption::kAsSaved:
      return resumed.trail ? BookmarkResume::kAsSaved : BookmarkResume::kNoTrail;
    case Resumption::kFound:
      return BookmarkResume::kFound;
    case Resumption::kBack:
      return BookmarkResume::kBack;
    case Resumption::kLost:
    case Resumption::kStopped:
      return BookmarkResume::kLost;
    default:
      return BookmarkResume::kProblem;
  }
}

}  // namespace

// Until KindOf has run, `kind` keeps its default kFailed, so the early returns for the story need
// to set only the error. A pc::ProgramEnded from the reader is caught here and becomes kFailed; it
// does not reach the callers.
BookmarkResume ResumeBookmark(std::string_view story, const std::string& bookmark_path) {
  BookmarkResume out;
  TempStory temp(story);
  if (!temp.ok()) {
    out.error = temp.Error();
    return out;
  }
  // Every message of the reader takes the spacebar; no key is ever waiting, so nothing stops
  // the search for the place but its bound. A page composed to quote its first line ends at
  // its first wait.
  CallbackConsole console;
  bool composing = false;
  console.next_key = [&composing]() -> int {
    if (composing) throw PageShown{};
    return ' ';
  };
  // Declared after the temporary story and the console, and so destroyed before both of them.
  auto reader = std::make_unique<yarnspin::Reader>(console);
  yarnspin::Reader& r = *reader;
  try {
    yarnspin::InitConsole(r);
    if (const int err = yarnspin::OpenStoryFile(r, temp.Path(), "STORY"); err != 0) {
      out.error = pc::ErrorText(err);
      return out;
    }
    yarnspin::ResetReading(r);
    if (const int err = yarnspin::ReadBookmarkFile(r, bookmark_path); err != 0) {
      out.kind = BookmarkResume::kUnreadable;
      out.error = bookmark_path + ": " + pc::ErrorText(err);
      return out;
    }
    // Needs the story open, the reading reset and the bookmark read, in that order; its outcome is
    // left in r.control.Resumed.
    yarnspin::RestoreBookmark(r);
    const Resumption& resumed = r.control.Resumed;
    out.kind = KindOf(resumed);
    // Place, saved steps and first line keep their defaults here; PrintBookmarkResume returns for
    // this kind before it would show them.
    if (out.kind == BookmarkResume::kProblem) return out;
    out.place = resumed.place;
    out.saved = resumed.saved;
    out.changed = resumed.changed;
    out.cut_short = resumed.cut_short;
    out.trail_problem = resumed.trail_problem;
    // Has to come before DescribeAlignment: the cursor still stands where the restore put it, and
    // each page quoted there moves the reader elsewhere.
    out.first_line = FirstLineOfPage(r, r.engine.Cursor.position, composing);
    DescribeAlignment(r, composing, out);
  } catch (const pc::ProgramEnded& end) {
    // KindOf may have set another kind already; it is put back so that a half-filled result is not
    // printed as a place found.
    out.kind = BookmarkResume::kFailed;
    out.error = end.message;
  }
  return out;
}

// Kinds that resume at no known page return from inside the switch; those that break out of it go
// on to the first line of the page, and only kFound, kBack and kLost to the alignment.
void PrintBookmarkResume(std::ostream& out, const std::string& name, const BookmarkResume& r) {
  out << name << ": ";
  const std::string steps = std::to_string(r.place) + " of " + std::to_string(r.saved);
  switch (r.kind) {
    case BookmarkResume::kFailed:
    case BookmarkResume::kUnreadable:
      out << "cannot be worked out: " << r.error << '\n';
      return;
    case BookmarkResume::kProblem:
      out << "the reader cannot take this bookmark (it breaks the bookmark rules); the story "
             "starts at its beginning\n";
      return;
    case BookmarkResume::kNoTrail:
      if (r.trail_problem.empty()) {
        out << "no edition trail (saved by an older reader, or written by hand)";
      } else {
        out << "its edition trail does not fit it (" << r.trail_problem << ")";
      }
      out << ": resumes at its saved position, unchecked; if the story has changed since, "
             "that may be in the middle of a page\n";
      break;
    case BookmarkResume::kAsSaved:
      out << "resumes where it was saved, step " << steps
          << (r.changed ? " (the story has changed, but not on its path)"
                        : " (this is the edition it was saved in)")
          << '\n';
      break;
    case BookmarkResume::kFound:
      out << "the story has changed; the place was found again in this edition, step " << steps
          << '\n';
      break;
    case BookmarkResume::kBack:
      // With 7 steps saved and place 5 this reads "2 pages back", then "step 5 of 7".
      out << "the story has changed; the place itself was not found: the reader resumes "
          << r.saved - r.place << (r.saved - r.place == 1 ? " page" : " pages")
          << " back, at the last page of its path found, step " << steps << '\n';
      break;
    case BookmarkResume::kLost:
      out << "the story has changed; the place could not be found: the story starts at its "
             "beginning\n";
      break;
  }
  out << "  resumes at: " << (r.first_line.empty() ? "(a page without text)" : r.first_line)
      << '\n';
  if (r.cut_short) {
    out << "  the search was given up at its bound on work, after reading much of the story\n";
  }
  if (r.kind != BookmarkResume::kFound && r.kind != BookmarkResume::kBack &&
      r.kind != BookmarkResume::kLost) {
    return;
  }
  out << "  found again: " << r.found << " of its " << r.saved << " steps (" << r.as_saved
      << " by the step they were saved with)\n";
  for (const std::string& line : r.alignment) out << "    " << line << '\n';
  if (r.hidden > 0) out << "    and " << r.hidden << " more\n";
}

// Faults of the files go to `err`, the account of the bookmark to `out`. A bookmark that resumes
// elsewhere, or unchecked for want of a trail, is described in full and still gives kExitFault,
// because Whole() holds only for kAsSaved and kFound.
int BookmarkCommand(const std::string& story_path, const std::string& bookmark_path,
                    std::ostream& out, std::ostream& err) {
  std::string story, error;
  if (!ReadInput(story_path, story, error)) {
    err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  const BookmarkResume r = ResumeBookmark(story, bookmark_path);
  if (r.kind == BookmarkResume::kUnreadable) {
    err << "yrnc: " << r.error << '\n';
    return kExitFault;
  }
  if (r.kind == BookmarkResume::kFailed) {
    err << "yrnc: " << story_path << ": " << r.error << '\n';
    return kExitFault;
  }
  PrintBookmarkResume(out, bookmark_path, r);
  return r.Whole() ? kExitOk : kExitFault;
}

// Writes nothing when there is no bookmark to take. Whatever the outcome, it goes to `out` and no
// result is returned, so an unreadable bookmark is reported without failing the caller.
void ReportBookmarksBeside(const std::string& story_path, std::string_view story,
                           std::ostream& out) {
  namespace fs = std::filesystem;
  const fs::path path(story_path);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string name = BookmarkBeside(story_path);
  if (name.empty()) return;
  // The folder is put before the name only when the story's path had one: TALE.YRN gives TALE.SAV,
  // without a leading "./". The same string is both opened and shown.
  const std::string shown = (path.has_parent_path() ? folder / name : fs::path(name)).string();
  const BookmarkResume r = ResumeBookmark(story, shown);
  if (r.kind == BookmarkResume::kUnreadable) {
    out << "yrnc: " << r.error << '\n';
    return;
  }
  out << "yrnc: bookmark ";
  PrintBookmarkResume(out, shown, r);
}

std::string BookmarkBeside(const std::string& story_path) {
  namespace fs = std::filesystem;
  const fs::path path(story_path);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // The files of the folder that the reader would look at, to find the bookmark it takes.
  std::vector<std::string> bookmarks, stories;
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields no entries instead of an
  // exception, and both lists stay empty.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    std::error_code kind;
    // An entry whose type cannot be told is passed over like a folder; its own error code keeps
    // the test from throwing.
    if (!entry.is_regular_file(kind)) continue;
    std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    if (yarnspin::control::EqualIgnoringCase(extension, ".sav")) bookmarks.push_back(name);
    if (yarnspin::control::EqualIgnoringCase(extension, ".yrn")) stories.push_back(name);
  }
  // The choice is left to the reader's own rule, which gets bare file names in the case the folder
  // has them, and the other stories there as well as the bookmarks.
  return yarnspin::control::FindBookmarkAmong(path.filename().string(), bookmarks, stories);
}

}  // namespace yrnc
