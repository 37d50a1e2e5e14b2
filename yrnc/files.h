// Reading a whole input file, and writing an output file so that it appears complete or not at
// all: the bytes go to a temporary file in the same folder, which is then renamed over the
// target.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace yrnc {

// Reads the whole file; on failure returns false with a message that names the file.
bool ReadInput(const std::string& path, std::string& data, std::string& error);

// The name of the file that `path` names, without its folders (what follows the last '/').
std::string BaseName(const std::string& path);

// A whole input file in memory: mapped when it is a regular file (no copy, no page faults
// for a buffer), read into a string otherwise (a pipe).
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  bool Open(const std::string& path, std::string& error);
  std::string_view View() const { return map_ ? std::string_view(map_, size_) : data_; }
  // Gives a mapped file's pages back to the system while the file is not read (the view
  // stays valid: a later read brings the pages in again from the page cache).
  void Release() const;

 private:
  const char* map_ = nullptr;
  size_t size_ = 0;
  std::string data_;
};

// Who named an output. One that yrnc names by itself (next to its input: build's CAVE.YRN,
// import's story.spin and, with --build, its story file) only ever replaces a regular file:
// a device, a pipe or a link to one there is an error. One that the user named (-o, --svg)
// may be a device or a pipe, which is then written into (a pipe that no program reads is an
// error at once, not a wait).
enum class Named : uint8_t { kByYrnc, kByUser };

// Writes data to path through a temporary file and a rename (pc::ReplaceFile: flushed to
// the disk, the old file's mode kept, a write-protected file not replaced). Refuses to
// replace `keep` (the input the data was made from) when both name the same file.
bool WriteOutput(const std::string& path, std::string_view data, std::string& error,
                 const std::string& keep = {}, Named named = Named::kByYrnc);
// The same in two steps (pc::FileReplacement): StartOutput writes the data out beside `path`
// while the caller goes on; FinishOutput puts it in place. FlushOutput, between them, waits
// until the data is on the disk (FinishOutput does when it was not called). An output not
// finished leaves `path` as it was.
bool StartOutput(const std::string& path, std::string_view data, std::string& error,
                 const std::string& keep, pc::FileReplacement& out, Named named = Named::kByYrnc);
bool FlushOutput(const std::string& path, std::string& error, pc::FileReplacement& out);
bool FinishOutput(const std::string& path, std::string& error, pc::FileReplacement& out);

}  // namespace yrnc
