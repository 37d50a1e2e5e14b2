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

// A first edition: 1 for the start, a shuffle of the rest, then sections moved away from a
// number right after a section that leads to them.
std::vector<int> FirstNumbers(const Book& book, storykit::SplitMix64& random) {
  const size_t n = book.sections.size();
  std::vector<int> number(n);
  std::vector<size_t> at(n + 1);  // the section of each number
  std::vector<int> order;
  for (size_t k = 1; k < n; ++k) order.push_back(static_cast<int>(k) + 1);
  Shuffle(order, random);
  number[0] = 1;
  at[1] = 0;
  for (size_t k = 1; k < n; ++k) {
    number[k] = order[k - 1];
    at[static_cast<size_t>(order[k - 1])] = k;
  }
  if (n < 4) return number;
  const auto leads_on = [&](size_t section) {
    for (const Link& l : book.sections[section].links) {
      if (number[static_cast<size_t>(l.to)] == number[section] + 1) return true;
    }
    return false;
  };
  // A few rounds settle it for any story but one where nearly every section leads to nearly
  // every other; what is left then is left.
  for (int round = 0; round < 8; ++round) {
    bool moved = false;
    for (int num = 1; num < static_cast<int>(n); ++num) {
      const size_t s = at[static_cast<size_t>(num)];
      if (!leads_on(s)) continue;
      // Swap the section after it with one at a number from 2 on.
      const size_t a = at[static_cast<size_t>(num) + 1];
      const int other = 2 + random.Below(static_cast<int>(n) - 1);
      const size_t b = at[static_cast<size_t>(other)];
      if (b == a || b == s) continue;
      std::swap(number[a], number[b]);
      at[static_cast<size_t>(number[a])] = a;
      at[static_cast<size_t>(number[b])] = b;
      moved = true;
    }
    if (!moved) break;
  }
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
  return number;
}

}  // namespace yrnc::book
