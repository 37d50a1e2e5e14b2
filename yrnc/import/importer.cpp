// Turning a Twine story into a .spin source, as a whole: its story format (named, or told by
// the text), the passages that are pages, which variables the reader can keep, and the
// order of the pages. Each passage is read once into items (lexer.cpp, the format's file),
// then written as a page (page_writer.cpp).
#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <set>

#include "platform/cp437.h"
#include "platform/text.h"
#include "storykit/source.h"
#include "yrnc/import/import_internal.h"
#include "yrnc/import/page_writer.h"
#include "yrnc/places.h"
#include "yrnc/stats.h"

namespace yrnc::twine {

int ImportSummary::Dropped() const {
  int n = 0;
  for (const auto& [kind, count] : dropped) n += count;
  return n;
}
int ImportSummary::Mapped() const {
  int n = 0;
  for (const auto& [kind, count] : mapped) n += count;
  return n;
}

std::string FormatSummary(const ImportSummary& s) {
  auto plural = [](int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
  };
  std::string out = std::string(FormatName(s.format)) +
                    (s.format == Format::kUnknown ? " story format (links and text only)"
                     : s.format_guessed           ? " (told by the text; --format names it)"
                                                  : "") +
                    ": " + plural(s.passages, "passage") + ", " + plural(s.pages, "page") + ", " +
                    plural(s.choices, "choice") + ", " + plural(s.endings, "ending");
  auto kinds = [](const std::map<std::string, int>& m) {
    std::string k;
    for (const auto& [kind, count] : m) {
      k += (k.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    }
    return k;
  };
  out += "; " + std::to_string(s.Dropped()) + " dropped";
  if (!s.dropped.empty()) out += " (" + kinds(s.dropped) + ")";
  out += "; " + std::to_string(s.Mapped()) + " kept";
  if (!s.mapped.empty()) out += " (" + kinds(s.mapped) + ")";
  if (s.formatting > 0) out += "; formatting left out " + plural(s.formatting, "time");
  return out;
}

namespace {

constexpr std::string_view kImported = "@# Imported from a Twine story by yrnc import";
constexpr std::string_view kMark = "; import mark ";

// A mark of a text that tells an edited copy from the text: FNV-1a, 64 bits, in hex.
std::string MarkOf(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int k = 15; k >= 0; --k, h >>= 4) out[static_cast<size_t>(k)] = kHex[h & 15];
  return out;
}

// The first line of an imported source: where it came from and the mark of the rest.
std::string ImportLine(Format format, std::string_view rest) {
  std::string line(kImported);
  if (format != Format::kUnknown) line += std::string(" (") + FormatName(format) + ")";
  return line + std::string(kMark) + MarkOf(rest) + "\n";
}

// A story that names no format and shows none: links and text only, and the special
// passages of both formats that have them.
class PlainFormat : public StoryFormat {
 public:
  std::string Special(const Passage& p) const override {
    if (std::string why = StoryFormat::Special(p); !why.empty()) return why;
    if (std::string why = SugarCubeSpecial(p); !why.empty()) return why;
    return HarloweSpecial(p);
  }
  size_t Construct(Lexer&, size_t) override { return std::string_view::npos; }
};

// The format a story's text shows, by counting what each format's constructs look like.
Format Sniff(const Story& story) {
  int score[5] = {};
  for (const Passage& p : story.passages) {
    const std::string_view s = p.text;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
      if (s[i] == '<' && s[i + 1] == '<' && i + 2 < s.size() &&
          (IsAlpha(s[i + 2]) || s[i + 2] == '/' || s[i + 2] == '=' || s[i + 2] == '-'))
        ++score[static_cast<int>(Format::kSugarCube)];
      if (s[i] == '<' && s[i + 1] == '%') ++score[static_cast<int>(Format::kSnowman)];
      if (s[i] == '(' && IsAlpha(s[i + 1])) {
        size_t k = i + 1;
        while (k < s.size() && (IsAlnum(s[k]) || s[k] == '-')) ++k;
        if (k < s.size() && s[k] == ':') ++score[static_cast<int>(Format::kHarlowe)];
      }
      if (s[i] == '{' && IsAlpha(s[i + 1])) {
        const size_t close = FindIn(s, '}', i);
        if (close != std::string_view::npos && FindIn(s, '\n', i) > close)
          ++score[static_cast<int>(Format::kChapbook)];
      }
    }
    // A vars section: a line "--" after "name: value" lines.
    if (s.find("\n--\n") != std::string_view::npos || s.rfind("--\n", 0) == 0 ||
        (s.size() > 3 && s.substr(s.size() - 3) == "\n--"))
      score[static_cast<int>(Format::kChapbook)] += 2;
  }
  int best = 0;
  for (int f = 1; f < 5; ++f) {
    if (score[f] > score[best]) best = f;
  }
  return static_cast<Format>(best);
}

class Importer {
 public:
  Importer(const Story& story, const ImportOptions& options, std::vector<Report>& reports)
      : story_(story), options_(options), reports_(reports), cx_(story, reports) {
    Format f = options.format;
    if (f == Format::kUnknown) f = FormatFromName(story.format_name);
    if (f == Format::kUnknown) {
      f = Sniff(story);
      cx_.summary.format_guessed = f != Format::kUnknown;
    }
    cx_.format = f;
    cx_.syntax = f == Format::kHarlowe    ? Syntax::kHarlowe
                 : f == Format::kChapbook ? Syntax::kChapbook
                 : f == Format::kSnowman  ? Syntax::kSnowman
                                          : Syntax::kSugarCube;
    cx_.summary.format = f;
    format_ = MakeStoryFormat(f);
    lexed_.resize(story.passages.size());
  }

  ImportResult Run();
  // The Twine variable a .spin name of the state stands for, "seen " and a passage for a
  // page-seen test, or empty.
  std::string StateVariable(const std::string& spin) const {
    if (spin.rfind("seen ", 0) == 0) {
      for (const auto& [passage, label] : labels_) {
        if (label == spin.substr(5)) return "seen " + passage;
      }
      return {};
    }
    return cx_.state.VariableNamed(spin);
  }
  std::string Bounds(const std::string& var) const { return cx_.state.Bounds(var); }

 private:
  struct Lexed {
    std::vector<Item> items;
    bool lexed = false;
  };
  const std::vector<Item>& Items(size_t passage) {
    Lexed& l = lexed_[passage];
    if (!l.lexed) {
      l.lexed = true;
      Lexer(cx_, *format_, story_.passages[passage], l.items).Run();
    }
    return l.items;
  }
  void JudgeVariables();
  void JudgeConditions(const Passage& p, std::vector<Item>& items);
  void JudgeTargets(const Passage& p, std::vector<Item>& items);
  std::string WhyNot(const std::string& name);
  const InputText* FirstFile() const {
    return story_.files.empty() ? nullptr : story_.files[0].get();
  }

  const Story& story_;
  const ImportOptions& options_;
  std::vector<Report>& reports_;
  Context cx_;
  std::unique_ptr<StoryFormat> format_;
  std::vector<Lexed> lexed_;
  std::map<std::string, std::string> labels_;  // passage -> label, once written
};

// Which variables the reader keeps itself (one typed in, or set once to a constant text,
// and printed, and never tested) and their letters; which are the state of .spin; and a report
// at every use of one that neither can keep.
void Importer::JudgeVariables() {
  std::set<char> letters;
  std::set<std::string> reader;
  for (auto& [name, use] : cx_.vars) {
    const bool typed = use.inputs > 0 && use.sets == 0;
    const bool constant = use.inputs == 0 && use.sets == 1 && use.constant_sets == 1 &&
                          Chars(PlainSpin(use.value)) <= 40;
    use.mapped = use.other == 0 && use.prints > 0 && (typed || constant) && !cx_.state.Tested(name);
    if (use.other > 0) cx_.state.Unmapped(name, "it is used in code the reader cannot run");
    if (use.inputs > 0) {
      cx_.state.Unmapped(name, "it is typed in by the reader, and a typed answer cannot be tested");
    }
    if (use.prints > 0) cx_.state.Shown(name);
    if (options_.not_state.count(name)) {
      cx_.state.Unmapped(name, "it takes more values than the story's pages can hold apart");
    }
    if (!use.mapped) continue;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (letter < 'A' || letter > 'Z' || letters.count(letter)) {
      letter = 0;
      for (char c = 'A'; c <= 'Z' && !letter; ++c) {
        if (!letters.count(c)) letter = c;
      }
    }
    if (!letter) {
      use.mapped = false;
      continue;
    }
    letters.insert(letter);
    use.letter = letter;
    reader.insert(name);
  }
  cx_.state.SetTextConverter([](std::string_view t) { return PlainSpin(t); });
  if (cx_.format == Format::kSugarCube) {
    cx_.state.SetUnsetText([](const std::string& var) { return "$" + var; });
  }
  cx_.state.Resolve(reader, options_.bounded);
  auto why = [this](const std::string& name) { return WhyNot(name); };
  auto kept = [this](const std::string& name) {
    return cx_.vars[name].mapped || cx_.state.IsState(name);
  };
  for (size_t i = 0; i < lexed_.size(); ++i) {
    if (!lexed_[i].lexed) continue;
    const Passage& p = story_.passages[i];
    for (const Item& item : lexed_[i].items) {
      switch (item.kind) {
        case Item::kPrint:
          if (cx_.vars[item.var].mapped || (cx_.state.IsState(item.var) &&
                                            cx_.state.TypeOf(item.var) != StateMap::Type::kFlag)) {
            cx_.Keep(item.text);
          } else {
            cx_.Drop(p, item.at, item.text,
                     "the value of " + item.var + " is not shown: " +
                         (cx_.state.IsState(item.var) ? "it is a flag, which has no value to show"
                                                      : why(item.var)));
          }
          break;
        case Item::kInput:
          if (cx_.vars[item.var].mapped) {
            cx_.Keep("input");
          } else {
            cx_.Drop(p, item.at, "input",
                     "typing into " + item.var + " does not map: " + why(item.var));
          }
          break;
        case Item::kChange:
        case Item::kLink: {
          // One report for a setting, naming each variable it cannot keep.
          if (item.set.empty()) break;
          std::string lost, reason;
          for (const Change& c : item.set) {
            if (kept(c.var)) continue;
            lost += (lost.empty() ? "" : ", ") + c.var;
            if (reason.empty()) reason = why(c.var);
          }
          if (!item.settings.empty()) {
            // The settings of a link's body: a report at each.
            for (const size_t at : item.settings) {
              if (lost.empty()) {
                cx_.Keep("set");
              } else {
                cx_.Drop(p, at, "set",
                         "setting " + lost + " when the link is chosen does not map: " + reason);
              }
            }
            break;
          }
          const char* kind = item.kind == Item::kLink ? "setter" : "set";
          if (lost.empty()) {
            cx_.Keep(kind);
          } else {
            cx_.Drop(p, item.at, kind,
                     (item.kind == Item::kLink
                          ? "what this link sets on the way (" + lost + ") is dropped: "
                          : "setting " + lost + " does not map: ") +
                         reason);
          }
          break;
        }
        default:
          break;
      }
    }
    JudgeConditions(p, lexed_[i].items);
    JudgeTargets(p, lexed_[i].items);
  }
}

// A link or a jump to the passage a text variable names: one for each of its values, when
// they are few and each names a passage of the story; else it leads to a page that says the
// passage is missing.
void Importer::JudgeTargets(const Passage& p, std::vector<Item>& items) {
  constexpr size_t kMostTargets = 12;
  for (Item& item : items) {
    if ((item.kind != Item::kLink && item.kind != Item::kGoto) || item.var.empty()) continue;
    const std::vector<std::string> values = cx_.state.Texts(item.var);
    bool passages = !values.empty() && values.size() <= kMostTargets;
    for (const std::string& v : values) passages = passages && story_.index.count(v) > 0;
    if (passages) {
      item.targets = values;
      continue;
    }
    cx_.Missing(p, item.at, item.target, item.kind);
    item.var.clear();
  }
}

// Why neither the reader nor the state keeps a variable.
std::string Importer::WhyNot(const std::string& name) {
  const VarUse& use = cx_.vars[name];
  if (const std::string state = cx_.state.Why(name); !state.empty()) return state;
  if (use.other > 0) return "it is used in code the reader cannot run";
  if (use.prints == 0) return "it is never shown";
  if (use.inputs > 0 && use.sets > 0) return "it is both typed in and set";
  if (use.inputs == 0 && use.sets == 0) return "it is never set";
  return "the reader has 26 variables and they are taken";
}

// Every condition of a passage maps as a whole or not at all: its branches are read as
// conditions of .spin, or (when one of them cannot be, or the condition is not closed) all
// of them are left out and the text of every branch is kept.
void Importer::JudgeConditions(const Passage& p, std::vector<Item>& items) {
  std::map<int, bool> maps;
  std::vector<int> open;
  const auto any_label = [this, &p](const std::string& name) {
    const std::string& passage = name.empty() ? p.name : name;
    return story_.index.count(passage) && !options_.not_seen.count(passage) ? passage
                                                                            : std::string();
  };
  for (const Item& item : items) {
    if (item.group < 0) continue;
    if (item.kind == Item::kIf) {
      open.push_back(item.group);
      maps[item.group] = true;
    } else if (open.empty() || open.back() != item.group) {
      maps[item.group] = false;
      continue;
    } else if (item.kind == Item::kEnd) {
      open.pop_back();
    }
    if ((item.kind == Item::kIf || item.kind == Item::kElseIf) &&
        cx_.state.Render(item.expr, any_label).empty())
      maps[item.group] = false;
  }
  for (const int g : open) maps[g] = false;
  for (Item& item : items) {
    if (item.group < 0 || item.kind == Item::kEnd) {
      if (item.group >= 0 && !maps[item.group]) item.dropped = true;
      continue;
    }
    if (maps[item.group]) {
      cx_.Keep("condition");
      continue;
    }
    item.dropped = true;
    std::string reason;
    std::vector<const Expr*> todo{&item.expr};
    while (!todo.empty() && reason.empty()) {
      const Expr* e = todo.back();
      todo.pop_back();
      if (e->kind == Expr::kSeen || (e->kind == Expr::kCompare && e->Visits())) {
        const std::string name = e->kind == Expr::kSeen ? e->name : e->VisitsOf();
        const std::string& passage = name.empty() ? p.name : name;
        if (!story_.index.count(passage)) {
          reason = ": no passage is named \"" + passage + "\"";
        } else if (options_.not_seen.count(passage)) {
          reason =
              ": the story's pages cannot also hold apart whether \"" + passage + "\" was read";
        } else if (e->kind == Expr::kCompare) {
          reason = ": it counts the visits to \"" + passage +
                   "\", and the reader keeps only whether a passage was read before";
        }
        continue;
      }
      if (e->Passages()) {
        reason = ": it counts the passages read, and the reader keeps only whether each was read";
      } else if (e->kind == Expr::kVar && !cx_.state.IsState(e->name)) {
        reason = ": the reader cannot keep " + e->name + " (" + WhyNot(e->name) + ")";
      }
      for (const Expr& a : e->args) todo.push_back(&a);
    }
    if (reason.empty() && item.expr.kind == Expr::kUnknown &&
        (item.kind == Item::kIf || item.kind == Item::kElseIf))
      reason = ": its test is code the reader cannot run";
    cx_.Drop(p, item.at, "condition",
             item.text + " does not map (condition)" + reason +
                 "; it is dropped, the text of every branch is kept");
  }
}

ImportResult Importer::Run() {
  ImportResult result;
  const size_t n = story_.passages.size();
  std::vector<bool> page(n, true);
  auto startup = [](const Passage& p) { return p.name == "StoryInit" || p.HasTag("startup"); };
  for (size_t i = 0; i < n; ++i) {
    const Passage& p = story_.passages[i];
    if (const std::string why = format_->Special(p); !why.empty()) {
      page[i] = false;
      cx_.Report_(Report::kNote, p, Passage::kHeader, why + " is left out",
                  p.HasTag("script")       ? "script"
                  : p.HasTag("stylesheet") ? "stylesheet"
                                           : "special-passage");
      continue;
    }
    if (startup(p)) page[i] = false;
  }
  // The first passage.
  size_t start = n;
  if (const auto it = story_.index.find(story_.start.empty() ? "Start" : story_.start);
      it != story_.index.end()) {
    start = it->second;
  } else if (!story_.start.empty()) {
    const auto plain = story_.index.find("Start");
    reports_.push_back(
        {Report::kWarning,
         story_.start_file,
         story_.start_at,
         "the start passage \"" + story_.start + "\" is not in the story: it starts at " +
             (plain != story_.index.end() ? "the passage Start" : "its first passage"),
         "no-start",
         {}});
    if (plain != story_.index.end()) start = plain->second;
  }
  if (start == n) {
    for (size_t i = 0; i < n && start == n; ++i) {
      if (page[i]) start = i;
    }
    if (start < n && story_.start.empty() && story_.start_file == nullptr) {
      const Passage& p = story_.passages[start];
      cx_.Report_(Report::kWarning, p, Passage::kHeader,
                  "no passage is named Start and the story data names none: the story starts at "
                  "\"" +
                      p.name + "\"",
                  "no-start");
    }
  }
  if (start == n) {
    reports_.push_back(
        {Report::kError, FirstFile(), 0, "the story has no passages", "empty-story", {}});
    result.summary = cx_.summary;
    return result;
  }
  page[start] = true;
  if (cx_.format == Format::kUnknown) {
    reports_.push_back({Report::kNote,
                        FirstFile(),
                        0,
                        "the story does not name its story format and its text shows none: only "
                        "links and text are read (--format names the format)",
                        "no-format",
                        {}});
  }
  // Read every passage once: the variables are judged across the whole story. The pages
  // that lead to each page tell where its back links go.
  std::set<std::string> linked, included;
  std::vector<std::set<size_t>> before(n);
  for (size_t i = 0; i < n; ++i) {
    if (!page[i] && !startup(story_.passages[i])) continue;
    for (const Item& item : Items(i)) {
      if (item.kind == Item::kLink || item.kind == Item::kGoto) {
        linked.insert(item.target);
        const auto it = story_.index.find(item.target);
        if (it != story_.index.end() && page[i]) before[it->second].insert(i);
      }
      if (item.kind == Item::kInclude) included.insert(item.target);
    }
  }
  JudgeVariables();
  // The passages that the values of a link's variable name.
  for (size_t i = 0; i < n; ++i) {
    if (!lexed_[i].lexed) continue;
    for (const Item& item : lexed_[i].items) {
      for (const std::string& t : item.targets) {
        linked.insert(t);
        if (page[i]) before[story_.index.at(t)].insert(i);
      }
    }
  }

  // The pages: the first passage, then in the order the story reaches them, then the rest.
  PageWriter writer(
      cx_, [this](size_t i) -> const std::vector<Item>& { return Items(i); }, format_->Markdown());
  std::vector<size_t> startup_passages;
  for (size_t i = 0; i < n; ++i) {
    if (startup(story_.passages[i]) && format_->Special(story_.passages[i]).empty())
      startup_passages.push_back(i);
  }

  std::string body;
  std::vector<std::string> missing;  // passages named but not in the story, in order
  std::set<std::string> missing_seen;
  std::vector<bool> written(n, false);
  std::deque<size_t> queue;
  auto reach = [&](size_t i) {
    written[i] = true;
    queue.push_back(i);
    while (!queue.empty() && !writer.TooLarge()) {
      const size_t k = queue.front();
      queue.pop_front();
      std::vector<std::string> targets;
      writer.Write(k, body, targets);
      ++cx_.summary.passages;
      for (const std::string& t : targets) {
        const auto it = story_.index.find(t);
        if (it == story_.index.end()) {
          if (missing_seen.insert(t).second) missing.push_back(t);
        } else if (!written[it->second] && page[it->second]) {
          written[it->second] = true;
          queue.push_back(it->second);
        }
      }
    }
  };
  if (!startup_passages.empty()) {
    std::vector<std::string> targets;
    writer.WriteStartup(startup_passages, start, body, targets);
  }
  writer.SetWays(writer.HasStartup() ? startup_passages.front() : start, [&before](size_t i) {
    return before[i].size() == 1 ? *before[i].begin() : std::string::npos;
  });
  reach(start);
  for (size_t i = 0; i < n; ++i) {
    if (written[i] || !page[i]) continue;
    const std::string& name = story_.passages[i].name;
    // A passage that is only ever included lives on where it is included.
    if (included.count(name) && !linked.count(name)) continue;
    reach(i);
  }
  for (const std::string& name : missing) writer.WriteMissing(name, body);
  labels_ = writer.Labels();
  std::string head;
  const std::string title = pc::Trim(story_.title);
  if (!title.empty()) {
    // The title is header bytes, not story text: no variable references in it.
    std::string t = pc::Cp437ToUtf8(pc::Utf8ToCp437(title));
    // The header holds 239 bytes of title.
    while (Chars(t) > 239) t.pop_back();
    head += "@title " + t + "\n";
  }
  head += cx_.state.Declarations();
  std::string rest = head + body;
  while (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "\n\n") == 0) rest.pop_back();
  result.source = ImportLine(cx_.format, rest) + rest;
  cx_.ReportCharacters();
  result.summary = cx_.summary;
  return result;
}

}  // namespace

SpinOrigin OriginOfSpin(std::string_view spin) {
  const size_t nl = spin.find('\n');
  if (spin.substr(0, kImported.size()) != kImported || nl == std::string_view::npos)
    return SpinOrigin::kNotImported;
  std::string_view line = spin.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const size_t at = line.rfind(kMark);
  if (at == std::string_view::npos) return SpinOrigin::kNotImported;
  return line.substr(at + kMark.size()) == MarkOf(spin.substr(nl + 1)) ? SpinOrigin::kImportUnedited
                                                                       : SpinOrigin::kImportEdited;
}

std::unique_ptr<StoryFormat> MakeStoryFormat(Format f) {
  switch (f) {
    case Format::kHarlowe:
      return MakeHarlowe();
    case Format::kSugarCube:
      return MakeSugarCube();
    case Format::kChapbook:
      return MakeChapbook();
    case Format::kSnowman:
      return MakeSnowman();
    case Format::kUnknown:
      break;
  }
  return std::make_unique<PlainFormat>();
}

namespace {

// The state variables that a build's findings name as multiplying the pages past what a
// story holds, or growing without bound.
std::vector<std::string> StateCulprits(const storykit::CompiledSource& c, const std::string& code,
                                       const std::function<std::string(const std::string&)>& var) {
  std::vector<std::string> out;
  for (const storykit::Finding& f : c.findings) {
    if (f.code != code) continue;
    for (size_t q = f.message.find('\''); q != std::string::npos;) {
      const size_t e = f.message.find('\'', q + 1);
      if (e == std::string::npos) break;
      const std::string name = var(f.message.substr(q + 1, e - q - 1));
      if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end())
        out.push_back(name);
      q = f.message.find('\'', e + 1);
    }
  }
  return out;
}

}  // namespace

ImportResult ImportStory(const Story& story, const ImportOptions& options,
                         std::vector<Report>& reports) {
  // The state the story's pages can hold: a number shown that grows without bound is kept
  // within bounds, and a variable that multiplies the pages past what a story holds is not
  // kept; then the story is imported again.
  ImportOptions tried = options;
  const size_t read = reports.size();
  storykit::CompileOptions compile;
  compile.record_origins = true;
  ImportResult result;
  std::unique_ptr<Importer> last;
  for (int round = 0;; ++round) {
    reports.resize(read);
    last = std::make_unique<Importer>(story, tried, reports);
    Importer& importer = *last;
    result = importer.Run();
    bool errors = false;
    for (const Report& r : reports) errors = errors || r.level == Report::kError;
    if (errors || result.source.empty() || round == 8) break;
    const storykit::CompiledSource& c =
        result.compiled.emplace(storykit::CompileSource(result.source, compile));
    if (c.ok()) break;
    const auto var = [&importer](const std::string& spin) { return importer.StateVariable(spin); };
    const auto leave_out = [&tried](const std::string& v) {
      return v.rfind("seen ", 0) == 0 ? tried.not_seen.insert(v.substr(5)).second
                                      : tried.not_state.insert(v).second;
    };
    bool changed = false;
    for (const std::string& v : StateCulprits(c, "unbounded", var)) {
      changed = (tried.bounded.insert(v).second || tried.not_state.insert(v).second) || changed;
    }
    // What multiplies the pages is left out: where it is many flags, the tests of passages
    // read first (which a large story makes by the hundred); else the variables the finding
    // names; after some rounds, all of the state.
    bool many_flags = false;
    for (const storykit::Finding& f : c.findings) {
      many_flags = many_flags ||
                   (f.code == "state-limit" && f.message.find(" and more)") != std::string::npos);
    }
    bool seen_left_out = false;
    if (many_flags && round < 2) {
      for (const storykit::StateSummary::Variable& v : c.state.variables) {
        if (v.name.rfind("seen ", 0) != 0) continue;
        if (const std::string name = var(v.name); !name.empty())
          seen_left_out = leave_out(name) || seen_left_out;
      }
    }
    changed = changed || seen_left_out;
    if (!seen_left_out) {
      for (const std::string& v : StateCulprits(c, "state-limit", var))
        changed = leave_out(v) || changed;
    }
    for (const storykit::StateSummary::Variable& v : c.state.variables) {
      if (changed && round < 2) break;
      if (const std::string name = var(v.name); !name.empty()) changed = leave_out(name) || changed;
    }
    if (!changed) break;
  }
  for (const std::string& v : tried.bounded) {
    if (tried.not_state.count(v)) continue;
    reports.push_back({Report::kWarning,
                       story.files.empty() ? nullptr : story.files[0].get(),
                       0,
                       v + " is shown and grows without bound: the reader's pages keep it from " +
                           last->Bounds(v) + " (the numbers the story names, and ten more)",
                       "state-bounds",
                       {}});
  }
  // A story with an error gives no source, as a source with an error gives no story file.
  for (const Report& r : reports) {
    if (r.level == Report::kError) result.source.clear();
  }
  if (result.source.empty()) result.compiled.reset();
  // The pages, choices and endings as yrnc stats counts them in the source.
  if (!result.source.empty()) {
    if (!result.compiled) result.compiled = storykit::CompileSource(result.source, compile);
    const storykit::CompiledSource& c = *result.compiled;
    if (c.ok()) {
      const StoryStats stats = ComputeStats(c.file, Places(c.origins, c.labels));
      result.summary.pages = static_cast<int>(stats.pages);
      result.summary.choices = static_cast<int>(stats.choices);
      result.summary.endings = static_cast<int>(stats.endings);
      if (stats.endings == 0 && stats.failure.empty()) {
        // Every page the story reaches offers choices or jumps on: a web page can be closed,
        // but the reader has no last page to show.
        const auto first = story.index.find(story.start.empty() ? "Start" : story.start);
        const Passage* p = first == story.index.end() ? nullptr : &story.passages[first->second];
        reports.push_back({Report::kWarning,
                           p                     ? p->file
                           : story.files.empty() ? nullptr
                                                 : story.files[0].get(),
                           p ? p->header : 0,
                           "no page that the story reaches from its start is an ending (a "
                           "passage without links), so a reading never comes to THE END",
                           "no-ending",
                           "give a passage no links, or end one with a link-less passage"});
      }
    }
  }
  return result;
}

}  // namespace yrnc::twine
