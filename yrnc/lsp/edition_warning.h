// The edition warning of the language server: when the story file published from a source
// (NAME.YRN beside it, as yrnc build names it) has a reader's bookmark beside it (the one the
// reader takes for that story), how that bookmark would resume in the story as the source
// compiles now, as yrnc bookmark judges it. A warning when it would lose its place, at the
// page the reader would resume at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storykit/source.h"

namespace yrnc::lsp {

// `source_path`: the source's file; `source`: its text as it is now; `story`: that text
// compiled (without errors).
std::optional<storykit::Finding> EditionWarning(const std::string& source_path,
                                                std::string_view source, std::string_view story);

}  // namespace yrnc::lsp
