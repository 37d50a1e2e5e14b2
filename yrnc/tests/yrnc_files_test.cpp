// yrnc's outputs: a file that yrnc names by itself replaces only a plain file, never writes
// into a device or a pipe that lies in its place; one that the user names may be a device or
// a pipe, and a pipe that nobody reads is an error at once, never a wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "reader/testing/reader_fixture.h"
#include "tests/support/watchdog.h"
#include "tests/support/yrnc_runner.h"
#include "yrnc/cli.h"

namespace yrnc {
namespace {

namespace fs = std::filesystem;
using yarnspin::testing::TempFolder;

using Result = testsupport::YrncResult;
using testsupport::Yrnc;

// A wait that never ends (an open of a pipe that no program reads) ends the test as failed.
using testsupport::Watchdog;

const char* const kSource = " One.\n/E\n";
const char* const kTwee = ":: Start\nThe end.\n";

class YrncFiles : public ::testing::Test {
 protected:
  YrncFiles() {
    folder.WriteFile("story.spin", kSource);
    folder.WriteFile("tale.twee", kTwee);
  }
  Watchdog watchdog;
  TempFolder folder;
  const fs::path dir = folder.Path();
};

TEST_F(YrncFiles, AnOutputThatYrncNamesReplacesOnlyAPlainFile) {
  // The first FIFO has a reader, so that a build that wrongly opens it fails the test rather
  // than waiting; the second has none.
  ASSERT_EQ(::mkfifo((dir / "STORY.YRN").c_str(), 0644), 0);
  const int reader = ::open((dir / "STORY.YRN").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::mkfifo((dir / "TALE.YRN").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", dir / "OTHER.YRN");
  folder.WriteFile("other.spin", kSource);

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"build", "story.spin"}, "yrnc: STORY.YRN: not a plain file"},
      {{"build", "other.spin"}, "yrnc: OTHER.YRN: not a plain file"},
      {{"import", "tale.twee", "--build"}, "yrnc: TALE.YRN: not a plain file"},
  };
  for (const Case& c : cases) {
    const Result r = Yrnc(c.args);
    EXPECT_EQ(r.code, kExitFault) << c.args[1];
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "the story went into the FIFO";
  ::close(reader);
  EXPECT_EQ(fs::symlink_status(dir / "STORY.YRN").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::symlink_status(dir / "TALE.YRN").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::read_symlink(dir / "OTHER.YRN"), "/dev/null");
}

TEST_F(YrncFiles, AnOutputThatTheUserNamesMayBeADeviceOrAPipeThatIsRead) {
  EXPECT_EQ(Yrnc({"build", "story.spin", "-o", "/dev/null"}).code, kExitOk);
  EXPECT_EQ(Yrnc({"import", "tale.twee", "-o", "/dev/null"}).code, kExitOk);

  ASSERT_EQ(::mkfifo((dir / "unread").c_str(), 0644), 0);
  const Result unread = Yrnc({"build", "story.spin", "-o", "unread"});
  EXPECT_EQ(unread.code, kExitFault);
  EXPECT_NE(unread.err.find("yrnc: unread: a pipe that no program reads: nothing written"),
            std::string::npos)
      << unread.err;

  ASSERT_EQ(::mkfifo((dir / "read").c_str(), 0644), 0);
  const int reader = ::open((dir / "read").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Yrnc({"build", "story.spin", "-o", "read"}).code, kExitOk);
  char bytes[4096];
  const ssize_t n = ::read(reader, bytes, sizeof bytes);
  ::close(reader);
  EXPECT_EQ(n, 512);  // the header record and one record of text
  EXPECT_FALSE(folder.Exists("STORY.YRN"));
}

}  // namespace
}  // namespace yrnc
