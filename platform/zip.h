// Zip archives, as EPUB books and other containers of files use them: written and read in
// memory. Entries are stored as they are or deflated (zlib), with their CRC-32; no zip64,
// no encryption, no comments, one fixed time for every entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// The raw deflate form of some data (zlib's level 6, no zlib header) and the data's CRC-32.
struct Deflated {
  std::string bytes;
  uint32_t crc = 0;
};
Deflated Deflate(std::string_view data);
uint32_t Crc32(std::string_view data);

// Builds an archive entry by entry, in the order added (an EPUB's `mimetype` first).
class ZipWriter {
 public:
  enum class Method : uint8_t { kStored, kDeflated };
  // `unix_time`: the time every entry carries (seconds since 1970, UTC; a zip keeps it to
  // two seconds, from 1980 to 2107).
  explicit ZipWriter(int64_t unix_time);
  // Adds a file. A deflated entry is stored instead where deflating does not make it
  // smaller.
  void Add(std::string_view name, std::string_view data, Method method);
  // Adds a file deflated already (by Deflate, which may run on several threads at once).
  void Add(std::string_view name, std::string_view data, const Deflated& deflated);
  // The whole archive: the entries, their central directory and its end. The writer is
  // empty afterwards. Throws std::length_error for an archive past what a zip without zip64
  // holds (4 GiB, 65535 entries).
  std::string Finish();

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint64_t size = 0, packed = 0, offset = 0;
    uint16_t method = 0;
  };
  void Put(std::string_view name, std::string_view packed, uint16_t method, uint32_t crc,
           uint64_t size);
  std::string out_;
  std::vector<Entry> entries_;
  uint16_t dos_time_ = 0, dos_date_ = 0;
};

struct ZipEntry {
  std::string name;
  std::string data;
};
// Reads every file of an archive that ZipWriter or another zip tool wrote (stored or
// deflated entries, found through the central directory), checking each CRC. At most
// `limit` bytes in all once unpacked: an archive that would unpack to more is refused,
// however small it is. False, with a reason in `error`, for anything else.
bool ReadZip(std::string_view archive, std::vector<ZipEntry>& entries, std::string& error,
             uint64_t limit);

}  // namespace pc
