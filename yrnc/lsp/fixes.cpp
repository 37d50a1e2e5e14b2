/*
 * Turns one compile finding into edits that an editor can offer as ready-made fixes. The finding's
 * code picks the branch, and most branches cut the replacement or the old text out of the
 * finding's own fix and message wording, so a change of those phrases elsewhere quietly ends the
 * offer here. Edits are byte ranges in the whole source text, as it stands before any of them is
 * applied. The helpers only slice strings and build a whole-line edit; nothing is kept between
 * calls.
 */
#include "yrnc/lsp/fixes.h"

#include "platform/cp437.h"

namespace yrnc::lsp {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The text between `open` and the last `close` of `s` (empty when there is none).
std::string_view Between(std::string_view s, std::string_view open, std::string_view close) {
  const size_t from = s.find(open);
  if (from == std::string_view::npos) return {};
  const size_t start = from + open.size();
  const size_t end = s.rfind(close);
  // With a lone quote as `close`, the last match can be the quote that ends `open` itself; it lies
  // before `start`, and the length would wrap around.
  if (end == std::string_view::npos || end < start) return {};
  return s.substr(start, end - start);
}

// `n` counts from 0, unlike the line of a finding.
CodeFix WholeLine(std::string title, const TextLines& lines, size_t n, std::string text) {
  const size_t from = lines.Start(n);
  return {std::move(title), {{from, from + lines.Line(n).size(), std::move(text)}}};
}

}  // namespace

std::vector<CodeFix> FixesOf(const storykit::Finding& f, std::string_view text,
                             const TextLines& lines) {
  std::vector<CodeFix> fixes;
  if (f.code == "cr-line-ends") {
    std::string fixed(text);
    for (char& c : fixed) c = c == '\r' ? '\n' : c;
    fixes.push_back({"Save the lines with LF line ends", {{0, text.size(), std::move(fixed)}}});
    return fixes;
  }
  // Past this point the line is used as an index, so a finding without a valid line gets no fix.
  // The line-end fix above needs no line and comes first.
  if (f.line < 1 || static_cast<size_t>(f.line) > lines.Count()) return fixes;
  const auto n = static_cast<size_t>(f.line - 1);
  const std::string_view line = lines.Line(n);
  const size_t line_at = lines.Start(n);
  const std::string_view fix = f.fix;
  const std::string_view message = f.message;

  if (f.code == "undefined-label" && StartsWith(fix, "did you mean '")) {
    const std::string_view want = Between(fix, "did you mean '", "'? ");
    const std::string_view old = Between(message, "undefined label '", "'");
    const size_t at = lines.ByteOfColumn(n, f.column);
    // The edit is offered only where the old label really stands at the reported column.
    if (!want.empty() && text.substr(at, old.size()) == old) {
      fixes.push_back({"Change '" + std::string(old) + "' to '" + std::string(want) + "'",
                       {{at, at + old.size(), std::string(want)}}});
    }
  } else if (f.code == "unknown-directive" && StartsWith(fix, "did you mean '@")) {
    // The opening phrase stops before the @, so the @ stays part of the result: "did you mean
    // '@goto'?" gives "@goto".
    const std::string_view want = Between(fix, "did you mean '", "'?");
    const std::string_view old = Between(message, "unknown directive '", "'");
    if (StartsWith(line, old)) {
      fixes.push_back({"Change '" + std::string(old) + "' to '" + std::string(want) + "'",
                       {{line_at, line_at + old.size(), std::string(want)}}});
    }
  } else if (f.code == "bad-label") {
    const size_t at = fix.rfind("@:");
    if (at != std::string_view::npos) {
      const std::string want(fix.substr(at));
      fixes.push_back(WholeLine("Write '" + want + "'", lines, n, want));
    }
  } else if ((f.code == "malformed-choice" || f.code == "rule-extra") &&
             StartsWith(fix, "write '")) {
    const std::string want(Between(fix, "write '", "'"));
    fixes.push_back(WholeLine("Write '" + want + "'", lines, n, want));
  } else if (f.code == "text-after-choices") {
    // The advice comes in two wordings; the second is tried only when the first gives nothing.
    std::string_view want = Between(fix, ": write '", "'");
    if (want.empty()) want = Between(fix, "begin it with its key: '", "'");
    if (!want.empty()) {
      fixes.push_back(WholeLine("Write '" + std::string(want) + "'", lines, n, std::string(want)));
    }
  } else if (f.code == "arrow-in-text") {
    const std::string want(Between(fix, "begin it with its key: '", "'; to keep it as text"));
    if (!want.empty())
      fixes.push_back(WholeLine("Make it a choice: '" + want + "'", lines, n, want));
    // An empty range inserts without replacing. This can be offered beside the choice fix, leaving
    // the user to pick.
    if (!StartsWith(line, "@")) {
      fixes.push_back({"Keep it as text: write @| before it", {{line_at, line_at, "@|"}}});
    }
  } else if (f.code == "no-cp437" && StartsWith(fix, "write ")) {
    CodeFix replace{"Write the replacements", {}};
    size_t k = 0;
    while (k < line.size()) {
      char32_t cp = 0;
      const size_t len = pc::DecodeUtf8(line, k, cp);
      // Bytes that don't decode are stepped over one at a time; without this the loop would never
      // advance.
      if (len == 0) {
        ++k;
        continue;
      }
      const std::string_view r = pc::Cp437Replacement(cp);
      // Characters with no replacement stay as they are, so the line may still hold some
      // afterwards.
      if (cp >= 0x80 && pc::UnicodeToCp437(cp) < 0 && !r.empty()) {
        replace.edits.push_back({line_at + k, line_at + k + len, std::string(r)});
      }
      k += len;
    }
    if (!replace.edits.empty()) fixes.push_back(std::move(replace));
  } else if (f.code == "tab") {
    CodeFix blanks{"Write blanks for the tabs", {}};
    for (size_t k = 0; k < line.size(); ++k) {
      // One blank for each tab, with no filling up to a tab stop.
      if (line[k] == '\t') blanks.edits.push_back({line_at + k, line_at + k + 1, " "});
    }
    fixes.push_back(std::move(blanks));
  } else if (f.code == "runs-on") {
    const std::string label(Between(fix, "@goto ", ", choice lines"));
    if (!label.empty()) {
      fixes.push_back({"End the page above with '@goto " + label + "'",
                       {{line_at, line_at, "@goto " + label + "\n"}}});
    }
    // Offered even when no label was found, since a pause needs none.
    fixes.push_back({"End the page above with a pause (//)", {{line_at, line_at, "//\n"}}});
  } else if (f.code == "text-after-end" || f.code == "text-after-pause") {
    // The column gives an offset in the whole text; taking off the line's start makes it one
    // within the line. For "// Bye" with the offset at 3, the command is "//" once its blank is
    // trimmed, and the line becomes "Bye", then "//" below it.
    const size_t at = lines.ByteOfColumn(n, f.column) - line_at;
    std::string_view command = line.substr(0, at);
    while (!command.empty() && command.back() == ' ') command.remove_suffix(1);
    const std::string moved(line.substr(at));
    fixes.push_back(
        WholeLine("Put '" + moved + "' on a line of its own above '" + std::string(command) + "'",
                  lines, n, moved + "\n" + std::string(command)));
  }
  return fixes;
}

}  // namespace yrnc::lsp
