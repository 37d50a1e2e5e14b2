// Files as the reader needs them: a story file of 256-byte records opened for reading and
// writing, whole small files read and replaced, and the listing of the current directory.
//
// Every operation returns 0 or the error number (errno) of what failed; none throws.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

constexpr int kRecordBytes = 256;

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile() { Close(); }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens an existing regular file (or a symbolic link to one) for reading and writing.
  // A folder gives EISDIR, any other file that is not regular EINVAL. A file without any
  // write permission bit gives EACCES even to the superuser: a read-only file is kept
  // read-only for everyone.
  int Open(const std::string& path);
  // Opens the file that `other` has open, as a second handle of its own: the same file even
  // when its name has since been given to another one (a story rebuilt while it is read).
  int OpenSame(const RecordFile& other);
  // Opens `bytes` as a file held in memory, read-only (a write gives EROFS); `name` is its
  // Path(). The bytes are not copied: they must stay as they are while the file is open.
  void OpenMemory(std::string_view bytes, std::string name);
  void Close();
  bool IsOpen() const { return fd_ >= 0 || in_memory_; }
  const std::string& Path() const { return path_; }

  // The number of whole records in the file now.
  int CountRecords(int32_t& count) const;
  // Reads record `record` into buf. When the file has no whole record there, `whole` is
  // false and buf is left as it was; that is not an error.
  int ReadRecord(int32_t record, uint8_t* buf, bool& whole) const;
  // Writes buf as record `record`.
  int WriteRecord(int32_t record, const uint8_t* buf);

  // Reading ahead, for a caller about to read the file straight through (the writer's
  // search): while it is on, a record that has not been read ahead is read together with
  // the records after it, and those are then served from memory. A write goes to the file
  // and to what was read ahead. Switching it off drops what was read ahead, so that every
  // later read sees the file as it is then.
  void SetReadAhead(bool on);
  // Reads the whole file into memory, from which every later read of a record is served,
  // for a caller that reads records all over the file many times. A write goes to the file
  // and to what is held. Returns 0 or the error number of the read.
  int HoldWholeFile();

 private:
  static constexpr int kReadAheadRecords = 128;
  int fd_ = -1;
  std::string path_;
  bool in_memory_ = false;
  std::string_view memory_;  // the bytes of a file held in memory
  bool read_ahead_ = false;
  // What was read ahead: the records ahead_first_ to ahead_first_ + ahead_count_ - 1. The
  // buffer is left uninitialized, so that it takes no memory until it is used.
  mutable int32_t ahead_first_ = 0;
  mutable int32_t ahead_count_ = 0;
  mutable uint8_t ahead_[kReadAheadRecords * kRecordBytes];
  // The whole file's records, once HoldWholeFile has read them.
  bool holding_ = false;
  std::vector<uint8_t> held_;
};

// Reads a whole file of at most `limit` bytes into out (a longer file gives EFBIG).
int ReadWholeFile(const std::string& path, std::string& out, size_t limit);

// What a replacement does when `path` names something that is not a regular file.
enum class ReplaceTarget : uint8_t {
  // Only a regular file is replaced (a symbolic link to one by a file of its own): anything
  // else there, a device, a pipe, a socket or a link to one, is an error (kNotARegularFile)
  // and is left as it is. For every file a program names by itself.
  kRegularFile,
  // A device or a pipe is written into as it is (never replaced: that would put a plain file
  // in its place for every program that uses it), for a file that the user named
  // (yrnc build -o /dev/null). It is opened without waiting: a pipe that no program reads
  // gives ENXIO at once.
  kDeviceToo,
};

// The error of a replacement whose target is not a regular file (nor a folder: EISDIR).
constexpr int kNotARegularFile = EINVAL;

// Replaces (or creates) a file with `data`: the bytes go to a new temporary file in the same
// folder, which is flushed to the disk and then renamed over the old file, so a failure never
// leaves the old file damaged or a half-written new one behind. The new file gets the
// permissions of the file it replaces, or 0666 less the umask when there was none. A file
// without any write permission bit is not replaced (EACCES), whoever the user is.
int ReplaceFile(const std::string& path, std::string_view data,
                ReplaceTarget target = ReplaceTarget::kRegularFile);

// ReplaceFile in two steps, for a caller that has other work to do while the bytes go to the
// disk: Begin writes them to the temporary file (one without a name where the system allows,
// so that a program killed before the commit leaves nothing) and starts writing that out; Commit
// waits until it is on the disk and renames it over `path`. Flush, between the two, waits for the
// disk there and then (on a thread of the caller's, while other work goes on), so that Commit
// has only the rename left. Each returns 0 or the error number. A
// replacement that is not committed removes its temporary file (Abandon, or destruction), so
// that the old file stays as it was and nothing new is left behind. What is done with a
// target that is not a regular file, `target` says.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { Abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  int Begin(const std::string& path, std::string_view data,
            ReplaceTarget target = ReplaceTarget::kRegularFile);
  int Flush();
  int Commit();
  void Abandon();

 private:
  int LinkIn();
  int WriteInto(const std::string& path, std::string_view data);

  std::string path_, folder_;
  std::string tmp_;  // the temporary file's name; empty while it has none
  int fd_ = -1;
  bool direct_ = false;   // writing into a device or pipe, not replacing a file
  bool flushed_ = false;  // the temporary file is on the disk
};

// The names of the regular files of the current directory, or of `folder` (symbolic links to
// regular files count) whose extension, after the last '.', equals `extension` ignoring case,
// in the order the directory yields them. Names that begin with '.' are hidden files: they are
// left out unless include_hidden is true. A directory that cannot be read lists nothing.
std::vector<std::string> ListFilesWithExtension(std::string_view extension,
                                                bool include_hidden = false,
                                                const std::string& folder = ".");

// The text of an error number, as strerror gives it.
std::string ErrorText(int error);

}  // namespace pc
