#include "yrnc/book.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <unordered_map>

#include "reader/control/control.h"
#include "reader/control/edition.h"
#include "reader/engine/engine.h"
#include "yrnc/session.h"

namespace yrnc::book {

namespace {

using yarnspin::StoryPointer;

struct UnexpectedWait {};

// The variable slots that the story text quotes (a backslash and a name): only their values
// can make a page read differently. The pointers of branch blocks are searched too, which
// at worst names a slot more.
uint32_t QuotedSlots(std::string_view stored) {
  constexpr char kBackslash = static_cast<char>(storyfile::Scramble('\\'));
  uint32_t slots = 0;
  for (size_t i = 0; i + 1 < stored.size(); ++i) {
    if (stored[i] != kBackslash) continue;
    ++i;  // a backslash and the character after it are read as a pair
    if (stored[i] != kBackslash) {
      slots |= uint32_t{1} << yarnspin::VariableSlot(
                   storyfile::Scramble(static_cast<uint8_t>(stored[i])));
    }
  }
  return slots;
}

uint32_t Fnv1a(std::string_view bytes) {
  uint32_t hash = 2166136261u;
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return hash;
}

// Reads the pages of a story one state at a time: the page that begins at a position, read
// with a set of values of the story variables, on a headless reader of its own.
class Explorer {
 public:
  Explorer(std::string_view file, const Options& options) : file_(file), options_(options) {}

  Book Run() {
    Book book;
    try {
      Open();
      Explore(book);
      if (book.failure.empty()) Gather(book);
    } catch (const pc::ProgramEnded& e) {
      book.failure = e.message.empty() ? "the reader ended" : e.message;
    } catch (const UnexpectedWait&) {
      book.failure = "the reader waits for a key that a book cannot give while it composes a page";
    }
    return book;
  }

 private:
  // A page in one state of the variables, as read.
  struct Node {
    StoryPointer at;
    uint32_t values = 0;  // the variables it is read with (an index of values_)
    uint32_t state = 0;   // Section::state
    Screen screen;
    Section::End end = Section::End::kTheEnd;
    std::vector<Link> exits;  // Link::to: an index of nodes_
  };

  void Open() {
    reader_ = std::make_unique<yarnspin::Reader>(console_);
    yarnspin::Reader& r = *reader_;
    console_.next_key = [this] { return Key(); };
    StartReadingBytes(r, file_, "BOOK");
    quoted_ =
        QuotedSlots(file_.size() > storyfile::kRecordSize ? file_.substr(storyfile::kRecordSize)
                                                          : std::string_view());
    fingerprints_ = std::make_unique<yarnspin::edition::PageReader>(r);
    start_quoted_ = Projection(r.engine.StoryVariables);
  }

  // The answer to each wait of the reader while it composes a page.
  int Key() {
    const yarnspin::Wait& w = reader_->engine.Await;
    switch (w.Kind) {
      case yarnspin::WaitKind::kSpacebar:
        return ' ';
      case yarnspin::WaitKind::kTyping:
        if (w.Serial != typing_serial_) {
          // A new prompt: the book's answer, typed, then Enter.
          typing_serial_ = w.Serial;
          typed_ = 0;
          asked_ = true;
          prompt_at_ = storyfile::TextIndex(reader_->engine.LineStart);
          prompt_ = std::string(w.Prompt.View());
          slot_ = w.Variable;
          typing_ = options_.answered[slot_] ? options_.answers[slot_] : std::string();
          typing_ += '\r';
        }
        return typed_ < typing_.size() ? static_cast<uint8_t>(typing_[typed_++]) : '\r';
      case yarnspin::WaitKind::kChoice:
        if (letters_.empty()) {
          letters_ = std::string(w.Letters.View());
          blocks_ = PageBlocks(*reader_);
          if (letters_.empty()) throw UnexpectedWait{};
        }
        return static_cast<uint8_t>(key_ != 0 ? key_ : letters_[0]);
      default:
        throw UnexpectedWait{};
    }
  }

  // All 27 values, as one string.
  static std::string AllValues(
      const yarnspin::BoundedString<40> (&vars)[yarnspin::kVariableSlots]) {
    std::string s;
    for (const auto& v : vars) {
      s += static_cast<char>(v.Length());
      s += v.View();
    }
    return s;
  }
  uint32_t ValuesOf(const yarnspin::BoundedString<40> (&vars)[yarnspin::kVariableSlots]) {
    const auto [it, added] =
        value_index_.try_emplace(AllValues(vars), static_cast<uint32_t>(values_.size()));
    if (added) values_.push_back(it->first);
    return it->second;
  }
  // The values of the quoted slots only.
  std::string Projection(
      const yarnspin::BoundedString<40> (&vars)[yarnspin::kVariableSlots]) const {
    std::string s;
    for (int slot = 0; slot < yarnspin::kVariableSlots; ++slot) {
      if (!(quoted_ & (uint32_t{1} << slot))) continue;
      s += static_cast<char>(vars[slot].Length());
      s += vars[slot].View();
    }
    return s;
  }
  // The quoted variables that take the most values, as " (T takes 26 values, ...)".
  std::string Multipliers() const {
    std::set<std::string> seen[yarnspin::kVariableSlots];
    for (std::string_view s : values_) {
      for (int slot = 0; slot < yarnspin::kVariableSlots; ++slot) {
        const auto length = static_cast<uint8_t>(s[0]);
        if (quoted_ & (uint32_t{1} << slot)) seen[slot].emplace(s.substr(1, length));
        s.remove_prefix(1 + length);
      }
    }
    std::vector<std::pair<size_t, int>> counts;
    for (int slot = 0; slot < yarnspin::kVariableSlots; ++slot) {
      if (seen[slot].size() > 1) counts.emplace_back(seen[slot].size(), slot);
    }
    std::sort(counts.rbegin(), counts.rend());
    std::string out;
    for (size_t k = 0; k < counts.size() && k < 4; ++k) {
      out += k == 0 ? " (" : ", ";
      const int slot = counts[k].second;
      out += slot == 0 ? std::string("the variable of names that are not letters")
                       : std::string(1, static_cast<char>('A' + slot - 1));
      out += " takes " + std::to_string(counts[k].first) + " values";
    }
    return out.empty() ? out : out + ")";
  }

  void LoadValues(uint32_t index) {
    std::string_view s = values_[index];
    for (auto& v : reader_->engine.StoryVariables) {
      const auto length = static_cast<uint8_t>(s[0]);
      v = s.substr(1, length);
      s.remove_prefix(1 + length);
    }
  }

  // The node of the page at `at` read with the reader's variables as they are now.
  int NodeFor(StoryPointer at, Book& book) {
    const auto& vars = reader_->engine.StoryVariables;
    std::string projection = Projection(vars);
    const auto [q, added_state] =
        state_index_.try_emplace(projection, static_cast<uint32_t>(state_index_.size()));
    const uint64_t key =
        uint64_t{static_cast<uint16_t>(at.record)} << 48 | uint64_t{at.offset} << 40 | q->second;
    const auto [it, added] = node_index_.try_emplace(key, static_cast<int>(nodes_.size()));
    if (!added) return it->second;
    if (nodes_.size() >= options_.max_sections) {
      if (book.failure.empty()) {
        book.failure =
            "the values that the story's variables take along its paths would make "
            "more than " +
            std::to_string(options_.max_sections) + " sections" + Multipliers();
      }
      return 0;
    }
    Node node;
    node.at = at;
    node.values = ValuesOf(vars);
    node.state = projection == start_quoted_ ? 0 : (Fnv1a(projection) | 1);
    nodes_.push_back(std::move(node));
    queue_.push_back(it->second);
    return it->second;
  }

  void Explore(Book& book) {
    yarnspin::Reader& r = *reader_;
    // The start, with the variables as a reading starts with them.
    yarnspin::StartReadingAt(r, yarnspin::kStoryTextStart);
    NodeFor(yarnspin::kStoryTextStart, book);
    while (!queue_.empty() && book.failure.empty()) {
      const int k = queue_.front();
      queue_.pop_front();
      Read(k, book);
    }
  }

  void Read(int k, Book& book) {
    yarnspin::Reader& r = *reader_;
    yarnspin::EngineState& e = r.engine;
    const StoryPointer at = nodes_[static_cast<size_t>(k)].at;
    yarnspin::StartReadingAt(r, at);
    LoadValues(nodes_[static_cast<size_t>(k)].values);
    asked_ = false;
    // Blocks passed over show nothing: the reader reads on after them. Each leaves the
    // cursor further on, so the text's end comes in time; the bound is for safety.
    const uint32_t shown = e.Page.Serial;
    for (int32_t pages = 0; e.Page.Serial == shown && !r.control.LeaveStory; ++pages) {
      if (pages > storyfile::kMaxRecords * 4) {
        book.failure = "the reader reads on without end and shows no page";
        return;
      }
      yarnspin::ComposePage(r);
    }
    Screen screen;
    screen.at = storyfile::TextIndex(at);
    Section::End end = Section::End::kTheEnd;
    std::vector<Link> exits;
    if (r.control.LeaveStory) {
      screen.blocks = PageBlocks(r);
    } else if (e.LineTerminator == storyfile::kBranchStart && e.BranchCount != 0 &&
               !e.ChoiceLetters.Empty()) {
      // The choice wait: each key the page offers, as the reader takes it, from the same
      // place before the block's pointers.
      end = Section::End::kChoices;
      const StoryPointer pointers = e.Cursor.position;
      const int16_t entry = e.ChoicesPtr;
      letters_.clear();
      key_ = 0;
      for (size_t n = 0; n == 0 || n < letters_.size(); ++n) {
        yarnspin::MoveCursor(r, pointers);
        e.ChoicesPtr = entry;
        key_ = n == 0 ? 0 : letters_[n];
        yarnspin::AwaitChoice(r);
        const char letter = n == 0 ? letters_[0] : key_;
        exits.push_back({static_cast<uint8_t>(letter), NodeFor(e.Cursor.position, book)});
      }
      screen.blocks = std::move(blocks_);
    } else {
      // A pause, a jump or a typed answer: the reader goes on from where the cursor stands.
      end = Section::End::kNext;
      screen.blocks = PageBlocks(r);
      if (asked_) {
        screen.asks = true;
        screen.prompt = prompt_;
        screen.answer = std::string(e.StoryVariables[slot_].View());
        NotePrompt(book);
      }
      exits.push_back({kNoKey, NodeFor(e.Cursor.position, book)});
    }
    Node& node = nodes_[static_cast<size_t>(k)];
    node.screen = std::move(screen);
    node.end = end;
    node.exits = std::move(exits);
  }

  void NotePrompt(Book& book) {
    for (const Prompt& p : book.prompts) {
      if (p.at == prompt_at_) return;
    }
    Prompt p{prompt_at_, slot_, prompt_, options_.answered[slot_] ? options_.answers[slot_] : ""};
    if (!options_.answered[slot_]) book.unanswered.push_back(p);
    book.prompts.push_back(std::move(p));
  }

  // What a node shows and how it goes on, but not where: nodes of one page alike in this
  // and in where they lead are one.
  static std::string Shows(const Node& n) {
    std::string s;
    const auto put = [&s](std::string_view text) {
      s += std::to_string(text.size());
      s += ':';
      s += text;
    };
    for (const Block& b : n.screen.blocks) {
      s += static_cast<char>(b.kind);
      s += b.letter;
      put(b.text);
    }
    s += n.screen.asks ? 'a' : '-';
    put(n.screen.prompt);
    put(n.screen.answer);
    s += static_cast<char>(n.end);
    for (const Link& l : n.exits) s += std::to_string(l.key) + ',';
    return s;
  }

  // Nodes of the same page read in states that show the same and lead to the same (a
  // variable that the rest of the way never quotes again) become one: the coarsest
  // partition of each page's nodes that the nodes they lead to do not split (Moore's
  // refinement), every node then standing for the first of its class.
  std::vector<int> Merged() {
    const size_t n = nodes_.size();
    std::vector<int> first(n);
    std::unordered_map<uint64_t, std::vector<int>> by_page;
    for (size_t k = 0; k < n; ++k) {
      const StoryPointer at = nodes_[k].at;
      by_page[uint64_t{static_cast<uint16_t>(at.record)} << 8 | at.offset].push_back(
          static_cast<int>(k));
    }
    std::vector<uint32_t> cls(n);
    std::vector<int> shared;  // nodes of pages read in more than one state
    uint32_t classes = 0;
    for (auto& [page, ks] : by_page) {
      if (ks.size() == 1) {
        cls[static_cast<size_t>(ks[0])] = classes++;
        continue;
      }
      std::unordered_map<std::string, uint32_t> alike;
      for (const int k : ks) {
        const auto [it, added] = alike.try_emplace(Shows(nodes_[static_cast<size_t>(k)]), classes);
        if (added) ++classes;
        cls[static_cast<size_t>(k)] = it->second;
        shared.push_back(k);
      }
    }
    for (uint32_t before = 0; before != classes && !shared.empty();) {
      before = classes;
      std::unordered_map<std::string, uint32_t> split;
      std::vector<uint32_t> next = cls;
      for (const int k : shared) {
        const Node& node = nodes_[static_cast<size_t>(k)];
        std::string key = std::to_string(cls[static_cast<size_t>(k)]);
        for (const Link& l : node.exits)
          key += ',' + std::to_string(cls[static_cast<size_t>(l.to)]);
        const auto [it, added] = split.try_emplace(key, static_cast<uint32_t>(split.size()));
        next[static_cast<size_t>(k)] = it->second + 1000000000u;
      }
      // Numbered afresh: the nodes of single pages keep theirs, the rest follow them.
      std::unordered_map<uint32_t, uint32_t> renumber;
      classes = 0;
      for (size_t k = 0; k < n; ++k) {
        const auto [it, added] = renumber.try_emplace(next[k], classes);
        if (added) ++classes;
        cls[k] = it->second;
      }
    }
    std::unordered_map<uint32_t, int> leader;
    for (size_t k = 0; k < n; ++k) {
      const auto [it, added] = leader.try_emplace(cls[k], static_cast<int>(k));
      first[k] = it->second;
      Node& lead = nodes_[static_cast<size_t>(it->second)];
      lead.state = std::min(lead.state, nodes_[k].state);
    }
    return first;
  }

  // The sections: a node that one pause, jump or typed answer alone leads to goes on the
  // section of the node before it; every other node begins a section.
  void Gather(Book& book) {
    const std::vector<int> first = Merged();
    for (Node& node : nodes_) {
      for (Link& l : node.exits) l.to = first[static_cast<size_t>(l.to)];
    }
    const auto kept = [&](size_t k) { return first[k] == static_cast<int>(k); };
    std::vector<int> into(nodes_.size(), 0);  // the ways into each node
    std::vector<bool> by_choice(nodes_.size(), false);
    into[0] = 2;  // the start begins a section however it is reached
    for (size_t k = 0; k < nodes_.size(); ++k) {
      if (!kept(k)) continue;
      for (const Link& l : nodes_[k].exits) {
        ++into[static_cast<size_t>(l.to)];
        if (l.key != kNoKey) by_choice[static_cast<size_t>(l.to)] = true;
      }
    }
    const auto heads = [&](size_t k) { return kept(k) && (into[k] != 1 || by_choice[k]); };
    std::vector<int> section_of(nodes_.size(), -1);
    for (size_t k = 0; k < nodes_.size(); ++k) {
      if (heads(k)) {
        section_of[k] = static_cast<int>(book.sections.size());
        book.sections.emplace_back();
      }
    }
    for (size_t k = 0; k < nodes_.size(); ++k) {
      if (!heads(k)) continue;
      Section& s = book.sections[static_cast<size_t>(section_of[k])];
      s.fingerprint = fingerprints_->Fingerprint(nodes_[k].at);
      s.state = nodes_[k].state;
      for (size_t n = k;;) {
        Node& node = nodes_[n];
        s.screens.push_back(std::move(node.screen));
        s.end = node.end;
        if (node.end == Section::End::kNext && !heads(static_cast<size_t>(node.exits[0].to))) {
          n = static_cast<size_t>(node.exits[0].to);
          continue;
        }
        for (const Link& l : node.exits) {
          s.links.push_back({l.key, section_of[static_cast<size_t>(l.to)]});
        }
        break;
      }
    }
    nodes_.clear();
  }

  std::string_view file_;
  const Options& options_;
  CallbackConsole console_;
  std::unique_ptr<yarnspin::Reader> reader_;
  std::unique_ptr<yarnspin::edition::PageReader> fingerprints_;
  uint32_t quoted_ = 0;
  std::string start_quoted_;

  std::vector<Node> nodes_;
  std::deque<int> queue_;
  std::unordered_map<uint64_t, int> node_index_;
  std::unordered_map<std::string, uint32_t> state_index_;
  std::unordered_map<std::string, uint32_t> value_index_;
  std::vector<std::string> values_;

  // The wait being answered.
  uint32_t typing_serial_ = 0;
  std::string typing_;
  size_t typed_ = 0;
  bool asked_ = false;
  int64_t prompt_at_ = 0;  // the text index of its '/I' or '/P' line
  std::string prompt_;
  uint8_t slot_ = 0;
  std::string letters_;  // the keys the choice wait offers
  char key_ = 0;         // the key to answer it with (0: the first offered)
  std::vector<PageBlock> blocks_;
};

}  // namespace

Book ReadBook(std::string_view file, const Options& options) {
  return Explorer(file, options).Run();
}

}  // namespace yrnc::book
