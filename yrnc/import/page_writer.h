// The items of a passage as a page of .spin: paragraphs, the reader's pauses where a page
// would scroll, its links as lettered choices, a jump, or THE END.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "yrnc/import/import_internal.h"

namespace yrnc::twine {

class RowCounter;
struct Block;
struct Choice;

class PageWriter {
 public:
  // `items` gives the items of a passage by its place in the story; `markdown`: the lines of
  // a paragraph are joined.
  PageWriter(Context& cx, std::function<const std::vector<Item>&(size_t)> items, bool markdown);
  ~PageWriter();

  // Where a restart link goes (the startup page, else the first passage), and the passage a
  // back link goes to from a passage's page (the one passage that leads there), or npos.
  void SetWays(size_t restart, std::function<size_t(size_t)> previous) {
    restart_ = restart;
    previous_ = std::move(previous);
  }
  // Appends the page of passage `index` to `out`, and the passages it leads to to `targets`.
  void Write(size_t index, std::string& out, std::vector<std::string>& targets);
  // The story's startup passages (StoryInit, passages tagged startup) as the first label of
  // the story: what they set, then on to the first passage.
  void WriteStartup(const std::vector<size_t>& startup, size_t start, std::string& out,
                    std::vector<std::string>& targets);
  // A page for a passage the story names but does not have: it says so.
  void WriteMissing(const std::string& name, std::string& out);
  // The label of a passage's page, made once from its name.
  std::string Label(const std::string& passage);
  // Every passage's label so far: passage -> label.
  const std::map<std::string, std::string>& Labels() const { return labels_; }
  // Whether the text passed the most a story file holds (an error has been reported): the
  // rest is not written.
  bool TooLarge() const { return too_large_; }
  // Whether WriteStartup wrote a label of its own (where a restart link goes).
  bool HasStartup() const { return has_startup_; }

 private:
  struct Page;
  void Walk(Page& page, size_t passage);
  std::function<std::string(const std::string&)> PassageLabel(const Page& page);
  void EndParagraph(Page& page, bool keep_open);
  void BeforeText(Page& page);
  void Settle(Page& page);
  void Mark(Page& page, std::string line);
  void Branch(Page& page, std::string line, Item::Kind kind);
  void Link(Page& page, const Passage& p, const Item& item, bool alone);
  std::string HoldsText(const std::string& var, const std::string& text) const;
  int WriteBlocks(const Passage& passage, std::vector<Block>& blocks, std::string& out);
  void WriteChoices(const Passage& passage, const std::string& label, std::vector<Choice>& choices,
                    int rows, std::string& out, std::vector<std::string>& targets);
  // Story lines and the rows of the screen they take.
  struct Lines {
    std::vector<std::string> text;
    int rows = 0;
  };
  Lines StoryLines(const Passage& p, std::string text, const std::string& lead);
  std::vector<std::string> PageParts(const std::string& text);

  Context& cx_;
  std::function<const std::vector<Item>&(size_t)> items_;
  bool markdown_;
  std::unique_ptr<RowCounter> rows_;
  std::map<std::string, std::string> labels_;  // passage -> label
  std::set<std::string> used_labels_;
  // What the pages' items have expanded to so far (bytes of text, one for any other item),
  // and whether that passed the most text a story file holds.
  size_t expanded_ = 0;
  bool too_large_ = false;
  size_t restart_ = 0;
  std::function<size_t(size_t)> previous_;
  std::vector<std::string>* targets_ = nullptr;  // of the page being written
  std::vector<Block> start_blocks_;              // the startup passages' for the first page
  bool has_startup_ = false;
};

}  // namespace yrnc::twine
