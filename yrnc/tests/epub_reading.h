// Reading back a book that yrnc export --epub made, as a reader of the book would: its files,
// and in them the numbered sections, what they say and where their links go.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zip.h"

namespace yrnc::testing {

// A paragraph of a section: its class ("" for plain text, "centre", "rule", "choice",
// "choice-line", "prompt", "next", "the-end"), its text without the "turn to" of a link,
// and for a link where it goes.
struct BookItem {
  std::string cls, text, turn, answer;
  std::string href, step;  // a link's
};

struct BookScreen {
  std::vector<BookItem> items;
};

struct BookSection {
  int number = 0;
  std::string file, heading;
  std::vector<BookScreen> screens;
  std::string end;              // "choices", "next" or "the-end"
  std::vector<BookItem> links;  // the items that link, in order
};

struct ReadBack {
  std::string error;
  std::map<std::string, std::string> files;  // name -> bytes
  std::map<int, BookSection> sections;       // by number
  std::vector<std::string> order;            // the files in the order of the zip
};

inline std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t semi = s.find(';', i);
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    out += name == "amp"    ? "&"
           : name == "lt"   ? "<"
           : name == "gt"   ? ">"
           : name == "quot" ? "\""
                            : "?";
    i = semi;
  }
  return out;
}

// Calls the visitor for each start tag (name, attributes, self-closing), end tag and text of
// well-formed markup without comments.
template <class Start, class End, class Text>
void WalkMarkup(std::string_view m, Start start, End end, Text text) {
  size_t at = 0;
  while (at < m.size()) {
    const size_t open = m.find('<', at);
    if (open != at) {
      text(Unescape(m.substr(at, open - at)));
      if (open == std::string_view::npos) return;
    }
    const size_t close = m.find('>', open);
    std::string_view tag = m.substr(open + 1, close - open - 1);
    at = close + 1;
    if (tag.starts_with("?") || tag.starts_with("!")) continue;
    if (tag.starts_with("/")) {
      end(std::string(tag.substr(1)));
      continue;
    }
    const bool self = tag.ends_with("/");
    if (self) tag.remove_suffix(1);
    const size_t space = tag.find(' ');
    std::map<std::string, std::string> attributes;
    for (size_t i = space; i != std::string_view::npos && i < tag.size();) {
      while (i < tag.size() && tag[i] == ' ') ++i;
      const size_t eq = tag.find("=\"", i);
      if (eq == std::string_view::npos) break;
      const size_t q = tag.find('"', eq + 2);
      attributes[std::string(tag.substr(i, eq - i))] = Unescape(tag.substr(eq + 2, q - eq - 2));
      i = q + 1;
    }
    const std::string name(tag.substr(0, space));
    start(name, attributes, self);
    if (self) end(name);
  }
}

inline ReadBack ReadBook(std::string_view epub) {
  ReadBack book;
  std::vector<pc::ZipEntry> entries;
  if (!pc::ReadZip(epub, entries, book.error, uint64_t{1} << 30)) return book;
  for (auto& e : entries) {
    book.order.push_back(e.name);
    book.files[e.name] = std::move(e.data);
  }
  for (const auto& [name, data] : book.files) {
    if (!name.starts_with("EPUB/sections-")) continue;
    BookSection* section = nullptr;
    BookItem* item = nullptr;
    std::vector<std::string> spans;  // the classes of the spans open
    bool heading = false;
    WalkMarkup(
        data,
        [&](const std::string& tag, std::map<std::string, std::string>& a, bool) {
          const std::string cls = a.count("class") ? a["class"] : "";
          if (tag == "section") {
            BookSection s;
            s.number = std::stoi(a["id"].substr(1));
            s.file = name.substr(5);
            s.screens.emplace_back();
            section = &(book.sections[s.number] = std::move(s));
          } else if (section == nullptr) {
            return;
          } else if (tag == "h2") {
            heading = true;
          } else if (tag == "hr") {
            section->screens.emplace_back();
          } else if (tag == "p") {
            section->screens.back().items.push_back({cls, "", "", "", "", ""});
            item = &section->screens.back().items.back();
            if (cls == "next" || cls == "the-end") section->end = cls;
            if (cls == "choice") section->end = "choices";
          } else if (tag == "a" && item != nullptr) {
            item->href = a["href"];
            item->step = a["data-step"];
          } else if (tag == "span") {
            spans.push_back(cls);
          }
        },
        [&](const std::string& tag) {
          if (tag == "p") {
            if (item != nullptr && !item->href.empty()) section->links.push_back(*item);
            item = nullptr;
          }
          if (tag == "span" && !spans.empty()) spans.pop_back();
          if (tag == "h2") heading = false;
          if (tag == "section") section = nullptr;
        },
        [&](const std::string& text) {
          if (heading && section != nullptr) section->heading += text;
          if (item == nullptr) return;
          if (!spans.empty() && spans.back() == "turn") {
            item->turn += text;
          } else if (!spans.empty() && spans.back() == "answer") {
            item->answer += text;
          } else {
            item->text += text;
          }
        });
  }
  return book;
}

// The section number a link's href names, when its file holds that section; else 0.
inline int LinkTarget(const ReadBack& book, const std::string& href) {
  const size_t hash = href.find('#');
  if (hash == std::string::npos || href.compare(hash + 1, 1, "s") != 0) return 0;
  const int number = std::stoi(href.substr(hash + 2));
  const auto it = book.sections.find(number);
  return it != book.sections.end() && it->second.file == href.substr(0, hash) ? number : 0;
}

}  // namespace yrnc::testing
