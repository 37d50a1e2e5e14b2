// Zip archives: what ZipWriter writes, ReadZip reads back, byte for byte; the layout that
// EPUB asks of its first entry; and archives that are damaged, or unpack to too much, refused.
#include "platform/zip.h"

#include <gtest/gtest.h>

#include <random>

namespace pc {
namespace {

// Each test builds an archive in memory with ZipWriter and then either inspects its raw bytes at
// fixed offsets or hands it to ReadZip. Damage cases start from one good archive that is first
// shown to read, so a later refusal comes from the single change made to it. No files are touched,
// and input is generated the same way on every run. This bound, 16777216 bytes, caps the unpacked
// total in the reads.
constexpr uint64_t kLimit = 1 << 24;

// Zip numbers are little-endian, so the loop starts at the highest byte: 50 4B 03 04 gives
// 0x04034b50. The caller must leave four bytes from `at`.
uint32_t Get32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(k)]);
  return v;
}

std::string Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

TEST(Zip, WhatIsWrittenIsReadBack) {
  const std::string text(20000, 'a');
  const std::vector<ZipEntry> files = {
      {"mimetype", "application/epub+zip"},
      {"EPUB/text.xhtml", text + "<p>end</p>"},
      {"empty", ""},
      {"noise.bin", Noise(5000, 7)},  // deflating does not make it smaller: stored
      {"EPUB/caf\xc3\xa9.txt", "a name in UTF-8"},
  };
  ZipWriter zip(1700000000);
  for (size_t k = 0; k < files.size(); ++k) {
    zip.Add(files[k].name, files[k].data,
            k == 0 ? ZipWriter::Method::kStored : ZipWriter::Method::kDeflated);
  }
  const std::string archive = zip.Finish();
  // The noise alone takes 5000 bytes, so the 20000 repeated letters must have shrunk for this to
  // hold.
  EXPECT_LT(archive.size(), 7000u);  // the text deflated
  std::vector<ZipEntry> read;
  std::string error;
  ASSERT_TRUE(ReadZip(archive, read, error, kLimit)) << error;
  ASSERT_EQ(read.size(), files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    EXPECT_EQ(read[k].name, files[k].name);
    EXPECT_EQ(read[k].data, files[k].data) << files[k].name;
  }
}

TEST(Zip, TheFirstEntryStandsStoredAtTheStartWithNoExtraField) {
  // An EPUB reader finds "mimetype" and its text at fixed places of the file's first bytes.
  ZipWriter zip(0);
  zip.Add("mimetype", "application/epub+zip", ZipWriter::Method::kStored);
  zip.Add("b", std::string(1000, 'b'), ZipWriter::Method::kDeflated);
  const std::string archive = zip.Finish();
  EXPECT_EQ(Get32(archive, 0), 0x04034b50u);
  EXPECT_EQ(archive[8], 0);   // method: stored
  EXPECT_EQ(archive[28], 0);  // extra field length
  // The fixed part of a local header is 30 bytes; the 8-byte name and 20 bytes of text follow
  // directly only when the extra field is empty.
  EXPECT_EQ(archive.substr(30, 28), "mimetypeapplication/epub+zip");
}

TEST(Zip, TheTimeIsKeptToTwoSecondsFrom1980) {
  const auto date_time = [](int64_t t) {
    ZipWriter zip(t);
    zip.Add("a", "a", ZipWriter::Method::kStored);
    const std::string archive = zip.Finish();
    // Little-endian reading puts the time in the low 16 bits and the date in the high 16. Second 9
    // is kept as 9 / 2 = 4.
    return Get32(archive, 10);  // time, then date
  };
  // 2024-03-05 06:07:09 UTC: date (44 << 9 | 3 << 5 | 5), time (6 << 11 | 7 << 5 | 4).
  EXPECT_EQ(date_time(1709618829), (44u << 9 | 3u << 5 | 5u) << 16 | (6u << 11 | 7u << 5 | 4u));
  EXPECT_EQ(date_time(0), date_time(315532800));  // before 1980: 1980-01-01 00:00
}

TEST(Zip, DamagedArchivesAreRefused) {
  ZipWriter zip(0);
  zip.Add("a.txt", std::string(3000, 'x') + "tail", ZipWriter::Method::kDeflated);
  zip.Add("b.txt", "stored text", ZipWriter::Method::kStored);
  const std::string good = zip.Finish();
  std::vector<ZipEntry> read;
  std::string error;
  ASSERT_TRUE(ReadZip(good, read, error, kLimit));

  struct Case {
    const char* what;
    std::string archive;
    const char* says;
  };
  std::string crc = good;
  crc[good.find("stored text")] = 'S';
  std::string deflated = good;
  // Header 30 plus name 5 puts the packed data at 35, so this hits its sixth byte. Either
  // inflating or the CRC may catch it, hence only the entry's name is expected in the error.
  deflated[40] = static_cast<char>(deflated[40] ^ 0x55);
  std::string local = good;
  // The central directory stays intact, so the entry is still found and the failure comes at its
  // local header.
  local[0] = 'Q';
  const std::vector<Case> cases = {
      {"empty", "", "not a zip archive"},
      {"text", "this is no zip", "not a zip archive"},
      {"cut short", good.substr(0, good.size() - 30), "not a zip archive"},
      {"a byte of stored data changed", crc, "CRC does not match"},
      {"a byte of deflated data changed", deflated, "a.txt"},
      {"no local header", local, "local header is missing"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadZip(c.archive, read, error, kLimit)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

TEST(Zip, AnArchiveThatUnpacksToMoreThanTheLimitIsRefused) {
  ZipWriter zip(0);
  zip.Add("zeros", std::string(kLimit + 1, '\0'), ZipWriter::Method::kDeflated);
  const std::string archive = zip.Finish();
  EXPECT_LT(archive.size(), 40000u);
  std::vector<ZipEntry> read;
  std::string error;
  EXPECT_FALSE(ReadZip(archive, read, error, kLimit));
  EXPECT_NE(error.find("unpacks to more than"), std::string::npos) << error;
  // The limit is inclusive: exactly that many unpacked bytes pass.
  EXPECT_TRUE(ReadZip(archive, read, error, kLimit + 1)) << error;
}

}  // namespace
}  // namespace pc
