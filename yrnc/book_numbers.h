// The numbers of a gamebook's sections: the start is 1, the others are shuffled so that
// reading on from one section does not give away where the story goes, and a section that an
// earlier edition of the book has keeps its number there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "yrnc/book.h"

namespace yrnc::book {

// A section of an earlier edition, as its book records it.
struct OldSection {
  int number = 0;
  uint32_t fingerprint = 0, state = 0;     // as Section has them
  std::vector<std::pair<int, int>> links;  // (Link::key, the number it turns to)
};

struct Edition {
  std::string identifier;
  std::vector<OldSection> sections;
};

// The number of each section of `book` (in the order of book.sections). Without an earlier
// edition: 1 for the start, the rest a shuffle of 2 to N by `seed` in which no section leads
// to the number right after its own. With one, a section keeps the number of the section
// there that it matches:
//   1. one that the same key leads to from a section matched already (both ends the same
//      page in the same state, by fingerprint and state);
//   2. else one with the same page and state that nothing has matched;
//   3. else one that the same key leads to from a section matched already (its text was
//      edited at its start);
// and the sections left take numbers that no matched section has, shuffled by `seed`.
// `kept`, when given, receives how many sections kept a number of the earlier edition.
std::vector<int> NumberSections(const Book& book, const Edition* previous, uint64_t seed,
                                size_t* kept = nullptr);

}  // namespace yrnc::book
