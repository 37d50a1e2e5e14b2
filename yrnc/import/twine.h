// Twine stories: reading Twee 3 sources and published Twine 2 HTML files into passages, and
// turning a story into a .spin source with a report of everything that did not map.
//
// Reports name their place in the input as FILE:LINE:COL, the column counted in characters
// (code points) of the input line, as compilers do.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/source.h"

namespace yrnc::twine {

// One input file, kept whole so that every piece of text can name its line and column.
struct InputText {
  std::string name;
  std::string data;
  std::vector<size_t> line_starts;  // byte offset of every line
  // The characters (code points) before every kCharacterStride-th byte of data, so that a
  // place is found in a bounded time however long its line is: a column is counted from the
  // mark before it, not from the start of the line.
  static constexpr size_t kCharacterStride = 128;
  std::vector<size_t> characters_before;
  explicit InputText(std::string file_name, std::string bytes);
  // 1-based line and column (in code points) of a byte offset.
  void Place(size_t offset, int& line, int& column) const;
  // The characters (code points) in data before a byte offset (at most data.size()).
  size_t CharactersBefore(size_t offset) const;
};

struct Report {
  enum Level { kNote, kWarning, kError } level = kNote;
  const InputText* file = nullptr;  // null: about the story as a whole
  size_t offset = 0;                // byte offset in file->data
  std::string message;
  std::string code;  // a short name of the kind, e.g. "missing-passage"
  std::string fix;   // what to write instead, when there is one answer
};

// "FILE:LINE:COL: warning: MESSAGE [code]".
std::string FormatReport(const Report& r);

struct Passage {
  std::string name;
  std::vector<std::string> tags;
  std::string text;             // the passage source, unescaped
  std::vector<uint32_t> where;  // byte offset in the input of every byte of text
  const InputText* file = nullptr;
  size_t header = 0;  // offset of the passage header (Twee) or element (HTML)
  bool HasTag(std::string_view tag) const;
  // The input offset of text byte i; kHeader gives the header's.
  static constexpr size_t kHeader = static_cast<size_t>(-1);
  size_t At(size_t i) const {
    if (i == kHeader || where.empty()) return header;
    return i < where.size() ? where[i] : where.back();
  }
};

enum class Format { kUnknown, kHarlowe, kSugarCube, kChapbook, kSnowman };
const char* FormatName(Format f);
Format FormatFromName(std::string_view name);  // case-insensitive prefix ("Harlowe", ...)

struct Story {
  std::vector<std::unique_ptr<InputText>> files;
  std::string title;
  std::string start;  // the name of the first passage; empty: "Start"
  const InputText* start_file = nullptr;
  size_t start_at = 0;
  std::string format_name, format_version;
  std::vector<Passage> passages;        // in the order of the input
  std::map<std::string, size_t> index;  // name -> position in passages
};

// Adds the passages of one Twee file or one published HTML file to a story (the kind is told
// by the content: an HTML file holds "<tw-storydata"). Reports go to `reports`. Returns false
// when the file holds no story at all (an error has been reported).
bool ReadTwee(Story& story, const InputText& file, std::vector<Report>& reports);
bool ReadHtml(Story& story, const InputText& file, std::vector<Report>& reports);
bool LooksLikeHtml(std::string_view data);
// ReadHtml or ReadTwee, as LooksLikeHtml tells the file.
bool ReadStory(Story& story, const InputText& file, std::vector<Report>& reports);
// The value of attribute `name` (lower case) of an HTML start tag (from '<' to '>').
bool HtmlAttribute(std::string_view tag, std::string_view name, std::string& value);
// HTML text with its character references (&amp; &#39; &#x2014; ...) replaced and its line
// ends made LF; `where`, when given, gets base plus the offset in s of every byte's source.
std::string DecodeEntities(std::string_view s, std::vector<uint32_t>* where, size_t base);
// The character reference (&name; &#n; &#xh;) at s[i]: its character and length.
bool EntityAt(std::string_view s, size_t i, char32_t& cp, size_t& length);

struct ImportOptions {
  Format format = Format::kUnknown;  // kUnknown: from the story data, else by the content
  // Variables not to keep as the state of .spin: ImportStory names those whose values would
  // make more pages than a story holds, and imports again.
  std::set<std::string> not_state;
  // Passages whose having been read is not tested, for the same reason.
  std::set<std::string> not_seen;
  // Numbers shown that grow without bound: kept within the numbers the story names.
  std::set<std::string> bounded;
};

struct ImportSummary {
  int passages = 0, pages = 0, choices = 0, endings = 0;
  std::map<std::string, int> dropped;  // construct kind -> count (warnings)
  std::map<std::string, int> mapped;   // construct kind -> count (kept in the reader's form)
  int formatting = 0;                  // notes for formatting left out
  Format format = Format::kUnknown;
  bool format_guessed = false;  // told by the text, not named by the story or --format
  int Dropped() const;
  int Mapped() const;
};

struct ImportResult {
  std::string source;  // the .spin text
  ImportSummary summary;
  // The source compiled, with its origins and labels (and findings that name no file), as
  // the import built it for its counts; there when the source is not empty.
  std::optional<storykit::CompiledSource> compiled;
};

// Turns a story into a .spin source; the reports of what does not map are appended. When
// `reports` holds an error (of the reading or of the import), the source is empty.
ImportResult ImportStory(const Story& story, const ImportOptions& options,
                         std::vector<Report>& reports);

// Whether a .spin is as yrnc import wrote it (its first line holds a mark of the rest), was
// edited since, or was not written by an import at all.
enum class SpinOrigin { kImportUnedited, kImportEdited, kNotImported };
SpinOrigin OriginOfSpin(std::string_view spin);

// The summary line: passages, pages, choices, endings, constructs dropped and kept by kind.
std::string FormatSummary(const ImportSummary& s);

}  // namespace yrnc::twine
