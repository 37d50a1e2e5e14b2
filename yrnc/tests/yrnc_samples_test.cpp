// The example of the story format's documentation and the stories that ship with the reader:
// they compile, check without an error, and a default walk reaches every ending.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "storykit/findings.h"
#include "yrnc/check.h"
#include "yrnc/cli.h"
#include "yrnc/verdict.h"
#include "yrnc/walk.h"

namespace yrnc {
namespace {

// Reads in binary, so the bytes reach the compiler as they lie on disk. A file that cannot be
// opened gives an empty string, not an error; the callers notice through their own checks.
std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void ExpectShippable(const std::string& name, const std::string& source, bool warnings_too) {
  const storykit::CompiledSource c = storykit::CompileSource(source);
  ASSERT_TRUE(c.ok()) << name << ":" << c.findings.front().line << ": "
                      << c.findings.front().message;
  const CheckReport report = CheckStory(c.file);
  const std::string findings =
      storykit::FindingsText({}, StoryFindings(name, c.file, report, Places()), 0, false);
  EXPECT_EQ(report.errors, 0) << findings;
  if (warnings_too) {
    EXPECT_EQ(report.warnings, 0) << findings;
  }
  const WalkReport walk = WalkStory(c.file, WalkOptions{}, nullptr);
  std::ostringstream walked;
  PrintWalkReport(walked, name, walk);
  EXPECT_TRUE(walk.endings_missed.empty()) << walked.str();
  EXPECT_FALSE(walk.endings.empty()) << walked.str();
  EXPECT_TRUE(walk.stuck.empty()) << walked.str();
}

// The first example under a heading of the story format's documentation.
std::string DocumentedExample(const std::string& heading) {
  const std::string doc = Read(std::filesystem::path(YRN_SOURCE_DIR) / "docs/story-format.md");
  const size_t at = doc.find(heading);
  EXPECT_NE(at, std::string::npos) << heading;
  const size_t open = doc.find("```\n", at);
  const size_t close = doc.find("```", open + 4);
  EXPECT_NE(close, std::string::npos) << heading;
  return at == std::string::npos || close == std::string::npos
             ? std::string()
             : doc.substr(open + 4, close - open - 4);
}

TEST(YrncSamples, TheDocumentedExample) {
  ExpectShippable("example", DocumentedExample("## A complete example"), true);
}

// The first example of the section on state: the compiler finds nothing in it either.
TEST(YrncSamples, TheDocumentedStateExample) {
  const std::string source = DocumentedExample("## State: what the story remembers");
  const storykit::CompiledSource c = storykit::CompileSource(source);
  EXPECT_TRUE(c.state.used);
  for (const storykit::Finding& f : c.findings) ADD_FAILURE() << f.line << ": " << f.message;
  ExpectShippable("state example", source, true);
}

TEST(YrncSamples, TheShippedStories) {
  int stories = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(YRN_SOURCE_DIR) / "stories")) {
    if (entry.path().extension() != ".spin") continue;
    ++stories;
    SCOPED_TRACE(entry.path().filename().string());
    ExpectShippable(entry.path().filename().string(), Read(entry.path()), false);
  }
  // Without this count an empty folder would pass, since the loop would check nothing.
  EXPECT_GE(stories, 2);
}

// What a writer sees: yrnc build with warnings as errors, on every story that ships and on
// the documented example, prints nothing and writes the story.
TEST(YrncSamples, BuildWithWerrorIsSilent) {
  // The process id in the name keeps test processes that run side by side out of each other's
  // folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("yrnc-samples-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::filesystem::path> sources;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(YRN_SOURCE_DIR) / "stories")) {
    if (entry.path().extension() == ".spin") sources.push_back(entry.path());
  }
  const std::string doc = Read(std::filesystem::path(YRN_SOURCE_DIR) / "docs/story-format.md");
  const size_t open = doc.find("```\n", doc.find("## A complete example"));
  const size_t close = doc.find("```", open + 4);
  ASSERT_NE(close, std::string::npos);
  sources.push_back(dir / "example.spin");
  // The temporary stream is closed at the end of this statement, so the example is complete on
  // disk before the build opens it.
  std::ofstream(sources.back()) << doc.substr(open + 4, close - open - 4);
  for (const std::filesystem::path& source : sources) {
    std::istringstream in;
    std::ostringstream out, err;
    const std::string story = (dir / "OUT.YRN").string();
    EXPECT_EQ(yrnc::Run({"build", "-Werror", source.string(), "-o", story}, in, out, err), kExitOk)
        << source << "\n"
        << err.str();
    EXPECT_EQ(err.str(), "") << source;
    EXPECT_TRUE(std::filesystem::exists(story)) << source;
    // All sources share one output name; removing it makes the next existence check prove that the
    // next build wrote it.
    std::filesystem::remove(story);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace yrnc
