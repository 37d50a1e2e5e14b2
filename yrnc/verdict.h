// What build and check find in a story, as one list of storykit findings printed by the one
// finding printer (storykit/findings.h): for a source, the compiler's findings and what the
// reader would make of the compiled story, at their lines; for a story file, what check
// finds, at their records and offsets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/source.h"
#include "yrnc/check.h"
#include "yrnc/places.h"

namespace yrnc {

struct SourceFindings {
  std::vector<storykit::Finding> findings;  // in the order of the source
  size_t errors = 0, warnings = 0;
  size_t unlisted = 0;  // counted by the compiler and not kept
};

// Everything found in a compiled source: the compiler's findings and, when it compiled, the
// check of the story. `c` keeps its file; its findings, origins and labels are taken.
SourceFindings FindingsOf(const std::string& name, storykit::CompiledSource& c);

// A check's findings about the story `file` as storykit findings: at their source lines
// when `places` knows the source, else at their records and offsets.
std::vector<storykit::Finding> StoryFindings(const std::string& name, std::string_view file,
                                             const CheckReport& report, const Places& places);

}  // namespace yrnc
