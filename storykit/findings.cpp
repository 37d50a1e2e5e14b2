#include "storykit/findings.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/printable.h"
#include "storykit/syntax.h"

namespace storykit {

namespace {

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      // Well-formed UTF-8 as it is, but for the control codes U+0080 to U+009F; a byte
      // that is not UTF-8 as the replacement character (JSON text is UTF-8).
      char32_t cp = 0;
      const size_t n = pc::DecodeUtf8(s, i, cp);
      char buf[8];
      if (n == 0) {
        out += "\\ufffd";
      } else if (cp < 0xA0) {
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
        out += buf;
      } else {
        out += s.substr(i, n);
      }
      i += n == 0 ? 1 : n;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else {
      out += c;
    }
    ++i;
  }
  out += '"';
}

// The number of characters (code points) in s: every byte that does not continue a UTF-8
// sequence starts one.
size_t Characters(std::string_view s) {
  return static_cast<size_t>(spin::ColumnOf(s, s.size()) - 1);
}

// The length in bytes of the first `characters` characters of s.
size_t BytesOf(std::string_view s, size_t characters) {
  size_t i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (characters == 0) break;
      --characters;
    }
  }
  return i;
}

}  // namespace

const char* LevelName(Level level) {
  return level == Level::kError ? "error" : level == Level::kNote ? "note" : "warning";
}

std::string_view FindingPrinter::LineText(int n, bool& found) {
  found = false;
  if (source_.empty() || n < 1) return {};
  if (n < line_) line_ = 1, at_ = 0;  // out of order: from the start again
  while (line_ < n) {
    const size_t nl = source_.find('\n', at_);
    // Too few lines: the cursor stays at the last line it reached, still a valid start for the
    // next call.
    if (nl == std::string_view::npos) return {};
    at_ = nl + 1;
    ++line_;
  }
  if (at_ > source_.size()) return {};
  size_t end = source_.find('\n', at_);
  if (end == std::string_view::npos) {
    end = source_.size();
    if (at_ == end && n > 1) return {};  // the empty piece after a final line end
  }
  found = true;
  return source_.substr(at_, end - at_);
}

std::string FindingPrinter::Text(const Finding& f) {
  // Names and texts from the source may hold any byte: each one that would act on a terminal
  // is shown as \xNN.
  std::string out = pc::Printable(f.file);
  if (f.line > 0) out += ':' + std::to_string(f.line);
  if (f.line > 0 && f.column > 0) out += ':' + std::to_string(f.column);
  if (!f.place.empty()) out += (out.empty() ? "" : ": ") + pc::Printable(f.place);
  out +=
      std::string(out.empty() ? "" : ": ") + LevelName(f.level) + ": " + pc::Printable(f.message);
  if (!f.code.empty()) out += " [" + pc::Printable(f.code) + "]";
  out += '\n';
  // The line number right-aligned in five columns, as gcc shows it.
  std::string number = std::to_string(f.line);
  if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
  const std::string gutter(number.size(), ' ');
  bool found = false;
  std::string_view text = LineText(f.line, found);
  if (found) {
    if (f.line == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // Tabs as blanks, and the rest made printable; the caret stands under its character, as
    // far to the right as the characters before it are shown wide. Of a line too long to read
    // at once (a Twine story's HTML holds lines of megabytes) the part around the column.
    constexpr size_t kWidest = 120, kContext = 60;
    const size_t at = f.column > 0 ? static_cast<size_t>(f.column) - 1 : 0;
    size_t skipped = 0;
    bool cut_right = false;
    if (const size_t length = Characters(text); length > kWidest) {
      skipped = at > kContext ? std::min(at - kContext, length - kWidest) : 0;
      const size_t from = BytesOf(text, skipped);
      const size_t to = BytesOf(text, skipped + kWidest);
      cut_right = to < text.size();
      text = text.substr(from, to - from);
    }
    // Only the part shown is copied (a blank for a tab keeps every count the same).
    std::string line(text);
    for (char& c : line) c = c == '\t' ? ' ' : c;
    const std::string left = skipped > 0 ? "..." : "";
    const size_t before = BytesOf(line, at - std::min(at, skipped));
    const std::string shown_before = left + pc::Printable(std::string_view(line).substr(0, before));
    out += number + " | " + shown_before + pc::Printable(std::string_view(line).substr(before)) +
           (cut_right ? "..." : "") + '\n';
    if (f.column > 0) {
      const size_t column = Characters(shown_before) +
                            (at - std::min(at, skipped) - Characters(line.substr(0, before)));
      out += gutter + " | " + std::string(column, ' ') + "^\n";
    }
  }
  if (!f.fix.empty()) out += gutter + " = fix: " + pc::Printable(f.fix) + '\n';
  return out;
}

std::string JsonLine(const Finding& f) {
  std::string out = "{\"file\":";
  AppendJsonString(out, f.file);
  out += ",\"line\":" + std::to_string(f.line) + ",\"column\":" + std::to_string(f.column) +
         ",\"level\":\"" + LevelName(f.level) + "\",\"code\":";
  AppendJsonString(out, f.code);
  out += ",\"message\":";
  // A place that is no line is named in the message, so that every line has the same keys.
  AppendJsonString(out, f.place.empty() ? f.message : f.place + ": " + f.message);
  out += ",\"fix\":";
  AppendJsonString(out, f.fix);
  out += "}\n";
  return out;
}

std::string FindingsText(std::string_view source, const std::vector<Finding>& findings,
                         size_t unlisted, bool json) {
  constexpr size_t kShown = 200;
  const size_t shown = json ? findings.size() : std::min(findings.size(), kShown);
  std::string out;
  FindingPrinter printer(source);
  for (size_t k = 0; k < shown; ++k)
    out += json ? JsonLine(findings[k]) : printer.Text(findings[k]);
  const size_t more = unlisted + (findings.size() - shown);
  if (!json && more > 0) {
    out +=
        "(and " + std::to_string(more) + " more finding" + (more == 1 ? "" : "s") + " not shown)\n";
  }
  return out;
}

std::string Summary(std::string_view file, size_t errors, size_t warnings) {
  return std::string(file) + ": " + std::to_string(errors) + " error" + (errors == 1 ? "" : "s") +
         ", " + std::to_string(warnings) + " warning" + (warnings == 1 ? "" : "s") + "\n";
}

}  // namespace storykit
