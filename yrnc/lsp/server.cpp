/*
 * Answers an editor over the Language Server Protocol: it keeps the open stories, compiles them
 * and reports on them. RunServer reads bytes into a MessageReader, ReceiveFrom takes whole
 * messages out of it, and Handle sorts them into requests and notifications; what goes back leaves
 * through the one function send_. Notifications change the Documents in documents_ and mark their
 * results stale, and a document request brings the compile up to date before it reads the outline.
 * Inside, places are byte offsets of the text; OffsetOf and RangeJson turn positions into them and
 * back. Initialize must come first, as it settles how positions are counted.
 */
#include "yrnc/lsp/server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>
#include <unordered_set>

#include "storykit/syntax.h"
#include "yrnc/lsp/edition_warning.h"
#include "yrnc/lsp/fixes.h"
#include "yrnc/lsp/page_view.h"
#include "yrnc/lsp/transport.h"
#include "yrnc/verdict.h"

#ifndef YRNC_VERSION
#define YRNC_VERSION "0.0.0"
#endif

namespace yrnc::lsp {

using storykit::LabelMention;
using storykit::SourcePage;
using storykit::VariableMention;

namespace {

// The protocol's kinds.
constexpr int kSeverityError = 1, kSeverityWarning = 2;
constexpr int kCompletionVariable = 6, kCompletionKeyword = 14, kCompletionReference = 18;
constexpr int kSymbolNamespace = 3;

// A '%' counts just with two hex digits after it, else it stays as it is: "a%20b" gives "a b",
// while "50%" and "%2" are kept. The test k + 2 < size keeps both digits inside the text.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    const int hi = k + 2 < s.size() ? storykit::spin::HexValue(s[k + 1]) : -1;
    const int lo = k + 2 < s.size() ? storykit::spin::HexValue(s[k + 2]) : -1;
    if (s[k] == '%' && hi >= 0 && lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      k += 2;
    } else {
      out += s[k];
    }
  }
  return out;
}

// The file a URI names (file:///path), or the URI itself for any other.
std::string NameOf(std::string_view uri) {
  if (uri.substr(0, 7) == "file://") {
    std::string_view rest = uri.substr(7);
    const size_t slash = rest.find('/');  // passes over a host name ("localhost")
    if (slash != std::string_view::npos) return PercentDecoded(rest.substr(slash));
  }
  return std::string(uri);
}

bool IsLabelChar(char c) {
  return storykit::spin::IsAlpha(c) || storykit::spin::IsDigit(c) || c == '_' || c == '-' ||
         c == '.';
}

struct DirectiveHelp {
  std::string_view name, detail;
};

// What completion offers after '@' at the start of a line: the compiler's directives.
std::string_view DirectiveDetail(std::string_view name) {
  // Completion takes the names from DirectiveNames and looks up just the text here, so a directive
  // without an entry is still offered, with an empty detail.
  static const DirectiveHelp kHelp[] = {
      {"label", "names the place of the next story line (the same as @:name)"},
      {"goto", "ends the page with the spacebar prompt and goes on at a label"},
      {"choices", "the targets of the page's choice lines, in their order"},
      {"block", "a branch block with any count and any targets"},
      {"pointer", "the three bytes of a pointer to each target"},
      {"raw", "story bytes as they are: hex pairs and quoted text"},
      {"title", "the story's title, in the header"},
      {"language", "the story's language, a tag such as en or pt-BR, in the header"},
      {"header", "bytes at a header offset"},
      {"readcount", "the read count a new file starts with"},
      {"tail", "bytes after the last whole record"},
      {"noheader", "a file with no whole record (for damaged files)"},
      {"flag", "declares a flag of the story's state: @flag lantern"},
      {"number", "declares a whole number: @number coins = 0, 0 to 3"},
      {"text", "declares one of a set of texts: @text mood = calm | cross"},
      {"set", "changes the state: @set coins += 1"},
      {"if", "the lines up to @else or @end only when a condition holds"},
      {"else", "the other lines of an @if (or @else if)"},
      {"end", "ends an @if"},
  };
  for (const DirectiveHelp& h : kHelp) {
    if (h.name == name) return h.detail;
  }
  return {};
}

struct CommandHelp {
  std::string_view command, detail;
};
constexpr CommandHelp kCommands[] = {
    {"/C", "the text centred on a line of its own"},
    {"/R", "a rule of 80 copies of one character"},
    {"/S", "sets a variable: /S A lantern"},
    {"/U", "the text on a new line, not a new paragraph"},
    {"//", "a pause: PRESS SPACEBAR TO CONTINUE, then the next page"},
    {"/E", "THE END"},
    {"/I", "a typed answer into a variable: /I N What is your name?"},
    {"/P", "the same, with capital initials"},
};

}  // namespace

// One open text and what has been made from it. The flags form a chain: `compiled` says that
// compile and labels fit the text, `diagnosed` that findings do, `published` that the client has
// been sent them. The offsets in compile.outline are bytes of `text`, so they hold just while
// `compiled` is true.
struct Server::Document {
  std::string uri, name;
  std::string text;
  int64_t version = 0;
  std::unique_ptr<TextLines> lines;
  // The text compiled (made again after a change, when something asks for it).
  bool compiled = false;
  storykit::CompiledSource compile;
  std::vector<storykit::SourceLabel> labels;  // where each label stands in the story text
  // The findings of check (made when no message waits, or when a request needs them).
  bool diagnosed = false;
  std::vector<storykit::Finding> findings;
  bool published = false;

  // Must follow a change of `text`. The lines are rebuilt at once because the next edit is
  // measured with them; the rest is marked stale and made again later, so several changes in a row
  // can share one compile.
  void TextChanged() {
    lines = std::make_unique<TextLines>(text);
    compiled = diagnosed = published = false;
  }
  // The mention of a label at byte `at` (its name, or right after it), or nullptr.
  const LabelMention* MentionAt(size_t at) const {
    const std::vector<LabelMention>& m = compile.outline.labels;
    // The first mention that starts after `at`; the one before it is the candidate. This needs the
    // mentions in order of `at`. A name of four letters at byte 10 is found from 10 to 14, the end
    // included, so that a cursor right behind it counts; 15 does not find it.
    auto it = std::upper_bound(m.begin(), m.end(), at,
                               [](size_t v, const LabelMention& x) { return v < x.at; });
    if (it == m.begin()) return nullptr;
    --it;
    return at <= it->at + it->name.size() ? &*it : nullptr;
  }
  const VariableMention* VariableAt(size_t at) const {
    const std::vector<VariableMention>& m = compile.outline.variables;
    auto it = std::upper_bound(m.begin(), m.end(), at,
                               [](size_t v, const VariableMention& x) { return v < x.at; });
    if (it == m.begin()) return nullptr;
    --it;
    return at <= it->at + it->name.size() ? &*it : nullptr;
  }
  const VariableMention* DeclarationOf(std::string_view variable) const {
    for (const VariableMention& m : compile.outline.variables) {
      if (m.kind == VariableMention::kDeclaration && m.name == variable) return &m;
    }
    return nullptr;
  }
  // Gives the first definition in the outline when a name is defined twice, and nullptr for a
  // label that is mentioned but not defined.
  const LabelMention* DefinitionOf(std::string_view label) const {
    for (const LabelMention& m : compile.outline.labels) {
      if (m.kind == LabelMention::kDefinition && m.name == label) return &m;
    }
    return nullptr;
  }
  // The sections of the labels, in the order of the source: each from the line of its
  // definition up to the next definition, its empty lines at the end left out (1-based
  // lines), with the words of the pages that begin in it. One pass over labels and pages.
  struct Section {
    const LabelMention* label;
    int end;
    int64_t words;
  };
  std::vector<Section> Sections() const {
    std::vector<Section> out;
    for (const LabelMention& m : compile.outline.labels) {
      if (m.kind == LabelMention::kDefinition) out.push_back({&m, 0, 0});
    }
    const std::vector<SourcePage>& pages = compile.outline.pages;
    size_t p = 0;
    for (size_t k = 0; k < out.size(); ++k) {
      const int line = out[k].label->line;
      int end = k + 1 < out.size() ? out[k + 1].label->line - 1 : static_cast<int>(lines->Count());
      while (end > line && lines->Line(static_cast<size_t>(end - 1)).find_first_not_of(' ') ==
                               std::string::npos) {
        --end;
      }
      // Two definitions on one line would put the end of the first a line above its start; it is
      // raised to its own line.
      out[k].end = std::max(end, line);
      while (p < pages.size() && pages[p].first_line < line) ++p;
      // `p` is not reset between sections, which works because pages and labels both run in the
      // order of the source. A page belongs to the section it begins in, however far it runs;
      // pages before the first label belong to none.
      for (; p < pages.size() && pages[p].first_line <= out[k].end; ++p) {
        out[k].words += pages[p].words;
      }
    }
    return out;
  }
};

Server::Server(std::function<void(const Json&)> send) : send_(std::move(send)) {}
// Defined here because the owning pointers in documents_ need the whole Document to delete it, and
// at this point it is complete.
Server::~Server() = default;

void Server::Reply(const Json& id, Json result) {
  Json m;
  m.Set("jsonrpc", "2.0").Set("id", id).Set("result", std::move(result));
  send_(m);
}

// The answer holds `error` in place of `result`. The id is null where the message could not be
// tied to a request.
void Server::Error(const Json& id, int code, const std::string& message) {
  Json error;
  error.Set("code", code).Set("message", message);
  Json m;
  m.Set("jsonrpc", "2.0").Set("id", id).Set("error", std::move(error));
  send_(m);
}

void Server::FramingFault(const std::string& error) {
  Error(Json(), kParseError, "a message that cannot be read: " + error);
}

// Empties the reader of whole messages and returns when it needs more bytes. The test of exited_
// between messages keeps what comes after `exit` from being handled. A fault is reported and the
// loop goes on with Next.
void Server::ReceiveFrom(MessageReader& reader) {
  std::string body, error;
  while (!exited_) {
    const MessageReader::Result r = reader.Next(body, error);
    if (r == MessageReader::Result::kNeedMore) return;
    if (r == MessageReader::Result::kFault) {
      FramingFault(error);
    } else {
      Receive(body);
    }
  }
}

void Server::Receive(std::string_view body) {
  Json message;
  std::string error;
  if (!ParseJson(body, message, error)) {
    Error(Json(), kParseError, "the message is no JSON: " + error);
    return;
  }
  Handle(message);
}

void Server::Handle(const Json& message) {
  const Json* id = message.Find("id");
  const Json* method = message.Find("method");
  const bool id_ok = id && (id->IsInteger() || id->IsString());
  // A bad id is a fault just for a message with a method, since a response may carry a null id. A
  // batch, being an array, gets one error for the whole.
  if (!message.IsObject() || message["jsonrpc"].String() != "2.0" ||
      (method && !method->IsString()) || (id && !id_ok && method)) {
    Error(id_ok ? *id : Json(), kInvalidRequest,
          "not a JSON-RPC 2.0 request or notification (an object with \"jsonrpc\": \"2.0\", a "
          "\"method\" and, for a request, an \"id\")");
    return;
  }
  if (!method) return;  // a response: the server asks the client nothing
  const Json& params = message["params"];
  if (!params.IsNull() && !params.IsObject() && !params.IsArray()) {
    if (id) Error(*id, kInvalidParams, "the params must be an object or an array");
    return;
  }
  // An exception ends the one message, not the server: a request still gets an answer, which its
  // client waits for.
  try {
    if (id) {
      Request(*id, method->String(), params);
    } else {
      Notification(method->String(), params);
    }
  } catch (const std::exception& e) {
    if (id) Error(*id, kInternalError, std::string("the server failed: ") + e.what());
  }
}

void Server::Request(const Json& id, const std::string& method, const Json& params) {
  if (method == "initialize") {
    if (initialized_) {
      Error(id, kInvalidRequest, "the server is initialized already");
      return;
    }
    Reply(id, Initialize(params));
    // Set after the reply, so that an Initialize that throws leaves the server waiting for another
    // try.
    initialized_ = true;
    return;
  }
  if (!initialized_) {
    Error(id, kServerNotInitialized, "the server is not initialized yet (send initialize first)");
    return;
  }
  if (shutdown_) {
    Error(id, kInvalidRequest, "the server has been shut down: only exit is left");
    return;
  }
  if (method == "shutdown") {
    shutdown_ = true;
    Reply(id, Json());
    return;
  }
  // An unknown method is refused before the document is looked up, so the client learns that the
  // method is the trouble. The chain below ends in a plain else for yarnspin/wordCount and relies
  // on this list: a name added here without a branch below would be answered with a word count.
  static const char* const kDocumentRequests[] = {
      "textDocument/definition",     "textDocument/references",   "textDocument/prepareRename",
      "textDocument/rename",         "textDocument/completion",   "textDocument/hover",
      "textDocument/documentSymbol", "textDocument/foldingRange", "textDocument/codeAction",
      "yarnspin/wordCount"};
  if (std::find(std::begin(kDocumentRequests), std::end(kDocumentRequests), method) ==
      std::end(kDocumentRequests)) {
    Error(id, kMethodNotFound, "no such method: " + method);
    return;
  }
  Document* d = Named(id, params);
  if (!d) return;
  Compile(*d);
  // Set by a handler that has sent its own error, so that the request does not get a second
  // answer.
  bool failed = false;
  Json result;
  if (method == "textDocument/definition") {
    result = Definition(*d, params);
  } else if (method == "textDocument/references") {
    result = References(*d, params);
  } else if (method == "textDocument/prepareRename") {
    result = PrepareRename(*d, id, params, failed);
  } else if (method == "textDocument/rename") {
    result = Rename(*d, id, params, failed);
  } else if (method == "textDocument/completion") {
    result = Completion(*d, params);
  } else if (method == "textDocument/hover") {
    result = Hover(*d, params);
  } else if (method == "textDocument/documentSymbol") {
    result = Symbols(*d);
  } else if (method == "textDocument/foldingRange") {
    result = Folding(*d);
  } else if (method == "textDocument/codeAction") {
    result = CodeActions(*d, params);
  } else {
    result = WordCount(*d);
  }
  if (!failed) Reply(id, std::move(result));
}

void Server::Notification(const std::string& method, const Json& params) {
  // Obeyed before initialize and after shutdown as well, when the other notifications are ignored.
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (!initialized_ || shutdown_) return;
  if (method == "textDocument/didOpen") {
    Open(params);
  } else if (method == "textDocument/didChange") {
    Change(params);
  } else if (method == "textDocument/didClose") {
    Close(params);
  }
  // Anything else ($/cancelRequest, didSave, initialized, configuration) asks nothing of a
  // server that answers every request at once.
}

Json Server::Initialize(const Json& params) {
  const Json& caps = params["capabilities"];
  // Capabilities the client leaves out read as an empty list or false, which keeps the plainer
  // form of the answers. UTF-8 is taken wherever it stands in the client's list; without it the
  // answer names UTF-16, the protocol's default.
  for (const Json& e : caps["general"]["positionEncodings"].Items()) {
    if (e.String() == "utf-8") encoding_ = Encoding::kUtf8;
  }
  for (const Json& f : caps["textDocument"]["hover"]["contentFormat"].Items()) {
    if (f.String() == "markdown") markdown_ = true;
  }
  hierarchical_symbols_ =
      caps["textDocument"]["documentSymbol"]["hierarchicalDocumentSymbolSupport"].Bool();
  related_information_ = caps["textDocument"]["publishDiagnostics"]["relatedInformation"].Bool();

  Json sync;
  sync.Set("openClose", true).Set("change", 2);  // incremental
  Json completion;
  completion.Set("triggerCharacters", Json::Array().Push("@").Push(">").Push("/"));
  Json rename;
  rename.Set("prepareProvider", true);
  Json actions;
  actions.Set("codeActionKinds", Json::Array().Push("quickfix"));
  Json capabilities;
  capabilities.Set("positionEncoding", encoding_ == Encoding::kUtf8 ? "utf-8" : "utf-16")
      .Set("textDocumentSync", std::move(sync))
      .Set("definitionProvider", true)
      .Set("referencesProvider", true)
      .Set("renameProvider", std::move(rename))
      .Set("completionProvider", std::move(completion))
      .Set("hoverProvider", true)
      .Set("documentSymbolProvider", true)
      .Set("foldingRangeProvider", true)
      .Set("codeActionProvider", std::move(actions));
  Json info;
  info.Set("name", "yrnc").Set("version", YRNC_VERSION);
  Json result;
  result.Set("capabilities", std::move(capabilities)).Set("serverInfo", std::move(info));
  return result;
}

void Server::Open(const Json& params) {
  const Json& doc = params["textDocument"];
  const std::string& uri = doc["uri"].String();
  if (uri.empty() || !doc["text"].IsString()) return;
  auto d = std::make_unique<Document>();
  d->uri = uri;
  d->name = NameOf(uri);
  d->text = doc["text"].String();
  d->version = doc["version"].Integer();
  d->TextChanged();
  documents_[uri] = std::move(d);
}

void Server::Change(const Json& params) {
  const auto it = documents_.find(params["textDocument"]["uri"].String());
  if (it == documents_.end()) return;
  Document& d = *it->second;
  // The changes apply one after another, each range given in the text that the one before has
  // left. TextChanged therefore runs inside the loop: with the old lines the second range would be
  // measured wrongly.
  for (const Json& change : params["contentChanges"].Items()) {
    if (!change["text"].IsString()) continue;
    const Json* range = change.Find("range");
    if (!range) {
      d.text = change["text"].String();
    } else {
      const size_t from = OffsetOf(d, (*range)["start"]);
      // An end before the start is moved up to it, or to - from would wrap round to a huge count.
      const size_t to = std::max(from, OffsetOf(d, (*range)["end"]));
      d.text.replace(from, to - from, change["text"].String());
    }
    d.TextChanged();
  }
  d.version = params["textDocument"]["version"].Integer();
}

void Server::Close(const Json& params) {
  const auto it = documents_.find(params["textDocument"]["uri"].String());
  if (it == documents_.end()) return;
  // Its diagnostics go with it.
  Json p;
  // An empty list clears what the client shows. The message is built from it->first, so the erase
  // comes last.
  p.Set("uri", it->first).Set("diagnostics", Json::Array());
  Json m;
  m.Set("jsonrpc", "2.0").Set("method", "textDocument/publishDiagnostics").Set("params", p);
  send_(m);
  documents_.erase(it);
}

// Gives the open document that the params name, still owned by documents_, or sends the error
// itself and returns nullptr, so that the caller has just to return.
Server::Document* Server::Named(const Json& id, const Json& params) {
  const std::string& uri = params["textDocument"]["uri"].String();
  const auto it = documents_.find(uri);
  if (it == documents_.end()) {
    Error(id, kInvalidParams,
          uri.empty() ? std::string("the request names no document (params.textDocument.uri)")
                      : "the document is not open: " + uri);
    return nullptr;
  }
  return it->second.get();
}

void Server::Compile(Document& d) {
  // An unchanged text is not compiled again, so callers can ask for it freely before they read the
  // outline.
  if (d.compiled) return;
  storykit::CompileOptions options;
  options.record_origins = true;
  options.record_outline = true;
  options.max_findings = SIZE_MAX;
  d.compile = storykit::CompileSource(d.text, options, d.name);
  d.labels = d.compile.labels;
  d.compiled = true;
  // The findings are made from this compile, so older ones no longer count.
  d.diagnosed = false;
}

void Server::Diagnose(Document& d) {
  Compile(d);
  if (d.diagnosed) return;
  SourceFindings s = FindingsOf(d.name, d.compile);
  d.findings = std::move(s.findings);
  // Beside the findings of check: what this text would do to the bookmarks of the edition
  // published from it.
  if (d.compile.ok() && !d.compile.file.empty() && d.uri.substr(0, 7) == "file://") {
    if (std::optional<storykit::Finding> w = EditionWarning(d.name, d.text, d.compile.file)) {
      // upper_bound keeps the list in order of lines and puts the warning after the findings of
      // its own line; it needs findings that are sorted by line.
      const auto at =
          std::upper_bound(d.findings.begin(), d.findings.end(), w->line,
                           [](int line, const storykit::Finding& f) { return line < f.line; });
      d.findings.insert(at, std::move(*w));
    }
  }
  d.diagnosed = true;
}

void Server::Publish(Document& d) {
  Diagnose(d);
  Json diagnostics = Json::Array();
  for (const storykit::Finding& f : d.findings) diagnostics.Push(DiagnosticJson(d, f));
  Json p;
  p.Set("uri", d.uri).Set("version", d.version).Set("diagnostics", std::move(diagnostics));
  Json m;
  m.Set("jsonrpc", "2.0").Set("method", "textDocument/publishDiagnostics").Set("params", p);
  send_(m);
  d.published = true;
}

// Publishes for one stale document at most and tells whether more wait, so that RunServer can look
// for new input between two documents.
bool Server::Idle() {
  for (auto& [uri, d] : documents_) {
    if (d->published) continue;
    Publish(*d);
    break;
  }
  return std::any_of(documents_.begin(), documents_.end(),
                     [](const auto& e) { return !e.second->published; });
}

Json Server::PositionJson(const Document& d, size_t at) const {
  const Position p = d.lines->PositionOf(at, encoding_);
  Json j;
  j.Set("line", p.line).Set("character", p.character);
  return j;
}

Json Server::RangeJson(const Document& d, size_t from, size_t to) const {
  Json r;
  r.Set("start", PositionJson(d, from)).Set("end", PositionJson(d, to));
  return r;
}

// `line` counts from 0 here, while findings, labels and pages count from 1; the caller takes 1
// off.
Json Server::LineRange(const Document& d, size_t line) const {
  const size_t from = d.lines->Start(line);
  return RangeJson(d, from, from + d.lines->Line(line).size());
}

// A missing line or character reads as 0, so a request without a position is taken at the start of
// the text.
size_t Server::OffsetOf(const Document& d, const Json& position) const {
  return d.lines->Offset({position["line"].Integer(), position["character"].Integer()}, encoding_);
}

Json Server::DiagnosticJson(const Document& d, const storykit::Finding& f) const {
  const size_t n = f.line > 0 ? static_cast<size_t>(f.line - 1) : 0;
  Json range;
  // A column of 0 marks the whole line, from character 0 to its end.
  const int64_t start = f.column > 0 ? d.lines->CharacterOfColumn(n, f.column, encoding_) : 0;
  int64_t end = d.lines->LineEnd(n, encoding_);
  if (f.column > 0) {
    // To the end of the word that the column points at (at least one character).
    const size_t from = d.lines->Offset({static_cast<int64_t>(n), start}, encoding_);
    const std::string_view line = d.lines->Line(n);
    size_t to = from - d.lines->Start(n);
    while (to < line.size() && line[to] != ' ') ++to;
    // Where the column points at a blank, the word is empty and one character is taken, so that
    // there is something to underline. At the end of the line the range stays empty. For "@goto
    // hall now" with the start at byte 6, `to` goes to 10.
    if (to == from - d.lines->Start(n) && to < line.size()) ++to;
    end = std::max(start, d.lines->PositionOf(d.lines->Start(n) + to, encoding_).character);
  }
  Json s, e;
  s.Set("line", static_cast<int64_t>(n)).Set("character", start);
  e.Set("line", static_cast<int64_t>(n)).Set("character", end);
  range.Set("start", std::move(s)).Set("end", std::move(e));
  Json j;
  j.Set("range", std::move(range))
      .Set("severity", f.level == storykit::Level::kError ? kSeverityError : kSeverityWarning)
      .Set("code", f.code)
      .Set("source", "yrnc")
      .Set("message", f.message);
  if (!f.fix.empty()) {
    Json data;
    data.Set("fix", f.fix);
    j.Set("data", std::move(data));
    // Sent just to clients that said they can show it. It reads j["range"], so the range must have
    // been set before.
    if (related_information_) {
      Json location;
      location.Set("uri", d.uri).Set("range", j["range"]);
      Json info;
      info.Set("location", std::move(location)).Set("message", "fix: " + f.fix);
      j.Set("relatedInformation", Json::Array().Push(std::move(info)));
    }
  }
  return j;
}

Json Server::Definition(Document& d, const Json& params) {
  const size_t at = OffsetOf(d, params["position"]);
  std::string_view name;
  size_t where = 0;
  // Labels are tried first. `name` stays empty when the place is no name or the name has no
  // definition, and the answer is then null.
  if (const LabelMention* m = d.MentionAt(at)) {
    if (const LabelMention* def = d.DefinitionOf(m->name)) name = def->name, where = def->at;
  } else if (const VariableMention* v = d.VariableAt(at)) {
    // A variable of the story's state: its declaration.
    if (const VariableMention* decl = d.DeclarationOf(v->name)) name = decl->name, where = decl->at;
  }
  if (name.empty()) return Json();
  Json location;
  location.Set("uri", d.uri).Set("range", RangeJson(d, where, where + name.size()));
  return location;
}

Json Server::References(Document& d, const Json& params) {
  const size_t at = OffsetOf(d, params["position"]);
  const LabelMention* m = d.MentionAt(at);
  const bool declaration = params["context"]["includeDeclaration"].Bool();
  Json out = Json::Array();
  const auto add = [&](Json range) {
    Json location;
    location.Set("uri", d.uri).Set("range", std::move(range));
    out.Push(std::move(location));
  };
  if (!m) {
    // A variable: its declaration, every change and every reading.
    const VariableMention* v = d.VariableAt(at);
    if (!v) return Json();
    for (const VariableMention& use : d.compile.outline.variables) {
      if (use.name != v->name || (use.kind == VariableMention::kDeclaration && !declaration)) {
        continue;
      }
      add(RangeJson(d, use.at, use.at + use.name.size()));
    }
    return out;
  }
  for (const LabelMention& use : d.compile.outline.labels) {
    if (use.name != m->name || (use.kind == LabelMention::kDefinition && !declaration)) continue;
    add(RangeJson(d, use.at, use.at + use.name.size()));
  }
  // A pause or a typed answer right before the label leads into its page too.
  if (const LabelMention* def = d.DefinitionOf(m->name)) {
    const std::vector<SourcePage>& pages = d.compile.outline.pages;
    // The first page that does not end before the label's line; the page before it is the one that
    // could run into the label.
    auto after = std::lower_bound(pages.begin(), pages.end(), def->line,
                                  [](const SourcePage& p, int line) { return p.end_line < line; });
    if (after != pages.begin()) {
      const SourcePage& before = *std::prev(after);
      const bool falls_through =
          before.end == SourcePage::kPause || before.end == SourcePage::kInput;
      if (falls_through && (after == pages.end() || after->first_line >= def->line)) {
        add(LineRange(d, static_cast<size_t>(before.end_line - 1)));
      }
    }
  }
  return out;
}

// Lets the client check the place before it asks for a new name. `range` and `placeholder` are the
// name as it stands; a label that is used but not defined can be renamed too.
Json Server::PrepareRename(Document& d, const Json& id, const Json& params, bool& failed) {
  const LabelMention* m = d.MentionAt(OffsetOf(d, params["position"]));
  if (!m) {
    failed = true;
    Error(id, kRequestFailed,
          "only a label can be renamed: put the cursor on a label's name, where it is defined or "
          "where a choice, @goto, @choices, @block or @pointer names it");
    return Json();
  }
  Json r;
  r.Set("range", RangeJson(d, m->at, m->at + m->name.size()))
      .Set("placeholder", std::string(m->name));
  return r;
}

Json Server::Rename(Document& d, const Json& id, const Json& params, bool& failed) {
  const LabelMention* m = d.MentionAt(OffsetOf(d, params["position"]));
  const std::string& to = params["newName"].String();
  const auto refuse = [&](const std::string& why) {
    failed = true;
    Error(id, kRequestFailed, why);
    return Json();
  };
  if (!m) {
    return refuse(
        "only a label can be renamed: put the cursor on a label's name, where it is defined or "
        "where a choice, @goto, @choices, @block or @pointer names it");
  }
  if (!storykit::spin::IsLabelName(to)) {
    return refuse("'" + to +
                  "' is not a label name: a name begins with a letter or '_' and goes on with "
                  "letters, digits, '_', '-' and '.' (no blanks)");
  }
  const std::string from(m->name);
  if (to != from) {
    if (const LabelMention* taken = d.DefinitionOf(to)) {
      return refuse("'" + to + "' is taken: a label of that name is defined at line " +
                    std::to_string(taken->line));
    }
  }
  std::vector<TextEdit> edits;
  for (const LabelMention& use : d.compile.outline.labels) {
    if (use.name == from) edits.push_back({use.at, use.at + use.name.size(), to});
  }
  return EditJson(d, std::move(edits));
}

// The ranges are measured in the text as it is now. The protocol applies the edits of one answer
// to that same text, so an earlier edit does not shift a later one.
Json Server::EditJson(const Document& d, std::vector<TextEdit> edits) const {
  Json list = Json::Array();
  for (TextEdit& e : edits) {
    Json edit;
    edit.Set("range", RangeJson(d, e.from, e.to)).Set("newText", std::move(e.text));
    list.Push(std::move(edit));
  }
  Json changes;
  changes.Set(d.uri, std::move(list));
  Json r;
  r.Set("changes", std::move(changes));
  return r;
}

Json Server::Completion(Document& d, const Json& params) {
  const size_t at = OffsetOf(d, params["position"]);
  const size_t n = d.lines->LineOf(at);
  const std::string_view line = d.lines->Line(n);
  // The line is split at the cursor: `before` is what is left of it, `head` what precedes the word
  // being typed. What kind of thing to offer follows mainly from `head`; the word then picks among
  // the names.
  const std::string_view before = line.substr(0, std::min(line.size(), at - d.lines->Start(n)));
  size_t word = before.size();
  while (word > 0 && IsLabelChar(before[word - 1])) --word;
  const std::string_view head = before.substr(0, word);
  Json items = Json::Array();
  const auto replacing = [&](size_t from, const std::string& text) {
    Json edit;
    edit.Set("range", RangeJson(d, d.lines->Start(n) + from, at)).Set("newText", text);
    return edit;
  };

  // A target: after a choice line's " ->", and after the directives that name targets.
  bool target = false;
  if (storykit::spin::IsChoiceLine(before)) {
    // Blanks between the arrow and the word are passed over, so `head` must end in " ->" before
    // them. For "in -> ha" the word is "ha" and `head` is "in -> ".
    size_t p = head.size();
    while (p > 0 && head[p - 1] == ' ') --p;
    target = p >= 3 && head.substr(p - 3, 3) == " ->";
  } else if (!head.empty() && head[0] == '@') {
    const size_t blank = head.find(' ');
    const std::string_view directive =
        head.substr(1, blank == std::string_view::npos ? 0 : blank - 1);
    const std::string_view args = blank == std::string_view::npos ? "" : head.substr(blank);
    // `args` holds what stands between the directive and the word being typed. In "@block 3 ha" it
    // is " 3 ", so "ha" is a target; in "@block 3" it is one blank and the 3 itself is being
    // typed, where no label is offered.
    const bool first_word = args.find_first_not_of(' ') == std::string_view::npos;
    target = blank != std::string_view::npos &&
             (directive == "goto" || directive == "choices" || directive == "pointer" ||
              (directive == "block" && !first_word));
  }
  // A variable of the story's state: in @set, @if and @else if, and inside a {name}.
  bool variable = false;
  if (!target) {
    const size_t brace = head.rfind('{');
    variable =
        (brace != std::string_view::npos && head.find('}', brace) == std::string_view::npos) ||
        head.substr(0, 5) == "@set " || head.substr(0, 4) == "@if " ||
        head.substr(0, 9) == "@else if ";
  }
  bool incomplete = false;
  // The names that hold what has been typed, its letters in order (a prefix first), the
  // nearest to the cursor first: at most kMaxItems of them, so that a story of thousands of
  // labels answers at once; the editor asks again as more is typed.
  struct Candidate {
    std::string_view name;
    int line;
    std::string detail;
    int kind;
  };
  const auto offer = [&](const std::vector<Candidate>& all) {
    constexpr size_t kMaxItems = 100;
    const std::string_view typed = before.substr(word);
    const auto lower = [](char ch) {
      return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch;
    };
    // Gives 0 for a name that starts with the typed text in the same case, 1 for one that holds
    // its letters in order with case ignored, -1 for neither: "hl" fits "hall" with 1, and so does
    // "Ha". With nothing typed the rank is 0 and the distance decides.
    const auto rank = [&](std::string_view name) {
      if (name.substr(0, typed.size()) == typed) return 0;
      size_t k = 0;
      for (char ch : name) {
        if (k < typed.size() && lower(ch) == lower(typed[k])) ++k;
      }
      return k == typed.size() ? 1 : -1;
    };
    struct Found {
      int rank;
      int64_t distance;
      const Candidate* c;
    };
    std::vector<Found> found;
    const auto here = static_cast<int64_t>(n) + 1;
    for (const Candidate& c : all) {
      const int r = rank(c.name);
      if (r >= 0) found.push_back({r, c.line > here ? c.line - here : here - c.line, &c});
    }
    incomplete = found.size() > kMaxItems;
    const size_t shown = std::min(found.size(), kMaxItems);
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(shown),
                      found.end(), [](const Found& a, const Found& b) {
                        return a.rank != b.rank ? a.rank < b.rank : a.distance < b.distance;
                      });
    for (size_t k = 0; k < shown; ++k) {
      const Candidate& c = *found[k].c;
      char order[24];
      // Editors sort by this as text, not as a number, so zeros in front keep 10 after 9:
      // "000009", "000010".
      std::snprintf(order, sizeof order, "%06zu", k);
      Json item;
      item.Set("label", std::string(c.name))
          .Set("kind", c.kind)
          .Set("detail", c.detail)
          .Set("sortText", std::string(order))
          .Set("filterText", std::string(c.name))
          .Set("textEdit", replacing(word, std::string(c.name)));
      items.Push(std::move(item));
    }
  };
  if (target) {
    std::vector<Candidate> labels;
    std::unordered_set<std::string_view> seen;
    for (const LabelMention& m : d.compile.outline.labels) {
      if (m.kind != LabelMention::kDefinition || !seen.insert(m.name).second) continue;
      labels.push_back(
          {m.name, m.line, "label, line " + std::to_string(m.line), kCompletionReference});
    }
    offer(labels);
  } else if (variable) {
    // Indexed by the mention's type, so the order here must match its values.
    static const char* const kTypes[] = {"flag", "number", "text"};
    std::vector<Candidate> variables;
    for (const VariableMention& m : d.compile.outline.variables) {
      if (m.kind != VariableMention::kDeclaration) continue;
      variables.push_back({m.name, m.line,
                           std::string(kTypes[m.type]) + ", line " + std::to_string(m.line),
                           kCompletionVariable});
    }
    offer(variables);
  } else if (head == "@") {
    for (std::string_view name : storykit::spin::DirectiveNames()) {
      Json item;
      item.Set("label", std::string(name))
          .Set("kind", kCompletionKeyword)
          .Set("detail", std::string(DirectiveDetail(name)))
          .Set("textEdit", replacing(1, std::string(name)));
      items.Push(std::move(item));
    }
  } else if (before.size() <= 2 && !before.empty() && before[0] == '/') {
    // The command's own text includes the slash, so the edit starts at byte 0. The offer stops
    // after two characters, the length of a command; what follows them is its text.
    for (const CommandHelp& c : kCommands) {
      Json item;
      item.Set("label", std::string(c.command))
          .Set("kind", kCompletionKeyword)
          .Set("detail", std::string(c.detail))
          .Set("filterText", std::string(c.command))
          .Set("textEdit", replacing(0, std::string(c.command)));
      items.Push(std::move(item));
    }
  }
  Json r;
  r.Set("isIncomplete", incomplete).Set("items", std::move(items));
  return r;
}

Json Server::Hover(Document& d, const Json& params) {
  const LabelMention* m = d.MentionAt(OffsetOf(d, params["position"]));
  if (!m) return Json();
  const LabelMention* def = d.DefinitionOf(m->name);
  std::string text;
  const std::string name(m->name);
  if (!def) {
    text = "undefined label '" + name + "'";
  } else if (!d.compile.ok()) {
    const size_t errors = d.compile.errors;
    text = "'" + name + "' (line " + std::to_string(def->line) +
           "): its page is shown here once the story compiles (" + std::to_string(errors) +
           (errors == 1 ? " error" : " errors") + " now)";
  } else {
    // The page of the label; in a story with state, its page in each state a reading comes
    // to it in (a copy of the label each: "hall [lantern, coins=2]"), the first few.
    constexpr size_t kMaxStates = 3;
    std::vector<const storykit::SourceLabel*> copies;
    size_t states = 0;
    for (const storykit::SourceLabel& l : d.labels) {
      // The " [" behind the name keeps "hallway" out when the label is "hall"; the line ties a
      // copy to this definition.
      const bool copy = l.name == name || (d.compile.state.used && l.line == def->line &&
                                           l.name.substr(0, name.size() + 2) == name + " [");
      if (!copy) continue;
      // The copies are counted to the end, but just the first three are kept, so that the rest can
      // be told as a number.
      ++states;
      if (copies.size() < kMaxStates) copies.push_back(&l);
    }
    if (copies.empty()) return Json();
    // Where a jump at the end goes: the @goto that ends the last page shown.
    const std::vector<SourcePage>& pages = d.compile.outline.pages;
    const auto first =
        std::lower_bound(pages.begin(), pages.end(), def->line,
                         [](const SourcePage& p, int line) { return p.first_line < line; });
    // Pairs the pages shown with the source pages from `first` on, one for one: when the view
    // holds two, the second source page is the one that ended it. A @goto on its last line is the
    // jump. Too few source pages, or an ending of another kind, gives an empty name.
    const auto jump_of = [&](const PageView& view) {
      std::string_view jump;
      if (!view.pages.empty() && view.pages.back().how == ShownPage::kJump &&
          static_cast<size_t>(pages.end() - first) >= view.pages.size()) {
        const int end_line = first[static_cast<std::ptrdiff_t>(view.pages.size() - 1)].end_line;
        for (const LabelMention& use : d.compile.outline.labels) {
          if (use.kind == LabelMention::kGoto && use.line == end_line) jump = use.name;
        }
      }
      return jump;
    };
    const auto bold = [&](const std::string& s) { return markdown_ ? "**" + s + "**" : s; };
    text = bold(name) + " (line " + std::to_string(def->line) + "), as the reader shows it";
    // A single copy under the plain name shows up to three pages, the default of ViewPage;
    // otherwise a state gets one page, so that several fit in a hover.
    if (copies.size() == 1 && copies[0]->name == name) {
      const PageView view = ViewPage(d.compile.file, copies[0]->text_index);
      text += ":\n\n" + PageViewText(view, markdown_, jump_of(view));
    } else {
      text += " in each state a reading comes to it in (" + std::to_string(states) +
              (states == 1 ? " state" : " states") + "):\n\n";
      for (const storykit::SourceLabel* l : copies) {
        const PageView view = ViewPage(d.compile.file, l->text_index, 1);
        text += bold(l->name) + "\n\n" + PageViewText(view, markdown_, jump_of(view)) + "\n";
      }
      if (states > copies.size()) {
        text += "and " + std::to_string(states - copies.size()) + " more.\n";
      }
    }
  }
  Json contents;
  contents.Set("kind", markdown_ ? "markdown" : "plaintext").Set("value", std::move(text));
  Json r;
  r.Set("contents", std::move(contents)).Set("range", RangeJson(d, m->at, m->at + m->name.size()));
  return r;
}

Json Server::Symbols(Document& d) {
  Json out = Json::Array();
  for (const Document::Section& section : d.Sections()) {
    const LabelMention& m = *section.label;
    const int64_t words = section.words;
    const size_t from = d.lines->Start(static_cast<size_t>(m.line - 1));
    const size_t to = d.lines->Start(static_cast<size_t>(section.end - 1)) +
                      d.lines->Line(static_cast<size_t>(section.end - 1)).size();
    Json symbol;
    symbol.Set("name", std::string(m.name)).Set("kind", kSymbolNamespace);
    if (hierarchical_symbols_) {
      // The protocol wants selectionRange inside range; the name is on the section's first line,
      // so it is.
      symbol.Set("detail", std::to_string(words) + (words == 1 ? " word" : " words"))
          .Set("range", RangeJson(d, from, to))
          .Set("selectionRange", RangeJson(d, m.at, m.at + m.name.size()));
    } else {
      // The flat form for clients that do not nest symbols; it has no place for the name's own
      // range.
      Json location;
      location.Set("uri", d.uri).Set("range", RangeJson(d, from, to));
      symbol.Set("location", std::move(location));
    }
    out.Push(std::move(symbol));
  }
  return out;
}

Json Server::Folding(Document& d) {
  Json out = Json::Array();
  // Takes lines counted from 1, the last included, and sends them counted from 0. A range of one
  // line has nothing to fold and is dropped.
  const auto fold = [&](int first, int last, const char* kind) {
    if (last <= first) return;
    Json r;
    r.Set("startLine", first - 1).Set("endLine", last - 1);
    if (kind) r.Set("kind", kind);
    out.Push(std::move(r));
  };
  const std::vector<Document::Section> sections = d.Sections();
  for (const Document::Section& section : sections) fold(section.label->line, section.end, nullptr);
  // The pages of a section that has more than one (a page that is its section's whole text
  // folds with it).
  for (const SourcePage& p : d.compile.outline.pages) {
    const auto in = std::upper_bound(
        sections.begin(), sections.end(), p.first_line,
        [](int line, const Document::Section& section) { return line < section.label->line; });
    const bool whole = in != sections.begin() && p.first_line <= std::prev(in)->label->line + 1 &&
                       p.end_line >= std::prev(in)->end;
    if (!whole) fold(p.first_line, p.end_line, nullptr);
  }
  // Runs of comment lines.
  int run = 0;
  // Goes one step past the last line, where `comment` is false, so that a run reaching the end of
  // the text is closed too. `run` is the first line counted from 1, and 0 means no run.
  for (size_t k = 0; k <= d.lines->Count(); ++k) {
    const bool comment = k < d.lines->Count() && d.lines->Line(k).substr(0, 2) == "@#";
    if (comment && run == 0) run = static_cast<int>(k) + 1;
    if (!comment && run != 0) {
      fold(run, static_cast<int>(k), "comment");
      run = 0;
    }
  }
  return out;
}

Json Server::CodeActions(Document& d, const Json& params) {
  Json out = Json::Array();
  // Without `only` the client takes fixes of whatever kind. An empty kind is the protocol's root
  // kind, which includes quickfix.
  const Json* only = params["context"].Find("only");
  if (only && only->IsArray()) {
    bool quickfix = false;
    for (const Json& kind : only->Items()) {
      quickfix = quickfix || kind.String() == "quickfix" || kind.String().empty();
    }
    if (!quickfix) return out;
  }
  // A request can come before Idle has made the findings of this text.
  Diagnose(d);
  const int64_t first = params["range"]["start"]["line"].Integer();
  const int64_t last = params["range"]["end"]["line"].Integer();
  for (const storykit::Finding& f : d.findings) {
    const int64_t line = f.line > 0 ? f.line - 1 : 0;
    if (line < first || line > last) continue;
    bool preferred = true;
    for (CodeFix& fix : FixesOf(f, d.text, *d.lines)) {
      Json action;
      action.Set("title", std::move(fix.title))
          .Set("kind", "quickfix")
          .Set("diagnostics", Json::Array().Push(DiagnosticJson(d, f)))
          .Set("isPreferred", preferred)
          .Set("edit", EditJson(d, std::move(fix.edits)));
      preferred = false;
      out.Push(std::move(action));
    }
  }
  return out;
}

// The total comes from the compiler and need not be the sum of the sections, since pages before
// the first label are in no section. Lines go out counted from 0.
Json Server::WordCount(Document& d) {
  Json labels = Json::Array();
  for (const Document::Section& section : d.Sections()) {
    Json label;
    label.Set("name", std::string(section.label->name))
        .Set("line", section.label->line - 1)
        .Set("words", section.words);
    labels.Push(std::move(label));
  }
  Json r;
  r.Set("words", d.compile.outline.words)
      .Set("pages", d.compile.outline.pages.size())
      .Set("labels", std::move(labels));
  return r;
}

// Serves one client from `in` to `out` until it sends exit, hangs up or can no longer be written
// to. The result is an exit code: 1 when a write failed and was noticed here, else the server's
// own.
int RunServer(int in, int out) {
  std::signal(SIGPIPE, SIG_IGN);  // a client gone is an error of write(), not a signal
  // The callback that sends has no way to return an error, so it leaves this flag; later messages
  // are dropped and the loop ends with 1 when it next looks.
  bool broken = false;
  std::string frame;
  Server server([&](const Json& message) {
    if (broken) return;
    frame = Frame(message.Dump());
    size_t put = 0;
    // write() may take just part of a frame, and the next call goes on where it stopped. An
    // interrupted call is repeated, since a frame cut short would spoil the framing of what
    // follows.
    while (put < frame.size()) {
      const ssize_t n = ::write(out, frame.data() + put, frame.size() - put);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        broken = true;
        return;
      }
      put += static_cast<size_t>(n);
    }
  });
  MessageReader reader;
  std::vector<char> buffer(size_t{1} << 16);
  for (;;) {
    server.ReceiveFrom(reader);
    if (server.Exited()) return server.ExitCode();
    if (broken) return 1;
    // The diagnostics are made while nothing waits to be read.
    pollfd p{in, POLLIN, 0};
    // The timeout of 0 makes poll a question, not a wait. While it finds no input, Idle publishes
    // one document at a time; once input comes, poll fails or nothing is stale, the loop ends and
    // read() takes over.
    while (::poll(&p, 1, 0) == 0 && server.Idle()) {
    }
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return server.ExitCode();  // the client has gone
    reader.Feed({buffer.data(), static_cast<size_t>(n)});
  }
}

}  // namespace yrnc::lsp
