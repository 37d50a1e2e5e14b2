#include "yrnc/book_numbers.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "storykit/splitmix.h"

namespace yrnc::book {

namespace {

uint64_t KeyOf(uint32_t fingerprint, uint32_t state) {
  return uint64_t{fingerprint} << 32 | state;
}

template <class T>
void Shuffle(std::vector<T>& v, storykit::SplitMix64& random) {
  for (size_t k = v.size(); k > 1; --k) std::swap(v[k - 1], v[random.Below(k)]);
}

// Moves sections of `movable` away from the number right after a section that leads to
// them, by swapping numbers with another of them. A few rounds settle it for any story but
// one where nearly every section leads to nearly every other; what is left then is left.
void Spread(const Book& book, std::vector<int>& number, const std::vector<size_t>& movable,
            storykit::SplitMix64& random) {
  if (movable.size() < 3) return;
  std::vector<bool> may_move(number.size(), false);
  for (const size_t s : movable) may_move[s] = true;
  for (int round = 0; round < 8; ++round) {
    bool moved = false;
    for (size_t s = 0; s < book.sections.size(); ++s) {
      for (const Link& l : book.sections[s].links) {
        const auto t = static_cast<size_t>(l.to);
        if (number[t] != number[s] + 1 || !may_move[t]) continue;
        const size_t u = movable[random.Below(movable.size())];
        if (u == t || u == s) continue;
        std::swap(number[t], number[u]);
        moved = true;
      }
    }
    if (!moved) break;
  }
}

// A first edition: 1 for the start, a shuffle of the rest, spread.
std::vector<int> FirstNumbers(const Book& book, storykit::SplitMix64& random) {
  const size_t n = book.sections.size();
  std::vector<int> number(n);
  std::vector<int> order;
  std::vector<size_t> rest;
  for (size_t k = 1; k < n; ++k) {
    order.push_back(static_cast<int>(k) + 1);
    rest.push_back(k);
  }
  Shuffle(order, random);
  number[0] = 1;
  for (size_t k = 1; k < n; ++k) number[k] = order[k - 1];
  Spread(book, number, rest, random);
  return number;
}

}  // namespace

std::vector<int> NumberSections(const Book& book, const Edition* previous, uint64_t seed,
                                size_t* kept) {
  storykit::SplitMix64 random{seed};
  if (kept != nullptr) *kept = 0;
  const size_t n = book.sections.size();
  if (previous == nullptr || previous->sections.empty()) return FirstNumbers(book, random);

  std::unordered_map<int, const OldSection*> old;   // by number
  std::map<uint64_t, std::vector<int>> old_by_key;  // the numbers of each page and state
  for (const OldSection& o : previous->sections) {
    if (o.number < 1 || !old.emplace(o.number, &o).second) continue;
    old_by_key[KeyOf(o.fingerprint, o.state)].push_back(o.number);
  }
  for (auto& [key, numbers] : old_by_key) std::sort(numbers.begin(), numbers.end());

  std::vector<int> number(n, 0);
  std::unordered_map<int, bool> used;
  const auto take = [&](size_t section, int num) {
    number[section] = num;
    used[num] = true;
  };
  take(0, 1);
  const auto key_of = [&](size_t s) {
    return KeyOf(book.sections[s].fingerprint, book.sections[s].state);
  };
  const auto old_key = [&](int num) {
    const OldSection* o = old.at(num);
    return KeyOf(o->fingerprint, o->state);
  };
  // Steps 1 and 3: from each matched section along its links, where the old section's link
  // of the same key turns to a number still free.
  const auto follow = [&](bool same_page) {
    bool any = false;
    std::vector<size_t> queue;
    for (size_t s = 0; s < n; ++s) {
      if (number[s] != 0) queue.push_back(s);
    }
    for (size_t q = 0; q < queue.size(); ++q) {
      const size_t s = queue[q];
      const auto o = old.find(number[s]);
      if (o == old.end()) continue;
      for (const Link& l : book.sections[s].links) {
        const auto t = static_cast<size_t>(l.to);
        if (number[t] != 0) continue;
        for (const auto& [key, to] : o->second->links) {
          if (key != l.key || used.count(to) || !old.count(to)) continue;
          if (same_page && old_key(to) != key_of(t)) continue;
          take(t, to);
          queue.push_back(t);
          any = true;
          break;
        }
      }
    }
    return any;
  };
  for (;;) {
    follow(true);
    bool any = false;
    for (size_t s = 0; s < n; ++s) {
      if (number[s] != 0) continue;
      const auto it = old_by_key.find(key_of(s));
      if (it == old_by_key.end()) continue;
      for (const int num : it->second) {
        if (used.count(num)) continue;
        take(s, num);
        any = true;
        break;
      }
    }
    if (follow(true)) any = true;
    if (follow(false)) any = true;
    if (!any) break;
  }
  // The rest: numbers that are free, those left by sections gone first.
  std::vector<size_t> rest;
  for (size_t s = 0; s < n; ++s) {
    if (number[s] == 0) rest.push_back(s);
  }
  if (kept != nullptr) *kept = n - rest.size();
  std::vector<int> free;
  for (int num = 2; free.size() < rest.size(); ++num) {
    if (!used.count(num)) free.push_back(num);
  }
  // Gaps and new numbers alike, shuffled, so that new sections do not follow each other.
  Shuffle(free, random);
  for (size_t k = 0; k < rest.size(); ++k) number[rest[k]] = free[k];
  Spread(book, number, rest, random);
  return number;
}

}  // namespace yrnc::book
