#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>

namespace pc {

int RecordFile::Open(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // A folder cannot be opened for writing; say so plainly.
    const int err = errno;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
    return err;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  // The superuser may open any file for writing; a file that nobody may write is still
  // treated as read-only, so that running as root never changes a write-protected file.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    ::close(fd);
    return EACCES;
  }
  // Back to blocking mode: O_NONBLOCK only kept a FIFO from hanging the open.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  path_ = path;
  return 0;
}

int RecordFile::OpenSame(const RecordFile& other) {
  Close();
  if (other.in_memory_) {
    OpenMemory(other.memory_, other.path_);
    return 0;
  }
  if (other.fd_ < 0) return EBADF;
  const int fd = ::fcntl(other.fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  fd_ = fd;
  path_ = other.path_;
  return 0;
}

void RecordFile::OpenMemory(std::string_view bytes, std::string name) {
  Close();
  in_memory_ = true;
  memory_ = bytes;
  path_ = std::move(name);
}

void RecordFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_memory_ = false;
  memory_ = {};
  ahead_count_ = 0;
  holding_ = false;
  held_.clear();
  held_.shrink_to_fit();
}

int RecordFile::HoldWholeFile() {
  if (in_memory_) return 0;  // held already
  int32_t records = 0;
  if (const int err = CountRecords(records); err != 0) return err;
  std::vector<uint8_t> bytes(static_cast<size_t>(records) * kRecordBytes);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd_, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;  // the file has grown shorter meanwhile
    got += static_cast<size_t>(n);
  }
  bytes.resize(got / kRecordBytes * kRecordBytes);
  held_ = std::move(bytes);
  holding_ = true;
  return 0;
}

void RecordFile::SetReadAhead(bool on) {
  read_ahead_ = on;
  ahead_count_ = 0;
}

int RecordFile::CountRecords(int32_t& count) const {
  if (in_memory_) {
    const size_t records = memory_.size() / kRecordBytes;
    count = records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
    return 0;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno;
  const off_t records = st.st_size / kRecordBytes;
  count = records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
  return 0;
}

namespace {

// A story is read front to back, a record at a time with much work between two. While the
// record at `at` of the `size` bytes held at `bytes` is worked on, the processor is asked to
// bring the record after it into its cache, so that reading it does not wait for the memory.
// (Inlined always: a call to a function that only prefetches would be dropped as doing nothing.)
[[gnu::always_inline]] inline void FetchNextRecord(const void* bytes, size_t size, size_t at) {
  if (at + 2 * kRecordBytes > size) return;
  const char* next = static_cast<const char*>(bytes) + at + kRecordBytes;
  for (int k = 0; k < kRecordBytes; k += 64) __builtin_prefetch(next + k);
}

}  // namespace

int RecordFile::ReadRecord(int32_t record, uint8_t* buf, bool& whole) const {
  whole = false;
  if (record < 0) return 0;
  if (in_memory_) {
    // The records are there already: reading ahead has nothing to add.
    const size_t at = static_cast<size_t>(record) * kRecordBytes;
    if (at + kRecordBytes > memory_.size()) return 0;
    std::memcpy(buf, memory_.data() + at, kRecordBytes);
    whole = true;
    FetchNextRecord(memory_.data(), memory_.size(), at);
    return 0;
  }
  if (holding_) {
    const size_t at = static_cast<size_t>(record) * kRecordBytes;
    if (at + kRecordBytes <= held_.size()) {
      std::memcpy(buf, held_.data() + at, kRecordBytes);
      whole = true;
      FetchNextRecord(held_.data(), held_.size(), at);
    }
    return 0;
  }
  if (read_ahead_) {
    if (record < ahead_first_ || record - ahead_first_ >= ahead_count_) {
      ahead_count_ = 0;
      size_t got = 0;
      const off_t base = static_cast<off_t>(record) * kRecordBytes;
      while (got < sizeof ahead_) {
        const ssize_t n =
            ::pread(fd_, ahead_ + got, sizeof ahead_ - got, base + static_cast<off_t>(got));
        if (n < 0) {
          if (errno == EINTR) continue;
          return errno;
        }
        if (n == 0) break;  // the end of the file
        got += static_cast<size_t>(n);
      }
      ahead_first_ = record;
      ahead_count_ = static_cast<int32_t>(got / kRecordBytes);  // whole records only
    }
    if (ahead_count_ == 0) return 0;
    std::memcpy(buf, ahead_ + static_cast<size_t>(record - ahead_first_) * kRecordBytes,
                kRecordBytes);
    whole = true;
    return 0;
  }
  uint8_t tmp[kRecordBytes];
  size_t got = 0;
  const off_t base = static_cast<off_t>(record) * kRecordBytes;
  while (got < sizeof tmp) {
    const ssize_t n = ::pread(fd_, tmp + got, sizeof tmp - got, base + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;  // the file ends inside or before this record
    got += static_cast<size_t>(n);
  }
  std::memcpy(buf, tmp, sizeof tmp);
  whole = true;
  return 0;
}

int RecordFile::WriteRecord(int32_t record, const uint8_t* buf) {
  if (in_memory_) return EROFS;
  size_t put = 0;
  const off_t base = static_cast<off_t>(record) * kRecordBytes;
  while (put < kRecordBytes) {
    const ssize_t n = ::pwrite(fd_, buf + put, kRecordBytes - put, base + static_cast<off_t>(put));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    put += static_cast<size_t>(n);
  }
  const size_t held_at = static_cast<size_t>(record) * kRecordBytes;
  if (holding_ && held_at + kRecordBytes <= held_.size()) {
    std::memcpy(held_.data() + held_at, buf, kRecordBytes);
  }
  if (record >= ahead_first_ && record - ahead_first_ < ahead_count_) {
    std::memcpy(ahead_ + static_cast<size_t>(record - ahead_first_) * kRecordBytes, buf,
                kRecordBytes);
  }
  return 0;
}

int ReadWholeFile(const std::string& path, std::string& out, size_t limit) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return err;
  }
  // A file larger than the limit is not read at all (one that grows while it is read is
  // stopped at the limit below).
  if (static_cast<uintmax_t>(st.st_size) > limit) {
    ::close(fd);
    return EFBIG;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > limit) {
      ::close(fd);
      return EFBIG;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return 0;
}

namespace {

// Writes the leading whole blocks of a large `data` into `fd` (at offset 0) past the page
// cache, through an aligned buffer a megabyte at a time, and gives how many bytes it wrote
// (0 where the file system takes no direct writes). A story of megabytes would otherwise
// first take as many megabytes of new page cache, which can cost more than writing it.
size_t WriteDirect(int fd, std::string_view data) {
#if defined(O_DIRECT) && !defined(__EMSCRIPTEN__)
  constexpr size_t kBlock = 4096, kChunk = size_t{1} << 20;
  if (data.size() < kChunk) return 0;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return 0;
  std::unique_ptr<char, decltype(&std::free)> buffer(
      static_cast<char*>(std::aligned_alloc(kBlock, kChunk)), &std::free);
  size_t put = 0;
  while (buffer) {
    const size_t n = std::min(kChunk, (data.size() - put) / kBlock * kBlock);
    if (n == 0) break;
    std::memcpy(buffer.get(), data.data() + put, n);
    const ssize_t wrote = ::pwrite(fd, buffer.get(), n, static_cast<off_t>(put));
    if (wrote < 0 && errno == EINTR) continue;
    // Anything but the whole chunk (a file system that refuses, a short write): the rest
    // goes the ordinary way, from where this stopped.
    if (wrote <= 0) break;
    put += static_cast<size_t>(wrote) / kBlock * kBlock;
    if (static_cast<size_t>(wrote) != n) break;
  }
  ::fcntl(fd, F_SETFL, flags);
  return put;
#else
  (void)fd;
  (void)data;
  return 0;
#endif
}

}  // namespace

int ReplaceFile(const std::string& path, std::string_view data, ReplaceTarget target) {
  FileReplacement replacement;
  const int err = replacement.Begin(path, data, target);
  return err != 0 ? err : replacement.Commit();
}

int FileReplacement::Begin(const std::string& path, std::string_view data, ReplaceTarget target) {
  Abandon();
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    // A file the user has write-protected is not replaced, even by a user (root) whom the
    // permissions would not stop: a rename would quietly throw the protection away.
    if (S_ISREG(existing.st_mode) && (existing.st_mode & 0222) == 0) return EACCES;
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    // A device, a pipe or a socket (or a link to one) where a file was to be: never opened
    // unless the user named it. Replacing it is decided by what it is now; whatever is put
    // there after this test is replaced by the rename, never written into.
    if (!S_ISREG(existing.st_mode)) {
      if (target != ReplaceTarget::kDeviceToo) return kNotARegularFile;
      const int err = WriteInto(path, data);
      if (err != -1) return err;
      // It has become a regular file meanwhile: that one is replaced.
    }
  }
  // The temporary file lies in the same folder, so that the rename cannot cross file
  // systems. Where the system allows, it has no name until it is complete (Commit links it
  // in just before the rename), so that a program killed while it writes (Ctrl-C, a closed
  // pipe) leaves nothing behind. Otherwise its name is short and hidden, so a long target
  // name still leaves room for it and no listing shows it.
  const size_t slash = path.rfind('/');
  folder_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  int fd = -1;
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
  if (::access("/proc/self/fd", X_OK) == 0) {
    fd = ::open(folder_.empty() ? "." : folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  }
#endif
  if (fd < 0) {
    tmp_ = folder_ + ".yarnspin-XXXXXX";
    fd = ::mkstemp(tmp_.data());
    if (fd < 0) {
      tmp_.clear();
      return errno;
    }
  }
  fd_ = fd;
  path_ = path;
  int err = 0;
  size_t put = WriteDirect(fd, data);
  while (put < data.size() && err == 0) {
    const ssize_t n = ::pwrite(fd, data.data() + put, data.size() - put, static_cast<off_t>(put));
    if (n < 0) {
      if (errno != EINTR) err = errno;
    } else {
      put += static_cast<size_t>(n);
    }
  }
  // mkstemp makes the file 0600; the new file keeps the permissions of the one it replaces,
  // or gets those of any new file of the user's.
  if (err == 0) {
    struct stat old {};
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      mode = old.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) err = errno;
  }
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(__EMSCRIPTEN__)
  // The bytes start for the disk now; Commit's flush then has less to wait for.
  if (err == 0) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  if (err != 0) Abandon();
  return err;
}

// Writes data into the device or pipe at path, opened without waiting for a reader (and
// then written to as to any file). Returns 0, the error number, or -1 when path is a regular
// file after all (nothing was written).
int FileReplacement::WriteInto(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
    const int err = S_ISREG(st.st_mode) ? -1 : errno;
    ::close(fd);
    return err;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  path_ = path;
  direct_ = true;
  size_t put = 0;
  while (put < data.size()) {
    const ssize_t n = ::write(fd, data.data() + put, data.size() - put);
    if (n < 0 && errno != EINTR) {
      const int err = errno;
      Abandon();
      return err;
    }
    if (n > 0) put += static_cast<size_t>(n);
  }
  return 0;
}

int FileReplacement::Flush() {
  if (fd_ < 0) return EBADF;
  if (direct_ || flushed_) return 0;
  if (::fsync(fd_) != 0) {
    const int err = errno;
    Abandon();
    return err;
  }
  flushed_ = true;
  return 0;
}

int FileReplacement::Commit() {
  if (fd_ < 0) return EBADF;
  int err = 0;
  if (direct_) {
    if (::close(fd_) != 0) err = errno;
    fd_ = -1;
    direct_ = false;
    return err;
  }
  if (!flushed_ && ::fsync(fd_) != 0) err = errno;
  flushed_ = false;
  if (err == 0 && tmp_.empty()) err = LinkIn();
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (err == 0 && ::rename(tmp_.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp_.c_str());
    tmp_.clear();
    return err;
  }
  tmp_.clear();
  // Make the rename itself durable; a folder that cannot be synced is no reason to fail.
  const int dir =
      ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

// Gives the unnamed temporary file a hidden name in its folder, through its descriptor.
int FileReplacement::LinkIn() {
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
  const std::string by_fd = "/proc/self/fd/" + std::to_string(fd_);
  std::random_device random;
  constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder_ + ".yarnspin-";
    for (int k = 0; k < 6; ++k) name += kDigits[random() % (sizeof kDigits - 1)];
    if (::linkat(AT_FDCWD, by_fd.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      tmp_ = std::move(name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
#else
  return EBADF;
#endif
}

void FileReplacement::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  direct_ = false;
  flushed_ = false;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

static bool ExtensionMatches(std::string_view name, std::string_view extension) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() != extension.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    char a = ext[i], b = extension[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

std::vector<std::string> ListFilesWithExtension(std::string_view extension, bool include_hidden,
                                                const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || (name[0] == '.' && !include_hidden)) continue;
    if (!ExtensionMatches(name, extension)) continue;
    struct stat st {};
    const std::string path = folder == "." ? std::string(name) : folder + "/" + std::string(name);
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string ErrorText(int error) {
  return std::strerror(error);
}

}  // namespace pc
