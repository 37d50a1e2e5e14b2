// Saving the place: the prompt, the bookmark file byte for byte, its name, and a save that
// fails without harming the earlier bookmark.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "reader/console/console.h"
#include "reader/control/control.h"
#include "reader/control/control_text.h"
#include "reader/control/tests/control_test_util.h"
#include "reader/engine/engine.h"
#include "storykit/source.h"
#include "tests/support/screen_golden.h"

namespace yarnspin {
namespace {

using testing::BookmarkBytes;
using testing::ChainStory;

// Each test gets a fresh console, an opened three-page story and variables at their reset values.
// It then shapes the choice history through History, queues keys on the fake PC, calls SavePlace
// and examines story.SAV or the engine state. Keys have to be pushed before the call that reads
// them, because SavePlace asks its question and reads the answer within the one call.
class Save : public ::testing::Test {
 protected:
  Save() {
    InitConsole(r());
    f.OpenStory("story.YRN", ChainStory(3));
    // The expected files rely on this reset: a variable that no test has set is saved as a
    // backslash and its letter, such as \A.
    ResetStoryVariables(r());
  }
  Reader& r() { return f.r(); }
  EngineState& e() { return f.r().engine; }
  // A history of `max` entries with the current one at `current`.
  void History(int16_t max, int16_t current) {
    // Entries count from 1. The second member is cut to eight bits, so it wraps from entry 86 on,
    // where 258 becomes 2; tests that compare these values stay below that.
    for (int16_t i = 1; i <= max; ++i) {
      e().ChoiceHistory[i] = StoryPointer{static_cast<int16_t>(i), static_cast<uint8_t>(i * 3)};
    }
    e().MaxChoicesPtr = max;
    e().ChoicesPtr = current;
  }
  // Splits at CR LF and drops the terminators, so a blank line comes back as an empty string.
  // Empty input gives no lines and passes the check at the end.
  static std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(bytes.substr(at, end - at));
    }
    // After the loop, at is one past the last terminator, so any tail without CR LF makes it
    // differ from the size. The check does not abort, and the lines found so far are still
    // returned.
    EXPECT_EQ(at, bytes.size()) << "every line ends with CR LF, the last one too";
    return lines;
  }

  testing::ReaderFixture f;
};

TEST_F(Save, ThePromptWaitsForYOrNAndNWritesNothing) {
  History(4, 4);
  f.pc.PushKeys("x\r ");
  f.pc.PushExtended(89);  // Shift-F6: its code is the code of 'Y', but it is no answer
  f.pc.PushExtended(pc::key::kEnd);
  f.pc.PushKeys("n");
  SavePlace(r());
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  EXPECT_TRUE(testsupport::ScreenIs(f.pc, R"(
screen (cursor at column 15, row 9):
 1 |Would you like to save your place in the story?                                 |
 2 |                                                                                |
 3 |                                                                                |
 4 |Press  Y  for  Yes  if you want to resume reading at this point, later.         |
 5 |                                                                                |
 6 |Press  N  for  No   if you don't want to save your place.                       |
 7 |                                                                                |
 8 |                                                                                |
 9 |Your choice:                                                                    |
attributes (7 elsewhere):
)"));
  EXPECT_EQ(r().console.LastKey, 'N');
  EXPECT_FALSE(f.folder.Exists("story.SAV"));
}

TEST_F(Save, TheFileForMaxChoicesPtr4HasThirtyFiveLines) {
  History(4, 2);  // the place shown does not matter: entries 1 to 3 are saved
  e().ChoiceHistory[2] = StoryPointer{-5, 0};
  e().ChoiceHistory[3] = StoryPointer{300, 255};
  e().StoryVariables[13] = "Mary-Jane Smith";
  e().StoryVariables[14] = "";
  e().StoryVariables[15] = std::string(40, 'p');
  f.pc.PushKeys("y");
  SavePlace(r());
  std::string expected =
      "This is a bookmark file.  Delete it before giving somebody a copy of YARNSPIN.\r\n"
      "\r\n"
      "Invalid Variable Name\r\n";
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == 'M') {
      expected += "Mary-Jane Smith\r\n";
    } else if (letter == 'N') {
      expected += "\r\n";
    } else if (letter == 'O') {
      expected += std::string(40, 'p') + "\r\n";
    } else {
      expected += std::string("\\") + letter + "\r\n";
    }
  }
  expected += "1\r\n3\r\n-5\r\n0\r\n300\r\n255\r\n";
  // Then a Ctrl-Z, and after it the edition trail: its title, the story's edition and a line
  // for each pair.
  const std::string written = f.folder.ReadFile("story.SAV");
  ASSERT_GT(written.size(), expected.size());
  EXPECT_EQ(written.substr(0, expected.size() + 1), expected + '\x1A');
  EXPECT_EQ(Lines(expected).size(), 35u);
  const std::vector<std::string> trail = Lines(written.substr(expected.size() + 1));
  ASSERT_EQ(trail.size(), 5u);
  EXPECT_EQ(trail[0], "yarnspin edition trail 2");
  EXPECT_EQ(trail[1].substr(0, 6), "story ");
  EXPECT_EQ(trail[1].find_first_not_of("0123456789abcdef", 6), std::string::npos) << trail[1];
  EXPECT_EQ(trail[1].size(), 22u);
  for (size_t i = 2; i < trail.size(); ++i) {
    EXPECT_EQ(trail[i].find_first_not_of("0123456789abcdef"), 8u) << trail[i];
  }
  // Entry 1 of this history is not the start of the story, and no page leads from one of
  // these made-up entries to the next.
  EXPECT_EQ(trail[2].substr(8), " unknown");
  EXPECT_EQ(trail[4].substr(8), " unknown");
  // Nothing of the reading changed.
  EXPECT_EQ(e().ChoicesPtr, 2);
  EXPECT_EQ(e().MaxChoicesPtr, 4);
}

TEST_F(Save, AFullHistorySavesAllButItsLastEntry) {
  // The second round saves over the bookmark of the first, so a longer file also has to replace a
  // shorter one completely. The current entry stays at 1 to show that the count follows
  // MaxChoicesPtr.
  for (const int16_t max : {int16_t{300}, int16_t{6000}}) {
    History(max, 1);
    f.pc.PushKeys("Y");
    SavePlace(r());
    const std::vector<std::string> lines =
        Lines(testing::BeforeTrail(f.folder.ReadFile("story.SAV")));
    // For 300 entries this is 29 + 2 * 299 = 627 lines, and for 6000 it is 12027. It aborts on a
    // mismatch because the next check indexes from the end.
    ASSERT_EQ(lines.size(), 29u + 2u * static_cast<size_t>(max - 1)) << max;
    // The last two lines are the last saved pair, and History gives entry i the first member i, so
    // the line before the last must read 299 or 5999.
    EXPECT_EQ(lines[lines.size() - 2], std::to_string(max - 1));
  }
}

TEST_F(Save, ASavedPlaceIsRestoredAsItWas) {
  History(7, 7);
  e().StoryVariables[1] = "Ann";
  f.pc.PushKeys("y");
  SavePlace(r());
  f.OpenExisting("story.YRN");
  // Overwritten after the save, so that finding "Ann" again can only come from the bookmark.
  e().StoryVariables[1] = "changed";
  // This y answers the question BeginReading asks when a bookmark exists, not the save prompt.
  f.pc.PushKeys("y");
  BeginReading(r());
  // Seven entries were saved as six, so reading resumes at entry 6, which is now both the current
  // and the last one. Its pair is {6, 6 * 3}, the cursor position expected below.
  EXPECT_EQ(e().ChoicesPtr, 6);
  EXPECT_EQ(e().MaxChoicesPtr, 6);
  for (int16_t i = 1; i <= 6; ++i) {
    EXPECT_EQ(e().ChoiceHistory[i], (StoryPointer{i, static_cast<uint8_t>(i * 3)}));
  }
  EXPECT_EQ(e().Cursor.position, (StoryPointer{6, 18}));
  EXPECT_EQ(e().StoryVariables[1], "Ann");
  EXPECT_EQ(e().StoryVariables[2], "\\B");
}

TEST_F(Save, NKeepsAnEarlierBookmark) {
  // The earlier bookmark has other pairs than the history set up next, so a save made in spite of
  // the N would change the bytes.
  const std::string earlier = BookmarkBytes({}, {{1, 0}, {2, 2}});
  f.folder.WriteFile("story.SAV", earlier);
  History(5, 5);
  f.pc.PushKeys("N");
  SavePlace(r());
  EXPECT_EQ(f.folder.ReadFile("story.SAV"), earlier);
}

// Nine steps on two roads: every page offers A (on to the road of A) and B (on to the road
// of B), so a path is the letters pressed and every page names its road and its step.
std::string TwoRoads() {
  std::string source;
  for (char road : {'a', 'b'}) {
    for (int k = 1; k <= 9; ++k) {
      // Choices lead to step k + 1, so b2 is the earliest page of road b that can be reached. The
      // story starts at a1, and pressing a then b goes a1, a2, b3.
      if (road == 'b' && k == 1) continue;
      source += "@:" + std::string(1, road) + std::to_string(k) + "\n";
      source += " Road " + std::string(1, road) + ", step " + std::to_string(k) + ".\n";
      // The ninth step ends the story, because choices there would point to a tenth page that does
      // not exist.
      if (k == 9) {
        source += "/E\n";
      } else {
        source += "[A] A -> a" + std::to_string(k + 1) + "\n";
        source += "[B] B -> b" + std::to_string(k + 1) + "\n";
      }
    }
  }
  return source;
}

// The history pairs of a bookmark (the lines after the 29th, up to a Ctrl-Z).
size_t SavedPairs(const std::string& bytes) {
  // Without a Ctrl-Z, find returns npos and substr keeps the whole text, so a bookmark that has no
  // trail is counted as well.
  const std::string held = bytes.substr(0, bytes.find('\x1A'));
  size_t lines = 0;
  for (size_t at = 0; (at = held.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  // A file of 39 lines gives (39 - 29) / 2 = 5 pairs. The 29 leading lines must be present, as the
  // subtraction is unsigned.
  return (lines - 29) / 2;
}

// The bookmark holds the path being read: after Home or PgUp, the same choices keep the
// whole history (the file is what it always was), other choices drop the entries that were
// left from the path before.
TEST(SavePath, TheBookmarkHoldsThePathBeingRead) {
  constexpr char kHome = 1, kPgUp = 2;
  struct Case {
    const char* name;
    std::string keys;
    size_t pairs;
    const char* resumes;  // the first line of the page the bookmark resumes at
  };
  const Case cases[] = {
      {"straight on", "aaaaa", 5, "Road a, step 5."},
      {"Home, then the same path", "aaaaaaa\1aaa", 7, "Road a, step 7."},
      {"Home, then another path", "aaaaaaa\1bab", 3, "Road a, step 3."},
      {"Home, another path beyond the old one", "aaa\1bbbbbb", 6, "Road b, step 6."},
      {"PgUp, then the same choice", "aaaaaaa\2\2\2a", 7, "Road a, step 7."},
      {"PgUp, then another choice", "aaaaaaa\2\2\2b", 5, "Road a, step 5."},
      {"PgUp, another choice, then back onto the old road", "aaaaaaa\2\2\2\2ba", 5,
       "Road b, step 5."},
  };
  const storykit::CompiledSource story = storykit::CompileSource(TwoRoads());
  ASSERT_TRUE(story.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ReaderFixture g;
    Reader& r = g.r();
    InitConsole(r);
    g.folder.WriteFile("roads.YRN", story.file);
    g.OpenExisting("roads.YRN");
    BeginReading(r);
    for (const char key : c.keys) {
      if (key == kHome) {
        g.pc.PushExtended(pc::key::kHome);
      } else if (key == kPgUp) {
        g.pc.PushExtended(pc::key::kPgUp);
      } else {
        g.pc.PushKey(key);
      }
    }
    ASSERT_EQ(g.LeaveAndSave(), 0u);
    EXPECT_EQ(SavedPairs(g.folder.ReadFile("roads.SAV")), c.pairs);

    g.OpenExisting("roads.YRN");
    g.pc.PushKeys("y");
    BeginReading(r);
    g.pc.PushExtended(pc::key::kEnd);
    ComposePage(r);
    const std::string screen = g.pc.Dump();
    EXPECT_NE(screen.find(c.resumes), std::string::npos) << screen;
  }
}

// The bookmark is named after the story as it is on disk; an existing one of another case
// is replaced rather than joined by a second, unless it is another story's.
TEST(SaveName, TheBookmarkIsNamedAfterTheStoryOnDisk) {
  struct Case {
    std::string story, existing, other_story, written;
  };
  const Case cases[] = {
      {"tale.yrn", "", "", "tale.sav"},
      {"Tale.YRN", "", "", "Tale.SAV"},
      {"Tale.Yrn", "", "", "Tale.SAV"},
      {"tale.yrn", "TALE.SAV", "", "TALE.SAV"},
      {"TALE.YRN", "tale.sav", "", "tale.sav"},
      {".hidden.yrn", "", "", ".hidden.sav"},
      // TALE.SAV is the bookmark of TALE.YRN: tale.yrn gets one of its own.
      {"tale.yrn", "TALE.SAV", "TALE.YRN", "tale.sav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story + " " + c.existing + " " + c.other_story);
    testing::ReaderFixture g;
    if (!c.other_story.empty()) g.AddStory(c.other_story, ChainStory(3));
    g.OpenStory(c.story, ChainStory(2));
    if (!c.existing.empty()) g.folder.WriteFile(c.existing, "old");
    EXPECT_EQ(control::BookmarkFileName(c.story), c.written);
    g.r().engine.MaxChoicesPtr = 4;
    g.pc.PushKeys("y");
    SavePlace(g.r());
    EXPECT_NE(g.folder.ReadFile(c.written), "old");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(g.folder.Path())) {
      (void)entry;
      ++files;
    }
    const size_t kept = c.existing.empty() || c.existing == c.written ? 0 : 1;
    EXPECT_EQ(files, (c.other_story.empty() ? 2u : 3u) + kept)
        << "the stories and the bookmarks, nothing left behind";
    if (kept == 1) {
      EXPECT_EQ(g.folder.ReadFile(c.existing), "old") << "another story's bookmark";
    }
  }
}

TEST_F(Save, ASaveThatFailsEndsTheProgramWithTheErrorNumber) {
  // A folder in the bookmark's place cannot be replaced by a file, whoever runs the test.
  std::filesystem::create_directory(f.folder.Path() / "story.SAV");
  History(4, 4);
  f.pc.PushKeys("y");
  try {
    SavePlace(r());
    // Reached only if SavePlace returns normally; FAIL also leaves the test at this point.
    FAIL() << "the save cannot succeed";
  } catch (const pc::ProgramEnded& end) {
    // The exit code is the errno value itself, and the message must carry both the file name and
    // the system's text for that error.
    EXPECT_EQ(end.code, EISDIR);
    EXPECT_NE(end.message.find("story.SAV"), std::string::npos) << end.message;
    EXPECT_NE(end.message.find(std::strerror(EISDIR)), std::string::npos) << end.message;
  }
  EXPECT_TRUE(std::filesystem::is_directory(f.folder.Path() / "story.SAV"));
}

// A small file system of its own, mounted for the test (which needs the superuser).
class SmallDisk {
 public:
  // Creates the mount point and mounts a tmpfs of 64 KiB on it. A refused mount does not throw;
  // callers have to ask Mounted before they use the disk.
  explicit SmallDisk(const std::string& path) : path_(path) {
    std::filesystem::create_directory(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k") == 0) mounted_ = true;
    // Read straight after mount, before another call can change errno. It has a meaning only when
    // Mounted is false, as a successful call does not reset errno.
    error_ = errno;
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree at once, even if something on it is still in use.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  int Error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  int error_ = 0;
};

TEST(SaveFullDisk, LeavesTheEarlierBookmarkAndExitsWithTheErrorNumber) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs the superuser";
  testing::ReaderFixture f;
  const std::string disk = (f.folder.Path() / "disk").string();
  SmallDisk small(disk);
  // Being the superuser is not always enough, for instance in a restricted container, so a refused
  // mount skips the test instead of failing it.
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(small.Error());
  // Locals are destroyed in reverse order: this one leaves the small disk first, then SmallDisk
  // unmounts it, and the fixture with its folder goes last. Declaring them in another order would
  // upset that, also when an assertion returns early.
  struct Back {
    std::filesystem::path to;
    ~Back() { std::filesystem::current_path(to); }
  } back{std::filesystem::current_path()};
  // From here on relative names such as "filler" and "." refer to the small disk, while names
  // given to f.folder still start with disk/.
  std::filesystem::current_path(disk);

  f.AddStory("disk/story.YRN", ChainStory(3));
  // The story and this bookmark have to be written before the disk is filled, or there would be no
  // room for them.
  const std::string earlier = BookmarkBytes({}, {{1, 0}, {1, 9}, {2, 4}});
  f.folder.WriteFile("disk/story.SAV", earlier);
  // Fill the disk.
  const int fd = ::open("filler", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  // A short write still returns a positive count, so the loop goes on until write reports an error
  // or takes nothing. Closing the file keeps its blocks in use, so the disk stays full.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);

  f.OpenExisting("story.YRN");
  Reader& r = f.r();
  InitConsole(r);
  ResetStoryVariables(r);
  r.engine.MaxChoicesPtr = 200;  // more than any page of the disk can hold
  f.pc.PushKeys("y");
  try {
    SavePlace(r);
    FAIL() << "the disk is full";
  } catch (const pc::ProgramEnded& end) {
    EXPECT_EQ(end.code, ENOSPC);
    EXPECT_NE(end.message.find("story.SAV"), std::string::npos) << end.message;
  }
  // The earlier bookmark must be the same byte for byte, so the failed save may not have emptied
  // or partly overwritten it.
  EXPECT_EQ(f.folder.ReadFile("disk/story.SAV"), earlier);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "story.SAV", "story.YRN"}))
      << "no temporary file is left behind";
}

}  // namespace
}  // namespace yarnspin
