// The language server's framing: each message is a header of "Name: value" lines ended by
// CR LF, a blank line, then a body of exactly Content-Length bytes (JSON, UTF-8).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yrnc::lsp {

// Takes messages out of the bytes read from the client, as they come.
class MessageReader {
 public:
  // A body larger than this is refused (its bytes are passed over).
  static constexpr size_t kMaxBody = size_t{256} << 20;
  // A header that has not ended within this many bytes is no header.
  static constexpr size_t kMaxHeader = 8192;

  enum class Result {
    kMessage,   // `body` holds the next message's body
    kNeedMore,  // no complete message yet: feed more bytes
    kFault,     // bad framing, said in `error`; the reader has passed over the faulty part
  };

  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  Result Next(std::string& body, std::string& error);
  // Bytes fed that no message has taken yet (at the end of the input: a cut-off message).
  size_t Pending() const { return buffer_.size() - at_; }

 private:
  void Compact();

  std::string buffer_;
  size_t at_ = 0;
  size_t skip_ = 0;  // bytes of a refused body still to be passed over
};

// A message framed for the client: its header and its body.
std::string Frame(std::string_view body);

}  // namespace yrnc::lsp
