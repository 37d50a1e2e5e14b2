/*
 * Formats findings as readable text or as JSON lines, and words the counts of errors and warnings.
 * Text asks LineText for the source line to quote, and LineText moves a cursor kept in the
 * printer, so the calls on one printer depend on each other for speed but not for their result.
 * JsonLine needs no printer: it sends its free text through AppendJsonString and writes the
 * numbers and the level directly.
 */
#include "storykit/findings.h"

#include <cstdio>

namespace storykit {

namespace {

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not negative where char is signed: they would
    // pass the test below 0x20 and be escaped.
    const auto b = static_cast<unsigned char>(c);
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
  }
  out += '"';
}

}  // namespace

const char* LevelName(Level level) {
  return level == Level::kError ? "error" : "warning";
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
  std::string out = f.file;
  if (f.line > 0) out += ':' + std::to_string(f.line);
  if (f.line > 0 && f.column > 0) out += ':' + std::to_string(f.column);
  out += std::string(out.empty() ? "" : ": ") + LevelName(f.level) + ": " + f.message;
  if (!f.code.empty()) out += " [" + f.code + "]";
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
    // Tabs and other control characters as blanks, so that the caret stands under its
    // character.
    std::string shown;
    // One blank for one character keeps the columns unchanged.
    for (char c : text) shown += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    out += number + " | " + shown + '\n';
    if (f.column > 0) {
      // Columns are 1-based: column 5 puts four blanks before the caret.
      out += gutter + " | " + std::string(static_cast<size_t>(f.column) - 1, ' ') + "^\n";
    }
  }
  if (!f.fix.empty()) out += gutter + " = fix: " + f.fix + '\n';
  return out;
}

std::string JsonLine(const Finding& f) {
  std::string out = "{\"file\":";
  AppendJsonString(out, f.file);
  out += ",\"line\":" + std::to_string(f.line) + ",\"column\":" + std::to_string(f.column) +
         ",\"level\":\"" + LevelName(f.level) + "\",\"code\":";
  AppendJsonString(out, f.code);
  out += ",\"message\":";
  AppendJsonString(out, f.message);
  out += ",\"fix\":";
  AppendJsonString(out, f.fix);
  out += "}\n";
  return out;
}

std::string Summary(std::string_view file, size_t errors, size_t warnings) {
  return std::string(file) + ": " + std::to_string(errors) + " error" + (errors == 1 ? "" : "s") +
         ", " + std::to_string(warnings) + " warning" + (warnings == 1 ? "" : "s") + "\n";
}

}  // namespace storykit
