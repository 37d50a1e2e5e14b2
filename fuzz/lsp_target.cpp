// yrnc lsp's message reader and server: an arbitrary stream of bytes from a client, after an
// initialize that lets it reach every request.
//
// Framing faults, bodies that are no JSON and requests of any shape are answered, never a
// crash; everything the server sends is a JSON-RPC 2.0 message (a response with a result or
// an error, or a notification) that reads back as the JSON it was written as.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "yrnc/lsp/server.h"
#include "yrnc/lsp/transport.h"

namespace yarnfuzz {

int LspOneInput(const uint8_t* data, size_t size) {
  using namespace yrnc::lsp;
  Server server([](const Json& m) {
    const std::string text = m.Dump();
    Json back;
    std::string error;
    Check(ParseJson(text, back, error), "the server sent JSON that does not read back");
    Check(back == m, "the server's JSON reads back as another value");
    Check(m["jsonrpc"].String() == "2.0", "a message without jsonrpc 2.0");
    const bool response = m.Find("id") != nullptr;
    if (response) {
      Check((m.Find("result") != nullptr) != (m.Find("error") != nullptr),
            "a response needs a result or an error, not both");
      if (const Json* e = m.Find("error")) {
        Check((*e)["code"].IsInteger() && (*e)["message"].IsString(), "an error without code");
      }
    } else {
      Check(m["method"].IsString(), "a notification without a method");
    }
  });
  server.Receive(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{)"
                 R"("textDocument":{"hover":{"contentFormat":["markdown"]},"documentSymbol":)"
                 R"({"hierarchicalDocumentSymbolSupport":true}}}}})");
  // The input in pieces of a size its first byte gives, as a pipe may deliver it.
  InputReader in(data, size);
  const size_t piece = 1 + in.Byte() % 64;
  MessageReader reader;
  for (std::string_view rest = in.Rest(); !rest.empty() && !server.Exited();) {
    reader.Feed(rest.substr(0, piece));
    rest.remove_prefix(std::min(piece, rest.size()));
    server.ReceiveFrom(reader);
    while (server.Idle()) {
    }
  }
  return 0;
}

}  // namespace yarnfuzz

YARN_FUZZ_ENTRY(yarnfuzz::LspOneInput)
