// Faults of the world, in-process: the whole reader on the headless console, in a folder of
// real files that the test damages, removes, replaces or fills with odd entries.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "reader/console/console.h"
#include "reader/context.h"
#include "reader/control/control.h"
#include "reader/engine/engine.h"
#include "reader/testing/reader_fixture.h"
#include "storykit/builder.h"
#include "tests/robustness/robust_support.h"

namespace {

namespace fs = std::filesystem;
using storykit::StoryBuilder;
using yarnspin::testing::ReaderFixture;

// Page 1 in record 1; its choice leads to page 2, which starts in record 3.
StoryBuilder TwoRecordStory() {
  StoryBuilder s;
  s.Line(" The first page.").Line("[A] On").Choices({"far"});
  s.Raw(std::string(600 - static_cast<size_t>(s.TextSize()), 'x')).Line("");
  s.Label("far").Line(" The far page.").Line("//").Line(" Later.").Line("/E");
  return s;
}

// The descriptor of the open story file, found through /proc.
int OpenDescriptorOf(const fs::path& file) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == fs::absolute(file)) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

struct Outcome {
  bool ended = false;  // through Halt or Fail
  int code = 0;
  std::string message;
};

// Runs the page loop until the keys run out or the program ends.
Outcome ReadOn(yarnspin::Reader& r) {
  Outcome out;
  try {
    do {
      yarnspin::ComposePage(r);
      yarnspin::AwaitChoice(r);
    } while (!r.control.LeaveStory);
  } catch (const pc::KeysExhausted&) {
  } catch (const pc::ProgramEnded& end) {
    out.ended = true;
    out.code = end.code;
    out.message = end.message;
  }
  return out;
}

Outcome RunWholeReader(yarnspin::Reader& r) {
  Outcome out;
  try {
    out.code = yarnspin::RunReader(r);
  } catch (const pc::KeysExhausted&) {
  } catch (const pc::ProgramEnded& end) {
    out.ended = true;
    out.code = end.code;
    out.message = end.message;
  }
  return out;
}

bool ScreenHas(const pc::HeadlessConsole& pc, const std::string& text) {
  for (int y = 1; y <= pc::kRows; ++y) {
    if (pc.Row(y).find(text) != std::string::npos) return true;
  }
  return false;
}

// What happens to the story file between the first page and the choice that leads on.
enum class Damage { kRemoved, kMadeUnreadable, kTruncated, kReadFails, kWriteFails };

struct DamageCase {
  const char* name;
  Damage damage;
  bool ends_program;   // an unhandled file error
  const char* screen;  // what the next page shows otherwise
};

class StoryDamagedWhileRead : public ::testing::TestWithParam<DamageCase> {};

// The kernel keeps an open file readable for the reader whatever happens to its name or its
// permissions; a file that got shorter ends the story where it now ends; and a read that
// fails is an unhandled file error: the reader ends with the error number and names the file.
TEST_P(StoryDamagedWhileRead, EndsAsTheFileSays) {
  const DamageCase& c = GetParam();
  ReaderFixture f;
  f.AddStory("STORY.YRN", TwoRecordStory());
  yarnspin::Reader& r = f.r();
  f.pc.PushKeys("A ");
  yarnspin::InitConsole(r);
  yarnspin::ChooseStory(r);
  yarnspin::BeginReading(r);
  yarnspin::ComposePage(r);
  ASSERT_TRUE(ScreenHas(f.pc, "The first page.")) << f.pc.Dump();

  const fs::path story = f.folder.Path() / "STORY.YRN";
  switch (c.damage) {
    case Damage::kRemoved:
      fs::remove(story);
      break;
    case Damage::kMadeUnreadable:
      chmod(story.c_str(), 0);
      break;
    case Damage::kTruncated:
      fs::resize_file(story, 256 * 2 + 17);
      break;
    case Damage::kReadFails:
    case Damage::kWriteFails: {
      // The descriptor now reads as a folder does: every read fails with EISDIR.
      const int fd = OpenDescriptorOf(story);
      ASSERT_GE(fd, 0);
      const int dir = open(f.folder.Path().c_str(), O_RDONLY | O_DIRECTORY);
      ASSERT_GE(dup2(dir, fd), 0);
      close(dir);
      break;
    }
  }
  const Outcome out = ReadOn(r);
  if (c.ends_program) {
    EXPECT_TRUE(out.ended) << f.pc.Dump();
    EXPECT_EQ(out.code, EISDIR);
    EXPECT_NE(out.message.find("STORY.YRN"), std::string::npos) << out.message;
    EXPECT_NE(out.message.find(std::to_string(EISDIR)), std::string::npos) << out.message;
  } else {
    EXPECT_FALSE(out.ended) << out.message;
    EXPECT_TRUE(ScreenHas(f.pc, c.screen)) << f.pc.Dump();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoryDamagedWhileRead,
    ::testing::Values(DamageCase{"Removed", Damage::kRemoved, false, "Later."},
                      DamageCase{"MadeUnreadable", Damage::kMadeUnreadable, false, "Later."},
                      DamageCase{"Truncated", Damage::kTruncated, false, "THE"},
                      DamageCase{"ReadFails", Damage::kReadFails, true, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// The next opening of a story that was cut below its header record: the reader cannot count
// the opening, so it ends with an error that names the file; nothing is written.
TEST(StoryFileFaults, CutBelowItsHeaderAtTheNextOpening) {
  ReaderFixture f;
  const std::string bytes = TwoRecordStory().BuildString();
  f.folder.WriteFile("STORY.YRN", bytes.substr(0, 200));
  const Outcome out = RunWholeReader(f.r());
  EXPECT_TRUE(out.ended);
  EXPECT_EQ(out.code, ENODATA);
  EXPECT_EQ(out.message,
            "yarnspin: STORY.YRN: too short to be a story (a story file begins with a header of "
            "256 bytes) (error 61)");
  EXPECT_EQ(f.folder.ReadFile("STORY.YRN"), bytes.substr(0, 200));
}

// Entries with the story extension that are not story files: a folder, a FIFO (which must
// not hang the reader) and a dangling link. None is listed; typing
// one of their names says the story is not available; the real stories still open.
TEST(OddEntries, FoldersFifosAndDanglingLinksAreNoStories) {
  ReaderFixture f;
  f.AddStory("ONE.YRN", StoryBuilder().Line(" One.").Line("/E"));
  f.AddStory("TWO.YRN", StoryBuilder().Line(" Two.").Line("/E"));
  const fs::path dir = f.folder.Path();
  fs::create_directory(dir / "FOLDER.YRN");
  ASSERT_EQ(mkfifo((dir / "PIPE.YRN").c_str(), 0644), 0);
  fs::create_symlink(dir / "nowhere" / "GONE.YRN", dir / "GONE.YRN");
  const auto before = robust::TakeSnapshot(dir);

  for (const char* name : {"FOLDER", "PIPE", "GONE"}) {
    f.pc.PushKeys(std::string(name) + "\r ");
  }
  f.pc.PushKeys("TWO\r ");  // the end banner: any key leaves
  f.pc.PushKey('\r');       // then the list again: quit
  const Outcome out = RunWholeReader(f.r());
  EXPECT_FALSE(out.ended) << out.message;
  EXPECT_EQ(f.r().control.StoryCount, 2);
  EXPECT_EQ(f.r().engine.StoryFile.Path(), "TWO.YRN");
  EXPECT_EQ(robust::Differences(before, robust::TakeSnapshot(dir)), "changed TWO.YRN\n");
}

// A story that is a symbolic link to a file elsewhere reads as that file (its read count is
// kept there); its bookmark lies in the current folder. A bookmark name that is a link to a
// file elsewhere is replaced by a file of its own: what it pointed to is never written.
TEST(OddEntries, SymbolicLinksElsewhere) {
  ReaderFixture f;
  const fs::path here = f.folder.Path() / "here";
  const fs::path elsewhere = f.folder.Path() / "elsewhere";
  fs::create_directories(here);
  fs::create_directories(elsewhere);
  StoryBuilder chain;
  for (int k = 1; k <= 5; ++k) {
    chain.Label("p" + std::to_string(k)).Line(" Page " + std::to_string(k) + ".");
    if (k < 5) chain.Line("[A] On").Choices({"p" + std::to_string(k + 1)});
  }
  chain.Line("/E");
  const std::string story = chain.BuildString();
  robust::WriteFile(elsewhere / "REAL.YRN", story);
  robust::WriteFile(elsewhere / "victim.txt", "precious");
  fs::create_symlink("../elsewhere/REAL.YRN", here / "LINK.YRN");
  fs::create_symlink("../elsewhere/victim.txt", here / "LINK.SAV");
  fs::current_path(here);

  // The bookmark offer (the link reads as a bookmark with a problem): N; then four pages,
  // leave, save.
  f.pc.PushKeys("N");
  f.pc.PushKeys("AAAA");
  f.pc.PushExtended(pc::key::kEnd);
  f.pc.PushKeys("Y");
  const Outcome out = RunWholeReader(f.r());
  EXPECT_FALSE(out.ended) << out.message << f.pc.Dump();

  EXPECT_EQ(robust::ReadFile(elsewhere / "victim.txt"), "precious");
  EXPECT_TRUE(fs::is_symlink(here / "LINK.YRN"));
  EXPECT_FALSE(fs::is_symlink(here / "LINK.SAV"));
  EXPECT_TRUE(fs::is_regular_file(here / "LINK.SAV"));
  const std::string after = robust::ReadFile(elsewhere / "REAL.YRN");
  ASSERT_EQ(after.size(), story.size());
  EXPECT_EQ(after[15], story[15] + 1);  // counted once, in the file the link names
  EXPECT_EQ(after.substr(17), story.substr(17));
  // Nothing else appeared, here or elsewhere.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(here)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LINK.SAV", "LINK.YRN"}));
  names.clear();
  for (const auto& e : fs::directory_iterator(elsewhere)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"REAL.YRN", "victim.txt"}));
}

// A bookmark name that is not a plain file (a link to a device, a FIFO, a link to a FIFO) is
// never written into, nor replaced: saving there ends the reader with one line that names
// it and says why, and every entry of the folder stays as it was. (A FIFO has a reader open
// here, so that a save that wrongly opens it fails the test instead of hanging in the open.)
TEST(OddEntries, ABookmarkNameThatIsNoPlainFileIsNeverWrittenInto) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"a link to a FIFO",
       [](const fs::path& p) {
         ASSERT_EQ(::mkfifo((p.parent_path() / "pipe").c_str(), 0644), 0);
         fs::create_symlink("pipe", p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderFixture f;
    StoryBuilder chain;
    for (int k = 1; k <= 5; ++k) {
      chain.Label("p" + std::to_string(k)).Line(" Page " + std::to_string(k) + ".");
      if (k < 5) chain.Line("[A] On").Choices({"p" + std::to_string(k + 1)});
    }
    f.AddStory("STORY.YRN", chain.Line("/E"));
    const fs::path dir = f.folder.Path();
    c.make(dir / "STORY.SAV");
    const bool fifo = fs::status(dir / "STORY.SAV").type() == fs::file_type::fifo;
    const int pipe_reader = fifo ? ::open((dir / "STORY.SAV").c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const auto before = robust::TakeSnapshot(dir);

    // Four pages, leave, save.
    f.pc.PushKeys("AAAA");
    f.pc.PushExtended(pc::key::kEnd);
    f.pc.PushKeys("Y");
    const Outcome out = RunWholeReader(f.r());
    EXPECT_TRUE(out.ended) << f.pc.Dump();
    EXPECT_EQ(out.code, EINVAL);
    EXPECT_EQ(out.message,
              "yarnspin: STORY.SAV: not a plain file; the bookmark is not saved there (error 22)");
    if (pipe_reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(pipe_reader, &byte, 1), 0) << "the bookmark went into the FIFO";
      ::close(pipe_reader);
    }
    EXPECT_EQ(robust::Differences(before, robust::TakeSnapshot(dir)), "changed STORY.YRN\n");
  }
}

// Three thousand stories: the list scrolls through the whole screen, the chooser still takes
// a typed name, and the last story listed opens.
TEST(ManyStories, ThreeThousandStoriesScrollAndOpen) {
  ReaderFixture f;
  const std::string story = StoryBuilder().Line(" The story.").Line("/E").BuildString();
  for (int i = 0; i < 3000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "S%04d.YRN", i);
    f.folder.WriteFile(name, story);
  }
  f.pc.PushKeys("S2999\r");
  f.pc.PushKeys(" ");   // leaves at THE END
  f.pc.PushKeys("\r");  // quits at the list
  const Outcome out = RunWholeReader(f.r());
  EXPECT_FALSE(out.ended) << out.message;
  EXPECT_EQ(f.r().control.StoryCount, 3000);
  EXPECT_EQ(f.r().engine.StoryFile.Path(), "S2999.YRN");
  EXPECT_EQ(f.pc.KeysLeft(), 0u);
  EXPECT_EQ(f.folder.ReadFile("S2999.YRN")[15], story[15] + 1);
  EXPECT_EQ(f.folder.ReadFile("S0000.YRN"), story);
}

// Typed story names that reach outside the current folder, name it, or hold control bytes
// never open or create anything: the chooser says the story is not available, and not one
// entry of the folder, of its parent or of a folder beside it changes.
TEST(TypedNames, NothingOutsideTheCurrentFolderIsOpened) {
  ReaderFixture f;
  const fs::path base = f.folder.Path();
  const fs::path here = base / "here";
  const fs::path outside = base / "outside";
  fs::create_directories(here);
  fs::create_directories(outside);
  const std::string story = StoryBuilder().Line(" A story.").Line("/E").BuildString();
  robust::WriteFile(here / "ONE.YRN", story);
  robust::WriteFile(here / "TWO.YRN", story);
  robust::WriteFile(outside / "OUT.YRN", story);
  robust::WriteFile(base / "UP.YRN", story);
  fs::create_directories(here / "sub");
  robust::WriteFile(here / "sub" / "SUB.YRN", story);
  fs::current_path(here);
  const auto before = robust::TakeSnapshot(base);

  const std::vector<std::string> typed = {
      "../outside/OUT",
      "../UP",
      "..",
      ".",
      "sub/SUB",
      "./ONE",
      "ONE/",
      "ONE/../TWO",
      (outside / "OUT").string(),
      (here / "ONE").string(),
      "/etc/passwd",
      "ONE\x01",
      std::string("ONE\0", 4),
      "\x1b[2J",
      "ONE.YRN",
      "~/ONE",
      "*",
      "O?E",
  };
  // Each name, Enter, and a key for "That story is not available."
  for (const std::string& name : typed) f.pc.PushKeys(name + "\r ");
  f.pc.PushKeys("\r");
  const Outcome out = RunWholeReader(f.r());
  EXPECT_FALSE(out.ended) << out.message;
  EXPECT_EQ(f.pc.KeysLeft(), 0u) << f.pc.Dump();
  EXPECT_FALSE(f.r().engine.StoryFile.IsOpen());
  EXPECT_EQ(robust::Differences(before, robust::TakeSnapshot(base)), "");
}

}  // namespace
