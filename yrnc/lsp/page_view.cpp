/*
 * Runs the reader's own engine over a story on a console with no screen and turns the pages it
 * shows into hover text. ViewPage drives the engine; when the engine asks for a key, the next_key
 * callback takes a copy of the page with PageShown and then either answers with a blank, to read
 * on, or throws Stop to leave the engine. PageViewText works from the finished PageView alone and
 * needs no engine.
 */
#include "yrnc/lsp/page_view.h"

#include <cctype>
#include <memory>

#include "platform/cp437.h"
#include "reader/control/control.h"
#include "reader/engine/engine.h"
#include "yrnc/check.h"
#include "yrnc/session.h"

namespace yrnc::lsp {

namespace {

// Thrown by the key callback to unwind from the engine's calls back to ViewPage. It carries
// nothing: the pages are in the view by then.
struct Stop {};

using yarnspin::LineKind;
using yarnspin::WaitKind;

// The page the reader shows now, from its page data.
ShownPage PageShown(const yarnspin::Reader& r, ShownPage::How how) {
  const yarnspin::EngineState& e = r.engine;
  const yarnspin::PageData& page = e.Page;
  ShownPage shown;
  shown.how = how;
  // Page lines count from 1. Command lines are left out, so the indexes of shown.lines and of the
  // page data can differ.
  for (int i = 1; i <= page.Lines; ++i) {
    const LineKind kind = page.Kind[i];
    if (kind == LineKind::kCommand) continue;
    std::string line;
    if (kind == LineKind::kCentred) {
      // Centred by the formatter: its blanks stand in the line, after the CR that marks it.
      line = " " + std::string(e.PageBuffer[i].View().substr(1));
    } else if (kind != LineKind::kEmpty) {
      line = std::string(page.Margin, ' ') + std::string(yarnspin::ShownText(r, i));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Row 0 marks a line that has scrolled off. That is also why 0 can mean "not set yet" in
    // first_row.
    if (page.Row[i] == 0) {
      ++shown.scrolled;
    } else {
      if (shown.first_row == 0) shown.first_row = page.Row[i];
      shown.last_row = page.Row[i];
    }
    shown.lines.push_back(pc::Cp437ToUtf8(line));
  }
  if (how == ShownPage::kChoices) shown.letters = std::string(e.Await.Letters.View());
  if (how == ShownPage::kTyping) shown.prompt = pc::Cp437ToUtf8(e.Await.Prompt.View());
  return shown;
}

}  // namespace

PageView ViewPage(std::string_view file, int64_t at, size_t max_pages) {
  PageView view;
  CallbackConsole console;
  auto reader = std::make_unique<yarnspin::Reader>(console);
  yarnspin::Reader& r = *reader;
  const yarnspin::EngineState& e = r.engine;
  // Called when the engine wants a key; Await.Kind tells for what. The page is copied before the
  // callback returns, since the engine goes on to compose the next one in the same page data.
  console.next_key = [&]() -> int {
    switch (e.Await.Kind) {
      case WaitKind::kSpacebar: {
        // A pause is the page's command line; a jump has none.
        const bool pause = e.Page.Lines > 0 && e.Page.Kind[e.Page.Lines] == LineKind::kCommand;
        view.pages.push_back(PageShown(r, pause ? ShownPage::kPause : ShownPage::kJump));
        if (!pause) throw Stop{};
        // With max_pages 1 a pause ends the view at once and sets `more`; with 3, two pauses are
        // answered and a third is not.
        if (view.pages.size() >= max_pages) {
          view.more = true;
          throw Stop{};
        }
        return ' ';
      }
      case WaitKind::kTyping:
        view.pages.push_back(PageShown(r, ShownPage::kTyping));
        throw Stop{};
      case WaitKind::kChoice:
        view.pages.push_back(PageShown(r, ShownPage::kChoices));
        throw Stop{};
      case WaitKind::kTheEnd:
        view.pages.push_back(PageShown(r, ShownPage::kTheEnd));
        throw Stop{};
      default:
        throw Stop{};
    }
  };
  try {
    StartReadingBytes(r, file, "PAGE");
    yarnspin::StartReadingAt(r, storyfile::PointerToTextByte(at));
    // The reader's own loop: a page, then its wait (which the console answers or ends here).
    // Pages passed over (a choice block without choice lines) are read on; a few at most.
    for (int k = 0; k < 16 && view.pages.size() < max_pages; ++k) {
      yarnspin::ComposePage(r);
      yarnspin::AwaitChoice(r);
    }
  } catch (const Stop&) {
  } catch (const pc::ProgramEnded& end) {
    // Pages taken before the failure stay in the view, but PageViewText then gives the failure
    // alone.
    view.failure = end.message;
  }
  return view;
}

std::string PageViewText(const PageView& view, bool markdown, std::string_view jump_target) {
  std::string out;
  if (!view.failure.empty()) return "The reader cannot show this page: " + view.failure + "\n";
  for (size_t k = 0; k < view.pages.size(); ++k) {
    const ShownPage& page = view.pages[k];
    // What the reader does with a long page, in check's words; the rows of the page data say
    // which of its lines scrolled away.
    const std::string effect = LongPageEffect(static_cast<int>(page.lines.size()));
    if (!effect.empty()) {
      std::string said = effect;
      said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
      out +=
          said + (page.scrolled > 0 ? " (the lines above the rule are those gone).\n\n" : ".\n\n");
    }
    out += markdown ? "```text\n" : "";
    for (size_t i = 0; i < page.lines.size(); ++i) {
      // The scrolled lines come first in the list, so index `scrolled` is the first line still on
      // the screen and the rule goes above it.
      if (page.scrolled > 0 && i == static_cast<size_t>(page.scrolled)) {
        out += std::string(80, '-') + '\n';
      }
      out += page.lines[i] + '\n';
    }
    out += markdown ? "```\n" : "\n";
    switch (page.how) {
      case ShownPage::kChoices: {
        std::string keys;
        for (size_t i = 0; i < page.letters.size(); ++i) {
          // For "ABC" this gives "A, B or C"; a single letter gets no separator.
          if (i > 0) keys += i + 1 == page.letters.size() ? " or " : ", ";
          keys += page.letters[i];
        }
        out += "The reader waits for " + keys + ".\n";
        break;
      }
      case ShownPage::kPause:
        out += k + 1 < view.pages.size() ? "PRESS SPACEBAR TO CONTINUE, then the next page:\n\n"
                                         : "PRESS SPACEBAR TO CONTINUE, and more pages follow.\n";
        break;
      case ShownPage::kJump:
        out += jump_target.empty()
                   ? std::string("PRESS SPACEBAR TO CONTINUE, then on at the jump's target.\n")
                   : "PRESS SPACEBAR TO CONTINUE, then on at '" + std::string(jump_target) + "'.\n";
        break;
      case ShownPage::kTyping:
        out += "Then the prompt '" + page.prompt + "', and the reader types an answer.\n";
        break;
      case ShownPage::kTheEnd:
        out += "THE END.\n";
        break;
    }
  }
  return out;
}

}  // namespace yrnc::lsp
