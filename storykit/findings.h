// Findings as a writer reads them, the way compilers show theirs:
//
//   cave.spin:12:5: warning: '/X' is no command of the reader: ... [unknown-command]
//      12 | /X marks the spot
//         | ^
//         = fix: the commands are /C, /R, /S, /U, //, /E, /I and /P; ...
//
// (a finding about a story file names its place instead of a line: "CAVE.YRN: record 2,
// offset 17: error: ..."),
// and as JSON lines for editors: {"file":...,"line":12,"column":5,"level":"warning",
// "code":"unknown-command","message":...,"fix":...}.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storykit/source.h"

namespace storykit {

// Quotes the lines of one source (which must outlive it) under the findings about it.
// Findings in the order of their lines are found in one pass over the source.
class FindingPrinter {
 public:
  // An empty source quotes nothing (a story file has no lines to show).
  explicit FindingPrinter(std::string_view source) : source_(source) {}
  // The finding, its source line with a caret under the column, and its fix; each part
  // ended by a newline.
  std::string Text(const Finding& f);

 private:
  // The text of line n (1-based), or npos in `found` when the source has no such line.
  std::string_view LineText(int n, bool& found);

  std::string_view source_;
  int line_ = 1;  // the line that begins at at_
  size_t at_ = 0;
};

// One JSON object on one line, newline included.
std::string JsonLine(const Finding& f);

// A list of findings about `source` (empty for a story file): as JSON lines, all of them; as
// text, the first 200 (a page of them is what a writer reads at once), then how many more
// there are, counting `unlisted` findings that were counted and not kept.
std::string FindingsText(std::string_view source, const std::vector<Finding>& findings,
                         size_t unlisted, bool json);

// "cave.spin: 1 error, 2 warnings\n"
std::string Summary(std::string_view file, size_t errors, size_t warnings);

const char* LevelName(Level level);

}  // namespace storykit
