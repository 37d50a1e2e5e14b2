/*
 * Loads whole input files and writes outputs through the platform's file replacement.
 * InputFile::Open tries to map the file and otherwise falls back on ReadInput, which also reports
 * the error. WriteOutput runs StartOutput and FinishOutput on one replacement; a caller with work
 * to do in the meantime calls them itself, with FlushOutput between them if it must know that the
 * data is on the disk. A failure comes back as false with a message that begins with the path.
 */
#include "yrnc/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace yrnc {

namespace {

// Takes the error number as an argument so that callers read errno before ::close, which may
// change it.
std::string Describe(const std::string& path, int err) {
  return path + ": " + std::strerror(err);
}

}  // namespace

bool ReadInput(const std::string& path, std::string& data, std::string& error) {
  data.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = Describe(path, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = Describe(path, errno);
    ::close(fd);
    return false;
  }
  // Opening a directory for reading succeeds, so it has to be turned away here with a clear
  // message.
  if (S_ISDIR(st.st_mode)) {
    error = Describe(path, EISDIR);
    ::close(fd);
    return false;
  }
  // A regular file is read in one go into a buffer of its size; a pipe in chunks.
  size_t got = 0;
  // The extra byte lets the end of the file be found without growing the buffer: for 1000 bytes
  // the first read fills 1000 of 1001, and the second finds one byte free and returns 0. A file
  // that reports size 0 may still have content and is read in chunks.
  data.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536);
  for (;;) {
    // A read into no space would return 0 and look like the end of the file, so there must be room
    // before each read.
    if (got == data.size()) data.resize(data.size() * 2);
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = Describe(path, errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  data.resize(got);
  ::close(fd);
  return true;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

InputFile::~InputFile() {
  if (map_) ::munmap(const_cast<char*>(map_), size_);
}

void InputFile::Release() const {
  if (map_) ::madvise(const_cast<char*>(map_), size_, MADV_DONTNEED);
}

bool InputFile::Open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  // Failures here are not reported: ReadInput below opens the file again and gives the message.
  // Empty files go that way too, since a mapping of length 0 is an error.
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                       MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (p != MAP_FAILED) {
        ::close(fd);
        // The mapping outlives the closed descriptor; the destructor unmaps it.
        map_ = static_cast<const char*>(p);
        size_ = static_cast<size_t>(st.st_size);
        return true;
      }
    }
    ::close(fd);
  }
  return ReadInput(path, data_, error);
}

bool WriteOutput(const std::string& path, std::string_view data, std::string& error,
                 const std::string& keep, Named named) {
  pc::FileReplacement out;
  return StartOutput(path, data, error, keep, out, named) && FinishOutput(path, error, out);
}

bool StartOutput(const std::string& path, std::string_view data, std::string& error,
                 const std::string& keep, pc::FileReplacement& out, Named named) {
  struct stat out_st {
  }, keep_st{};
  // Device and inode are compared rather than names, so a link or another spelling of the path is
  // caught too. An output that does not exist yet fails its stat and passes.
  if (!keep.empty() && ::stat(path.c_str(), &out_st) == 0 && ::stat(keep.c_str(), &keep_st) == 0 &&
      out_st.st_dev == keep_st.st_dev && out_st.st_ino == keep_st.st_ino) {
    error = path + ": is the input file itself; name another output with -o";
    return false;
  }
  // The platform's replacement: a temporary file in the same folder, flushed to the disk and
  // renamed over the old file, which keeps the old file's mode; a write-protected file is
  // left alone.
  const int err = out.Begin(
      path, data,
      named == Named::kByUser ? pc::ReplaceTarget::kDeviceToo : pc::ReplaceTarget::kRegularFile);
  if (err == pc::kNotARegularFile) {
    error = path + ": not a plain file (a device, a pipe or a link to one): nothing written";
    return false;
  }
  struct stat st {};
  // ENXIO can come from other devices as well, so the message about a pipe is given only once stat
  // confirms one.
  if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    error = path + ": a pipe that no program reads: nothing written";
    return false;
  }
  if (err != 0) {
    error = Describe(path, err);
    return false;
  }
  return true;
}

bool FlushOutput(const std::string& path, std::string& error, pc::FileReplacement& out) {
  const int err = out.Flush();
  if (err != 0) {
    error = Describe(path, err);
    return false;
  }
  return true;
}

bool FinishOutput(const std::string& path, std::string& error, pc::FileReplacement& out) {
  const int err = out.Commit();
  if (err != 0) {
    error = Describe(path, err);
    return false;
  }
  return true;
}

}  // namespace yrnc
