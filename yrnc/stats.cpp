/*
 * Counts what a story holds and measures the ways through it. ComputeStats reads the page map,
 * totals pages, words, choices and endings, assigns the pages to sections by label, and leaves the
 * ways to each ending to Paths. PrintStats only formats the finished StoryStats, and StatsCommand
 * joins loading, computing and printing. Text positions tie the parts together: pages, sections
 * and endings are all identified by where they begin.
 */
#include "yrnc/stats.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <queue>
#include <sstream>

#include "storykit/disassembler.h"
#include "storykit/syntax.h"
#include "yrnc/cli.h"
#include "yrnc/story_map.h"

namespace yrnc {

namespace {

// Stands for a page not reached yet. Counts of pages and words start at 0, so -1 cannot be
// mistaken for one.
constexpr int64_t kNone = -1;

std::string Plural(int64_t n, const char* word) {
  // Only 1 goes without the s, so 0 gives "0 pages". The word passed in must form its plural with
  // a plain s.
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The ways from the start page through the reachable pages, each page weighing its words.
void Paths(const StoryMap& map, StoryStats& stats) {
  const size_t n = map.pages.size();
  const size_t start = map.IndexOf(0);
  // Without a page at the start of the text no path is recorded, and PrintStats then says that no
  // ending is reached.
  if (start >= n) return;
  std::vector<std::vector<size_t>> next(n);
  for (size_t i = 0; i < n; ++i) {
    if (!map.pages[i].reachable) continue;
    for (const PageExit& exit : map.pages[i].exits) {
      const size_t j = map.IndexOf(exit.target);
      // Two choices that lead to the same page make one edge, since a second one could not change
      // any length.
      if (j < n && std::find(next[i].begin(), next[i].end(), j) == next[i].end()) {
        next[i].push_back(j);
      }
    }
  }
  // A page the reader passes over unseen (a choice block without choice lines) is on the
  // way, but neither its page nor its words count.
  auto shown = [&](size_t i) { return map.pages[i].end != StoryPage::kPassed; };
  auto pages = [&](size_t i) { return int64_t{shown(i) ? 1 : 0}; };
  auto words = [&](size_t i) { return shown(i) ? map.pages[i].words : 0; };

  // The fewest pages and the fewest words: Dijkstra, each page weighing its own.
  auto shortest = [&](const auto& weight) {
    // Example: a start page of 100 words leads to B (500) and C (50), and both lead to D (10). The
    // fewest words to D are 100 + 50 + 10 = 160. Pages and words are searched separately, so the
    // two minimums of an ending may come from different ways.
    std::vector<int64_t> best(n, kNone);
    using Item = std::pair<int64_t, size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
    heap.push({weight(start), start});
    while (!heap.empty()) {
      const auto [w, u] = heap.top();
      heap.pop();
      // A page can be in the heap several times. No weight is negative, so the first entry taken
      // out is the smallest, and the later ones are dropped here.
      if (best[u] != kNone) continue;
      best[u] = w;
      for (size_t v : next[u]) {
        if (best[v] == kNone) heap.push({w + weight(v), v});
      }
    }
    return best;
  };
  const std::vector<int64_t> min_pages = shortest(pages), min_words = shortest(words);

  // The longest ways that go round no loop: the edges back into the way a depth-first walk
  // is on are dropped, which leaves the pages in an order without loops.
  std::vector<uint8_t> state(n, 0);  // 0 unseen, 1 on the way, 2 done
  // back[u][k] is the mark for the edge next[u][k], so the two lists must keep the same order and
  // length.
  std::vector<std::vector<bool>> back(n);
  std::vector<size_t> order;  // pages as the walk finishes them
  // Each entry is a page and the number of its next edge to follow. Keeping the stack here instead
  // of recursing means that a long story cannot exhaust the call stack.
  std::vector<std::pair<size_t, size_t>> stack{{start, 0}};
  state[start] = 1;
  for (size_t i = 0; i < n; ++i) back[i].assign(next[i].size(), false);
  while (!stack.empty()) {
    // `u` and `k` refer into the stack, and push_back may move its contents. The edge is therefore
    // counted and marked before the push below, and neither name may be used after it.
    auto& [u, k] = stack.back();
    if (k == next[u].size()) {
      state[u] = 2;
      order.push_back(u);
      stack.pop_back();
      continue;
    }
    const size_t v = next[u][k];
    const size_t edge = k++;
    // State 1 means that `v` is on the way being walked, so this edge would close a loop. An edge
    // to a finished page is kept, but the page is not walked again.
    if (state[v] == 1) {
      back[u][edge] = true;
    } else if (state[v] == 0) {
      state[v] = 1;
      stack.push_back({v, 0});
    }
  }
  std::vector<int64_t> max_pages(n, kNone), max_words(n, kNone);
  max_pages[start] = pages(start);
  max_words[start] = words(start);
  // Read backwards, the finishing order puts each page before the targets of its kept edges, so
  // the maximums of `u` are final by the time they are passed on.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const size_t u = *it;
    if (max_pages[u] == kNone) continue;
    for (size_t k = 0; k < next[u].size(); ++k) {
      if (back[u][k]) continue;
      const size_t v = next[u][k];
      // kNone loses to any real count, so the first way in sets the value. In the example above D
      // gets max(160, 610) = 610 words.
      max_pages[v] = std::max(max_pages[v], max_pages[u] + pages(v));
      max_words[v] = std::max(max_words[v], max_words[u] + words(v));
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (!map.pages[i].reachable || !map.pages[i].Ending() || min_pages[i] == kNone) continue;
    stats.paths.push_back(
        {map.pages[i].start, min_pages[i], max_pages[i], min_words[i], max_words[i]});
  }
}

// A count that may pass what an integer holds: "4,096", "3.2e+19".
std::string Approximately(double n) {
  // Below this limit a double converts to a 64-bit integer without overflow. Above it, two
  // significant digits make the stream switch to the exponent form.
  if (n >= 1e15) {
    std::ostringstream s;
    s.precision(2);
    s << n;
    return s.str();
  }
  return storykit::spin::Thousands(static_cast<int64_t>(n));
}

}  // namespace

StoryStats ComputeStats(std::string_view file, const Places& places) {
  StoryStats stats;
  MapOptions options;
  for (const storykit::SourceLabel& label : places.Labels()) {
    options.also_from.push_back(label.text_index);
  }
  const StoryMap map = ReadStoryMap(file, storykit::SplitStoryFile(file, false), options);
  if (!map.failure.empty()) {
    stats.failure = map.failure;
    return stats;
  }
  stats.text_size = map.text_size;
  for (const StoryPage& page : map.pages) {
    if (page.end == StoryPage::kOutside) {
      // A page outside the text can be an ending, but adds nothing to the pages or words.
      if (page.reachable) ++stats.endings;
      continue;
    }
    if (page.end == StoryPage::kPassed) continue;  // the reader passes over it unseen
    ++stats.pages;
    stats.words += page.words;
    // Only exits of choice pages count as choices; jumps, pauses and typed answers do not.
    if (page.end == StoryPage::kChoices) stats.choices += static_cast<int64_t>(page.exits.size());
    // Endings must be reachable to count, whereas the page and word totals include pages that no
    // path reaches.
    if (page.Ending() && page.reachable) ++stats.endings;
    stats.page_words.push_back({page.start, page.words, page.reachable});
  }
  // Sections: the pages that begin from one label to the next.
  const auto& all = places.Labels();
  for (size_t k = 0; k < all.size(); ++k) {
    // This comparison with the neighbour relies on labels in order of their position, as does the
    // search below. The first of several names at one place is kept.
    if (k > 0 && all[k].text_index == all[k - 1].text_index) continue;  // two names, one place
    stats.sections.push_back({all[k].name, all[k].text_index, all[k].line, 0, 0});
  }
  // Text ahead of the first label gets a section without a name, which PrintStats prints as
  // "before the first label".
  if (!stats.sections.empty() && stats.sections.front().at > 0) {
    stats.sections.insert(stats.sections.begin(), {"", 0, 1, 0, 0});
  }
  for (const StoryStats::Page& page : stats.page_words) {
    // Finds the first section that begins after the page; the one before it holds the page. With
    // sections at 0, 100 and 250, a page at 100 finds 250 and steps back to 100.
    auto it = std::upper_bound(stats.sections.begin(), stats.sections.end(), page.at,
                               [](int64_t v, const StoryStats::Section& s) { return v < s.at; });
    // Nothing begins at or before this page, which is also the case when the story has no labels
    // at all.
    if (it == stats.sections.begin()) continue;
    --it;
    ++it->pages;
    it->words += page.words;
  }
  Paths(map, stats);
  return stats;
}

void PrintStats(std::ostream& out, const std::string& name, const StoryStats& stats,
                const Places& places) {
  if (!stats.failure.empty()) {
    out << name << ": " << stats.failure << '\n';
    return;
  }
  out << name << ": " << Plural(stats.pages, "page") << ", " << Plural(stats.choices, "choice")
      << ", " << Plural(stats.endings, "ending") << ", " << Plural(stats.words, "word") << '\n';
  if (const storykit::StateSummary& state = places.State(); state.used) {
    // The expanded size: the labels of the source, the pages they became, and what every
    // label in every state would have made.
    out << "  with state: " << Plural(state.source_pages, "label") << " of the source became "
        << Plural(stats.pages, "page") << " (" << Plural(state.reached, "label and state pair")
        << " reached, then merged; every label in every state would make "
        << Approximately(state.naive) << ")\n";
    std::string values;
    for (const storykit::StateSummary::Variable& v : state.variables) {
      values += (values.empty() ? "" : ", ") + v.name + " " + std::to_string(v.values);
    }
    if (!values.empty()) out << "    values: " << values << '\n';
  }
  if (!stats.sections.empty()) {
    out << "  words per section:\n";
    for (const StoryStats::Section& s : stats.sections) {
      out << "    "
          << (s.label.empty() ? std::string("before the first label")
                              : "'" + s.label + "' (line " + std::to_string(s.line) + ")")
          << ": " << Plural(s.words, "word") << ", " << Plural(s.pages, "page") << '\n';
    }
  }
  out << "  ways from the start to each ending (pages, words):\n";
  if (stats.paths.empty()) out << "    no ending is reached from the start\n";
  for (const StoryStats::Path& p : stats.paths) {
    const std::string place = places.Name(p.ending, stats.text_size);
    // A name that opens with a quote is a label and reads well directly after "ending"; a line or
    // a record needs "at" before it.
    out << "    ending " << (place[0] == '\'' ? "" : "at ") << place << ": shortest "
        << Plural(p.min_pages, "page") << ", " << Plural(p.min_words, "word") << "; longest "
        << Plural(p.max_pages, "page") << ", " << Plural(p.max_words, "word") << '\n';
  }
  out << "  words per page:\n";
  for (const StoryStats::Page& page : stats.page_words) {
    out << "    " << places.Name(page.at, stats.text_size) << ": " << page.words
        << (page.reachable ? "" : " (no path from the start)") << '\n';
  }
}

int StatsCommand(const std::string& name, std::ostream& out, std::ostream& err) {
  std::string file;
  Places places;
  if (!LoadStory(name, file, &places, err)) return kExitFault;
  const StoryStats stats = ComputeStats(file, places);
  // A failure goes to the error stream under the program's name, so standard output stays empty.
  if (!stats.failure.empty()) {
    err << "yrnc: " << name << ": " << stats.failure << '\n';
    return kExitFault;
  }
  PrintStats(out, name, stats, places);
  out.flush();
  return out ? kExitOk : kExitFault;
}

}  // namespace yrnc
