// Bookmarks in a new edition of their story: where a bookmark resumes, worked out by the
// reader's own bookmark restore (its reading rules, its edition trail, its following of the
// saved path), for `yrnc bookmark` and for `yrnc build` when it replaces a story that has
// bookmarks beside it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace yrnc {

struct BookmarkResume {
  enum Kind {
    kFailed,      // the story could not be read (see error)
    kUnreadable,  // the bookmark file could not be read (see error)
    kProblem,     // the reader takes the bookmark as a problem: the story starts afresh
    kNoTrail,     // no edition trail that fits: resumed at its positions, unchecked
    kAsSaved,     // the pages on its path are as they were: resumed as saved
    kFound,       // the story has changed; the saved path was followed whole
    kPartly,      // the story has changed; the path was followed for some steps only
  } kind = kFailed;
  std::string error;
  int followed = 0, saved = 0;  // steps
  std::string first_line;       // the first line of the page it resumes at (UTF-8)
  std::string trail_problem;    // kNoTrail: why the trail after its Ctrl-Z does not fit
  // Followed whole: the reader resumes at the place that was saved.
  bool Whole() const { return kind == kAsSaved || kind == kFound; }
};

// Where the bookmark file at `bookmark_path` resumes in the story file `story`, the bookmark
// read as the reader reads it (its limit on the size included).
BookmarkResume ResumeBookmark(std::string_view story, const std::string& bookmark_path);

// "NAME: ..." and the first line of the page, for a person.
void PrintBookmarkResume(std::ostream& out, const std::string& name, const BookmarkResume& r);

// yrnc bookmark STORY.YRN NAME.SAV: exit code 0 when the bookmark is followed whole, 1 when
// not, or when a file cannot be read.
int BookmarkCommand(const std::string& story_path, const std::string& bookmark_path,
                    std::ostream& out, std::ostream& err);

// For yrnc build replacing a story file: the bookmark beside `story_path` that the reader
// takes for the story (the story's name with .SAV, found as the reader finds it) and how it
// resumes in `story`.
void ReportBookmarksBeside(const std::string& story_path, std::string_view story,
                           std::ostream& out);

}  // namespace yrnc
