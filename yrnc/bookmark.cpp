#include "yrnc/bookmark.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/headless.h"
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

// The first line the reader shows on the page at the cursor, without its margin.
std::string FirstLineOfPage(yarnspin::Reader& r, pc::HeadlessConsole& console) {
  yarnspin::EngineState& e = r.engine;
  // A pause or a typed line on the page needs a key; the lines before it are in the page.
  console.PushKey(' ');
  try {
    yarnspin::ComposePage(r);
  } catch (const pc::KeysExhausted&) {
  }
  for (int i = 1; i <= e.CurrentLine; ++i) {
    std::string line(e.PageBuffer[i].View());
    if (!line.empty() && line[0] == '\r') line[0] = ' ';  // a centred line
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const size_t last = line.find_last_not_of(' ');
    return pc::Cp437ToUtf8(std::string_view(line).substr(first, last - first + 1));
  }
  return {};
}

}  // namespace

BookmarkResume ResumeBookmark(std::string_view story, const std::string& bookmark_path) {
  BookmarkResume out;
  TempStory temp(story);
  if (!temp.ok()) {
    out.error = temp.Error();
    return out;
  }
  pc::HeadlessConsole console;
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
    // The key for the problem message or for the screen about a new edition.
    console.PushKey(' ');
    yarnspin::RestoreBookmark(r);
    while (console.KeysLeft() > 0) console.ReadKey();
    using Resumption = yarnspin::ControlState::Resumption;
    const Resumption& resumed = r.control.Resumed;
    out.followed = resumed.followed;
    out.trail_problem = resumed.trail_problem;
    out.saved = resumed.saved;
    switch (resumed.kind) {
      case Resumption::kProblem:
      case Resumption::kNone:
        out.kind = BookmarkResume::kProblem;
        return out;
      case Resumption::kAsSaved:
        out.kind = resumed.trail ? BookmarkResume::kAsSaved : BookmarkResume::kNoTrail;
        break;
      case Resumption::kFound:
        out.kind = BookmarkResume::kFound;
        break;
      case Resumption::kPartly:
        out.kind = BookmarkResume::kPartly;
        break;
    }
    out.first_line = FirstLineOfPage(r, console);
  } catch (const pc::ProgramEnded& end) {
    out.kind = BookmarkResume::kFailed;
    out.error = end.message;
  }
  return out;
}

void PrintBookmarkResume(std::ostream& out, const std::string& name, const BookmarkResume& r) {
  out << name << ": ";
  const std::string steps = std::to_string(r.followed) + " of " + std::to_string(r.saved);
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
      out << "resumes where it was saved, step " << steps << " (the pages on its path are as "
          << "they were)\n";
      break;
    case BookmarkResume::kFound:
      out << "the story has changed; the saved path was followed whole, step " << steps << '\n';
      break;
    case BookmarkResume::kPartly:
      out << "the story has changed; the saved path could be followed for " << steps
          << " steps only, and the reader resumes at the last of them\n";
      break;
  }
  out << "  resumes at: " << (r.first_line.empty() ? "(a page without text)" : r.first_line)
      << '\n';
}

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

void ReportBookmarksBeside(const std::string& story_path, std::string_view story,
                           std::ostream& out) {
  namespace fs = std::filesystem;
  const fs::path path(story_path);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // The files of the folder that the reader would look at, to find the bookmark it takes.
  std::vector<std::string> bookmarks, stories;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    std::error_code kind;
    if (!entry.is_regular_file(kind)) continue;
    std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    if (yarnspin::control::EqualIgnoringCase(extension, ".sav")) bookmarks.push_back(name);
    if (yarnspin::control::EqualIgnoringCase(extension, ".yrn")) stories.push_back(name);
  }
  const std::string name =
      yarnspin::control::FindBookmarkAmong(path.filename().string(), bookmarks, stories);
  if (name.empty()) return;
  const std::string shown = (path.has_parent_path() ? folder / name : fs::path(name)).string();
  const BookmarkResume r = ResumeBookmark(story, shown);
  if (r.kind == BookmarkResume::kUnreadable) {
    out << "yrnc: " << r.error << '\n';
    return;
  }
  out << "yrnc: bookmark ";
  PrintBookmarkResume(out, shown, r);
}

}  // namespace yrnc
