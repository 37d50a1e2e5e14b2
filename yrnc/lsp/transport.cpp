#include "yrnc/lsp/transport.h"

#include <algorithm>

#include "platform/text.h"
#include "reader/control/control_text.h"

namespace yrnc::lsp {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The header's fields: the body's length (when one is given, also beside a fault), and
// whether the header is sound.
bool ReadHeader(std::string_view header, size_t& length, bool& have_length, std::string& error) {
  bool ok = true;
  const auto fault = [&](const char* why) {
    if (ok) error = why;
    ok = false;
  };
  while (!header.empty()) {
    const size_t end = header.find("\r\n");
    const std::string_view field = header.substr(0, end);
    header.remove_prefix(end == std::string_view::npos ? header.size() : end + 2);
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      fault("a header line that is not 'Name: value'");
      continue;
    }
    const std::string_view name = Trim(field.substr(0, colon));
    const std::string_view value = Trim(field.substr(colon + 1));
    if (yarnspin::control::EqualIgnoringCase(name, "Content-Length")) {
      if (value.empty() || value.size() > 12 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        fault("Content-Length is not a number of bytes");
        continue;
      }
      length = std::stoull(std::string(value));
      have_length = true;
    } else if (yarnspin::control::EqualIgnoringCase(name, "Content-Type")) {
      // The body is UTF-8 JSON; "utf8" is what older clients wrote.
      const std::string lower = pc::Lower(value);
      const size_t charset = lower.find("charset=");
      if (charset != std::string::npos) {
        std::string_view cs = Trim(std::string_view(lower).substr(charset + 8));
        cs = cs.substr(0, cs.find(';'));
        if (cs != "utf-8" && cs != "utf8" && cs != "\"utf-8\"") {
          fault("a body in a character set other than UTF-8");
        }
      }
    }
  }
  if (!have_length) fault("a header without Content-Length");
  return ok;
}

}  // namespace

void MessageReader::Compact() {
  if (at_ > 65536 && at_ * 2 > buffer_.size()) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
}

MessageReader::Result MessageReader::Next(std::string& body, std::string& error) {
  if (skip_ > 0) {
    const size_t n = std::min(skip_, buffer_.size() - at_);
    at_ += n;
    skip_ -= n;
    Compact();
    if (skip_ > 0) return Result::kNeedMore;
  }
  // Line ends before a header are passed over (a client that ends a body with one).
  while (at_ < buffer_.size() && (buffer_[at_] == '\r' || buffer_[at_] == '\n')) ++at_;
  const std::string_view rest = std::string_view(buffer_).substr(at_);
  const size_t end = rest.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (rest.size() <= kMaxHeader) return Result::kNeedMore;
    // No header ends here: everything but a part of the next one is passed over.
    at_ = buffer_.size() - 3;
    Compact();
    error = "a header of more than " + std::to_string(kMaxHeader) + " bytes";
    return Result::kFault;
  }
  size_t length = 0;
  bool have_length = false;
  const bool sound =
      end <= kMaxHeader && ReadHeader(rest.substr(0, end), length, have_length, error);
  if (end > kMaxHeader) error = "a header of more than " + std::to_string(kMaxHeader) + " bytes";
  if (!sound || length > kMaxBody) {
    if (sound) {
      error = "a message of " + std::to_string(length) + " bytes, more than the " +
              std::to_string(kMaxBody >> 20) + " MiB a message may have";
    }
    // The body of a faulty header is passed over too, where its length is known: what has
    // come of it now, the rest as it comes.
    at_ += end + 4;
    skip_ = have_length ? length : 0;
    const size_t n = std::min(skip_, buffer_.size() - at_);
    at_ += n;
    skip_ -= n;
    Compact();
    return Result::kFault;
  }
  if (rest.size() - end - 4 < length) return Result::kNeedMore;
  body.assign(rest.substr(end + 4, length));
  at_ += end + 4 + length;
  Compact();
  return Result::kMessage;
}

std::string Frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out.append(body);
  return out;
}

}  // namespace yrnc::lsp
