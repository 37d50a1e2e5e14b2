// yrnc lsp: the language server for .spin sources (Language Server Protocol 3.17).
//
// Each open document is a story of its own (the language has no includes), compiled by the
// compiler itself: its diagnostics are exactly the findings of `yrnc check --json`, and the
// labels, pages and words that the editor shows come from the compiler's outline of it.
// Requests are answered from the text as it is after every change received before them;
// the diagnostics, which take the whole check, are made when no message is waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storykit/source.h"
#include "yrnc/lsp/fixes.h"
#include "yrnc/lsp/json.h"
#include "yrnc/lsp/text.h"
#include "yrnc/lsp/transport.h"

namespace yrnc::lsp {

// The protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestFailed = -32803;

class Server {
 public:
  // `send` takes every message the server sends, in order.
  explicit Server(std::function<void(const Json&)> send);
  ~Server();

  // One message's body, as read.
  void Receive(std::string_view body);
  // One message.
  void Handle(const Json& message);
  // A fault of the framing (no message can be read from it).
  void FramingFault(const std::string& error);
  // Every whole message the reader holds, and its framing faults, in order; stops after the
  // exit notification.
  void ReceiveFrom(MessageReader& reader);
  // Work that waits until no message is waiting: the diagnostics of changed documents. Does
  // one document's; returns true when more remains.
  bool Idle();

  // After the exit notification: the exit code (0 when shutdown came first).
  bool Exited() const { return exited_; }
  int ExitCode() const { return shutdown_ ? 0 : 1; }

 private:
  struct Document;

  void Request(const Json& id, const std::string& method, const Json& params);
  void Notification(const std::string& method, const Json& params);
  void Reply(const Json& id, Json result);
  void Error(const Json& id, int code, const std::string& message);

  Json Initialize(const Json& params);
  void Open(const Json& params);
  void Change(const Json& params);
  void Close(const Json& params);
  // The open document a request names; nullptr (and the error sent) when there is none.
  Document* Named(const Json& id, const Json& params);

  // The document compiled as it is now (outline, findings of the compiler).
  void Compile(Document& d);
  void Diagnose(Document& d);
  void Publish(Document& d);

  Json Definition(Document& d, const Json& params);
  Json References(Document& d, const Json& params);
  Json PrepareRename(Document& d, const Json& id, const Json& params, bool& failed);
  Json Rename(Document& d, const Json& id, const Json& params, bool& failed);
  Json Completion(Document& d, const Json& params);
  Json Hover(Document& d, const Json& params);
  Json Symbols(Document& d);
  Json Folding(Document& d);
  Json CodeActions(Document& d, const Json& params);
  Json WordCount(Document& d);

  // The protocol's shapes of places.
  Json PositionJson(const Document& d, size_t at) const;
  Json RangeJson(const Document& d, size_t from, size_t to) const;
  Json LineRange(const Document& d, size_t line) const;
  Json EditJson(const Document& d, std::vector<TextEdit> edits) const;
  size_t OffsetOf(const Document& d, const Json& position) const;
  Json DiagnosticJson(const Document& d, const storykit::Finding& f) const;

  std::function<void(const Json&)> send_;
  bool initialized_ = false, shutdown_ = false, exited_ = false;
  Encoding encoding_ = Encoding::kUtf16;
  bool markdown_ = false;              // the client shows hovers as Markdown
  bool hierarchical_symbols_ = false;  // the client takes DocumentSymbol
  bool related_information_ = false;   // the client shows a diagnostic's related information
  std::map<std::string, std::unique_ptr<Document>, std::less<>> documents_;
};

// Runs the server on a client's input and output (file descriptors): until the exit
// notification or the end of the input. Returns the exit code.
int RunServer(int in, int out);

}  // namespace yrnc::lsp
