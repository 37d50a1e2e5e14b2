/*
 * Turns one story into an EPUB gamebook of numbered, linked sections, and reads such a book back
 * so that the next edition can keep its numbers. ExportEpub checks the options first, then loads
 * the story, lets ReadBook make sections of it, numbers them against an earlier edition if there
 * is one, and hands the finished bytes to the output. MakeEpub settles the whole Layout before any
 * markup is written, because a link names the file of its target; its threads then share that
 * Layout read-only. ReadEdition searches for the exact markup that SectionMarkup, Link and Package
 * write, so both sides must change together. Story text stays in code page 437 until Shown
 * converts it, while titles and other options are UTF-8.
 */
#include "yrnc/epub.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "platform/cp437.h"
#include "platform/threads.h"
#include "platform/zip.h"
#include "reader/engine/engine.h"
#include "storykit/header.h"
#include "storykit/story_format.h"
#include "yrnc/cli.h"
#include "yrnc/files.h"
#include "yrnc/places.h"

#ifndef YRNC_VERSION
// Has to be a string literal, since ExportEpub joins it to "yrnc " by placing the two side by
// side.
#define YRNC_VERSION "0.0.0"
#endif

namespace yrnc {

namespace {

using book::Section;

// The EPUB container format wants exactly these bytes in the mimetype entry, without a line end.
constexpr std::string_view kMimetype = "application/epub+zip";
// The sections go into files of about this many bytes of markup: e-readers open a file at
// a time, and turn pages within one quickly.
constexpr size_t kPartBytes = 96 * 1024;
// The most an earlier edition is read to, packed and unpacked: a book yrnc makes is a small
// part of it, and a file or a zip bomb of any size costs no more.
constexpr size_t kMostPacked = size_t{256} << 20;
constexpr uint64_t kMostUnpacked = uint64_t{256} << 20;

// ---- Text ---------------------------------------------------------------------------------

void Escaped(std::string& out, std::string_view utf8) {
  // Going byte by byte is enough for UTF-8: the bytes of a longer character are all 0x80 or above,
  // so none can be mistaken for one of these four. The quote is replaced too, so the result fits
  // inside a double-quoted attribute as well as between tags.
  for (const char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

// The language of an element, as XHTML has it: both xml:lang and lang.
std::string LangAttributes(std::string_view lang) {
  // Begins with a space so that it can follow a tag's name directly. Layout::lang_ours uses this:
  // when it is empty, the tag around it is still well formed.
  std::string out = " xml:lang=\"";
  Escaped(out, lang);
  out += "\" lang=\"";
  Escaped(out, lang);
  return out + "\"";
}

// <tag>text</tag> and a line end.
void Element(std::string& out, std::string_view tag, std::string_view text) {
  out += '<';
  out += tag;
  out += '>';
  Escaped(out, text);
  out += "</";
  // The tag may carry attributes, which the closing tag must not repeat: `p class="author"` is
  // closed as `p`. Without a space, find gives npos and substr keeps the whole name.
  out += tag.substr(0, tag.find(' '));
  out += ">\n";
}

// Code page 437 text as the reader shows it, in UTF-8, escaped.
void Shown(std::string& out, std::string_view cp437) {
  Escaped(out, pc::Cp437ToUtf8(cp437));
}

std::string Hex8(uint32_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(8, '0');
  // Fills from the right, four bits at a time, so the result has eight digits whatever the value:
  // 0x1F gives "0000001f". The digits are lower case because ParseHex, which reads them back,
  // takes no capitals.
  for (int k = 7; k >= 0; --k, v >>= 4) s[static_cast<size_t>(k)] = kDigits[v & 0xF];
  return s;
}

std::string Hex2(uint8_t v) {
  // Keeps the last two of the eight digits: the key 'A', 0x41, becomes "41".
  return Hex8(v).substr(6);
}

std::string Number(int n) {
  return std::to_string(n);
}

// The 64-bit FNV-1a hash. Its results go into book identifiers and seed the section numbering, so
// a change here would give the same story another identity and other numbers. Passing another
// starting hash gives a second, different value for the same bytes.
uint64_t Fnv1a64(std::string_view bytes, uint64_t hash = 14695981039346656037ull) {
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return hash;
}

// ---- The sections ------------------------------------------------------------------------

struct Layout {
  // Two kinds of index meet here: numbers and part_of are indexed by a section's place in
  // Book::sections, part_first by file. The order vector holds places in Book::sections, sorted by
  // number.
  std::vector<int> numbers;     // of each section
  std::vector<size_t> order;    // the sections in the order of their numbers
  std::vector<size_t> part_of;  // the file each section goes in
  std::vector<int> part_first;  // the first number in each file
  // Empty when the book's language is English, as the words then need no mark of their own.
  std::string lang_ours;        // the attributes that mark the book's own English words
};

// A file is named after the lowest section number in it. ReadEdition recognises the files by this
// prefix and extension, and Package and MakeEpub both call this function so that manifest and
// archive agree.
std::string PartName(int first) {
  return "sections-" + Number(first) + ".xhtml";
}

// Takes a section's index, not its number. Section number 47 in the file that starts at 30 gives
// "sections-30.xhtml#s47"; the part after # is the id that SectionMarkup writes.
std::string Href(const Layout& layout, int section) {
  const auto s = static_cast<size_t>(section);
  return PartName(layout.part_first[layout.part_of[s]]) + "#s" + Number(layout.numbers[s]);
}

// "[A] Take the boat, turn to 47." and "[B] Run! Turn to 12."
void TurnTo(std::string& out, std::string_view shown, int number, const Layout& layout) {
  // Looks at the last byte of the code page 437 text, where these marks have their ASCII values. A
  // text that ends in none of them, or an empty one, is carried on with a comma: "Take the boat"
  // becomes "Take the boat, turn to 47."
  const char last = shown.empty() ? ' ' : shown.back();
  const bool sentence = last == '.' || last == '!' || last == '?' || last == ':' || last == ';';
  out += "<span class=\"turn\"" + layout.lang_ours + ">";
  out += sentence ? " Turn to " : ", turn to ";
  out += Number(number) + ".</span>";
}

void Link(std::string& out, const Layout& layout, const book::Link& link, std::string_view text) {
  out += "<a href=\"" + Href(layout, link.to) + "\" data-step=\"";
  // data-step records which key leads here, so that a later edition can tell the links of a
  // section apart. ReadSections expects either "next" or exactly two hex digits.
  out += link.key == book::kNoKey ? "next" : Hex2(static_cast<uint8_t>(link.key));
  out += "\">";
  Shown(out, text);
  TurnTo(out, text, layout.numbers[static_cast<size_t>(link.to)], layout);
  out += "</a>";
}

void Screen(std::string& out, const book::Screen& screen, const Section& s, bool last,
            const Layout& layout) {
  using yarnspin::LineKind;
  // One flag for each link of the section, set once the link has been written. It keeps a link
  // from appearing twice and shows, after the blocks, which links still lack a line.
  std::vector<bool> linked(s.links.size(), false);
  // Empty lines around a page are the screen's layout; between its blocks they are gaps.
  size_t first = 0, end = screen.blocks.size();
  while (first < end && screen.blocks[first].kind == LineKind::kEmpty) ++first;
  while (end > first && screen.blocks[end - 1].kind == LineKind::kEmpty) --end;
  // Two cases write their whole output and continue; the others open a paragraph and break, and
  // the shared lines after the switch fill it and close it. A new case must do one or the other,
  // or the tags will not match.
  for (size_t b = first; b < end; ++b) {
    const book::Block& block = screen.blocks[b];
    switch (block.kind) {
      case LineKind::kEmpty:
        out += "<div class=\"gap\"></div>\n";
        continue;
      case LineKind::kCentred:
        out += "<p class=\"centre\">";
        break;
      case LineKind::kRule:
        // Eighty copies of a character: drawn as far as the line goes, not read out.
        out += "<p class=\"rule\" aria-hidden=\"true\">";
        break;
      case LineKind::kChoice:
        // Choices become links on the section's last screen, where the reader really chooses. On
        // an earlier screen, or without a letter, the line is printed as plain text below.
        if (last && block.letter != 0 && s.end == Section::End::kChoices) {
          for (size_t k = 0; k < s.links.size(); ++k) {
            // Skipping links already written lets two lines with the same letter take two links
            // with that key, one each, in the order of the links.
            if (s.links[k].key != static_cast<uint8_t>(block.letter) || linked[k]) continue;
            linked[k] = true;
            out += "<p class=\"choice\">";
            Link(out, layout, s.links[k], block.text);
            out += "</p>\n";
            break;
          }
          // Goes on to the next block, past the shared paragraph code. A choice line for which no
          // unwritten link has its key therefore puts nothing in the book.
          continue;
        }
        out += "<p class=\"choice-line\">";
        break;
      default:
        out += "<p>";
        break;
    }
    Shown(out, block.text);
    out += "</p>\n";
  }
  // The prompt comes after the screen's blocks, with the book's answer beside it as if it had been
  // typed.
  if (screen.asks) {
    out += "<p class=\"prompt\">";
    Shown(out, screen.prompt);
    out += " <span class=\"answer\">";
    Shown(out, screen.answer);
    out += "</span></p>\n";
  }
  if (!last || s.end != Section::End::kChoices) return;
  // A key the page offers without a line that shows it (its choice line is a variable's
  // value that no line shows): the key alone.
  for (size_t k = 0; k < s.links.size(); ++k) {
    if (linked[k]) continue;
    const char key = static_cast<char>(s.links[k].key);
    out += "<p class=\"choice\">";
    // The key goes through Link as if it were the text of the line: the key B and section 12 give
    // "[B], turn to 12."
    Link(out, layout, s.links[k], std::string("[") + key + "]");
    out += "</p>\n";
  }
}

// Writes one section: `index` is its place in Book::sections, while the number shown comes from
// the layout. The id serves the links; data-page and data-state hold the fingerprint and state
// that ReadSections takes from an earlier edition.
void SectionMarkup(std::string& out, const Section& s, size_t index, const Layout& layout) {
  const int number = layout.numbers[index];
  out += "<section class=\"section\" id=\"s" + Number(number) + "\" data-page=\"" +
         Hex8(s.fingerprint) + "\"";
  // A state of zero is left out, and ReadSections accepts a section without the attribute.
  if (s.state != 0) out += " data-state=\"" + Hex8(s.state) + "\"";
  // The story starts at index 0, which is also where the contents page and the how-to page point
  // with Href(layout, 0).
  if (index == 0) out += " epub:type=\"bodymatter\"";
  out += ">\n<h2" + layout.lang_ours + " aria-label=\"Section " + Number(number) + "\">" +
         Number(number) + "</h2>\n";
  for (size_t k = 0; k < s.screens.size(); ++k) {
    if (k > 0) out += "<hr class=\"pause\"/>\n";
    // The flag tells Screen that this is the last screen, the one where choices turn into links.
    Screen(out, s.screens[k], s, k + 1 == s.screens.size(), layout);
  }
  // A section that ends this way needs at least one link, as links[0] is read unchecked. Sections
  // with choices have had their links from Screen already, so nothing is added for them here.
  if (s.end == Section::End::kNext) {
    out += "<p class=\"next\"" + layout.lang_ours + "><a href=\"" + Href(layout, s.links[0].to) +
           "\" data-step=\"next\">Turn to " +
           Number(layout.numbers[static_cast<size_t>(s.links[0].to)]) + ".</a></p>\n";
  } else if (s.end == Section::End::kTheEnd) {
    out += "<p class=\"the-end\"" + layout.lang_ours + ">THE END</p>\n";
  }
  out += "</section>\n";
}

// ---- The files ---------------------------------------------------------------------------

std::string Document(const EpubInfo& info, std::string_view title, std::string_view body,
                     std::string_view lang) {
  // Wraps a body in a complete XHTML page. The title is plain text and is escaped here; the body
  // goes in as it stands, so callers must have escaped it. An empty `lang` means the story's
  // language; pages in the book's own English pass "en".
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"";
  out += LangAttributes(lang.empty() ? info.language : lang);
  out += ">\n<head>\n<meta charset=\"UTF-8\"/>\n";
  Element(out, "title", title);
  out +=
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"book.css\"/>\n</head>\n"
      "<body>\n";
  out += body;
  out += "</body>\n</html>\n";
  return out;
}

// The book's title in a page of its own words: marked with the story's language.
std::string TitleIn(const EpubInfo& info) {
  std::string out = "<span" + LangAttributes(info.language) + ">";
  Escaped(out, info.title);
  return out + "</span>";
}

std::string TitlePage(const EpubInfo& info) {
  std::string body =
      "<section class=\"titlepage\" epub:type=\"titlepage\">\n<h1>" + TitleIn(info) + "</h1>\n";
  // The author is optional: ExportEpub leaves it empty when --author was not given, and then
  // neither this line nor dc:creator in Package is written.
  if (!info.author.empty()) Element(body, "p class=\"author\"", info.author);
  body += "<p class=\"subtitle\">A gamebook</p>\n</section>\n";
  return Document(info, info.title, body, "en");
}

// The navigation document, which EPUB 3 requires. The landmarks are for reading systems, so they
// are hidden on the page. Their link to nav.xhtml#toc depends on the id above and on the name
// MakeEpub gives this file. The text promises section 1, so the section at index 0 is expected to
// have that number.
std::string ContentsPage(const EpubInfo& info, const Layout& layout) {
  std::string body =
      "<nav epub:type=\"toc\" id=\"toc\" role=\"doc-toc\" aria-labelledby=\"toc-title\">\n"
      "<h1 id=\"toc-title\">Contents</h1>\n<ol>\n"
      "<li><a href=\"title.xhtml\">Title page</a></li>\n"
      "<li><a href=\"howto.xhtml\">How to read this book</a></li>\n"
      "<li><a href=\"" +
      Href(layout, 0) +
      "\">The story begins: section 1</a></li>\n</ol>\n</nav>\n"
      "<nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\">\n<h2>Landmarks</h2>\n"
      "<ol>\n<li><a epub:type=\"toc\" href=\"nav.xhtml#toc\">Contents</a></li>\n"
      "<li><a epub:type=\"bodymatter\" href=\"" +
      Href(layout, 0) + "\">The story begins</a></li>\n</ol>\n</nav>\n";
  return Document(info, "Contents", body, "en");
}

std::string HowToRead(const EpubInfo& info, const book::Book& book, const Layout& layout) {
  std::string body =
      "<section class=\"howto\">\n<h1>How to read this book</h1>\n"
      "<p>This is a gamebook: you do not read it from the front to the back. Begin at "
      "section 1. At the end of each section you choose what to do next, and each choice "
      "says which section to turn to, as in \xE2\x80\x9C[A] Take the boat, turn to "
      "47.\xE2\x80\x9D Follow its link, or turn to that number. A section that goes on "
      "without a choice ends with the number to turn to.</p>\n"
      "<p>Your reading system\xE2\x80\x99s Back takes you to the section before, and its "
      "bookmarks keep your place. When you reach THE END the story is over; begin again at "
      "section 1 and choose differently.</p>\n";
  if (!book.prompts.empty()) {
    body +=
        "<p>Where the story asks you to type something, this book has answered for "
        "you:</p>\n<ul>\n";
    // The pairs already listed, compared in code page 437. The same question with the same answer
    // at several places is listed once; the same question with two answers gives two entries.
    std::vector<std::pair<std::string, std::string>> listed;
    for (const book::Prompt& p : book.prompts) {
      const std::pair<std::string, std::string> item{p.prompt, p.answer};
      if (std::find(listed.begin(), listed.end(), item) != listed.end()) continue;
      listed.push_back(item);
      // The page is in English but the prompt and the answer are the story's words, so they are
      // marked with its language, for speech and hyphenation.
      body += "<li><span" + LangAttributes(info.language) + ">";
      Shown(body, p.prompt);
      body += " <span class=\"answer\">";
      Shown(body, p.answer);
      body += "</span></span></li>\n";
    }
    body += "</ul>\n";
  }
  body += "<p class=\"begin\"><a href=\"" + Href(layout, 0) +
          "\">Begin the story at section 1.</a></p>\n</section>\n";
  return Document(info, "How to read this book", body, "en");
}

// The class names are those that Screen, SectionMarkup and the pages above write. A rule line
// holds eighty characters, so it is kept on one line and cut at the edge instead of wrapping.
constexpr std::string_view kStyle = R"(body { margin: 0 4%; line-height: 1.4; }
h1 { text-align: center; margin: 2em 0 1em; }
h2 { text-align: center; font-size: 1.4em; margin: 2.5em 0 1em; }
p { margin: 0.5em 0; }
.titlepage { text-align: center; margin-top: 20%; }
.subtitle, .author { text-align: center; font-style: italic; }
.centre { text-align: center; }
.rule { text-align: center; white-space: nowrap; overflow: hidden; }
.gap { height: 0.6em; }
hr.pause { border: 0; border-top: 1px solid; width: 30%; margin: 1.5em auto; }
.choice { margin: 0.6em 0 0.6em 1.5em; }
.next { margin-top: 1em; font-style: italic; }
.the-end { text-align: center; font-weight: bold; letter-spacing: 0.3em; margin-top: 1.5em; }
.answer { font-weight: bold; }
)";

// The form EPUB asks of dcterms:modified: UTC, whole seconds, and a closing Z. gmtime_r is what
// makes the Z true whatever the local time zone.
std::string IsoTime(int64_t t) {
  const time_t when = static_cast<time_t>(t);
  std::tm tm{};
  gmtime_r(&when, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

void Meta(std::string& out, std::string_view property, std::string_view value) {
  Element(out, "meta property=\"" + std::string(property) + "\"", value);
}

// Writes the package document: metadata, the manifest of files and the spine, which is the reading
// order. Each item listed must be added to the archive by MakeEpub under EPUB/, as the hrefs are
// relative to this document.
std::string Package(const EpubInfo& info, const Layout& layout) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"uid\" xml:lang=\"";
  Escaped(out, info.language);
  out += "\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  // ReadEdition looks for this opening tag letter by letter, id included, to learn which book an
  // earlier edition is.
  Element(out, "dc:identifier id=\"uid\"", info.identifier);
  Element(out, "dc:title", info.title);
  Element(out, "dc:language", info.language);
  if (!info.author.empty()) Element(out, "dc:creator", info.author);
  Meta(out, "dcterms:modified", IsoTime(info.modified));
  // What a reader needs to know before choosing the book (EPUB Accessibility 1.1).
  Meta(out, "schema:accessMode", "textual");
  Meta(out, "schema:accessModeSufficient", "textual");
  for (const char* feature :
       {"structuralNavigation", "tableOfContents", "readingOrder", "displayTransformability"}) {
    Meta(out, "schema:accessibilityFeature", feature);
  }
  Meta(out, "schema:accessibilityHazard", "none");
  // These statements are promises to readers who depend on them. Adding pictures, sound or motion
  // to the book, or dropping the contents page, would make them untrue.
  Meta(out, "schema:accessibilitySummary",
       "A gamebook in text alone: numbered sections, each with its number as a heading. Every "
       "choice is a link that says which section it turns to, and the contents page leads to "
       "the start and to how to read the book. No images, sound, video or motion; the text "
       "takes the reading system's fonts, sizes and colours.");
  out += "<meta name=\"generator\" content=\"";
  Escaped(out, info.generator);
  out +=
      "\"/>\n</metadata>\n<manifest>\n"
      "<item id=\"css\" href=\"book.css\" media-type=\"text/css\"/>\n"
      "<item id=\"title\" href=\"title.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
      "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
      "properties=\"nav\"/>\n"
      "<item id=\"howto\" href=\"howto.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
  // The first number of each file differs from the others, so the ids made from them are unique.
  // The spine uses the same ids in the same order, which means that paging straight through goes
  // by section number.
  for (const int first : layout.part_first) {
    out += "<item id=\"s" + Number(first) + "\" href=\"" + PartName(first) +
           "\" media-type=\"application/xhtml+xml\"/>\n";
  }
  out +=
      "</manifest>\n<spine>\n<itemref idref=\"title\"/>\n<itemref idref=\"nav\"/>\n"
      "<itemref idref=\"howto\"/>\n";
  for (const int first : layout.part_first) out += "<itemref idref=\"s" + Number(first) + "\"/>\n";
  out += "</spine>\n</package>\n";
  return out;
}

// The full-path must match the name under which MakeEpub stores the package document, and
// ReadEdition looks for that name too.
constexpr std::string_view kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n<rootfile full-path=\"EPUB/package.opf\" "
    "media-type=\"application/oebps-package+xml\"/>\n</rootfiles>\n</container>\n";

// About the bytes of a section's markup: its text and so much for each element.
size_t SizeOf(const Section& s) {
  // The constants stand for tags and attributes. A section with two links and one screen of three
  // 50-byte blocks, without a prompt, counts 160 + 220 + 30 + 3 * 80 = 650. Being wrong moves the
  // border between files and does no more, as an earlier edition is read by section number, not by
  // file name.
  size_t bytes = 160 + 110 * s.links.size();
  for (const book::Screen& screen : s.screens) {
    bytes += 30 + screen.prompt.size() + screen.answer.size();
    for (const book::Block& b : screen.blocks) bytes += 30 + b.text.size();
  }
  return bytes;
}

}  // namespace

// Builds the whole archive in memory and returns its bytes. `numbers` holds one number for each
// section, by index; they must be positive and distinct, because they serve as ids, link targets
// and file names.
std::string MakeEpub(const book::Book& book, const std::vector<int>& numbers,
                     const EpubInfo& info) {
  Layout layout;
  layout.numbers = numbers;
  const size_t n = book.sections.size();
  layout.order.resize(n);
  for (size_t k = 0; k < n; ++k) layout.order[k] = k;
  std::sort(layout.order.begin(), layout.order.end(),
            [&](size_t a, size_t b) { return numbers[a] < numbers[b]; });
  // Tests for "en" itself or the prefix "en-", so en-GB counts as English while another tag that
  // merely begins with those two letters does not.
  if (!(info.language == "en" || info.language.starts_with("en-"))) {
    layout.lang_ours = LangAttributes("en");
  }
  // The sections into files, in the order of their numbers, each file about kPartBytes of
  // markup (as SizeOf guesses it: links name the file of their section, so the files are
  // settled before any is written).
  layout.part_of.assign(n, 0);
  // The first file exists from the start, so there is at least one; the clamp of the thread count
  // below needs that.
  layout.part_first.assign(1, n > 0 ? numbers[layout.order[0]] : 1);
  std::vector<std::vector<size_t>> members(1);
  size_t bytes = 0;
  for (const size_t s : layout.order) {
    const size_t size = SizeOf(book.sections[s]);
    // With a limit of 98304, a file at 90000 is closed before a section of 10000. The test for
    // bytes > 0 lets a section larger than the limit have a file to itself, without an empty one
    // before it.
    if (bytes > 0 && bytes + size > kPartBytes) {
      layout.part_first.push_back(numbers[s]);
      members.emplace_back();
      bytes = 0;
    }
    bytes += size;
    layout.part_of[s] = layout.part_first.size() - 1;
    members.back().push_back(s);
  }
  // Each file written and deflated on its own, on as many processors as help.
  const size_t count = members.size();
  std::vector<std::string> parts(count);
  std::vector<pc::Deflated> packed(count);
  // The counter hands each file to one thread, which alone writes parts[p] and packed[p]. Neither
  // vector changes size meanwhile, so no lock is needed.
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t p = next++; p < count; p = next++) {
      std::string markup;
      for (const size_t s : members[p]) SectionMarkup(markup, book.sections[s], s, layout);
      const int first = layout.part_first[p];
      // A file's range runs up to the number before the next file's first, whether or not that
      // number is in use: if the next file starts at 47, this one ends at 46. The last file ends
      // at the highest number there is.
      const int last = p + 1 < count ? layout.part_first[p + 1] - 1 : numbers[layout.order.back()];
      parts[p] = Document(info, info.title + ": sections " + Number(first) + " to " + Number(last),
                          markup, {});
      packed[p] = pc::Deflate(parts[p]);
    }
  };
  {
    const int threads = std::clamp(std::min(pc::UsableProcessors(), 8), 1, static_cast<int>(count));
    // This thread works too, so one helper fewer is started. Leaving the block joins the jthreads,
    // and the archive below may read the results only after that.
    std::vector<std::jthread> helpers;
    for (int k = 1; k < threads; ++k) helpers.push_back(pc::Beside(work));
    work();
  }

  pc::ZipWriter zip(info.modified);
  // The EPUB container format requires mimetype to be the first entry and stored uncompressed, so
  // that the type can be told from the first bytes of the file. Keep it ahead of the others.
  zip.Add("mimetype", kMimetype, pc::ZipWriter::Method::kStored);
  zip.Add("META-INF/container.xml", kContainer, pc::ZipWriter::Method::kDeflated);
  zip.Add("EPUB/package.opf", Package(info, layout), pc::ZipWriter::Method::kDeflated);
  zip.Add("EPUB/book.css", kStyle, pc::ZipWriter::Method::kDeflated);
  zip.Add("EPUB/title.xhtml", TitlePage(info), pc::ZipWriter::Method::kDeflated);
  zip.Add("EPUB/nav.xhtml", ContentsPage(info, layout), pc::ZipWriter::Method::kDeflated);
  zip.Add("EPUB/howto.xhtml", HowToRead(info, book, layout), pc::ZipWriter::Method::kDeflated);
  for (size_t p = 0; p < count; ++p) {
    // Added in the order of the files, not the order in which threads finished, so the number of
    // processors does not change the archive.
    zip.Add("EPUB/" + PartName(layout.part_first[p]), parts[p], packed[p]);
  }
  return zip.Finish();
}

// ---- An earlier edition ------------------------------------------------------------------

namespace {

// Undoes Escaped in a single pass, so nothing is decoded twice: "&amp;lt;" gives "&lt;" and not
// "<". An entity it does not know is copied as it stands, and so is the rest of the text after an
// & without a semicolon.
std::string Unescaped(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t semi = s.find(';', i);
    if (semi == std::string_view::npos) {
      out += s.substr(i);
      break;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else
      out += s.substr(i, semi - i + 1);
    i = semi;
  }
  return out;
}

// The attributes of the tag that begins at `at` (its '<'), up to its '>'.
std::vector<std::pair<std::string_view, std::string>> Attributes(std::string_view text, size_t at) {
  std::vector<std::pair<std::string_view, std::string>> attributes;
  // Stopping at the first > is right for the markup written above, since Escaped turns that
  // character into &gt; inside values.
  const size_t end = text.find('>', at);
  if (end == std::string_view::npos) return attributes;
  const std::string_view tag = text.substr(at, end - at);
  // Takes name="value" pairs one after the other: `<a href="x" data-step="41"` gives href with x
  // and data-step with 41. It ends at the first pair that is not complete. The names are views
  // into `text`, which must outlive the result; the values are copies.
  for (size_t i = tag.find(' '); i != std::string_view::npos && i < tag.size();) {
    while (i < tag.size() && tag[i] == ' ') ++i;
    const size_t eq = tag.find("=\"", i);
    if (eq == std::string_view::npos) break;
    const size_t close = tag.find('"', eq + 2);
    if (close == std::string_view::npos) break;
    attributes.emplace_back(tag.substr(i, eq - i), Unescaped(tag.substr(eq + 2, close - eq - 2)));
    i = close + 1;
  }
  return attributes;
}

// The pointer leads into the vector passed in, so the vector must be kept in a variable for as
// long as the value is used.
const std::string* Attribute(const std::vector<std::pair<std::string_view, std::string>>& a,
                             std::string_view name) {
  for (const auto& [n, v] : a) {
    if (n == name) return &v;
  }
  return nullptr;
}

bool ParseHex(std::string_view s, uint32_t& v) {
  // Eight digits fill 32 bits, so a longer text is refused rather than losing its top. On failure
  // `v` may already hold part of the value.
  if (s.empty() || s.size() > 8) return false;
  v = 0;
  for (const char c : s) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return true;
}

// Reads "s47" as 47. Zero means no valid number, which also rules out "s0". At most nine digits
// are taken, so the largest result, 999999999, fits an int.
int ParseSectionNumber(std::string_view id) {
  if (id.size() < 2 || id[0] != 's' || id.size() > 10) return 0;
  int n = 0;
  for (const char c : id.substr(1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

void ReadSections(std::string_view text, book::Edition& edition) {
  // The section that the links being read belong to. It points into edition.sections, whose
  // elements may move when it grows, so it is set again after each push_back.
  book::OldSection* current = nullptr;
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<section ")) {
      const auto a = Attributes(text, at);
      const std::string* id = Attribute(a, "id");
      const std::string* page = Attribute(a, "data-page");
      // Cleared before the checks, so that the links of a section that is refused are not credited
      // to the one before it.
      current = nullptr;
      if (id == nullptr || page == nullptr) continue;
      book::OldSection s;
      s.number = ParseSectionNumber(*id);
      const std::string* state = Attribute(a, "data-state");
      if (s.number == 0 || !ParseHex(*page, s.fingerprint) ||
          (state != nullptr && !ParseHex(*state, s.state))) {
        continue;
      }
      edition.sections.push_back(std::move(s));
      current = &edition.sections.back();
    } else if (rest.starts_with("<a ") && current != nullptr) {
      const auto a = Attributes(text, at);
      const std::string* href = Attribute(a, "href");
      const std::string* step = Attribute(a, "data-step");
      if (href == nullptr || step == nullptr) continue;
      const size_t hash = href->find('#');
      // The file name before the # is ignored: the section number alone says where the link goes,
      // however that edition was split into files.
      const int to = hash == std::string::npos ? 0 : ParseSectionNumber(href->substr(hash + 1));
      uint32_t key = 0;
      if (to == 0) continue;
      if (*step == "next") {
        current->links.emplace_back(book::kNoKey, to);
      } else if (step->size() == 2 && ParseHex(*step, key)) {
        current->links.emplace_back(static_cast<int>(key), to);
      }
    }
  }
}

}  // namespace

// Returns true only for a book with an identifier and at least one section that could be read.
// When the archive itself cannot be read, `edition` is untouched; after the later failure it may
// be partly filled, so callers must not use it when this returns false.
bool ReadEdition(std::string_view epub, book::Edition& edition, std::string& error) {
  std::vector<pc::ZipEntry> entries;
  if (!pc::ReadZip(epub, entries, error, kMostUnpacked)) return false;
  edition = {};
  bool package = false;
  for (const pc::ZipEntry& e : entries) {
    if (e.name == "EPUB/package.opf") {
      package = true;
      const std::string open = "<dc:identifier id=\"uid\">";
      const size_t at = e.data.find(open);
      // When the opening tag is missing, `at` is npos and this search finds nothing either, so the
      // identifier stays empty and the book is refused at the end.
      const size_t end = e.data.find("</dc:identifier>", at);
      if (at != std::string::npos && end != std::string::npos) {
        edition.identifier =
            Unescaped(std::string_view(e.data).substr(at + open.size(), end - at - open.size()));
      }
    } else if (e.name.starts_with("EPUB/sections-") && e.name.ends_with(".xhtml")) {
      ReadSections(e.data, edition);
    }
  }
  if (!package || edition.identifier.empty() || edition.sections.empty()) {
    error = "not a book that yrnc made (it has no sections that say their pages)";
    return false;
  }
  return true;
}

bool ReadEditionFile(const std::string& path, book::Edition& edition, std::string& error) {
  std::string data;
  const int failed = pc::ReadWholeFile(path, data, kMostPacked);
  // The size limit has its own message because the system's text for EFBIG would not say what the
  // limit is: kMostPacked >> 20 is 256.
  if (failed == EFBIG) {
    error = "larger than any book yrnc makes (more than " + std::to_string(kMostPacked >> 20) +
            " MiB): not read";
    return false;
  }
  if (failed != 0) {
    error = std::strerror(failed);
    return false;
  }
  return ReadEdition(data, edition, error);
}

// The same story name and title give the same identifier on each run, which is how ExportEpub
// recognises its own earlier book. A change of either, or of the way the seed is put together,
// makes it another book.
std::string BookIdentifier(std::string_view story_name, std::string_view title) {
  std::string seed = "yarnspin book\n";
  seed += story_name;
  seed += '\n';
  seed += title;
  // Two 64-bit hashes make the 32 hex digits. The second starts from a value derived from the
  // first, so that it does not simply repeat it.
  const uint64_t high = Fnv1a64(seed), low = Fnv1a64(seed, high ^ 0x9E3779B97F4A7C15ull);
  std::string hex = Hex8(static_cast<uint32_t>(high >> 32)) + Hex8(static_cast<uint32_t>(high)) +
                    Hex8(static_cast<uint32_t>(low >> 32)) + Hex8(static_cast<uint32_t>(low));
  // A UUID of version 8 (made by the application's own rule) and the RFC 4122 variant.
  hex[12] = '8';
  // The variant allows just the digits 8, 9, a and b here; two bits of a hash of the other digits
  // choose one. The version digit has to be in place before this, as it is part of what is hashed.
  hex[16] = "89ab"[Fnv1a64(hex) & 3];
  return "urn:uuid:" + hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
         hex.substr(16, 4) + '-' + hex.substr(20);
}

// ---- The command -------------------------------------------------------------------------

namespace {

// The story's name: its file name without the extension, in capitals (lamp.spin and
// LAMP.YRN are one story).
std::string StoryName(const std::string& path) {
  std::string name = BaseName(DefaultStoryName(path));
  // Removes the four characters of ".YRN" that DefaultStoryName ends with: "LAMP.YRN" leaves
  // "LAMP".
  return name.substr(0, name.size() - 4);
}

// The title @title stored in the header (`cp437`, as the header holds it), or nothing.
std::string HeaderTitle(std::string_view cp437) {
  std::string title = pc::Cp437ToUtf8(cp437);
  while (!title.empty() && title.back() == ' ') title.pop_back();
  // For a title of nothing but spaces, the loop has left an empty string and the search gives
  // npos. The min turns that into 0, as substr would throw on a position past the end.
  return title.substr(std::min(title.find_first_not_of(' '), title.size()));
}

// UTF-8 text as code page 437 that the reader's line editor takes as typed, or false.
bool TypedAnswer(std::string_view utf8, std::string& cp437) {
  cp437.clear();
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const size_t length = pc::DecodeUtf8(utf8, i, cp);
    if (length == 0) return false;
    i += length;
    const int b = pc::UnicodeToCp437(cp);
    // Code page 437 also has pictures at 0x01 to 0x1F and at 0x7F, but as typed input those codes
    // are control keys, so characters that map to them are refused.
    if (b < 0x20 || b == 0x7F) return false;
    cp437 += static_cast<char>(b);
  }
  return true;
}

int64_t ModifiedTime() {
  // Reproducible builds name the time (https://reproducible-builds.org/specs/source-date-epoch/).
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch) {
    char* end = nullptr;
    const long long t = std::strtoll(epoch, &end, 10);
    // The whole value must be a number: "12x" stops at the x, and then the current time is used,
    // as it is for a negative number.
    if (*end == '\0' && t >= 0) return t;
  }
  return static_cast<int64_t>(std::time(nullptr));
}

std::string Quoted(std::string_view cp437) {
  return "'" + pc::Cp437ToUtf8(cp437) + "'";
}

std::string SlotName(uint8_t slot) {
  // Slots count the letters from 1, so slot 14 is 'A' + 13, which is 'N'. Slot 0 stands for names
  // that are not letters.
  return slot == 0 ? std::string("a name that is not a letter")
                   : std::string(1, static_cast<char>('A' + slot - 1));
}

}  // namespace

// Runs export --epub. Mistakes in the options return kExitUsage before the story is opened;
// trouble with the story or a file returns kExitFault. Notes and errors go to `err`, because `out`
// may be carrying the book itself. The call must name at least one file.
int ExportEpub(const Invocation& call, Io& io) {
  std::ostream& out = io.out;
  std::ostream& err = io.err;
  if (call.files.size() > 1) return Usage(err, "'export --epub' makes a book of one story");
  book::Options options;
  for (const std::string& value : call.Values(Opt::kAnswer)) {
    // --answer N=Robin: the answer to every prompt that asks for N.
    std::string cp437;
    // The name is one ASCII character followed by the equals sign. "N=" passes and gives an empty
    // answer.
    if (value.size() < 2 || value[1] != '=' || static_cast<uint8_t>(value[0]) >= 0x80) {
      return Usage(err, "--answer takes a variable's name and its answer: --answer N=Robin");
    }
    if (!TypedAnswer(std::string_view(value).substr(2), cp437)) {
      return Usage(err, "the answer '" + value.substr(2) +
                            "' holds a character that cannot be typed at the reader (every "
                            "character must exist in code page 437)");
    }
    // Measured after the conversion, where each character is one byte; in UTF-8 an accented letter
    // would count twice.
    if (cp437.size() > 40) {
      return Usage(err, "the answer '" + value.substr(2) +
                            "' is longer than the 40 characters a variable holds");
    }
    const uint8_t slot = yarnspin::VariableSlot(static_cast<uint8_t>(value[0]));
    options.answers[slot] = cp437;
    // Kept apart from the text so that an empty answer differs from none. When two answers fall
    // into the same slot, the later one stands.
    options.answered[slot] = true;
  }
  // The story's own language (@language) unless --language names another; English without.
  std::string language = call.Value(Opt::kLanguage);
  // Has is asked as well as the value, so that an empty --language is checked too and not taken
  // for one that was not given.
  if (call.Has(Opt::kLanguage) && !storykit::IsLanguageTag(language)) {
    return Usage(err, "'" + language + "' is no language tag (such as en, fr or pt-BR)");
  }
  for (const Opt o : {Opt::kTitle, Opt::kAuthor, Opt::kIdentifier}) {
    const std::string& text = call.Value(o);
    if (call.Has(o) && text.empty())
      return Usage(err, std::string(OptionName(o)) + " needs a value");
    for (size_t i = 0; i < text.size();) {
      char32_t cp = 0;
      const size_t length = pc::DecodeUtf8(text, i, cp);
      // Besides looking odd, most control characters are not allowed in XML at all, not even
      // escaped, and one in a title would make the book's files unreadable.
      if (length == 0 || cp < 0x20 || cp == 0x7F) {
        return Usage(err,
                     std::string(OptionName(o)) + " takes UTF-8 text without control characters");
      }
      i += length;
    }
  }
  std::string title = call.Value(Opt::kTitle), author = call.Value(Opt::kAuthor);
  std::string identifier = call.Value(Opt::kIdentifier), previous = call.Value(Opt::kPrevious);
  const bool has_output = call.Has(Opt::kOutput), has_previous = call.Has(Opt::kPrevious);
  const std::string& output = call.Value(Opt::kOutput);

  const std::string& name = call.files[0];
  std::string file;
  Places places;
  if (!LoadStory(name, file, &places, err)) return kExitFault;
  // A file no longer than its record has no text, so text_size below is at least 1.
  if (file.size() <= storyfile::kRecordSize) {
    err << "yrnc: " << name << ": the file holds no story text\n";
    return kExitFault;
  }
  const auto text_size = static_cast<int64_t>(file.size()) - storyfile::kRecordSize;
  const std::string story = StoryName(name);
  const storykit::HeaderTexts header = storykit::ReadHeaderTexts(file);
  // The title comes from --title, then from the story's header, then from its file name. It must
  // be settled before BookIdentifier is called, since it is part of the identifier.
  if (title.empty()) title = HeaderTitle(header.title);
  if (title.empty()) title = story;
  if (language.empty()) language = header.language;
  if (language.empty()) language = "en";

  const book::Book book = book::ReadBook(file, options);
  if (!book.failure.empty()) {
    err << "yrnc: " << name << ": " << book.failure << "; nothing written\n";
    return kExitFault;
  }
  if (!book.unanswered.empty()) {
    // Names all the open prompts before giving up, so that one run shows each --answer that is
    // needed.
    for (const book::Prompt& p : book.unanswered) {
      err << "yrnc: " << name << ": " << places.Name(p.at, text_size) << " asks the reader to type "
          << Quoted(p.prompt) << " (into " << SlotName(p.slot)
          << "), and a book has no keyboard: give the book's answer with --answer "
          << (p.slot == 0 ? '1' : static_cast<char>('A' + p.slot - 1)) << "=TEXT\n";
    }
    err << "yrnc: " << name << ": nothing written\n";
    return kExitFault;
  }

  std::string target = output;
  if (!has_output) {
    // The extension is cut at a dot in the last part of the path: "tales/lamp.spin" gives
    // "tales/lamp.epub". In "my.dir/lamp" the dot comes before the slash, so the name is kept
    // whole and .epub is added.
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    target = (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                  ? name.substr(0, dot)
                  : name) +
             ".epub";
  }
  // The earlier edition: named, or the book this one replaces when it is of this story.
  book::Edition edition;
  bool have_edition = false;
  const std::string derived = BookIdentifier(story, title);
  std::string edition_error;
  if (has_previous) {
    // An edition named with --previous must be readable, or nothing is written. Its identifier is
    // not compared with this story's, as the user has said that it is the one.
    if (!ReadEditionFile(previous, edition, edition_error)) {
      err << "yrnc: " << previous << ": " << edition_error << '\n';
      return kExitFault;
    }
    have_edition = true;
  } else if (target != "-") {
    std::error_code ec;
    // A missing file, or one that cannot be read as an edition, is no error here: the book is then
    // numbered without an earlier edition. The overload with `ec` keeps the file test from
    // throwing.
    if (std::filesystem::is_regular_file(target, ec) &&
        ReadEditionFile(target, edition, edition_error)) {
      const std::string& own = identifier.empty() ? derived : identifier;
      if (edition.identifier == own) {
        have_edition = true;
        previous = target;
      } else {
        // Most often the same story under a new title: said, so that its numbers are not
        // lost unseen.
        err << "yrnc: " << target << ": the book there is another book (" << edition.identifier
            << ", this one is " << own
            << "), so its numbers are not kept; if it is this story's last edition, give "
               "--previous "
            << target << '\n';
        edition = {};
      }
    }
  }
  // Without --identifier the new book takes over that of the earlier edition, so both count as one
  // book even under a changed title. This comes after the comparison above, which needs to know
  // whether the user gave one, and before the numbering, which is seeded from it.
  if (identifier.empty()) identifier = have_edition ? edition.identifier : derived;

  size_t kept = 0;
  // Gives one number for each section, in the order of book.sections; `kept` receives how many
  // were carried over. An edition that was not accepted is passed as null, not as an empty one.
  const std::vector<int> numbers =
      book::NumberSections(book, have_edition ? &edition : nullptr, Fnv1a64(identifier), &kept);
  // Filled by position. The first four are all strings, so two of them in the wrong order would
  // still compile.
  EpubInfo info{title, author, language, identifier, ModifiedTime(), "yrnc " YRNC_VERSION};
  const std::string epub = MakeEpub(book, numbers, info);

  for (const book::Prompt& p : book.prompts) {
    err << "yrnc: " << target << ": " << places.Name(p.at, text_size) << " asks "
        << Quoted(p.prompt) << "; the book answers " << Quoted(p.answer) << '\n';
  }
  if (have_edition) {
    const size_t fresh = numbers.size() - kept;
    err << "yrnc: " << target << ": " << numbers.size() << " sections; " << kept
        << " keep their numbers from the edition in " << previous << ", " << fresh
        << (fresh == 1 ? " is new\n" : " are new\n");
  }
  if (target == "-") {
    out << epub;
    // Flushed before the stream is tested, so that a failure to write the last bytes, such as a
    // full disk, is seen in the exit code.
    out.flush();
    return out ? kExitOk : kExitFault;
  }
  std::string error;
  // The target is written only now, with the book complete in memory. That matters when it is also
  // the earlier edition: a failure in any step before this leaves the old book in place.
  if (!WriteOutput(target, epub, error, name, has_output ? Named::kByUser : Named::kByYrnc)) {
    err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace yrnc
