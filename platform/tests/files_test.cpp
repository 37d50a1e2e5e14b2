// Files: the record file's open errors and records, and ReplaceFile's all-or-nothing write.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace pc {
namespace {

namespace fs = std::filesystem;

class PlatformFiles : public ::testing::Test {
 protected:
  PlatformFiles() {
    std::string pattern = (fs::temp_directory_path() / "platform-files-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~PlatformFiles() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the folder, so that a test can see no temporary file was left behind.
  std::string Listing() const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names += entry.path().filename().string() + " ";
    return names;
  }
  static std::string Record(char fill) { return std::string(kRecordBytes, fill); }

  fs::path dir_;
};

// The story files of another folder than the current one: regular files (or links to them)
// whose extension matches in any case, the hidden ones left out; nothing for no such folder.
TEST_F(PlatformFiles, ListsTheFilesOfAFolderByExtension) {
  Write("TOUR.YRN", "t");
  Write("lamp.yrn", "l");
  Write(".HIDDEN.YRN", "h");
  Write("notes.txt", "n");
  fs::create_directory(dir_ / "DIR.YRN");
  fs::create_symlink(dir_ / "TOUR.YRN", dir_ / "LINK.YRN");
  std::vector<std::string> names = ListFilesWithExtension("YRN", false, dir_.string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LINK.YRN", "TOUR.YRN", "lamp.yrn"}));
  EXPECT_TRUE(ListFilesWithExtension("YRN", false, Path("none")).empty());
}

TEST_F(PlatformFiles, OpenErrors) {
  RecordFile file;
  EXPECT_EQ(file.Open(Path("missing.yrn")), ENOENT);
  EXPECT_FALSE(file.IsOpen());
  fs::create_directory(dir_ / "folder.yrn");
  EXPECT_EQ(file.Open(Path("folder.yrn")), EISDIR);
  EXPECT_FALSE(file.IsOpen());
  // A FIFO must neither hang the open nor pass for a story.
  ASSERT_EQ(mkfifo(Path("pipe.yrn").c_str(), 0644), 0);
  EXPECT_EQ(file.Open(Path("pipe.yrn")), EINVAL);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Open("/dev/null"), EINVAL);
}

TEST_F(PlatformFiles, OpensARegularFileThroughASymbolicLink) {
  Write("story.yrn", Record('a'));
  fs::create_symlink(dir_ / "story.yrn", dir_ / "link.yrn");
  RecordFile file;
  ASSERT_EQ(file.Open(Path("link.yrn")), 0);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Path(), Path("link.yrn"));
  int32_t count = -1;
  ASSERT_EQ(file.CountRecords(count), 0);
  EXPECT_EQ(count, 1);
}

// A file held in memory reads as the same bytes on disk would (a cut last record is no
// record), cannot be written, and a second handle of it reads the same bytes.
TEST_F(PlatformFiles, AFileInMemoryReadsItsRecordsAndRefusesWrites) {
  const std::string bytes = Record('a') + Record('b') + "cut";
  RecordFile file;
  file.OpenMemory(bytes, "STORY.YRN");
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Path(), "STORY.YRN");
  int32_t count = -1;
  ASSERT_EQ(file.CountRecords(count), 0);
  EXPECT_EQ(count, 2);
  uint8_t buf[kRecordBytes];
  for (const bool ahead : {false, true}) {
    file.SetReadAhead(ahead);
    bool whole = false;
    ASSERT_EQ(file.ReadRecord(1, buf, whole), 0);
    EXPECT_TRUE(whole);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), kRecordBytes), Record('b'));
    for (const int32_t beyond : {2, 3, -1}) {
      ASSERT_EQ(file.ReadRecord(beyond, buf, whole), 0);
      EXPECT_FALSE(whole) << beyond;
    }
  }
  EXPECT_EQ(file.WriteRecord(0, buf), EROFS);
  RecordFile same;
  ASSERT_EQ(same.OpenSame(file), 0);
  bool whole = false;
  ASSERT_EQ(same.ReadRecord(0, buf, whole), 0);
  EXPECT_TRUE(whole);
  EXPECT_EQ(buf[0], 'a');
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.ReadRecord(0, buf, whole), EBADF);
}

TEST_F(PlatformFiles, RecordsReadAndWriteInPlace) {
  Write("s.yrn", Record('a') + Record('b') + Record('c'));
  RecordFile file;
  ASSERT_EQ(file.Open(Path("s.yrn")), 0);
  int32_t count = 0;
  ASSERT_EQ(file.CountRecords(count), 0);
  EXPECT_EQ(count, 3);

  uint8_t buf[kRecordBytes];
  bool whole = false;
  ASSERT_EQ(file.ReadRecord(1, buf, whole), 0);
  EXPECT_TRUE(whole);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), kRecordBytes), Record('b'));

  std::string replacement = Record('z');
  replacement[0] = '\0';
  replacement[255] = '\xFF';
  ASSERT_EQ(file.WriteRecord(1, reinterpret_cast<const uint8_t*>(replacement.data())), 0);
  EXPECT_EQ(Read("s.yrn"), Record('a') + replacement + Record('c'));

  // Writing one past the end extends the file by a whole record.
  ASSERT_EQ(file.WriteRecord(3, reinterpret_cast<const uint8_t*>(Record('d').data())), 0);
  ASSERT_EQ(file.CountRecords(count), 0);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(file.ReadRecord(3, buf, whole), 0);
  EXPECT_TRUE(whole);
  EXPECT_EQ(buf[0], 'd');
  file.Close();
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(PlatformFiles, APartialLastRecordIsNotWhole) {
  Write("s.yrn", Record('a') + std::string(100, 'p'));
  RecordFile file;
  ASSERT_EQ(file.Open(Path("s.yrn")), 0);
  int32_t count = 0;
  ASSERT_EQ(file.CountRecords(count), 0);
  EXPECT_EQ(count, 1);
  uint8_t buf[kRecordBytes];
  for (int32_t record : {1, 2, 500, -1}) {
    std::fill(std::begin(buf), std::end(buf), uint8_t{'#'});
    bool whole = true;
    EXPECT_EQ(file.ReadRecord(record, buf, whole), 0) << "record " << record;
    EXPECT_FALSE(whole) << "record " << record;
    EXPECT_EQ(buf[0], '#') << "record " << record << ": the buffer was changed";
    EXPECT_EQ(buf[kRecordBytes - 1], '#');
  }
  bool whole = false;
  ASSERT_EQ(file.ReadRecord(0, buf, whole), 0);
  EXPECT_TRUE(whole);
  EXPECT_EQ(buf[0], 'a');
}

TEST_F(PlatformFiles, AnEmptyFileHasNoRecords) {
  Write("e.yrn", "");
  RecordFile file;
  ASSERT_EQ(file.Open(Path("e.yrn")), 0);
  int32_t count = -1;
  ASSERT_EQ(file.CountRecords(count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(PlatformFiles, ReplaceFileCreatesAndReplaces) {
  ASSERT_EQ(ReplaceFile(Path("b.sav"), "first\r\n"), 0);
  EXPECT_EQ(Read("b.sav"), "first\r\n");
  ASSERT_EQ(ReplaceFile(Path("b.sav"), "second\r\nline\r\n"), 0);
  EXPECT_EQ(Read("b.sav"), "second\r\nline\r\n");
  ASSERT_EQ(ReplaceFile(Path("b.sav"), ""), 0);
  EXPECT_EQ(Read("b.sav"), "");
  EXPECT_EQ(Listing(), "b.sav ");
}

// A write that fails half way (here: the file size limit) leaves the old file whole and no
// temporary file behind. This works for any user, the superuser included.
TEST_F(PlatformFiles, ReplaceFileKeepsTheOldFileWhenTheWriteFails) {
  Write("b.sav", "old contents");
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int err = ReplaceFile(Path("b.sav"), std::string(5000, 'n'));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(err, EFBIG);
  EXPECT_EQ(Read("b.sav"), "old contents");
  EXPECT_EQ(Listing(), "b.sav ");
}

// Run as root, a rename over /dev/null would turn it into a plain file for the whole machine.
// A device that the user named is written into and stays a device.
TEST_F(PlatformFiles, ReplaceFileWritesIntoANamedDeviceAndLeavesItADevice) {
  struct stat before {};
  ASSERT_EQ(::stat("/dev/null", &before), 0);
  ASSERT_TRUE(S_ISCHR(before.st_mode));
  EXPECT_EQ(ReplaceFile("/dev/null", "story bytes", ReplaceTarget::kDeviceToo), 0);
  struct stat after {};
  ASSERT_EQ(::stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  FileReplacement abandoned;
  EXPECT_EQ(abandoned.Begin("/dev/null", "more", ReplaceTarget::kDeviceToo), 0);
  abandoned.Abandon();
  ASSERT_EQ(::stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
}

// Where a program names a file by itself (a bookmark, a story next to its source), only a
// regular file is replaced: a device, a FIFO or a link to one is an error, at once (a FIFO
// never hangs the open) and nothing is written into it. A FIFO that the user named is
// opened without waiting: with no reader it is an error at once, with one it gets the bytes.
// (Each FIFO here has a reader open unless the case says not, so that a replacement that
// wrongly opens it fails the test instead of hanging it.)
TEST_F(PlatformFiles, OnlyARegularFileIsReplacedUnlessTheUserNamedADevice) {
  ASSERT_EQ(::mkfifo(Path("pipe.sav").c_str(), 0644), 0);
  const int reader = ::open(Path("pipe.sav").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fs::create_symlink("/dev/null", dir_ / "null.sav");
  fs::create_symlink("pipe.sav", dir_ / "link.sav");
  ASSERT_EQ(::mkfifo(Path("unread.fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    ReplaceTarget target;
    int error;
  };
  const Case cases[] = {
      {"pipe.sav", ReplaceTarget::kRegularFile, kNotARegularFile},
      {"null.sav", ReplaceTarget::kRegularFile, kNotARegularFile},
      {"link.sav", ReplaceTarget::kRegularFile, kNotARegularFile},
      {"unread.fifo", ReplaceTarget::kRegularFile, kNotARegularFile},
      {"unread.fifo", ReplaceTarget::kDeviceToo, ENXIO},
      {"pipe.sav", ReplaceTarget::kDeviceToo, 0},
  };
  char got[64];
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceFile(Path(c.name), "This is a bookmark file.", c.target), c.error) << c.name;
    const ssize_t n = ::read(reader, got, sizeof got);
    if (c.error == 0) {
      EXPECT_EQ(std::string(got, static_cast<size_t>(std::max<ssize_t>(n, 0))),
                "This is a bookmark file.");
    } else {
      EXPECT_LE(n, 0) << c.name << ": bytes were written into the pipe";
    }
  }
  ::close(reader);
  EXPECT_EQ(fs::status(dir_ / "pipe.sav").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::read_symlink(dir_ / "null.sav"), "/dev/null");
  EXPECT_EQ(fs::read_symlink(dir_ / "link.sav"), "pipe.sav");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"link.sav", "null.sav", "pipe.sav", "unread.fifo"}));
  // A link to a regular file is still replaced by a file of its own.
  Write("real.sav", "kept");
  fs::create_symlink("real.sav", dir_ / "to-real.sav");
  EXPECT_EQ(ReplaceFile(Path("to-real.sav"), "new"), 0);
  EXPECT_FALSE(fs::is_symlink(dir_ / "to-real.sav"));
  EXPECT_EQ(Read("to-real.sav"), "new");
  EXPECT_EQ(Read("real.sav"), "kept");
}

TEST_F(PlatformFiles, ReplaceFileFailsOnAFolderAndLeavesNothingBehind) {
  fs::create_directory(dir_ / "b.sav");
  Write("b.sav/inside", "kept");
  const int err = ReplaceFile(Path("b.sav"), "data");
  EXPECT_NE(err, 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "b.sav"));
  EXPECT_EQ(Read("b.sav/inside"), "kept");
  EXPECT_EQ(Listing(), "b.sav ");
  // A folder that does not exist: the error, and nothing created.
  EXPECT_EQ(ReplaceFile(Path("none/b.sav"), "data"), ENOENT);
}

// A write-protected file stays as it is, even for the superuser, whom the permissions alone
// would not stop.
TEST_F(PlatformFiles, ReplaceFileLeavesAWriteProtectedFileAlone) {
  Write("b.sav", "protected");
  fs::permissions(dir_ / "b.sav", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(ReplaceFile(Path("b.sav"), "new"), EACCES);
  EXPECT_EQ(Read("b.sav"), "protected");
  EXPECT_EQ(Listing(), "b.sav ");
}

// A replacement in two steps: until it is committed the old file is as it was and the new
// bytes wait in a file with no name (nothing to leave behind when the program is killed);
// one not committed leaves nothing behind.
TEST_F(PlatformFiles, AReplacementNotCommittedLeavesTheOldFile) {
  Write("b.yrn", "old");
  {
    FileReplacement pending;
    ASSERT_EQ(pending.Begin(Path("b.yrn"), "new"), 0);
    EXPECT_EQ(Read("b.yrn"), "old");
    EXPECT_EQ(Listing(), "b.yrn ");  // the bytes wait unnamed
  }
  EXPECT_EQ(Read("b.yrn"), "old");
  EXPECT_EQ(Listing(), "b.yrn ");
  FileReplacement pending;
  ASSERT_EQ(pending.Begin(Path("b.yrn"), "newer"), 0);
  pending.Abandon();
  EXPECT_EQ(pending.Commit(), EBADF);  // nothing left to commit
  EXPECT_EQ(Read("b.yrn"), "old");
  EXPECT_EQ(Listing(), "b.yrn ");
  ASSERT_EQ(pending.Begin(Path("b.yrn"), "newest"), 0);
  ASSERT_EQ(pending.Commit(), 0);
  EXPECT_EQ(Read("b.yrn"), "newest");
  EXPECT_EQ(Listing(), "b.yrn ");
  // Flushed first (on a thread of its own, while other work goes on): still nothing changes
  // until the commit, and an abandoned one leaves nothing behind.
  ASSERT_EQ(pending.Begin(Path("b.yrn"), "flushed"), 0);
  ASSERT_EQ(pending.Flush(), 0);
  EXPECT_EQ(Read("b.yrn"), "newest");
  pending.Abandon();
  EXPECT_EQ(Listing(), "b.yrn ");
  ASSERT_EQ(pending.Begin(Path("b.yrn"), "flushed"), 0);
  ASSERT_EQ(pending.Flush(), 0);
  ASSERT_EQ(pending.Commit(), 0);
  EXPECT_EQ(Read("b.yrn"), "flushed");
  EXPECT_EQ(Listing(), "b.yrn ");
  EXPECT_EQ(pending.Flush(), EBADF);
}

// A program killed in the middle of a replacement (Ctrl-C during a long build, a closed
// pipe) leaves neither a changed file nor a stray temporary one.
TEST_F(PlatformFiles, AProgramKilledBeforeTheCommitLeavesNothing) {
  Write("b.yrn", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileReplacement pending;
    const int err = pending.Begin(Path("b.yrn"), std::string(100000, 'n'));
    ::_exit(err == 0 ? 0 : 1);  // as a signal ends it: no destructor runs
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Read("b.yrn"), "old");
  EXPECT_EQ(Listing(), "b.yrn ");
}

// A file of megabytes goes to the disk past the page cache in whole blocks and its end the
// ordinary way: every byte arrives, whatever the size.
TEST_F(PlatformFiles, ALargeReplacementArrivesWhole) {
  for (const size_t size : {size_t{3} << 20, (size_t{3} << 20) + 4096 + 77, size_t{1} << 20}) {
    std::string data(size, '\0');
    for (size_t k = 0; k < size; ++k) data[k] = static_cast<char>((k * 2654435761u) >> 13);
    Write("big.yrn", "old");
    ASSERT_EQ(ReplaceFile(Path("big.yrn"), data), 0) << size;
    EXPECT_TRUE(Read("big.yrn") == data) << size;
    EXPECT_EQ(Listing(), "big.yrn ");
  }
}

TEST_F(PlatformFiles, ErrorTextNamesTheError) {
  EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(ErrorText(EISDIR), "Is a directory");
}

}  // namespace
}  // namespace pc
