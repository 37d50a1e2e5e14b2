// Faults of the world around the real program: yarnspin in a private tmux server, ended by
// signals and by its terminal going away, saving onto a full disk or into a folder it may not
// write, and its terminal resized under it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "storykit/builder.h"
#include "tests/robustness/robust_support.h"

namespace {

namespace fs = std::filesystem;
using robust::Scratch;
using robust::TmuxReader;
using storykit::StoryBuilder;

constexpr const char* kNotice =
    "This is a bookmark file.  Delete it before giving somebody a copy of YARNSPIN.\r\n\r\n";

// Pages "Page 1." to "Page 6.", each answered with A; page 3 asks for a name.
std::string ChainStory() {
  StoryBuilder s;
  for (int k = 1; k <= 6; ++k) {
    s.Label("p" + std::to_string(k)).Line(" Page " + std::to_string(k) + ".");
    if (k == 3) s.Line("/I N Your name?").Line(" Hello, \\N.");
    if (k < 6) {
      s.Line("[A] On").Choices({"p" + std::to_string(k + 1)});
    } else {
      s.Line("/E");
    }
  }
  return s.BuildString();
}

// A sound bookmark of three steps at the start of the story.
std::string EarlierBookmark() {
  std::string b = kNotice;
  for (int slot = 0; slot < 27; ++slot) b += "saved " + std::to_string(slot) + "\r\n";
  b += "1\r\n0\r\n1\r\n0\r\n1\r\n0\r\n";
  return b;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!robust::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  // Starts the reader in `folder`, with its control files in a folder beside it.
  void Start(const fs::path& folder, const std::string& run_as_prefix = "") {
    tmux_ =
        std::make_unique<TmuxReader>(folder, scratch_ / "control", YARNSPIN_PATH, run_as_prefix);
    ASSERT_TRUE(tmux_->Started());
  }
  // Waits until the screen shows `text` and the reader waits for a key on it.
  void Expect(const std::string& text) {
    ASSERT_TRUE(tmux_->WaitForScreen(text)) << "waiting for \"" << text << "\" and a key wait:\n"
                                            << tmux_->Screen();
  }
  // The terminal is as it was before the program: the same settings, the normal screen, a
  // visible cursor.
  void ExpectTerminalRestored() {
    EXPECT_TRUE(tmux_->TerminalSettingsRestored())
        << "before: " << robust::ReadFile(scratch_ / "control" / "stty.before")
        << "after:  " << robust::ReadFile(scratch_ / "control" / "stty.after");
    EXPECT_EQ(tmux_->Format("#{alternate_on}"), "0");
    EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "1");
  }
  // Reads on from the bookmark offer (N) to page `page`. Page 3 asks for a name: on page 3
  // the reader waits in its line editor.
  void ReadTo(int page) {
    Expect("There is a bookmark file");
    tmux_->Text("n");
    Expect("Page 1.");
    for (int k = 2; k <= page; ++k) {
      if (k == 4) {
        Expect("Your name?");
        tmux_->Text("Ann");
        Expect("Your name?  Ann");
        tmux_->Keys("Enter");
        Expect("Hello, Ann.");
      }
      tmux_->Text("a");
      Expect("Page " + std::to_string(k) + ".");
    }
    if (page == 3) Expect("Your name?");
  }

  Scratch scratch_{"process"};
  std::unique_ptr<TmuxReader> tmux_;
};

// Where the reader is when the signal comes.
enum class At { kPage, kLineEditor, kSavePrompt };
struct SignalCase {
  const char* name;
  int signal;  // 0: the terminal itself goes away (the tmux pane is killed)
  At at;
};

class Signals : public ProcessTest, public ::testing::WithParamInterface<SignalCase> {};

// The reader ends at once; the terminal, where there still is one, is restored; and the files
// are as the last completed step left them: the story counted once (at its opening), the
// earlier bookmark untouched, nothing else in the folder.
TEST_P(Signals, EndAtOnceAndChangeNothing) {
  const SignalCase& c = GetParam();
  const fs::path folder = scratch_ / "stories";
  fs::create_directories(folder);
  const std::string story = ChainStory();
  robust::WriteFile(folder / "STORY.YRN", story);
  robust::WriteFile(folder / "STORY.SAV", EarlierBookmark());
  Start(folder);
  const pid_t pid = tmux_->Pid();
  switch (c.at) {
    case At::kPage:
      ReadTo(2);
      break;
    case At::kLineEditor:
      ReadTo(3);
      tmux_->Text("Half a na");
      Expect("Half a na");
      break;
    case At::kSavePrompt:
      ReadTo(5);
      tmux_->Keys("End");
      Expect("Would you like to save your place");
      break;
  }
  const auto before = robust::TakeSnapshot(folder);

  if (c.signal == 0) {
    tmux_->Tmux("kill-pane -t t");
  } else {
    ASSERT_EQ(kill(pid, c.signal), 0);
  }
  EXPECT_TRUE(robust::WaitUntil([&] { return !robust::ProcessAlive(pid); }))
      << "still running after the signal";
  if (c.signal != 0) {
    ASSERT_TRUE(tmux_->Ended());
    EXPECT_EQ(tmux_->ExitStatus(), 128 + c.signal);
    ExpectTerminalRestored();
  }
  EXPECT_EQ(robust::Differences(before, robust::TakeSnapshot(folder)), "");
  EXPECT_EQ(robust::ReadFile(folder / "STORY.SAV"), EarlierBookmark());
  const std::string after = robust::ReadFile(folder / "STORY.YRN");
  ASSERT_EQ(after.size(), story.size());
  EXPECT_EQ(after[15], story[15] + 1);
  EXPECT_EQ(after.substr(16), story.substr(16));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Signals,
    ::testing::Values(SignalCase{"TermOnPage", SIGTERM, At::kPage},
                      SignalCase{"IntOnPage", SIGINT, At::kPage},
                      SignalCase{"HupOnPage", SIGHUP, At::kPage},
                      SignalCase{"TermInLineEditor", SIGTERM, At::kLineEditor},
                      SignalCase{"HupAtSavePrompt", SIGHUP, At::kSavePrompt},
                      SignalCase{"TerminalClosedOnPage", 0, At::kPage},
                      SignalCase{"TerminalClosedInLineEditor", 0, At::kLineEditor},
                      SignalCase{"TerminalClosedAtSavePrompt", 0, At::kSavePrompt}),
    [](const auto& p) { return std::string(p.param.name); });

// A save that fails: the message names the bookmark file and the error, the exit code is the
// error number, the earlier bookmark is whole, no temporary file is left, and the terminal
// is restored.
class FailedSave : public ProcessTest {
 protected:
  void SaveAndExpectFailure(const fs::path& folder, int error) {
    ReadTo(5);
    tmux_->Keys("End");
    Expect("Would you like to save your place");
    tmux_->Text("y");
    ASSERT_TRUE(tmux_->Ended()) << tmux_->Screen();
    EXPECT_EQ(tmux_->ExitStatus(), error);
    const std::string message = tmux_->Stderr();
    EXPECT_NE(message.find("STORY.SAV"), std::string::npos) << message;
    EXPECT_NE(message.find(std::to_string(error)), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    ExpectTerminalRestored();
    EXPECT_EQ(robust::ReadFile(folder / "STORY.SAV"), EarlierBookmark());
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename();
      EXPECT_TRUE(name == "STORY.YRN" || name == "STORY.SAV" || name == "filler") << name;
    }
  }
};

TEST_F(FailedSave, DiskFull) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs the superuser";
  if (!scratch_.MountTmpfs("disk", 64 * 1024)) GTEST_SKIP() << "no tmpfs can be mounted here";
  const fs::path folder = scratch_ / "disk";
  robust::WriteFile(folder / "STORY.YRN", ChainStory());
  robust::WriteFile(folder / "STORY.SAV", EarlierBookmark());
  // Fill the rest of the disk.
  {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  Start(folder);
  SaveAndExpectFailure(folder, ENOSPC);
}

TEST_F(FailedSave, FolderNotWritable) {
  const fs::path folder = scratch_ / "locked";
  fs::create_directories(folder);
  robust::WriteFile(folder / "STORY.YRN", ChainStory());
  robust::WriteFile(folder / "STORY.SAV", EarlierBookmark());
  std::string prefix;
  if (geteuid() == 0) {
    // The superuser may write into any folder: the reader runs as nobody, who owns the story
    // and its bookmark but not the folder.
    ASSERT_EQ(chown((folder / "STORY.YRN").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((folder / "STORY.SAV").c_str(), 65534, 65534), 0);
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    int status = 0;
    robust::Shell(prefix + " test -x " + robust::Quote(YARNSPIN_PATH), &status);
    if (status != 0) GTEST_SKIP() << "nobody cannot run the program from this build folder";
  } else {
    chmod(folder.c_str(), 0555);
  }
  Start(folder, prefix);
  SaveAndExpectFailure(folder, EACCES);
}

// Where the reader is when the terminal shrinks.
enum class Place { kPage, kHelp, kChooserLine, kStoryLine };
struct ResizeCase {
  const char* name;
  Place place;
  int columns, rows;
};

class Resize : public ProcessTest, public ::testing::WithParamInterface<ResizeCase> {};

// Shrunk below 80x25 and back, the screen comes back whole, exactly as it was.
TEST_P(Resize, ScreenComesBackWhole) {
  const ResizeCase& c = GetParam();
  const fs::path folder = scratch_ / "stories";
  fs::create_directories(folder);
  robust::WriteFile(folder / "STORY.YRN", ChainStory());
  robust::WriteFile(folder / "OTHER.YRN", ChainStory());
  robust::WriteFile(folder / "STORY.SAV", EarlierBookmark());
  Start(folder);
  Expect("Type the name");
  if (c.place == Place::kChooserLine) {
    tmux_->Text("STO");
    Expect("> STO");
  } else {
    tmux_->Text("STORY");
    tmux_->Keys("Enter");
    ReadTo(c.place == Place::kPage ? 2 : 3);
    if (c.place == Place::kHelp) {
      tmux_->Keys("F1");
      Expect("Exit help");
    } else if (c.place == Place::kStoryLine) {
      tmux_->Text("Half");
      Expect("Half");
    }
  }
  // The reader waits for a key on a screen tmux has drawn whole.
  const std::string whole = tmux_->Screen();

  tmux_->Resize(c.columns, c.rows);
  EXPECT_TRUE(robust::WaitUntil([&] { return tmux_->Screen() != whole; }))
      << "the smaller terminal shows the same screen";
  tmux_->Resize(80, 25);
  EXPECT_TRUE(robust::WaitUntil([&] { return tmux_->Screen() == whole; })) << "before:\n"
                                                                           << whole << "after:\n"
                                                                           << tmux_->Screen();
  // And it still reads keys.
  tmux_->Keys("Escape");
  EXPECT_TRUE(robust::ProcessAlive(tmux_->Pid()));
}

INSTANTIATE_TEST_SUITE_P(Cases, Resize,
                         ::testing::Values(ResizeCase{"PageTo60x20", Place::kPage, 60, 20},
                                           ResizeCase{"PageTo79x25", Place::kPage, 79, 25},
                                           ResizeCase{"PageTo80x24", Place::kPage, 80, 24},
                                           ResizeCase{"HelpTo40x10", Place::kHelp, 40, 10},
                                           ResizeCase{"ChooserLineTo70x24", Place::kChooserLine, 70,
                                                      24},
                                           ResizeCase{"StoryLineTo20x5", Place::kStoryLine, 20, 5}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
