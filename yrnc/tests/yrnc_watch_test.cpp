// yrnc build --watch, the program itself in a folder of its own: a save rebuilds the story,
// a broken save leaves the last good story as it was, Ctrl-C ends it with nothing left over;
// a linked source is rebuilt when the file it points to is edited, a removed folder is said
// and watched for until it is back, and a save written in pieces is built whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "reader/testing/reader_fixture.h"
#include "storykit/source.h"

namespace {

using Clock = std::chrono::steady_clock;

class Watcher {
 public:
  explicit Watcher(const std::filesystem::path& folder, const char* source = "story.spin") {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipe_fds[1], 2);
      ::dup2(pipe_fds[1], 1);
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      ::execl(YRNC_PATH, "yrnc", "build", "--watch", source, nullptr);
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    out_ = pipe_fds[0];
  }
  ~Watcher() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  // Reads the program's output until `text` has appeared `count` times in all (generous
  // time for a loaded machine).
  bool WaitFor(const std::string& text, int count) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      int seen = 0;
      for (size_t at = output_.find(text); at != std::string::npos;
           at = output_.find(text, at + 1)) {
        ++seen;
      }
      if (seen >= count) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<size_t>(n));
    }
  }
  int Stop() {
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// Saves as many editors do: a new file renamed over the old one.
void Save(const std::filesystem::path& folder, const std::string& text) {
  {
    std::ofstream out(folder / ".story.spin.tmp", std::ios::binary);
    out << text;
  }
  std::filesystem::rename(folder / ".story.spin.tmp", folder / "story.spin");
}

TEST(YrncWatch, EverySaveIsBuiltAndABrokenOneWritesNothing) {
  yarnspin::testing::TempFolder folder;
  folder.WriteFile("story.spin", " First.\n/E\n");
  Watcher watcher(folder.Path());
  ASSERT_TRUE(watcher.WaitFor("watching story.spin", 1)) << watcher.Output();
  EXPECT_NE(watcher.Output().find("wrote STORY.YRN"), std::string::npos) << watcher.Output();
  const std::string first = folder.ReadFile("STORY.YRN");
  ASSERT_FALSE(first.empty());

  Save(folder.Path(), " Second.\n/E\n");
  ASSERT_TRUE(watcher.WaitFor("watching story.spin", 2)) << watcher.Output();
  const std::string second = folder.ReadFile("STORY.YRN");
  EXPECT_NE(second, first);

  // Written in place, as an editor that rewrites the file does, and with a fault.
  folder.WriteFile("story.spin", "[A] Go -> nowhere\n");
  ASSERT_TRUE(watcher.WaitFor("watching story.spin", 3)) << watcher.Output();
  EXPECT_NE(watcher.Output().find("story.spin:1:"), std::string::npos) << watcher.Output();
  EXPECT_NE(watcher.Output().find("nothing written"), std::string::npos) << watcher.Output();
  EXPECT_EQ(folder.ReadFile("STORY.YRN"), second);

  EXPECT_EQ(watcher.Stop(), 130);
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    files.insert(entry.path().filename().string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"story.spin", "STORY.YRN"}));
}

// The story file that the source gives.
std::string Built(const std::string& source) {
  return storykit::CompileSource(source).file;
}

// A source that is a link to a file in another folder: edits of that file, in place or by a
// new file renamed over it, are built.
TEST(YrncWatch, ALinkedSourceIsBuiltWhenTheFileItPointsToChanges) {
  yarnspin::testing::TempFolder folder;
  const std::filesystem::path src = folder.Path() / "src", work = folder.Path() / "work";
  std::filesystem::create_directories(src);
  std::filesystem::create_directories(work);
  folder.WriteFile("src/real.spin", " First.\n/E\n");
  std::filesystem::create_symlink("../src/real.spin", work / "story.spin");
  Watcher watcher(work);
  ASSERT_TRUE(watcher.WaitFor("watching story.spin", 1)) << watcher.Output();

  folder.WriteFile("src/real.spin", " Second.\n/E\n");
  ASSERT_TRUE(watcher.WaitFor("watching story.spin", 2)) << watcher.Output();
  EXPECT_EQ(folder.ReadFile("work/STORY.YRN"), Built(" Second.\n/E\n"));
  Save(src, " Third.\n/E\n");  // written as story.spin there, then linked in
  std::filesystem::rename(src / "story.spin", src / "real.spin");
  ASSERT_TRUE(watcher.WaitFor("watching story.spin", 3)) << watcher.Output();
  EXPECT_EQ(folder.ReadFile("work/STORY.YRN"), Built(" Third.\n/E\n"));
  EXPECT_EQ(watcher.Stop(), 130);
}

// The source's folder removed (also when it is the working folder): the watch says so, and
// once the folder and the source are back, builds again.
TEST(YrncWatch, ARemovedFolderIsSaidAndWatchedForUntilItIsBack) {
  struct Case {
    const char* working;  // under the test's folder
    const char* source;
  };
  for (const Case c : {Case{"", "sub/story.spin"}, Case{"sub", "story.spin"}}) {
    SCOPED_TRACE(c.source);
    yarnspin::testing::TempFolder folder;
    const std::filesystem::path sub = folder.Path() / "sub";
    std::filesystem::create_directories(sub);
    folder.WriteFile("sub/story.spin", " First.\n/E\n");
    Watcher watcher(folder.Path() / c.working, c.source);
    const std::string watching = std::string("watching ") + c.source;
    ASSERT_TRUE(watcher.WaitFor(watching, 1)) << watcher.Output();

    std::filesystem::remove_all(sub);
    ASSERT_TRUE(watcher.WaitFor("the folder was removed; watching for it to come back", 1))
        << watcher.Output();
    std::filesystem::create_directories(sub);
    folder.WriteFile("sub/story.spin", " Back.\n/E\n");
    ASSERT_TRUE(watcher.WaitFor(watching, 2)) << watcher.Output();
    EXPECT_EQ(folder.ReadFile("sub/STORY.YRN"), Built(" Back.\n/E\n"));
    EXPECT_EQ(watcher.Stop(), 130);
  }
}

// An editor that writes the file in place in two pieces, 400 ms apart: the story is built
// once, from the whole file (the first piece alone does not compile).
TEST(YrncWatch, ASaveWrittenInPiecesIsBuiltWhole) {
  yarnspin::testing::TempFolder folder;
  folder.WriteFile("story.spin", " First.\n/E\n");
  Watcher watcher(folder.Path());
  ASSERT_TRUE(watcher.WaitFor("watching story.spin", 1)) << watcher.Output();

  const std::string first = " Go on.\n[A] North -> no", second = "rth\n@:north\n North.\n/E\n";
  const int fd = ::open((folder.Path() / "story.spin").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(::write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  ::close(fd);
  ASSERT_TRUE(watcher.WaitFor("watching story.spin", 2)) << watcher.Output();
  EXPECT_EQ(watcher.Output().find("error"), std::string::npos) << watcher.Output();
  EXPECT_EQ(folder.ReadFile("STORY.YRN"), Built(first + second));
  EXPECT_EQ(watcher.Stop(), 130);
}

}  // namespace
