/*
 * Turns the results of the story check into storykit findings and joins them with the compiler's
 * own. FindingsOf takes the compiler's list first, and only for a source without errors checks the
 * compiled story, passing the report through StoryFindings. The joined list is then sorted by
 * place and, for a story with state, cleared of repeats, with the counts kept in step.
 */
#include "yrnc/verdict.h"

#include <algorithm>

#include "storykit/story_format.h"

namespace yrnc {

std::vector<storykit::Finding> StoryFindings(const std::string& name, std::string_view file,
                                             const CheckReport& report, const Places& places) {
  const auto text_size = static_cast<int64_t>(file.size()) - storyfile::kRecordSize;
  std::vector<storykit::Finding> out;
  out.reserve(report.findings.size());
  for (const Finding& f : report.findings) {
    storykit::Finding g;
    g.file = name;
    // A negative position means that the finding belongs to no place, so neither line nor place is
    // set.
    if (f.at >= 0 && places.HasSource()) {
      g.line = places.Line(f.at, text_size);
    } else if (f.at >= 0) {
      g.place = places.Name(f.at, text_size);
    }
    g.level = f.level == Finding::kError ? storykit::Level::kError : storykit::Level::kWarning;
    g.message = f.message;
    g.code = f.code;
    out.push_back(std::move(g));
  }
  return out;
}

SourceFindings FindingsOf(const std::string& name, storykit::CompiledSource& c) {
  SourceFindings s;
  s.findings = std::move(c.findings);
  s.errors = c.errors;
  s.warnings = c.warnings;
  // Worked out before the check adds its findings: 120 errors and 5 warnings counted with 100
  // findings kept give 25.
  s.unlisted = s.errors + s.warnings - s.findings.size();
  if (c.errors > 0) return s;
  const Places places(std::move(c.origins), std::move(c.labels));
  const CheckReport report = CheckStory(c.file, &places);
  for (storykit::Finding& g : StoryFindings(name, c.file, report, places)) {
    ++(g.level == storykit::Level::kError ? s.errors : s.warnings);
    s.findings.push_back(std::move(g));
  }
  // Stable, so at the same line and column the compiler's findings stay ahead of the check's.
  std::stable_sort(s.findings.begin(), s.findings.end(),
                   [](const storykit::Finding& a, const storykit::Finding& b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
  // In a story with state, a line of the source may be written once for each state it is
  // read in: what the check finds on every copy of it is told once.
  if (c.state.used) {
    std::vector<storykit::Finding> kept;
    for (storykit::Finding& f : s.findings) {
      bool again = false;
      // Equal lines are neighbours after the sort, so the look back ends at the first kept finding
      // of another line.
      for (size_t j = kept.size(); j-- > 0 && kept[j].line == f.line && !again;) {
        again =
            kept[j].column == f.column && kept[j].code == f.code && kept[j].message == f.message;
      }
      if (again) {
        --(f.level == storykit::Level::kError ? s.errors : s.warnings);
        continue;
      }
      kept.push_back(std::move(f));
    }
    s.findings = std::move(kept);
  }
  return s;
}

}  // namespace yrnc
