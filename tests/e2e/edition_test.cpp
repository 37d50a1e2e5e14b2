// A new edition end to end: yarnspin in a private tmux server (its own socket, no
// configuration, no status line, 80x25) reads a story and saves the place; the story is
// rebuilt with a paragraph added at its start, and the next opening, answered Y, shows the
// page that was saved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "storykit/source.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HaveTmux;
using testsupport::Quote;

std::string Story(const std::string& first_page) {
  return "@:start\n" + first_page +
         "[A] Go in -> garden\n"
         "@:garden\n"
         " Roses run wild in the garden.\n"
         "[A] The well -> well\n"
         "@:well\n"
         " The well is deep and cold.\n"
         "[A] Down the steps -> cellar\n"
         "@:cellar\n"
         " A stair leads down into a cellar that smells of apples.\n"
         "[A] Down -> down\n"
         "@:down\n"
         " At the bottom of the stair, a lamp is burning.\n"
         "/E\n";
}

class NewEdition : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    dir_ = fs::temp_directory_path() / ("yarn-e2e-edition-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    tmux_.emplace(dir_ / "tmux.sock");
  }
  void TearDown() override {
    tmux_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void Build(const std::string& source) {
    const storykit::CompiledSource c = storykit::CompileSource(source);
    ASSERT_TRUE(c.ok());
    std::ofstream out(dir_ / "TALE.YRN", std::ios::binary | std::ios::trunc);
    out << c.file;
  }
  // Starts yarnspin in the story's folder in a fresh 80x25 pane.
  void Start() {
    const std::string program = "cd " + Quote(dir_.string()) +
                                " && env -u TMUX TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                                Quote(YARNSPIN_PATH) + "; echo EXIT:$?; exec sleep 600";
    std::string said;
    ASSERT_TRUE(tmux_->Start(program, 80, 25, "", &said)) << "tmux did not start: " << said;
  }
  std::string Screen() { return tmux_->Screen(); }
  bool Shows(const std::string& text) { return tmux_->WaitForText(text); }
  void Keys(const std::string& keys) { tmux_->Keys(keys); }

  fs::path dir_;
  std::optional<testsupport::TmuxSession> tmux_;
};

TEST_F(NewEdition, ThePageSavedIsThePageShownAfterAParagraphIsAdded) {
  Build(Story(" The gate of the old garden stands open.\n"));
  Start();
  ASSERT_TRUE(Shows("The gate of the old garden")) << Screen();
  Keys("a");
  ASSERT_TRUE(Shows("Roses run wild")) << Screen();
  Keys("a");
  ASSERT_TRUE(Shows("The well is deep")) << Screen();
  Keys("a");
  ASSERT_TRUE(Shows("A stair leads down")) << Screen();
  Keys("a");
  ASSERT_TRUE(Shows("a lamp is burning")) << Screen();
  Keys("End");  // leaves on the last page: the place is the step before, the cellar
  ASSERT_TRUE(Shows("Would you like to save your place")) << Screen();
  Keys("y");
  ASSERT_TRUE(Shows("EXIT:0")) << Screen();
  ASSERT_TRUE(fs::exists(dir_ / "TALE.SAV"));

  Build(
      Story(" The gate of the old garden stands open.\n\n"
            " A blackbird sings on the wall, and the wind moves in the long grass.\n"));
  Start();
  ASSERT_TRUE(Shows("There is a bookmark file for this story.")) << Screen();
  Keys("y");
  ASSERT_TRUE(Shows("This story has changed since your place in it was saved.")) << Screen();
  EXPECT_NE(Screen().find("Your place was found again in the new edition."), std::string::npos);
  Keys("Space");
  ASSERT_TRUE(Shows("A stair leads down into a cellar that smells of apples.")) << Screen();
  EXPECT_NE(Screen().find("[A] Down"), std::string::npos) << Screen();
}

}  // namespace
