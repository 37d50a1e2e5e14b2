// The reader's side of the Twine differential test: an imported story read through the real
// reader, answered over a line protocol.
//
//   twine_reader STORY.spin
//
// At every place where the reader waits for a choice, or shows THE END, one JSON line on
// standard output tells what was shown since the last choice:
//
//   {"passages":["Start"],"text":"...","choices":[{"key":"A","text":"Go on"}],"end":false}
//
// (the passages by the Twine names of their pages, in the order shown; the text of every
// page line but the choices, as UTF-8), and one line on standard input answers it: a key,
// or "q" to stop. Pauses and jumps are passed with the spacebar (the text shown before a
// jump is not told: a Twine runtime shows it only for a moment, if at all), a typed answer
// is "Ann".
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "platform/cp437.h"
#include "reader/engine/engine.h"
#include "storykit/source.h"
#include "yrnc/places.h"
#include "yrnc/session.h"

namespace {

struct Stop {};

std::string Json(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The Twine passage of each label: the import writes "@# Passage: NAME" (or, for a page of
// a passage it does not have, "@# Not in the story: the passage NAME") right above it.
std::map<std::string, std::string> PassagesOfLabels(const std::string& spin) {
  std::map<std::string, std::string> out;
  std::istringstream in(spin);
  std::string line, passage;
  while (std::getline(in, line)) {
    for (const std::string prefix : {"@# Passage: ", "@# Not in the story: the passage "}) {
      if (line.rfind(prefix, 0) == 0) passage = line.substr(prefix.size());
    }
    if (line.rfind("@:", 0) == 0 && !passage.empty()) {
      out[line.substr(2)] = passage;
      passage.clear();
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: twine_reader STORY.spin\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string spin(std::istreambuf_iterator<char>(file), {});
  storykit::CompileOptions options;
  options.record_origins = true;
  storykit::CompiledSource c = storykit::CompileSource(spin, options);
  if (!c.ok()) {
    std::cerr << "twine_reader: the source does not build: " << c.findings.front().message << '\n';
    return 1;
  }
  const std::string story = c.file;
  const yrnc::Places places(std::move(c.origins), std::move(c.labels));
  const std::map<std::string, std::string> passages = PassagesOfLabels(spin);

  yrnc::CallbackConsole pc;
  auto reader = std::make_unique<yarnspin::Reader>(pc);
  yarnspin::Reader& r = *reader;
  std::string shown_passages, text;
  int64_t page_start = 0;
  auto passage_of_page = [&]() {
    const storykit::SourceLabel* label = places.LabelBefore(page_start);
    if (!label) return std::string();
    std::string name = label->name;
    name = name.substr(0, name.find(" ["));  // a copy of the label in one state of the story
    const auto it = passages.find(name);
    return it == passages.end() ? name : it->second;
  };
  uint32_t told_page = 0;
  // The page's text once, when the reader first waits on it.
  auto take_page = [&](bool keep) {
    if (r.engine.Page.Serial == told_page) return;
    told_page = r.engine.Page.Serial;
    if (!keep) text.clear();
    shown_passages += (shown_passages.empty() ? "" : ",") + Json(passage_of_page());
    for (const yrnc::PageBlock& b : yrnc::PageBlocks(r)) {
      if (b.kind == yarnspin::LineKind::kChoice || b.kind == yarnspin::LineKind::kCommand) continue;
      text += pc::Cp437ToUtf8(b.text) + "\n";
    }
  };
  auto tell = [&](bool end) {
    std::string choices;
    if (!end) {
      for (const yrnc::PageBlock& b : yrnc::PageBlocks(r)) {
        if (b.kind != yarnspin::LineKind::kChoice || b.letter == 0) continue;
        const std::string t = b.text.size() > 4 ? b.text.substr(4) : "";
        choices += std::string(choices.empty() ? "" : ",") +
                   "{\"key\":" + Json(std::string(1, b.letter)) +
                   ",\"text\":" + Json(pc::Cp437ToUtf8(t)) + "}";
      }
    }
    std::cout << "{\"passages\":[" << shown_passages << "],\"text\":" << Json(text)
              << ",\"choices\":[" << choices << "],\"end\":" << (end ? "true" : "false") << "}"
              << std::endl;
    shown_passages.clear();
    text.clear();
    std::string answer;
    if (!std::getline(std::cin, answer) || answer == "q" || answer.empty()) throw Stop{};
    return static_cast<uint8_t>(answer[0]);
  };
  std::string typing;
  size_t typed = 0;
  int keys = 0;
  pc.next_key = [&]() -> int {
    if (typed < typing.size()) return static_cast<uint8_t>(typing[typed++]);
    if (++keys > 100000) throw Stop{};
    const yarnspin::Wait& w = r.engine.Await;
    using yarnspin::WaitKind;
    switch (w.Kind) {
      case WaitKind::kChoice:
        take_page(true);
        return tell(false);
      case WaitKind::kTheEnd:
        take_page(true);
        tell(true);
        throw Stop{};
      case WaitKind::kSpacebar: {
        // A pause keeps the page's text with the next; a jump leaves it behind.
        const yarnspin::PageData& p = r.engine.Page;
        const bool pause = p.Lines > 0 && p.Kind[p.Lines] == yarnspin::LineKind::kCommand;
        take_page(true);
        if (!pause) text.clear();
        return ' ';
      }
      case WaitKind::kTyping:
        take_page(true);
        typing = "Ann\r";
        typed = 1;
        return 'A';
      default:
        return ' ';
    }
  };
  try {
    yrnc::StartReadingBytes(r, story, "TWINE");
    while (!r.control.LeaveStory) {
      page_start = storyfile::TextIndex(r.engine.Cursor.position);
      yarnspin::ComposePage(r);
      yarnspin::AwaitChoice(r);
    }
  } catch (const Stop&) {
  } catch (const pc::ProgramEnded& e) {
    std::cerr << "twine_reader: " << e.message << '\n';
    return 1;
  }
  return 0;
}
