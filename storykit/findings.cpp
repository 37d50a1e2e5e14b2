#include "storykit/findings.h"

#include <cstdio>

namespace storykit {

namespace {

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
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

FindingPrinter::FindingPrinter(std::string_view source) : source_(source) {
  if (source.empty()) return;
  starts_.push_back(0);
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\n') starts_.push_back(i + 1);
  }
}

std::string FindingPrinter::Text(const Finding& f) const {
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
  if (f.line > 0 && static_cast<size_t>(f.line) <= starts_.size()) {
    const size_t begin = starts_[static_cast<size_t>(f.line) - 1];
    size_t end = source_.find('\n', begin);
    if (end == std::string_view::npos) end = source_.size();
    std::string_view text = source_.substr(begin, end - begin);
    if (f.line == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // Tabs and other control characters as blanks, so that the caret stands under its
    // character.
    std::string shown;
    for (char c : text) shown += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    out += number + " | " + shown + '\n';
    if (f.column > 0) {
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
