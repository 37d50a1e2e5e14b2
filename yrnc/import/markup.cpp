// The markup every story format shares, or that those reading Markdown share: HTML tags,
// Markdown's links, lists, quotes and code, the line marks of headings, rules and alignment,
// and the pairs of formatting marks.
#include <cstring>

#include "platform/text.h"
#include "yrnc/import/import_internal.h"

namespace yrnc::twine {

namespace {

// Reads the markup that does not belong to one story format, at the position where the lexer's
// loop stands. Markup picks the reader by the character found and by what the format allows, with
// the formatting marks tried last. Each reader returns the offset after what it consumed, or npos
// to leave the character as plain text. Paired marks also share closing_: the opening mark stores
// the offset of its partner, which is dropped when the loop gets there.
size_t LineEnd(std::string_view s, size_t i) {
  return std::min(s.find('\n', i), s.size());
}

}  // namespace

// The order matters, since FormattingMarks takes the first marker that fits: with "*" ahead of
// "**", the bold mark would be read as a single one.
const std::vector<std::string>& MarkdownMarkers() {
  static const std::vector<std::string> kMarkers = {"**", "__", "~~", "`", "*", "_"};
  return kMarkers;
}

// A Markdown link [text](address): its text stays, the link is noted.
size_t Lexer::MarkdownLink(size_t i) {
  if (s[i] != '[' || s.substr(i, 2) == "[[") return std::string_view::npos;
  const size_t close = FindIn(s, "](", i + 1);
  const size_t nl = FindIn(s, '\n', i);
  // All parts must stand before the end of the line. On the last line nl is npos, and so is a ')'
  // that is not found, so the comparison with >= rejects that case too.
  if (close == std::string_view::npos || close >= nl || FindIn(s, ')', close) >= nl)
    return std::string_view::npos;
  const size_t end = FindIn(s, ')', close);
  cx.Report_(Report::kNote, p, i,
             "a link to a web page (" + std::string(s.substr(close + 2, end - close - 2)) +
                 "): its text is kept, the link is not",
             "web-link");
  Text(i + 1, close);
  return end + 1;
}

// The closing run must repeat the opening ticks, which lets shorter runs stand inside: in
// "``a`b``" the text is a`b and the result is 7. The content is skipped by the main loop, so marks
// in it are not read.
size_t Lexer::Verbatim(size_t i) {
  size_t k = i;
  while (k < s.size() && s[k] == '`') ++k;
  const std::string ticks(s.substr(i, k - i));
  const size_t e = FindIn(s, ticks, k);
  if (e == std::string_view::npos) return e;
  cx.Formatting(p, i, "the verbatim marks " + ticks);
  Text(k, e);
  return e + ticks.size();
}

size_t Lexer::Markup(size_t i) {
  const char c = s[i];
  const bool line_start = LineStart(i);
  const bool markdown = format.Markdown();
  if (markdown && c == '`') return Verbatim(i);  // code
  if (markdown && line_start && c == '>' && i + 1 < s.size() && s[i + 1] == ' ') {
    FlushTo(i);
    cx.Formatting(p, i, "the quotation mark >");
    return i + 2;
  }
  if (markdown && line_start &&
      (s.substr(i, 2) == "- " || s.substr(i, 2) == "* " || s.substr(i, 2) == "+ ")) {
    // A list item starts a line of its own.
    Add(Item::kBreak, i);
    Add(Item::kText, i, "-");
    // Only the mark is consumed; the blank after it stays in the text, so "- tea" gives "-" and
    // then " tea".
    return i + 1;
  }
  if (c == '<' && i + 1 < s.size() && (IsAlpha(s[i + 1]) || s[i + 1] == '/' || s[i + 1] == '!')) {
    return HtmlTag(i);
  }
  if (line_start && format.LineMarks()) {
    const size_t nl = LineEnd(s, i);
    const std::string line = pc::Trim(s.substr(i, nl - i));
    if ((c == '=' || c == '<' || c == '|') && line.size() >= 2 &&
        line.find_first_not_of("=<>|") == std::string::npos) {
      // Alignment and column marks: a line of =, <, >, |.
      FlushTo(i);
      cx.Formatting(p, i, "the alignment marks " + pc::Trim(s.substr(i, nl - i)));
      // The newline itself is left for Run, which turns it into an item.
      return nl;
    }
    if (s.substr(i, 3) == "---" && line.find_first_not_of('-') == std::string::npos) {
      FlushTo(i);
      cx.Formatting(p, i, "a horizontal rule");
      return nl;
    }
    if (c == '#') {
      size_t k = i;
      while (k < s.size() && s[k] == '#') ++k;
      if (k < s.size() && (s[k] == ' ' || format.BareHashHeadings())) {
        Add(Item::kHeading, i);
        // One blank after the hashes goes with them: for "## Map" k is 2 and the text starts at 3.
        // The item does not record how many hashes there were.
        return s[k] == ' ' ? k + 1 : k;
      }
    }
  }
  return FormattingMarks(i);
}

// A marker with a partner later on its line is dropped, once for the pair.
size_t Lexer::FormattingMarks(size_t i) {
  const std::vector<std::string>& markers = format.Markers();
  // The pair was counted at its opening mark, so the closing one is dropped without a report.
  if (closing_.count(i)) {
    FlushTo(i);
    closing_.erase(i);
    for (const std::string& m : markers) {
      if (s.substr(i, m.size()) == m) return i + m.size();
    }
    return i + 1;
  }
  for (const std::string& m : markers) {
    if (s.substr(i, m.size()) != m) continue;
    if (m == "//" && i > 0 && s[i - 1] == ':') break;
    if (i + m.size() >= s.size() || IsBlank(s[i + m.size()])) break;
    if ((m == "_" || m == "*") && i > 0 && IsAlnum(s[i - 1])) break;
    const size_t nl = std::min(FindIn(s, '\n', i), s.size());
    size_t j = FindIn(s, m, i + m.size());
    while (j != std::string_view::npos && j < nl && IsBlank(s[j - 1])) j = FindIn(s, m, j + 1);
    // Leaving the loop, rather than trying the next marker, keeps a "**" without a partner from
    // being read as a "*".
    if (j == std::string_view::npos || j >= nl) break;
    if ((m == "_" || m == "*") && j + 1 < s.size() && IsAlnum(s[j + 1])) break;
    FlushTo(i);
    closing_.insert(j);
    cx.Formatting(p, i, "the formatting marks " + m);
    return i + m.size();
  }
  return std::string_view::npos;
}

// An HTML tag at i: line breaks and headings map, media and code are dropped, a link to a
// passage is a choice, the rest is formatting.
size_t Lexer::HtmlTag(size_t i) {
  if (s.substr(i, 4) == "<!--") {
    FlushTo(i);
    const size_t e = s.find("-->", i + 4);
    return e == std::string_view::npos ? s.size() : e + 3;
  }
  const size_t e = FindIn(s, '>', i);
  // A tag must close on its own line; otherwise the '<' stays text.
  if (e == std::string_view::npos || s.substr(i, e - i).find('\n') != std::string_view::npos) {
    return std::string_view::npos;
  }
  FlushTo(i);
  const bool closing = s[i + 1] == '/';
  size_t k = i + (closing ? 2 : 1);
  std::string name;
  while (k < e && (IsAlnum(s[k]) || s[k] == '-')) name += s[k++];
  name = pc::Lower(name);
  if (name == "script" || name == "style") {
    if (closing) return e + 1;
    size_t end = std::string_view::npos;
    for (size_t k2 = e; k2 + name.size() + 2 <= s.size(); ++k2) {
      if (s[k2] == '<' && s[k2 + 1] == '/' && pc::Lower(s.substr(k2 + 2, name.size())) == name) {
        end = k2;
        break;
      }
    }
    if (name == "script") {
      // The script is dropped, but the variables it names are still in use, so they are counted
      // first.
      cx.OtherUses(s.substr(e + 1, end == std::string_view::npos ? 0 : end - e - 1));
      cx.Drop(p, i, "javascript", "a <script> does not map; it is dropped");
    } else {
      cx.Drop(p, i, "css", "a <style> does not map; it is dropped");
    }
    if (end == std::string_view::npos) return s.size();
    const size_t gt = s.find('>', end);
    return gt == std::string_view::npos ? s.size() : gt + 1;
  }
  // Other closing tags vanish without a report, because the opening tag has already been dealt
  // with.
  if (closing) return e + 1;
  if (name == "br" || name == "p" || name == "div" || name == "hr") {
    Add(Item::kBreak, i);
    return e + 1;
  }
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
    Add(Item::kHeading, i);
    return e + 1;
  }
  static const char* const kMedia[] = {"img",   "audio",  "video",  "iframe", "source",
                                       "embed", "object", "canvas", "svg",    "picture"};
  for (const char* m : kMedia) {
    if (name == m) {
      cx.Drop(p, i, "media", "<" + name + "> does not map; it is dropped");
      return e + 1;
    }
  }
  static const char* const kInteractive[] = {"input", "button", "select", "textarea", "form"};
  for (const char* m : kInteractive) {
    if (name == m) {
      cx.Drop(p, i, "interaction", "<" + name + "> does not map; it is dropped");
      return e + 1;
    }
  }
  if (name == "a") {
    // <a data-passage="P">text</a> is a link to a passage (SugarCube, Snowman).
    std::string passage;
    size_t close = std::string_view::npos;
    for (size_t k2 = e; k2 + 3 < s.size() && k2 < e + kWindow; ++k2) {
      if (s[k2] == '<' && s[k2 + 1] == '/' && (s[k2 + 2] == 'a' || s[k2 + 2] == 'A') &&
          (s[k2 + 3] == '>' || s[k2 + 3] == ' ')) {
        close = k2;
        break;
      }
    }
    if (HtmlAttribute(s.substr(i, e + 1 - i), "data-passage", passage) &&
        close != std::string_view::npos) {
      std::string text;
      bool in_tag = false;
      // Tags inside the link are cut out of its text: "<b>Go</b>" becomes "Go".
      for (char ch : cx.Convert(p, e + 1, close)) {
        if (ch == '<') in_tag = true;
        if (!in_tag) text += ch;
        if (ch == '>') in_tag = false;
      }
      Target(i, pc::Trim(passage), Item::kLink, pc::Trim(text));
      const size_t gt = FindIn(s, '>', close);
      return gt == std::string_view::npos ? s.size() : gt + 1;
    }
    // Only the opening tag is consumed here, so the words after it are read as ordinary text.
    cx.Report_(Report::kNote, p, i, "an HTML link: its text is kept, the link is not", "web-link");
    return e + 1;
  }
  cx.Formatting(p, i, "<" + name + ">");
  return e + 1;
}

}  // namespace yrnc::twine
