// yrnc export --epub: a story as an EPUB 3 gamebook (see book.h for what goes into it and
// book_numbers.h for how its sections are numbered).
//
// The book: a title page, a contents page, a page on how to read a gamebook, then the
// sections in the order of their numbers, several to a file. Each section is a <section>
// with its number as a heading; each choice is a link that says the number it turns to. The
// markup records what the next edition needs to keep the numbers: every section's page
// fingerprint and state (data-page, data-state) and every link's key (data-step).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "yrnc/book.h"
#include "yrnc/book_numbers.h"
#include "yrnc/cli.h"

namespace yrnc {

struct EpubInfo {
  std::string title;       // UTF-8
  std::string author;      // UTF-8; empty: none named
  std::string language;    // a language tag (BCP 47)
  std::string identifier;  // dc:identifier, the same in every edition
  int64_t modified = 0;    // seconds since 1970 (UTC): dcterms:modified and the files' times
  std::string generator;   // "yrnc 1.2.3"
};

// The EPUB file of `book`, its sections numbered by `numbers` (NumberSections).
std::string MakeEpub(const book::Book& book, const std::vector<int>& numbers, const EpubInfo& info);

// What a book that yrnc made records of its sections and identifier. False, with the
// reason in `error`, for a file that is no such book.
bool ReadEdition(std::string_view epub, book::Edition& edition, std::string& error);
// The same for a file, which is read only as far as any such book goes.
bool ReadEditionFile(const std::string& path, book::Edition& edition, std::string& error);

// The identifier of a story's book when none is given: a UUID made from the story's file
// name and title, so that every edition of it gets the same one.
std::string BookIdentifier(std::string_view story_name, std::string_view title);

// yrnc export --epub. Returns the exit code.
int ExportEpub(const Invocation& call, Io& io);

}  // namespace yrnc
