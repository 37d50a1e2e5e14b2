// bench_lsp: yrnc lsp as an editor uses it, through the protocol on pipes. For generated
// sources of 100, 1,000 and 6,000 pages: the time from a change sent to its diagnostics
// published, and from a change sent to the answer of a definition and of a completion asked
// right after it (so that the answer waits for the text to be compiled again), each over
// `runs` edits after `warmups` that are not counted. One line per size:
//
//   lsp pages=6000 bytes=... diagnostics_median_ms=... diagnostics_p95_ms=...
//       definition_median_ms=... definition_p95_ms=... completion_median_ms=...
//       completion_p95_ms=...
//
//   bench_lsp YRNC [RUNS [WARMUPS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/storygen.h"
#include "yrnc/lsp/tests/lsp_client.h"

namespace {

using yrnc::lsp::Json;
using yrnc::lsp::LspClient;
using Clock = std::chrono::steady_clock;

// A source of `pages` pages: a generated model cut to its first pages, its branches kept
// among them.
std::string Source(int pages) {
  benchgen::Model model = benchgen::MakeModel(7, int64_t{pages} * 2000, benchgen::Format::kSpin);
  if (static_cast<int>(model.pages.size()) < pages) std::abort();
  model.pages.resize(static_cast<size_t>(pages));
  for (benchgen::Page& p : model.pages) {
    for (benchgen::Choice& c : p.choices) c.target %= pages;
    p.jump %= pages;
  }
  return benchgen::SpinSource(model, "A Generated Story");
}

Json Position(int64_t line, int64_t character) {
  Json p;
  p.Set("line", line).Set("character", character);
  return p;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
  double median, p95;
};
Figures Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  // The nearest rank: of 20 values, the 19th.
  const size_t rank = (95 * n + 99) / 100;
  return {median, v[std::max<size_t>(rank, 1) - 1]};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_lsp YRNC [RUNS [WARMUPS]]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  const int warmups = argc > 3 ? std::atoi(argv[3]) : 2;
  for (const int pages : {100, 1000, 6000}) {
    const std::string text = Source(pages);
    // Where the edits go: the first story line of the middle page; where the requests point:
    // the target of the last choice line before it.
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t nl = text.find('\n', at);
      lines.push_back(text.substr(at, nl - at));
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    const std::string middle = "@:" + benchgen::PageLabel(pages / 2);
    int64_t edit_line = -1, target_line = -1, target_at = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
      const size_t arrow = lines[n].rfind(" -> ");
      if (arrow != std::string::npos && lines[n][0] == '[') {
        target_line = static_cast<int64_t>(n);
        target_at = static_cast<int64_t>(arrow + 4);
      }
      if (lines[n] == middle && n + 1 < lines.size()) {
        edit_line = static_cast<int64_t>(n + 1);
        break;
      }
    }
    if (edit_line < 0 || target_line < 0) return 1;

    LspClient c(argv[1]);
    c.Response(c.Request("initialize", Json().Set("capabilities", Json::Object())));
    c.Notify("initialized");
    const std::string uri = "file:///bench.spin";
    Json doc;
    doc.Set("uri", uri).Set("languageId", "spin").Set("version", 1).Set("text", text);
    c.Notify("textDocument/didOpen", Json().Set("textDocument", doc));
    if (!c.Diagnostics(uri, 60000)) return 1;

    int64_t version = 1;
    // A change of one character of the edited line, back and forth.
    const auto change = [&] {
      ++version;
      Json range;
      range.Set("start", Position(edit_line, 1)).Set("end", Position(edit_line, 2));
      Json edit;
      edit.Set("range", range).Set("text", version % 2 ? "a" : "b");
      Json p;
      p.Set("textDocument", Json().Set("uri", uri).Set("version", version))
          .Set("contentChanges", Json::Array().Push(edit));
      c.Notify("textDocument/didChange", p);
    };
    const auto published = [&](int64_t v) {
      return c
          .WaitFor(
              [&](const Json& m) {
                return m["method"].String() == "textDocument/publishDiagnostics" &&
                       m["params"]["version"].Integer() == v;
              },
              60000)
          .has_value();
    };
    const auto request = [&](const char* method, int64_t character) {
      Json p;
      p.Set("textDocument", Json().Set("uri", uri))
          .Set("position", Position(target_line, character));
      const int64_t id = c.Request(method, p);
      return c.Response(id).has_value();
    };
    std::vector<double> diagnostics, definition, completion;
    for (int k = 0; k < warmups + runs; ++k) {
      auto t0 = Clock::now();
      change();
      if (!published(version)) return 1;
      const double d = Ms(Clock::now() - t0);

      t0 = Clock::now();
      change();
      if (!request("textDocument/definition", target_at + 2)) return 1;
      const double def = Ms(Clock::now() - t0);
      if (!published(version)) return 1;

      t0 = Clock::now();
      change();
      if (!request("textDocument/completion", target_at)) return 1;
      const double comp = Ms(Clock::now() - t0);
      if (!published(version)) return 1;
      if (k < warmups) continue;
      diagnostics.push_back(d);
      definition.push_back(def);
      completion.push_back(comp);
    }
    c.Response(c.Request("shutdown", Json()));
    c.Notify("exit");
    const Figures d = Of(diagnostics), def = Of(definition), comp = Of(completion);
    std::printf(
        "lsp pages=%d bytes=%zu diagnostics_median_ms=%.2f diagnostics_p95_ms=%.2f "
        "definition_median_ms=%.2f definition_p95_ms=%.2f completion_median_ms=%.2f "
        "completion_p95_ms=%.2f\n",
        pages, text.size(), d.median, d.p95, def.median, def.p95, comp.median, comp.p95);
    std::fflush(stdout);
  }
  return 0;
}
