// Bookmarks in a new edition of their story: where a bookmark resumes, worked out by the
// reader's own bookmark restore (its reading rules, its edition trail, its following of the
// saved path), for `yrnc bookmark` and for `yrnc build` when it replaces a story that has
// bookmarks beside it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace yrnc {

struct BookmarkResume {
  enum Kind {
    kFailed,      // the story could not be read (see error)
    kUnreadable,  // the bookmark file could not be read (see error)
    kProblem,     // the reader takes the bookmark as a problem: the story starts afresh
    kNoTrail,     // no edition trail that fits: resumed at its positions, unchecked
    kAsSaved,     // the story is the edition it was saved in, or its path is as it was
    kFound,       // the story has changed; the place was found again
    kBack,        // the story has changed; the place was not found, a page before it was
    kLost,        // the story has changed; nothing was found: the story starts afresh
  } kind = kFailed;
  std::string error;
  int place = 0, saved = 0;   // the saved step it resumes at, of all saved
  bool changed = false;       // kAsSaved: the story has changed, but not on its path
  bool cut_short = false;     // the search reached its bound on work
  std::string first_line;     // the first line of the page it resumes at (UTF-8)
  std::string trail_problem;  // kNoTrail: why the trail after its Ctrl-Z does not fit
  // kFound, kBack, kLost: each step of the alignment that is not a saved step found again
  // where the step it was saved with leads, as a line for a person, and how many more past
  // the first 20 are not shown; the saved steps found again, and how many of them so.
  std::vector<std::string> alignment;
  int hidden = 0;
  int found = 0, as_saved = 0;
  // The reader resumes at the place that was saved.
  bool Whole() const { return kind == kAsSaved || kind == kFound; }
};

// Where the bookmark file at `bookmark_path` resumes in the story file `story`, the bookmark
// read as the reader reads it (its limit on the size included).
BookmarkResume ResumeBookmark(std::string_view story, const std::string& bookmark_path);

// "NAME: ..." and the first line of the page, for a person.
void PrintBookmarkResume(std::ostream& out, const std::string& name, const BookmarkResume& r);

// yrnc bookmark STORY.YRN NAME.SAV: exit code 0 when the place is found again, 1 when
// not, or when a file cannot be read.
int BookmarkCommand(const std::string& story_path, const std::string& bookmark_path,
                    std::ostream& out, std::ostream& err);

// For yrnc build replacing a story file: the bookmark beside `story_path` that the reader
// takes for the story (the story's name with .SAV, found as the reader finds it) and how it
// resumes in `story`.
void ReportBookmarksBeside(const std::string& story_path, std::string_view story,
                           std::ostream& out);

// The name of the bookmark beside the story file `story_path` that the reader takes for the
// story (the story's name with .SAV, found among the folder's files as the reader finds
// it), or empty when there is none.
std::string BookmarkBeside(const std::string& story_path);

}  // namespace yrnc
