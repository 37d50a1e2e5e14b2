// Aligning a saved path with a new edition of its story.
//
// The trail holds, for each step of the saved path, the fingerprint of its page and how the
// reading got there. The alignment looks for the path through the story as it is now, from
// its start, by the new edition's own choices, jumps and pauses, that matches the saved
// sequence best, in order:
//
//   * A page whose fingerprint is the next saved one, among the steps of the page the path
//     stands on, is the next step (a match). Choices put in another order or given other
//     letters are found so: by the page they lead to. Where several steps lead to pages of
//     that fingerprint (pages of one text in several states, two choices to one page), the
//     one whose path goes on matching the saved one longest is taken, on a tie the saved
//     step.
//   * Where no step leads to the next saved page, the pages a few steps on are searched for
//     one that matches a later saved step: the pages between are pages edited (standing for
//     the saved steps between, in order) or pages inserted on the path (passed over), and
//     saved steps left over were removed (skipped). Of the pages found, the one whose path
//     then goes on matching the saved one longest, less what it skips and passes over, is
//     taken; on a tie the nearer. Where none is found, the path ends.
//
// Every page is composed once (PageReader keeps what it leads to) and the whole work is
// bound, so that a story made to be slow to follow (a huge page read again and again, a
// path of thousands of steps with nothing to match) costs seconds at most.
#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "reader/control/edition_internal.h"

namespace yarnspin::edition {

namespace {

// The saved steps a candidate page is checked on by following the path on from it.
constexpr int kLookahead = 8;
// The most pages a gap may span in the new edition, and the most pages searched for one.
constexpr int kGapDepth = 8;
constexpr size_t kGapPages = 128;

class Aligner {
 public:
  Aligner(PageReader& pages, const Trail& trail, int16_t count)
      : pages_(pages), trail_(trail), n_(count) {
    by_fingerprint_.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) by_fingerprint_.push_back({trail.entries[i].fingerprint, i});
    std::sort(by_fingerprint_.begin(), by_fingerprint_.end());
  }

  Alignment Run() {
    pages_.AtStep(1, n_);
    const bool start_matches = pages_.Fingerprint(kStoryTextStart) == trail_.entries[1].fingerprint;
    out_.path.push_back({kStoryTextStart, kStepStart, 1, start_matches});
    while (i_ < n_ && !pages_.Stopped()) {
      pages_.AtStep(i_, n_);
      if (!StepOn()) break;
    }
    out_.stopped = pages_.StoppedByKey();
    out_.cut_short = !out_.stopped && pages_.Stopped() && i_ < n_;
    return std::move(out_);
  }

 private:
  struct Candidate {
    size_t node = 0;
    int entry = 0;
    int cost = 0;
    int score = 0;
  };
  // A page of the search for a gap: where it begins, the page it was reached from (its
  // index) and by which step, and how many steps from the gap's start.
  struct GapPage {
    StoryPointer at;
    size_t from;
    uint16_t step;
    int depth;
  };

  uint32_t Wanted(int entry) const { return trail_.entries[entry].fingerprint; }

  // The first saved entry after `after` whose page has the fingerprint `fingerprint`, or 0.
  int NextWith(uint32_t fingerprint, int after) const {
    const auto it = std::lower_bound(by_fingerprint_.begin(), by_fingerprint_.end(),
                                     std::pair<uint32_t, int>{fingerprint, after + 1});
    return it != by_fingerprint_.end() && it->first == fingerprint ? it->second : 0;
  }

  // The steps of the page at `at`, the one the saved path took to entry `entry` first.
  int OrderedExits(StoryPointer at, int entry, Exit* exits) {
    const int count = pages_.Exits(at, exits);
    if (entry > n_ || trail_.entries[entry].step == kStepUnknown) return count;
    for (int k = 1; k < count; ++k) {
      if (exits[k].step == trail_.entries[entry].step) {
        std::rotate(exits, exits + k, exits + k + 1);
        break;
      }
    }
    return count;
  }

  // The step of the page at `at` that leads to a page matching entry `entry`, or -1.
  int FirstMatch(StoryPointer at, int entry, Exit* exits) {
    const int count = OrderedExits(at, entry, exits);
    for (int k = 0; k < count; ++k) {
      if (pages_.Fingerprint(exits[k].to) == Wanted(entry)) return k;
    }
    return -1;
  }

  // How many saved steps after `entry` (at most `limit`) the path goes on matching from the
  // page at `at`, a step at a time: by a step of its page, or past one page inserted.
  int Lookahead(StoryPointer at, int entry, int limit) {
    Exit exits[kMaxExits];
    Exit further[kMaxExits];
    int matched = 0;
    while (matched < limit && entry + matched < n_) {
      const int want = entry + matched + 1;
      const int k = FirstMatch(at, want, exits);
      bool found = k >= 0;
      if (found) at = exits[k].to;
      const int count = found ? 0 : pages_.Exits(at, exits);
      for (int x = 0; x < count && !found; ++x) {
        const int y = FirstMatch(exits[x].to, want, further);
        found = y >= 0;
        if (found) at = further[y].to;
      }
      if (!found) break;
      ++matched;
    }
    return matched;
  }

  // The path's next step: a match among the steps of the page it stands on, or the pages
  // found past a gap. False when there is none: the path ends.
  bool StepOn() {
    Exit exits[kMaxExits];
    const int want = i_ + 1;
    const int count = OrderedExits(at_, want, exits);
    int matches[kMaxExits];
    int found = 0;
    for (int k = 0; k < count; ++k) {
      if (pages_.Fingerprint(exits[k].to) == Wanted(want)) matches[found++] = k;
    }
    if (found == 0) return Bridge();
    // Of two pages of one fingerprint (one page in two states, say), the one whose path goes
    // on matching the saved one longer; on a tie the saved step, which comes first.
    int best = matches[0];
    int best_length = -1;
    for (int m = 0; m < found && found > 1; ++m) {
      const int length = Lookahead(exits[matches[m]].to, want, kLookahead);
      if (length > best_length) {
        best = matches[m];
        best_length = length;
      }
    }
    Take(exits[best], want, true);
    return true;
  }

  void Take(const Exit& exit, int entry, bool matched) {
    out_.path.push_back({exit.to, exit.step, static_cast<int16_t>(entry), matched});
    if (matched) i_ = entry;
    at_ = exit.to;
  }

  // A candidate past a gap: better when its path matches on longer, less what it costs (the
  // saved steps it skips or the pages it passes over); on a tie the cheaper, then the nearer.
  static bool Better(const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.cost != b.cost) return a.cost < b.cost;
    return a.entry < b.entry;
  }

  // Looks for the pages a few steps on whose page matches a later saved step; takes the
  // best and the pages on the way to it.
  bool Bridge() {
    std::vector<GapPage> gap{{at_, 0, kStepUnknown, 0}};
    std::unordered_set<int64_t> seen{storyfile::TextIndex(at_)};
    Candidate best;
    bool found = false;
    Exit exits[kMaxExits];
    for (size_t q = 0; q < gap.size() && !pages_.Stopped(); ++q) {
      const GapPage page = gap[q];
      // A page found further on costs at least its depth less one: once the best found
      // scores so well that none of them could beat it, the search is over.
      if (found && best.score >= kLookahead - page.depth) break;
      if (page.depth >= kGapDepth) continue;
      const int count = OrderedExits(page.at, i_ + 1 + page.depth, exits);
      for (int k = 0; k < count && gap.size() < kGapPages; ++k) {
        if (!seen.insert(storyfile::TextIndex(exits[k].to)).second) continue;
        gap.push_back({exits[k].to, q, exits[k].step, page.depth + 1});
        const int entry = NextWith(pages_.Fingerprint(exits[k].to), i_);
        if (entry == 0) continue;
        Candidate c{gap.size() - 1, entry, std::max(entry - i_ - 1, page.depth), 0};
        const int length = Lookahead(exits[k].to, entry, kLookahead);
        c.score = (entry + length >= n_ ? kLookahead : length) - c.cost;
        if (!found || Better(c, best)) best = c;
        found = true;
      }
    }
    if (!found || pages_.Stopped()) return false;
    TakeGap(gap, best);
    return true;
  }

  // The pages from the gap's start to the candidate: those between stand for the saved steps
  // between, in order, as pages edited, as far as there are such steps; the rest are passed
  // over.
  void TakeGap(const std::vector<GapPage>& gap, const Candidate& c) {
    std::vector<size_t> chain;
    for (size_t q = c.node; q != 0; q = gap[q].from) chain.push_back(q);
    std::reverse(chain.begin(), chain.end());
    const int first = i_ + 1;
    for (size_t k = 0; k + 1 < chain.size(); ++k) {
      const int entry = first + static_cast<int>(k);
      const GapPage& page = gap[chain[k]];
      Take({page.step, page.at}, entry < c.entry ? entry : 0, false);
    }
    const GapPage& last = gap[chain.back()];
    Take({last.step, last.at}, c.entry, true);
  }

  PageReader& pages_;
  const Trail& trail_;
  const int n_;
  std::vector<std::pair<uint32_t, int>> by_fingerprint_;
  Alignment out_;
  int i_ = 1;  // the saved steps 1 to i_ are aligned
  StoryPointer at_ = kStoryTextStart;
};

}  // namespace

Alignment Align(PageReader& pages, const Trail& trail, int16_t count) {
  return Aligner(pages, trail, count).Run();
}

}  // namespace yarnspin::edition
