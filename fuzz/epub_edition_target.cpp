// The reading of an earlier edition of a book (yrnc export --epub reads the book it replaces,
// which may be any file of that name): arbitrary bytes as a zip archive and as the book in it.
//
// Reading never fails but with a reason; what it reads back of a zip it wrote itself is what
// it wrote; and whatever an edition says of its sections, the new numbers are 1 for the start
// and each section's own.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/zip.h"
#include "yrnc/book_numbers.h"
#include "yrnc/epub.h"

namespace yarnfuzz {

namespace {

// A book of a few sections, each linking on, for the numbering to work on.
yrnc::book::Book SmallBook(const yrnc::book::Edition& edition) {
  yrnc::book::Book book;
  for (int k = 0; k < 6; ++k) {
    yrnc::book::Section s;
    // Some sections have the pages of the edition's first sections, so that they match.
    if (static_cast<size_t>(k) < edition.sections.size()) {
      s.fingerprint = edition.sections[static_cast<size_t>(k)].fingerprint;
      s.state = edition.sections[static_cast<size_t>(k)].state;
    }
    s.end = yrnc::book::Section::End::kChoices;
    s.links = {{'A', (k + 1) % 6}, {'B', (k * 5 + 2) % 6}, {yrnc::book::kNoKey, 0}};
    book.sections.push_back(std::move(s));
  }
  return book;
}

}  // namespace

int EpubEditionOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  yrnc::book::Edition edition;
  std::string error;
  if (!yrnc::ReadEdition(bytes, edition, error)) {
    Check(!error.empty(), "an edition refused without a reason");
  } else {
    for (const yrnc::book::OldSection& s : edition.sections) {
      Check(s.number >= 1, "a section numbered below 1");
      for (const auto& [key, to] : s.links) Check(to >= 1, "a link to a number below 1");
    }
  }
  const yrnc::book::Book book = SmallBook(edition);
  const std::vector<int> numbers = yrnc::book::NumberSections(book, &edition, size);
  Check(numbers.size() == book.sections.size() && numbers[0] == 1, "the start is not 1");
  Check(std::set<int>(numbers.begin(), numbers.end()).size() == numbers.size(),
        "two sections with one number");
  for (const int n : numbers) Check(n >= 1, "a number below 1");

  // The bytes as files of a zip, stored and deflated, read back as written.
  pc::ZipWriter zip(static_cast<int64_t>(size) * 1000003);
  const std::string_view parts[] = {bytes.substr(0, size / 3), bytes.substr(size / 3)};
  zip.Add("a", parts[0], pc::ZipWriter::Method::kStored);
  zip.Add("b/c", parts[1], pc::ZipWriter::Method::kDeflated);
  std::vector<pc::ZipEntry> entries;
  Check(pc::ReadZip(zip.Finish(), entries, error, size), error.c_str());
  Check(entries.size() == 2 && entries[0].data == parts[0] && entries[1].data == parts[1],
        "a zip read back is not what was written");
  return 0;
}

}  // namespace yarnfuzz

YARN_FUZZ_ENTRY(yarnfuzz::EpubEditionOneInput)
