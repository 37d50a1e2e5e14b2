/*
 * Grows random stories from a seed and writes them in several formats. MakeModel draws pages until
 * a byte budget is spent, asking PageSize for the cost of each, and sets the branch targets once
 * the number of pages is known; StoryFile, SpinSource and InkSource then write out that model
 * without drawing anything more. PageTurnStory and StatefulSource bypass the model and emit text
 * as they draw it. The random generator is handed down by reference, so the order of draws is part
 * of the result: an added, dropped or moved draw changes the text after it.
 */
#include "bench/storygen.h"

#include <cstdio>
#include <string_view>

#include "storykit/builder.h"
#include "storykit/splitmix.h"
#include "storykit/story_format.h"

namespace benchgen {

namespace {

using Rng = storykit::SplitMix64;

// Plain words only: no character that the reader, yrnc or ink takes as markup.
constexpr std::string_view kWords[] = {
    "the",      "a",       "of",       "and",      "to",         "in",        "was",      "he",
    "she",      "it",      "that",     "with",     "for",        "on",        "as",       "at",
    "by",       "from",    "they",     "but",      "not",        "had",       "her",      "his",
    "old",      "lamp",    "tower",    "stair",    "door",       "window",    "light",    "dark",
    "wind",     "rain",    "sea",      "shore",    "boat",       "rope",      "ladder",   "keeper",
    "ledger",   "candle",  "lantern",  "harbour",  "village",    "road",      "hill",     "field",
    "forest",   "river",   "bridge",   "stone",    "wall",       "gate",      "garden",   "house",
    "room",     "table",   "chair",    "fire",     "smoke",      "ash",       "iron",     "brass",
    "glass",    "silver",  "grey",     "green",    "blue",       "white",     "black",    "cold",
    "warm",     "quiet",   "slowly",   "quickly",  "softly",     "again",     "never",    "always",
    "before",   "after",   "under",    "over",     "behind",     "beyond",    "between",  "through",
    "walked",   "turned",  "looked",   "listened", "waited",     "climbed",   "opened",   "closed",
    "found",    "lost",    "carried",  "followed", "remembered", "wondered",  "answered", "called",
    "morning",  "evening", "night",    "winter",   "summer",     "storm",     "fog",      "tide",
    "voice",    "song",    "letter",   "map",      "key",        "bell",      "clock",    "hour",
    "somebody", "nobody",  "everyone", "stranger", "sailor",     "fisherman", "child",    "mother",
    "little",   "great",   "long",     "short",    "narrow",     "wide",      "empty",    "full",
    "certain",  "strange", "ordinary", "careful",  "patient",    "tired",     "hungry",   "glad",
};
// Taken from the table, so a new word joins the draw by itself, though it also changes the text
// that a given seed yields.
constexpr int kWordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);

// The full stop stands three times to weight the draw: three ends in seven are full stops.
constexpr std::string_view kSentenceEnds[] = {".", ".", ".", ",", ";", "!", "?"};

// A line of about `length` characters of words, starting a sentence when `capital`.
std::string TextLine(Rng& rng, int length, bool& capital) {
  // Words are added until the length is reached, so the line can run over it: one character short,
  // a blank, the ten letters of "remembered" and a mark still go on, which makes length + 11 the
  // longest result.
  std::string line;
  while (static_cast<int>(line.size()) < length) {
    std::string word(kWords[rng.Range(0, kWordCount - 1)]);
    // Works because the words in the table start with a lower-case ASCII letter.
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    capital = false;
    if (!line.empty()) line += ' ';
    line += word;
    if (rng.Chance(12)) {
      // The 6 is the last index of kSentenceEnds and has to follow the table if that grows.
      const std::string_view end = kSentenceEnds[rng.Range(0, 6)];
      line += end;
      // Handed back through the reference, so a sentence may run on into the caller's next line,
      // and a line that follows a full stop starts with a capital.
      capital = end != "," && end != ";";
    }
  }
  return line;
}

// The paragraphs of a page: 2 to 4 of 1 to 5 lines, the first line of each starting with a
// blank (a new paragraph). Sometimes a pause stands between two of them.
std::vector<std::string> PageLines(Rng& rng) {
  std::vector<std::string> lines;
  const int paragraphs = rng.Range(2, 4);
  // -1 matches no paragraph index and so means no pause.
  const int pause_after = rng.Chance(15) ? rng.Range(1, paragraphs - 1) : -1;
  for (int p = 0; p < paragraphs; ++p) {
    bool capital = true;
    const int count = rng.Range(1, 5);
    for (int i = 0; i < count; ++i) {
      std::string line = TextLine(rng, rng.Range(44, 104), capital);
      lines.push_back(i == 0 ? " " + line : line);
    }
    if (p == pause_after) lines.emplace_back("//");
  }
  return lines;
}

std::string ChoiceText(Rng& rng) {
  bool capital = true;
  return TextLine(rng, rng.Range(14, 36), capital);
}

}  // namespace

std::string PageLabel(int index) {
  // Six padded digits keep the label at seven characters up to index 999999, the width PageSize
  // counts on. The buffer holds any int.
  char name[16];
  std::snprintf(name, sizeof name, "p%06d", index);
  return name;
}

// Has to be changed together with the writers below, since MakeModel relies on these figures to
// keep to its budget. Targets don't matter here because labels are counted at a fixed width, so a
// page can be measured before its targets are known.
int64_t PageSize(const Page& page, Format format) {
  constexpr int64_t kLabel = 7;  // p000123
  int64_t size = 0;
  switch (format) {
    case Format::kStory:
      for (const auto& line : page.lines) size += static_cast<int64_t>(line.size()) + 1;
      if (page.ending == Page::Ending::kChoices) {
        // Four for the "[A] " in front of the text and one for the line end.
        for (const auto& c : page.choices) size += 4 + static_cast<int64_t>(c.text.size()) + 1;
        // The branch block is counted as two bytes and three per choice: 8 for two choices, 11 for
        // three.
        size += 2 + 3 * static_cast<int64_t>(page.choices.size());
      } else if (page.ending == Page::Ending::kJump) {
        size += 2 + 3;
      } else {
        size += 3;  // "/E"
      }
      return size;
    case Format::kSpin:
      size += 2 + kLabel + 1;  // "@:p000123"
      for (const auto& line : page.lines) size += static_cast<int64_t>(line.size()) + 1;
      if (page.ending == Page::Ending::kChoices) {
        for (const auto& c : page.choices) {
          size += 4 + static_cast<int64_t>(c.text.size()) + 4 + kLabel + 1;
        }
      } else if (page.ending == Page::Ending::kJump) {
        size += 6 + kLabel + 1;  // "@goto p000123"
      } else {
        size += 3;
      }
      return size + 1;  // the empty line after the page
    case Format::kInk:
      size += 4 + kLabel + 4 + 1;  // "=== p000123 ==="
      for (const auto& line : page.lines) {
        // InkSource drops the pause lines, so they must not be charged here either.
        if (line != "//") size += static_cast<int64_t>(line.size()) + 1;
      }
      if (page.ending == Page::Ending::kChoices) {
        for (const auto& c : page.choices) {
          size += 2 + static_cast<int64_t>(c.text.size()) + 4 + kLabel + 1;
        }
      } else if (page.ending == Page::Ending::kJump) {
        size += 3 + kLabel + 1;
      } else {
        size += 7;  // "-> END"
      }
      return size + 1;
  }
  return size;
}

Model MakeModel(uint64_t seed, int64_t budget, Format format) {
  Rng rng{seed};
  Model model;
  int64_t used = format == Format::kInk ? 12 : 0;  // ink: "-> p000000" first
  for (;;) {
    Page page;
    page.lines = PageLines(rng);
    const int kind = rng.Range(1, 100);
    if (kind <= 62) {
      page.ending = Page::Ending::kChoices;
      const int n = rng.Range(2, 3);
      for (int i = 0; i < n; ++i) page.choices.push_back({ChoiceText(rng), 0});
    } else if (kind <= 95) {
      page.ending = Page::Ending::kJump;
    } else {
      page.ending = Page::Ending::kEnd;
    }
    const int64_t size = PageSize(page, format);
    // The page that no longer fits is thrown away, but its draws are spent; the closing page's
    // text carries on from there.
    if (used + size > budget) break;
    used += size;
    model.pages.push_back(std::move(page));
  }
  // The last page fills what is left with lines and ends the story.
  Page last;
  last.ending = Page::Ending::kEnd;
  bool capital = true;
  for (;;) {
    const int64_t left = budget - used - PageSize(last, format);
    if (left < 150) break;
    // The 100 held back covers a line that runs over its length. With 150 left, 50 characters are
    // asked for, at most 61 come, and with the line end that takes 62. From 205 left on, the
    // length is drawn freely, since even 104 + 11 + 1 fits.
    const int length = static_cast<int>(left - 100 > 104 ? rng.Range(44, 104) : left - 100);
    last.lines.push_back(TextLine(rng, length, capital));
  }
  model.pages.push_back(std::move(last));

  // Targets: mostly a little further on, sometimes anywhere (back to an earlier page too).
  const int count = static_cast<int>(model.pages.size());
  // A second pass, because a target may lie ahead and must be held below the final page count.
  for (int i = 0; i < count; ++i) {
    Page& page = model.pages[static_cast<size_t>(i)];
    auto target = [&] {
      if (rng.Chance(80)) {
        // A step past the end is held to the last page: of 100 pages, page 90 drawing 25 would
        // reach 115 and gets 99.
        const int t = i + rng.Range(1, 40);
        return t < count ? t : count - 1;
      }
      return rng.Range(0, count - 1);
    };
    for (auto& c : page.choices) c.target = target();
    if (page.ending == Page::Ending::kJump) page.jump = i + 1 < count ? i + 1 : target();
  }
  return model;
}

std::string StoryFile(const Model& model, const std::string& title) {
  storykit::StoryBuilder b;
  b.HeaderBytes(17, title);
  for (size_t i = 0; i < model.pages.size(); ++i) {
    const Page& page = model.pages[i];
    b.Label(PageLabel(static_cast<int>(i)));
    for (const auto& line : page.lines) b.Line(line);
    switch (page.ending) {
      case Page::Ending::kChoices: {
        std::vector<std::string> targets;
        for (size_t c = 0; c < page.choices.size(); ++c) {
          const char letter = static_cast<char>('A' + c);
          b.Line(std::string("[") + letter + "] " + page.choices[c].text);
          // Collected in the order of the letters, so that the first target belongs to [A], the
          // second to [B].
          targets.push_back(PageLabel(page.choices[c].target));
        }
        b.Choices(std::move(targets));
        break;
      }
      case Page::Ending::kJump:
        b.Jump(PageLabel(page.jump));
        break;
      case Page::Ending::kEnd:
        b.Line("/E");
        break;
    }
  }
  return b.BuildString();
}

std::string SpinSource(const Model& model, const std::string& title) {
  std::string out = "@title " + title + "\n";
  for (size_t i = 0; i < model.pages.size(); ++i) {
    const Page& page = model.pages[i];
    out += "@:" + PageLabel(static_cast<int>(i)) + "\n";
    for (const auto& line : page.lines) out += line + "\n";
    switch (page.ending) {
      case Page::Ending::kChoices:
        for (size_t c = 0; c < page.choices.size(); ++c) {
          const char letter = static_cast<char>('A' + c);
          out += std::string("[") + letter + "] " + page.choices[c].text + " -> " +
                 PageLabel(page.choices[c].target) + "\n";
        }
        break;
      case Page::Ending::kJump:
        out += "@goto " + PageLabel(page.jump) + "\n";
        break;
      case Page::Ending::kEnd:
        out += "/E\n";
        break;
    }
    out += "\n";
  }
  return out;
}

std::string InkSource(const Model& model) {
  // Ink doesn't enter a knot by itself, so the story needs this divert to start.
  std::string out = "-> " + PageLabel(0) + "\n";
  for (size_t i = 0; i < model.pages.size(); ++i) {
    const Page& page = model.pages[i];
    out += "=== " + PageLabel(static_cast<int>(i)) + " ===\n";
    // Ink has no pause; the text simply runs on.
    for (const auto& line : page.lines) {
      if (line != "//") out += line + "\n";
    }
    switch (page.ending) {
      case Page::Ending::kChoices:
        for (const auto& c : page.choices) {
          // "+" makes a sticky choice, which is still offered when a branch leads back to this
          // page; a "*" choice would be used up after one visit.
          out += "+ " + c.text + " -> " + PageLabel(c.target) + "\n";
        }
        break;
      case Page::Ending::kJump:
        out += "-> " + PageLabel(page.jump) + "\n";
        break;
      case Page::Ending::kEnd:
        out += "-> END\n";
        break;
    }
    out += "\n";
  }
  return out;
}

std::string DescrambledText(const std::string& story_file) {
  constexpr size_t kRecord = storyfile::kRecordSize;
  const size_t records = story_file.size() / kRecord;
  std::string text;
  // Without a text record there is nothing to return, and with no records at all the unsigned
  // records - 1 below would wrap around.
  if (records < 2) return text;
  text.reserve((records - 1) * kRecord);
  // Starts after the header record and stops at the last whole one: with 256-byte records, a file
  // of 700 bytes gives bytes 256 to 511. Nothing is parsed, so the bytes of branch blocks come
  // through as well.
  for (size_t i = kRecord; i < records * kRecord; ++i) {
    const uint8_t b = static_cast<uint8_t>(story_file[i]) ^ storyfile::kScrambleKey;
    text += b == storyfile::kLineEnd ? '\n' : static_cast<char>(b);
  }
  return text;
}

std::string PageTurnStory(uint64_t seed, int pages, int lines_per_page, std::string& page_text) {
  Rng rng{seed};
  storykit::StoryBuilder b;
  page_text.clear();
  for (int p = 0; p < pages; ++p) {
    for (int i = 0; i < lines_per_page; ++i) {
      bool capital = true;
      std::string line = TextLine(rng, rng.Range(56, 68), capital);
      // A line asked for at 68 can come out at 79. The cut may fall just after a word, and the
      // blank left there is then removed, so the story and page_text get the same line.
      if (line.size() > 76) line.resize(76);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      // '/U' shows the line as it stands, on a row of its own.
      b.Line("/U " + line);
      // Kept without the "/U " prefix, and the pause and end lines are not added either.
      page_text += line + "\n";
    }
    b.Line(p + 1 < pages ? "//" : "/E");
  }
  return b.BuildString();
}

// Needs at least 21 pages: a single chapter would make found_in divide by zero. From 81 pages,
// five chapters, the last two flags are also found before the chapter in which they matter.
std::string StatefulSource(uint64_t seed, int pages) {
  static constexpr const char* kFlags[] = {"lantern", "rope",   "key",  "map",  "bread",
                                           "knife",   "letter", "ring", "horn", "cloak"};
  constexpr int kChapter = 20;
  Rng rng{seed};
  // Rounded up, so a last chapter may be short: 45 pages make three chapters, the third with five
  // pages.
  const int chapters = (pages + kChapter - 1) / kChapter;
  std::string src = "@title A Story With State\n";
  for (const char* flag : kFlags) src += std::string("@flag ") + flag + "\n";
  src += "@number coins = 1, 0 to 3\n@number trust\n";
  // Where each flag is found and where it matters: the first eight in one chapter and the
  // next, the last two from early chapters to the last.
  const auto found_in = [&](int f) { return f < 8 ? f % (chapters - 1) : (chapters / 2) + f - 8; };
  // Coins are counted in the first half of the story, the market towns; then never again.
  const auto counted = [&](int chapter) { return chapter < chapters / 2; };
  // With 100 pages, chapters 0 to 4, the first four flags are found in chapters 0 to 3 and the
  // next four again in 0 to 3, each mattering one chapter later; horn is found in 2 and cloak in
  // 3, and both matter in 4.
  const auto matters_in = [&](int f) { return f < 8 ? found_in(f) + 1 : chapters - 1; };
  for (int p = 0; p < pages; ++p) {
    const int chapter = p / kChapter;
    const int first = chapter * kChapter, last = std::min(pages, first + kChapter) - 1;
    src += "@:" + PageLabel(p) + "\n";
    for (const std::string& line : PageLines(rng)) src += line + "\n";
    if (counted(chapter) && rng.Chance(25)) src += "You have {coins} coins.\n";
    for (int f = 0; f < 10; ++f) {
      if (matters_in(f) == chapter && rng.Chance(30)) {
        bool capital = true;
        src += std::string("@if ") + kFlags[f] + "\n The " + kFlags[f] + " is with you. " +
               TextLine(rng, 40, capital) + "\n@end\n";
      }
    }
    if (chapter == chapters - 1) {
      src += "@if trust >= 2\n They trust you now.\n@end\n";
      // The two closing pages both end the story and get no choices, so a path may finish on
      // either.
      if (p >= last - 1) {
        src += "@if horn and cloak\n The horn and the cloak: you are home.\n@end\n/E\n";
        continue;
      }
    }
    // Targets never pass the chapter's last page, so the way into the next chapter leads through
    // here. The story's very last page has already been dealt with above, so page p + 1 exists.
    if (p == last) {
      src += "[A] " + ChoiceText(rng) + " -> " + PageLabel(p + 1) + "\n";
      continue;
    }
    const int choices = rng.Range(2, 3);
    for (int c = 0; c < choices; ++c) {
      // The first choice goes on to the next page, the others further on.
      const int target = std::min(last, p + 1 + (c == 0 ? 0 : rng.Range(1, 3)));
      src += std::string("[") + static_cast<char>('A' + c) + "] " + ChoiceText(rng) + " -> " +
             PageLabel(target) + "\n";
      // A flag gets several pages of its chapter, seven apart: knife, number 5, is set on the
      // chapter's pages 5 and 12. It goes under the first choice alone, so a reader who takes
      // another one there misses it.
      for (int f = 0; f < 10; ++f) {
        if (found_in(f) == chapter && (p - first) % 7 == f % 7 && c == 0) {
          src += std::string("@set ") + kFlags[f] + "\n";
        }
      }
      if (counted(chapter) && rng.Chance(15)) src += "@set coins += 1\n";
      if (rng.Chance(20)) src += "@set trust += 1\n";
    }
    // Now and then a choice that only a flag of this chapter, or two coins, opens.
    for (int f = 0; f < 10; ++f) {
      // Rope, number 1, opens a choice on pages 1, 6, 11 and 16 of the chapter where it matters.
      // The loop stops at the first match because the letter after the ordinary choices, C or D,
      // can be given out once.
      if (matters_in(f) == chapter && (p - first) % 5 == f % 5) {
        src += std::string("@if ") + kFlags[f] + "\n[" + static_cast<char>('A' + choices) +
               "] Use the " + kFlags[f] + " -> " + PageLabel(std::min(last, p + 2)) + "\n@end\n";
        break;
      }
    }
    if (counted(chapter) && rng.Chance(10)) {
      // E is free, as the choices above reach D at most. The test for two coins keeps the
      // subtraction within the declared range: 2 or 3 coins become 0 or 1.
      src += "@if coins >= 2\n[E] Pay two coins -> " + PageLabel(std::min(last, p + 3)) +
             "\n@set coins -= 2\n@end\n";
    }
  }
  return src;
}

}  // namespace benchgen
