// Zip archives through zlib's deflate, inflate and CRC-32 (see platform/zip.h). The
// container itself (the local headers, the central directory and its end) is written and
// read here, after the zip format's own description (PKWARE's APPNOTE), version 2.0: no zip64,
// no data descriptors written.
#include "platform/zip.h"

#include <zlib.h>

#include <ctime>
#include <limits>
#include <stdexcept>

namespace pc {

namespace {

// Builds an archive in one growing string and reads one back from its end. The writer appends a
// local header and the bytes for each entry while remembering where the header began; Finish then
// repeats those facts as the central directory and closes with the end record, so it has to come
// after the last Add. ReadZip goes the other way: it finds the end record, walks the directory and
// follows each offset back to the data, which it unpacks and checks against the CRC. Deflated data
// is a raw stream, without zlib's own header or checksum.
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kUtf8Names = 0x0800;  // general purpose flag 11: names are UTF-8
constexpr uint16_t kEncrypted = 0x0001;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndSize = 22;
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

// Writes the low byte first, whatever the machine's own byte order, and drops bits above the
// sixteenth: 0x0800 goes out as 00 08.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Takes 64 bits so that sizes can be passed without a cast, but writes only the low 32. Put and
// Finish therefore check their sizes and offsets against kMax32.
void Put32(std::string& out, uint64_t v) {
  Put16(out, static_cast<uint32_t>(v & 0xFFFF));
  Put16(out, static_cast<uint32_t>((v >> 16) & 0xFFFF));
}
// Does no bounds check: the caller has to know that at + 1 lies inside the text. The casts to
// uint8_t keep a byte of 0x80 or more from being sign-extended over the other half.
uint16_t Get16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
uint32_t Get32(std::string_view s, size_t at) {
  // The upper half is widened before the shift; as a promoted int, a value of 0x8000 or more would
  // be shifted into the sign bit.
  return Get16(s, at) | static_cast<uint32_t>(Get16(s, at + 2)) << 16;
}

bool AsciiOnly(std::string_view name) {
  for (const char c : name) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

// Succeeds only if the stream ends and has given exactly `size` bytes. A longer stream runs out of
// room before its end, and a shorter one fails the comparison with total_out.
bool Inflate(std::string_view packed, size_t size, std::string& out) {
  out.resize(size);
  z_stream z{};
  // Negative window bits select raw deflate data. With the positive value zlib would look for a
  // header that zip entries do not have.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(size);
  const int result = inflate(&z, Z_FINISH);
  const bool whole = result == Z_STREAM_END && z.total_out == size;
  inflateEnd(&z);
  return whole;
}

}  // namespace

uint32_t Crc32(std::string_view data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// The CRC is taken over the unpacked data and travels with the packed bytes, so Add can use it
// whether it keeps the packed form or stores the original.
Deflated Deflate(std::string_view data) {
  Deflated result;
  result.crc = Crc32(data);
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  // deflateBound depends on the settings given to deflateInit2, so the buffer can be sized only
  // after that call.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The output has room for the whole of it (deflateBound), so one call finishes.
  const int done = deflate(&z, Z_FINISH);
  // Cuts the buffer from its upper bound to what was written. The stream is released before the
  // result is tested, so the throw below leaks nothing.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (done != Z_STREAM_END) throw std::bad_alloc();
  result.bytes = std::move(out);
  return result;
}

ZipWriter::ZipWriter(int64_t unix_time) {
  // DOS time: local time by the format's rules; the book keeps UTC.
  constexpr int64_t k1980 = 315532800, k2107 = 4354819199;
  // The year field has seven bits counted from 1980, so times are clamped to 1980 through 2107.
  // Every entry of the archive carries this one time.
  const time_t t = static_cast<time_t>(unix_time < k1980 ? k1980 : std::min(unix_time, k2107));
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Seconds are kept in steps of two: 13:45:31 gives 13 << 11 | 45 << 5 | 15, which is 28079, the
  // same as 13:45:30.
  dos_time_ = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  // tm_year counts from 1900 and tm_mon from 0, hence the - 80 and + 1. The first day of 1980
  // becomes 0 | 32 | 1 = 33.
  dos_date_ = static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

void ZipWriter::Add(std::string_view name, std::string_view data, Method method) {
  if (method == Method::kDeflated) {
    Add(name, data, Deflate(data));
  } else {
    Put(name, data, kStored, Crc32(data), data.size());
  }
}

// `deflated` has to come from this same `data`; nothing here compares them. A tie is stored, as is
// empty data, whose deflated form is longer than nothing.
void ZipWriter::Add(std::string_view name, std::string_view data, const Deflated& deflated) {
  if (deflated.bytes.size() < data.size()) {
    Put(name, deflated.bytes, kDeflated, deflated.crc, data.size());
  } else {
    Put(name, data, kStored, deflated.crc, data.size());
  }
}

void ZipWriter::Put(std::string_view name, std::string_view packed, uint16_t method, uint32_t crc,
                    uint64_t size) {
  // All limits are tested before anything is appended, so a refused entry leaves the archive as it
  // was.
  if (entries_.size() >= 0xFFFF || name.size() > 0xFFFF || out_.size() > kMax32 ||
      packed.size() > kMax32 || size > kMax32) {
    throw std::length_error("a zip archive without zip64 holds no more");
  }
  // Taken before the header is written, while out_.size() is still the offset at which this local
  // header starts.
  Entry e{std::string(name), crc, size, packed.size(), out_.size(), method};
  Put32(out_, kLocalHeader);
  Put16(out_, method == kDeflated ? 20 : 10);  // the version needed to extract it
  Put16(out_, AsciiOnly(name) ? 0 : kUtf8Names);
  Put16(out_, method);
  Put16(out_, dos_time_);
  Put16(out_, dos_date_);
  Put32(out_, crc);
  Put32(out_, packed.size());
  Put32(out_, size);
  Put16(out_, static_cast<uint32_t>(name.size()));
  Put16(out_, 0);  // no extra field
  out_ += name;
  out_ += packed;
  entries_.push_back(std::move(e));
}

// Moves the archive out and forgets the entries, so it is the writer's last step. With no entries
// the result is the 22-byte end record alone.
std::string ZipWriter::Finish() {
  const uint64_t directory = out_.size();
  for (const Entry& e : entries_) {
    Put32(out_, kCentralHeader);
    Put16(out_, 3 << 8 | 20);  // made by: Unix, version 2.0
    Put16(out_, e.method == kDeflated ? 20 : 10);
    Put16(out_, AsciiOnly(e.name) ? 0 : kUtf8Names);
    Put16(out_, e.method);
    Put16(out_, dos_time_);
    Put16(out_, dos_date_);
    Put32(out_, e.crc);
    Put32(out_, e.packed);
    Put32(out_, e.size);
    Put16(out_, static_cast<uint32_t>(e.name.size()));
    Put16(out_, 0);                        // extra field
    Put16(out_, 0);                        // comment
    Put16(out_, 0);                        // disk
    Put16(out_, 0);                        // internal attributes
    // The Unix mode occupies the upper 16 bits, giving 0x81A40000; it is read as a mode because
    // the made-by field names Unix.
    Put32(out_, uint64_t{0100644} << 16);  // a plain file, rw-r--r--
    Put32(out_, e.offset);
    out_ += e.name;
  }
  const uint64_t size = out_.size() - directory;
  if (directory > kMax32 || size > kMax32) {
    throw std::length_error("a zip archive without zip64 holds no more");
  }
  Put32(out_, kEndOfDirectory);
  Put16(out_, 0);
  Put16(out_, 0);
  // The count appears twice, for this part and for the whole archive. ReadZip takes differing
  // counts as a sign of several parts.
  Put16(out_, static_cast<uint32_t>(entries_.size()));
  Put16(out_, static_cast<uint32_t>(entries_.size()));
  Put32(out_, size);
  Put32(out_, directory);
  Put16(out_, 0);  // no comment
  entries_.clear();
  return std::move(out_);
}

// `entries` is emptied first and filled as reading goes on, so after a false return it may hold
// the entries before the bad one. `error` is set only on failure.
bool ReadZip(std::string_view zip, std::vector<ZipEntry>& entries, std::string& error,
             uint64_t limit) {
  entries.clear();
  // The end of the central directory: its signature, at most a comment's 65535 bytes from
  // the end.
  size_t end = std::string_view::npos;
  if (zip.size() >= kEndSize) {
    const size_t lowest = zip.size() > kEndSize + 0xFFFF ? zip.size() - kEndSize - 0xFFFF : 0;
    // Starting one too high and decrementing inside the test lets the loop reach 0 with an
    // unsigned index: for 22 bytes, `at` starts as 1 and the body sees 0.
    for (size_t at = zip.size() - kEndSize + 1; at-- > lowest;) {
      // The comment length must lead exactly to the end of the file, which rules out most chance
      // appearances of the signature inside a comment.
      if (Get32(zip, at) == kEndOfDirectory && at + kEndSize + Get16(zip, at + 20) == zip.size()) {
        end = at;
        break;
      }
    }
  }
  if (end == std::string_view::npos) {
    error = "not a zip archive (no end of its central directory)";
    return false;
  }
  const uint16_t count = Get16(zip, end + 10);
  const uint64_t directory = Get32(zip, end + 16);
  if (Get16(zip, end + 4) != 0 || Get16(zip, end + 6) != 0 || Get16(zip, end + 8) != count) {
    error = "a zip archive in several parts";
    return false;
  }
  if (directory == kMax32 || count == 0xFFFF) {
    error = "a zip64 archive, which is not read here";
    return false;
  }
  uint64_t at = directory, unpacked = 0;
  for (uint16_t k = 0; k < count; ++k) {
    // The size test comes first because Get32 checks nothing itself. `at` is 64 bits wide, so
    // adding to a 32-bit offset cannot wrap.
    if (at + kCentralHeaderSize > end || Get32(zip, at) != kCentralHeader) {
      error = "its central directory is damaged";
      return false;
    }
    const uint16_t flags = Get16(zip, at + 8);
    const uint16_t method = Get16(zip, at + 10);
    const uint32_t crc = Get32(zip, at + 16);
    const uint64_t packed = Get32(zip, at + 20), size = Get32(zip, at + 24);
    const size_t name_size = Get16(zip, at + 28);
    const size_t skip = name_size + Get16(zip, at + 30) + Get16(zip, at + 32);
    const uint64_t local = Get32(zip, at + 42);
    if (at + kCentralHeaderSize + skip > end) {
      error = "its central directory is damaged";
      return false;
    }
    ZipEntry entry;
    entry.name = std::string(zip.substr(at + kCentralHeaderSize, name_size));
    at += kCentralHeaderSize + skip;
    if (flags & kEncrypted) {
      error = entry.name + " is encrypted";
      return false;
    }
    if (method != kStored && method != kDeflated) {
      error = entry.name + " is packed in a way that is not read here (method " +
              std::to_string(method) + ")";
      return false;
    }
    unpacked += size;
    // The declared size is counted before anything is unpacked, since Inflate allocates that much
    // at once and never produces more.
    if (unpacked > limit) {
      error = "it unpacks to more than " + std::to_string(limit) + " bytes";
      return false;
    }
    if (local + kLocalHeaderSize > directory || Get32(zip, local) != kLocalHeader) {
      error = entry.name + ": its local header is missing";
      return false;
    }
    // The name and extra lengths come from the local header, whose extra field may differ in
    // length from the directory's. Sizes and CRC come from the directory, which has them even
    // where a local header leaves them to a data descriptor.
    const uint64_t data =
        local + kLocalHeaderSize + Get16(zip, local + 26) + Get16(zip, local + 28);
    if (data + packed > directory) {
      error = entry.name + " runs past the end of the archive";
      return false;
    }
    const std::string_view bytes = zip.substr(data, packed);
    if (method == kStored) {
      if (packed != size) {
        error = entry.name + ": its sizes disagree";
        return false;
      }
      entry.data = std::string(bytes);
    } else if (!Inflate(bytes, size, entry.data)) {
      error = entry.name + ": its deflated data is damaged";
      return false;
    }
    // Covers both methods; for stored data it is the only check on the content itself.
    if (Crc32(entry.data) != crc) {
      error = entry.name + ": its CRC does not match its data";
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace pc
