#include "yrnc/lsp/edition_warning.h"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "storykit/story_format.h"
#include "yrnc/bookmark.h"
#include "yrnc/cli.h"
#include "yrnc/files.h"

namespace yrnc::lsp {

namespace {

namespace fs = std::filesystem;

// The line (1-based) of the source where the page that begins with `shown` stands: the
// first story line that holds the start of that text; 0 when none does.
int LineOfPage(std::string_view source, std::string_view shown) {
  const std::string_view start = shown.substr(0, 24);
  if (start.empty()) return 0;
  int line = 1;
  for (size_t at = 0; at < source.size(); ++line) {
    const size_t nl = source.find('\n', at);
    const std::string_view text = source.substr(at, nl == std::string_view::npos ? nl : nl - at);
    if (!text.empty() && text[0] != '@' && text.find(start) != std::string_view::npos) {
      return line;
    }
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return 0;
}

}  // namespace

std::optional<storykit::Finding> EditionWarning(const std::string& source_path,
                                                std::string_view source, std::string_view story) {
  const fs::path published(DefaultStoryName(source_path));
  std::error_code ec;
  if (!fs::is_regular_file(published, ec)) return std::nullopt;
  // The bookmark that the reader takes for the published story, among the files beside it.
  const std::string bookmark = BookmarkBeside(published.string());
  if (bookmark.empty()) return std::nullopt;
  // The story as published and as it compiles now: the same text (the header, which counts
  // the openings, left out) is the same edition.
  std::string was, error;
  if (!ReadInput(published.string(), was, error)) was.clear();
  const size_t header = storyfile::kRecordSize;
  if (was.size() >= header && story.size() >= header &&
      std::string_view(was).substr(header) == story.substr(header)) {
    return std::nullopt;
  }
  const fs::path folder = published.has_parent_path() ? published.parent_path() : fs::path(".");
  const BookmarkResume r = ResumeBookmark(story, (folder / bookmark).string());
  if (r.Whole() || r.kind == BookmarkResume::kFailed || r.kind == BookmarkResume::kUnreadable) {
    return std::nullopt;
  }
  // The verdict in yrnc bookmark's own words.
  std::ostringstream said;
  PrintBookmarkResume(said, bookmark, r);
  std::string verdict = said.str();
  while (!verdict.empty() && verdict.back() == '\n') verdict.pop_back();
  const size_t resumes = verdict.find("\n  resumes at: ");
  if (resumes != std::string::npos) verdict.replace(resumes, 15, "; it resumes at: ");
  const size_t more = verdict.find('\n');
  if (more != std::string::npos) verdict.resize(more);  // the alignment, step by step
  storykit::Finding f;
  f.file = source_path;
  f.line = LineOfPage(source, r.first_line);
  f.level = storykit::Level::kWarning;
  f.code = "edition";
  f.message = "a reader's bookmark beside the published " + published.filename().string() +
              " would lose its place in this edition: " + verdict;
  f.fix = "yrnc bookmark " + published.filename().string() + " " + bookmark +
          " against the story built from this source shows its path step by step; "
          "\"Publishing a new edition\" in story-format.md tells what keeps a place";
  return f;
}

}  // namespace yrnc::lsp
