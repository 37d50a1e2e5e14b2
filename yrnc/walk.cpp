/*
 * Plays a story many times through the reader engine, with a callback in place of the keyboard,
 * and reports what was seen, missed or got stuck. WalkStory first maps the pages. Each run then
 * gets a fresh console and reader, composes pages in a loop and answers each wait from one random
 * generator shared by all the runs. Exceptions thrown out of the key callback end a run early.
 * After the runs, the visited page starts are compared with the map to fill the report, which
 * PrintWalkReport writes as text.
 */
#include "yrnc/walk.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

#include "platform/printable.h"
#include "reader/engine/engine.h"
#include "storykit/disassembler.h"
#include "storykit/splitmix.h"
#include "yrnc/session.h"
#include "yrnc/story_map.h"

namespace yrnc {

// Answers are picked by index, so a change to the number or order of entries changes what a given
// seed does. The empty one becomes a bare Enter.
const std::vector<std::string> kWalkAnswers = {
    "mary-jane smith", "Alex", "x", "north", "yes", "no", "42", ""};

namespace {

using Rng = storykit::SplitMix64;

// Thrown from the key callback through the reader's own calls, and caught in WalkStory, as Stuck
// is.
struct RunOver {};  // the run used up its keys
struct Stuck {
  std::string why;
};

// Draws nothing for a null stream or a walk shorter than 400 ms, and then redraws at most every
// 100 ms. The destructor blanks the line only if one was drawn, so it does not touch a null
// stream.
class ProgressBar {
 public:
  ProgressBar(std::ostream* out, uint64_t total)
      : out_(out), total_(total), start_(std::chrono::steady_clock::now()) {}
  ~ProgressBar() {
    if (!shown_) return;
    pc::WriteControl(*out_, "\r");
    *out_ << std::string(width_, ' ');
    pc::WriteControl(*out_, "\r");
    *out_ << std::flush;
  }
  void Update(uint64_t done) {
    if (!out_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::milliseconds(400)) return;
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    const int width = 30;
    // With 25 of 100 runs done, 25 * 30 / 100 gives 7 marks and 23 dots. The lower bound of 1
    // keeps a total of zero from dividing by zero.
    const int filled = static_cast<int>(done * width / std::max<uint64_t>(total_, 1));
    const std::string bar = "walk: [" + std::string(filled, '#') +
                            std::string(width - filled, '.') + "] " + std::to_string(done) + '/' +
                            std::to_string(total_) + " runs";
    // The line is wiped at the end as wide as it was drawn.
    width_ = std::max(width_, bar.size());
    pc::WriteControl(*out_, "\r");  // the line drawn again
    *out_ << bar << std::flush;
  }

 private:
  std::ostream* out_;
  uint64_t total_;
  std::chrono::steady_clock::time_point start_, last_;
  bool shown_ = false;
  size_t width_ = 0;
};

}  // namespace

WalkReport WalkStory(std::string_view file, const WalkOptions& options, std::ostream* progress) {
  WalkReport report;
  report.runs = options.runs;
  report.seed = options.seed;
  report.max_steps = options.max_steps;
  const storykit::StoryFileParts parts = storykit::SplitStoryFile(file);
  if (!parts.has_header || parts.text.empty()) {
    report.failure = "the file holds no story text";
    return report;
  }
  const StoryMap map = ReadStoryMap(file);
  if (!map.failure.empty()) {
    report.failure = map.failure;
    return report;
  }
  // A page that the reader passes over unseen (a choice block without choice lines) is no
  // page a reader sees: it is neither known nor seen nor missed.
  for (const StoryPage& page : map.pages) report.pages_known += page.end != StoryPage::kPassed;
  report.text_size = static_cast<int64_t>(parts.text.size());

  // Seeded once for the whole walk: what a run does depends on the draws of the runs before it, so
  // run 7 cannot be repeated without the first six.
  Rng rng{options.seed};
  std::unordered_set<int64_t> seen;
  std::unordered_map<int64_t, uint64_t> visits;  // page start -> pages composed there
  // A page is reported as stuck once, by the first run that fails there, whatever the reason of
  // later failures.
  std::unordered_set<int64_t> stuck_places;
  ProgressBar bar(progress, options.runs);
  for (uint64_t run = 0; run < options.runs; ++run) {
    bar.Update(run);
    CallbackConsole pc;
    auto reader = std::make_unique<yarnspin::Reader>(pc);
    yarnspin::Reader& r = *reader;
    uint64_t keys = 0;
    int64_t page_start = kBeforeAnyPage;
    // `composed` numbers the pages of this run; `wait_page` is the one that the last wait was on.
    // It starts at a value that no count reaches, so the first wait counts as new.
    uint64_t composed = 0, wait_page = UINT64_MAX;
    int composes_without_key = 0;
    int others = 0;
    std::string typing;
    size_t typed = 0;
    pc.next_key = [&]() -> int {
      composes_without_key = 0;
      // With max_steps 1000 the 1001st key ends the run. Each character of a typed answer counts:
      // "yes" with its Enter is four keys.
      if (++keys > options.max_steps) throw RunOver{};
      // The rest of a typed answer goes out before the kind of wait is looked at again.
      if (typed < typing.size()) return static_cast<uint8_t>(typing[typed++]);
      if (wait_page != composed) {
        wait_page = composed;
        others = 0;
      }
      const yarnspin::Wait& wait = r.engine.Await;
      switch (wait.Kind) {
        case yarnspin::WaitKind::kTheEnd:
          return 13;
        case yarnspin::WaitKind::kSpacebar:
          return ' ';
        case yarnspin::WaitKind::kTyping:
          typing = kWalkAnswers[rng.Below(kWalkAnswers.size())] + '\r';
          typed = 0;
          return static_cast<uint8_t>(typing[typed++]);
        case yarnspin::WaitKind::kChoice: {
          // The letters that take a branch, as the reader offers them.
          const std::string_view offered = wait.Letters.View();
          if (offered.empty()) {
            throw Stuck{
                "the reader waits for a choice, but none of the page's letters has a "
                "target in its choice block"};
          }
          // Half of the choices are plain random; the other half go where the walk has been
          // least, so that rare pages and endings are found in few runs.
          if (rng.Below(2) == 0) return static_cast<uint8_t>(offered[rng.Below(offered.size())]);
          // If the map has no page at this start, the loop below does not run and the randomly
          // drawn letter stands.
          const StoryPage* page = map.Find(page_start);
          // The random starting point breaks ties, because only a strictly smaller count replaces
          // the best. With A, B, C leading to pages visited 4, 2 and 2 times, starting at B takes
          // B and starting at C takes C.
          const size_t start = rng.Below(offered.size());
          char best = offered[start];
          uint64_t best_visits = UINT64_MAX;
          for (size_t n = 0; n < offered.size() && page; ++n) {
            const char letter = offered[(start + n) % offered.size()];
            // Stays 0 for a target not yet visited, or a letter without an exit in the map, so
            // such letters win over visited ones.
            uint64_t v = 0;
            for (const PageExit& exit : page->exits) {
              if (exit.letter != letter) continue;
              auto it = visits.find(exit.target);
              if (it != visits.end()) v = it->second;
              break;
            }
            if (v < best_visits) {
              best_visits = v;
              best = letter;
            }
          }
          return static_cast<uint8_t>(best);
        }
        default:
          break;
      }
      // Other waits on one page get a space, then Enter twice; a fourth such request counts as
      // stuck.
      if (++others > 3) {
        throw Stuck{"the reader waits for a key, but for no choice, spacebar or typed line"};
      }
      return others == 1 ? ' ' : 13;
    };
    // A failure while the story is being opened is reported at this value, since no page has
    // begun.
    page_start = kBeforeAnyPage;
    try {
      StartReadingBytes(r, file, "WALK");  // a walk only reads: the story from memory
      // A page start may be negative (a jump into the header record), so a flag says whether
      // the run ended at THE END.
      bool ended = false;
      int64_t ending = 0;
      while (!r.control.LeaveStory) {
        // Set before composing, because the key callback, the handlers below and the ending all
        // refer to the page by this start.
        page_start = storyfile::TextIndex(r.engine.Cursor.position);
        seen.insert(page_start);
        ++visits[page_start];
        ++composed;
        // The key callback sets this back to 0, so only an unbroken row of pages without a key
        // request gets here.
        if (++composes_without_key > 10000) {
          throw Stuck{"the reader goes on from page to page for ever without waiting for a key"};
        }
        yarnspin::ComposePage(r);
        // Only a page that sets LeaveStory while being composed counts as an ending, not one left
        // in AwaitChoice.
        if (r.control.LeaveStory) {
          ended = true;
          ending = page_start;
        }
        yarnspin::AwaitChoice(r);
      }
      // Reached only when AwaitChoice has returned: a run whose keys run out on its last page is
      // counted as unfinished, not as an ending.
      if (ended) ++report.endings[ending];
    } catch (const RunOver&) {
      ++report.unfinished;
    } catch (const Stuck& s) {
      if (stuck_places.insert(page_start).second) report.stuck.push_back({page_start, s.why, run});
    } catch (const pc::ProgramEnded& e) {
      if (stuck_places.insert(page_start).second) {
        report.stuck.push_back({page_start, "the reader ends with an error: " + e.message, run});
      }
    } catch (const std::exception& e) {
      if (stuck_places.insert(page_start).second) {
        report.stuck.push_back({page_start, std::string("the reader fails: ") + e.what(), run});
      }
    }
  }
  bar.Update(options.runs);

  for (const StoryPage& page : map.pages) {
    // Taken out before the ranges are gathered, so that a passed page adds no text to what was
    // shown.
    if (page.end == StoryPage::kPassed) seen.erase(page.start);
  }
  report.pages_seen = static_cast<int64_t>(seen.size());
  std::vector<std::pair<int64_t, int64_t>> ranges;  // the text the pages seen read
  for (const StoryPage& page : map.pages) {
    if (seen.count(page.start)) ranges.push_back({page.start, page.stop});
  }
  std::sort(ranges.begin(), ranges.end());
  for (const int64_t at : options.named) {
    // A named position is skipped outside the text or where a page begins, since the loop over the
    // pages below deals with those.
    if (at < 0 || at >= report.text_size || map.Find(at)) continue;
    bool read = false;
    for (const auto& [start, stop] : ranges) {
      // The ranges are sorted by start, so no later one can hold the position. The stop is
      // exclusive: a page from 60 to 180 reads 179 but not 180.
      if (start > at) break;
      if (stop > at) read = true;
    }
    if (read) continue;
    // Added to both figures, so that the total of known pages includes the label reported as
    // missed.
    ++report.pages_known;
    report.pages_missed.push_back(at);
  }
  for (const StoryPage& page : map.pages) {
    const bool inside = page.start >= 0 && page.start < report.text_size;
    // Pages that begin outside the text are counted as known but not listed as missed.
    if (inside && !seen.count(page.start) && page.end != StoryPage::kPassed) {
      report.pages_missed.push_back(page.start);
    }
    if (page.Ending() && inside && !report.endings.count(page.start)) {
      report.endings_missed.push_back(page.start);
    }
  }
  std::sort(report.pages_missed.begin(), report.pages_missed.end());
  // Story lines shown: the lines read by the pages that were seen.
  size_t m = 0;
  // The range index only moves forward, which relies on tokens coming in rising order of position.
  for (const storykit::Token& t : storykit::Tokenize(parts.text)) {
    if (t.kind != storykit::Token::kLine || t.size == 1) continue;
    ++report.lines_total;
    while (m < ranges.size() && ranges[m].second <= t.at) ++m;
    // Ranges may overlap; look a little further for one that holds the line.
    for (size_t k = m; k < ranges.size() && ranges[k].first <= t.at; ++k) {
      if (ranges[k].second > t.at) {
        ++report.lines_seen;
        break;
      }
    }
  }
  return report;
}

namespace {

std::string Place(int64_t at, int64_t text_size, const Places& places) {
  return at == kBeforeAnyPage ? "the start" : places.Name(at, text_size);
}

std::string Ending(int64_t at, int64_t text_size, const Places& places) {
  const std::string name = places.Name(at, text_size);
  // A name that opens with a quote follows "ending" directly; other places read "ending at ...".
  return "ending " + std::string(name[0] == '\'' ? "" : "at ") + name;
}

}  // namespace

void PrintWalkReport(std::ostream& out, const std::string& name, const WalkReport& report,
                     const Places& places) {
  if (!report.failure.empty()) {
    out << name << ": cannot walk: " << report.failure << '\n';
    return;
  }
  out << name << ": " << report.runs << " run" << (report.runs == 1 ? "" : "s") << ", seed "
      << report.seed << '\n';
  out << "  pages seen: " << report.pages_seen << " of " << report.pages_known << '\n';
  // Rounded down, so 199 of 200 lines show as 99% and 100% means every line. A story without lines
  // counts as 100%.
  const int64_t percent =
      report.lines_total == 0 ? 100 : report.lines_seen * 100 / report.lines_total;
  out << "  story lines shown: " << percent << "% (" << report.lines_seen << " of "
      << report.lines_total << ")\n";
  // The two lists do not overlap, as an ending is put among the missed only if no run reached it.
  const size_t known = report.endings.size() + report.endings_missed.size();
  out << "  endings reached: " << report.endings.size() << " of " << known << '\n';
  for (const auto& [at, runs] : report.endings) {
    out << "    " << Ending(at, report.text_size, places) << ": " << runs << " run"
        << (runs == 1 ? "" : "s") << '\n';
  }
  for (int64_t at : report.endings_missed) {
    out << "    " << Ending(at, report.text_size, places) << ": never reached\n";
  }
  if (!report.pages_missed.empty()) {
    out << "  pages never seen: " << report.pages_missed.size() << '\n';
    // Of 73 missed pages, 50 are listed and the last line says "and 23 more".
    const size_t listed = std::min<size_t>(report.pages_missed.size(), 50);
    for (size_t k = 0; k < listed; ++k) {
      out << "    " << Place(report.pages_missed[k], report.text_size, places) << '\n';
    }
    if (listed < report.pages_missed.size()) {
      out << "    and " << report.pages_missed.size() - listed << " more\n";
    }
  }
  if (report.unfinished > 0) {
    out << "  runs that did not end within " << report.max_steps << " keys: " << report.unfinished
        << '\n';
  }
  if (report.stuck.empty()) {
    out << "  no page where the reader would wait for ever or fail\n";
  } else {
    for (const auto& s : report.stuck) {
      // Runs are numbered from 0 in the report and from 1 in print.
      out << "  " << Place(s.at, report.text_size, places) << ": " << s.why << " (run " << s.run + 1
          << ")\n";
    }
  }
}

}  // namespace yrnc
