#include "yrnc/lsp/page_view.h"

#include <memory>

#include "reader/control/control.h"
#include "reader/engine/engine.h"
#include "yrnc/session.h"

namespace yrnc::lsp {

namespace {

struct Stop {};

std::string RightTrimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

}  // namespace

PageView ViewPage(std::string_view file, int64_t at, size_t max_pages) {
  PageView view;
  CallbackConsole console;
  auto reader = std::make_unique<yarnspin::Reader>(console);
  yarnspin::Reader& r = *reader;
  const yarnspin::EngineState& e = r.engine;
  const auto shot = [&](ShownPage::How how) {
    ShownPage page;
    page.how = how;
    for (int y = 4; y <= 25; ++y) page.rows.push_back(RightTrimmed(console.Row(y)));
    while (!page.rows.empty() && page.rows.back().empty()) page.rows.pop_back();
    size_t first = 0;
    while (first < page.rows.size() && page.rows[first].empty()) ++first;
    page.rows.erase(page.rows.begin(), page.rows.begin() + static_cast<std::ptrdiff_t>(first));
    page.lines = e.CurrentLine - (e.CurrentColumn == 0 ? 1 : 0);
    // The page command line ends the page; it is not shown.
    if (how != ShownPage::kChoices && how != ShownPage::kJump) --page.lines;
    if (how == ShownPage::kChoices) page.letters = std::string(e.ChoiceLetters.View());
    view.pages.push_back(std::move(page));
  };
  console.next_key = [&]() -> int {
    switch (WhatIsAwaited(r)) {
      case Wait::kSpacebar: {
        const bool jump = e.LineTerminator == storyfile::kBranchStart;
        shot(jump ? ShownPage::kJump : ShownPage::kPause);
        if (jump) throw Stop{};
        if (view.pages.size() >= max_pages) {
          view.more = true;
          throw Stop{};
        }
        return ' ';
      }
      case Wait::kTyping:
        shot(ShownPage::kTyping);
        throw Stop{};
      default:
        throw Stop{};
    }
  };
  try {
    StartReadingBytes(r, file, "PAGE");
    const storyfile::StoryPointer start = storyfile::PointerToTextByte(at);
    r.engine.ChoiceHistory[1] = start;
    yarnspin::MoveCursor(r, start);
    // Pages passed over (a choice block without choice lines) are read on; a few at most.
    for (int k = 0; k < 16 && view.pages.size() < max_pages; ++k) {
      yarnspin::ComposePage(r);
      if (r.control.LeaveStory) {
        shot(ShownPage::kTheEnd);
        break;
      }
      if (WhatIsAwaited(r) == Wait::kChoice) {
        shot(ShownPage::kChoices);
        break;
      }
    }
  } catch (const Stop&) {
  } catch (const pc::ProgramEnded& end) {
    view.failure = end.message;
  }
  return view;
}

std::string PageViewText(const PageView& view, bool markdown, std::string_view jump_target) {
  std::string out;
  if (!view.failure.empty()) return "The reader cannot show this page: " + view.failure + "\n";
  for (size_t k = 0; k < view.pages.size(); ++k) {
    const ShownPage& page = view.pages[k];
    out += markdown ? "```text\n" : "";
    for (const std::string& row : page.rows) out += row + '\n';
    out += markdown ? "```\n" : "\n";
    const int rows = page.lines + (page.how == ShownPage::kChoices ? 1 : 0);
    if (rows > 20) {
      out += "A page of " + std::to_string(rows) +
             " lines: the screen shows 20, so its first lines scroll away before they can be "
             "read.\n\n";
    }
    switch (page.how) {
      case ShownPage::kChoices: {
        std::string keys;
        for (size_t i = 0; i < page.letters.size(); ++i) {
          if (i > 0) keys += i + 1 == page.letters.size() ? " or " : ", ";
          keys += page.letters[i];
        }
        out += "The reader waits for " + keys + ".\n";
        break;
      }
      case ShownPage::kPause:
        out += k + 1 < view.pages.size() ? "After the spacebar, the next page:\n\n"
                                         : "After the spacebar, more pages follow.\n";
        break;
      case ShownPage::kJump:
        out += jump_target.empty()
                   ? std::string("After the spacebar, the reading goes on at the jump's target.\n")
                   : "After the spacebar, the reading goes on at '" + std::string(jump_target) +
                         "'.\n";
        break;
      case ShownPage::kTyping:
        out += "The reader types an answer here.\n";
        break;
      case ShownPage::kTheEnd:
        break;
    }
  }
  return out;
}

}  // namespace yrnc::lsp
