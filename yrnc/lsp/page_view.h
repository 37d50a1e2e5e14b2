// A page as the reader shows it, for the language server's hover: the reader's own engine
// composes it on a headless console, from a place in the story, with the story variables at
// their starting values, and the page is read from the reader's page data (its lines, where
// each stands, what the reader waits for); a pause is answered with the spacebar and the
// page after it is shown too, up to a few pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yrnc::lsp {

struct ShownPage {
  enum How {
    kChoices,  // the reader waits for one of `letters`
    kPause,    // the spacebar prompt; the next page follows
    kJump,     // the spacebar prompt, then on at another place
    kTyping,   // a typed answer
    kTheEnd,   // THE END
  } how = kTheEnd;
  // The page's lines as the screen shows them (UTF-8, with their margin or centring), the
  // lines that scroll away before the reader can read them first.
  std::vector<std::string> lines;
  int scrolled = 0;                 // how many of them scroll off the top of the screen
  int first_row = 0, last_row = 0;  // the rows the rest stand on
  std::string letters;              // kChoices: the keys offered
  std::string prompt;               // kTyping: the prompt before the answer (UTF-8)
};

struct PageView {
  std::vector<ShownPage> pages;  // the page, and those that follow it after pauses
  bool more = false;             // more pages follow after pauses than are shown
  std::string failure;           // the reader cannot compose it
};

// The page that begins at text index `at` of the story file `file`.
PageView ViewPage(std::string_view file, int64_t at, size_t max_pages = 3);

// The view as Markdown (or plain text), for a hover; `jump_target` names where a jump at its
// end goes.
std::string PageViewText(const PageView& view, bool markdown, std::string_view jump_target = {});

}  // namespace yrnc::lsp
