/*
 * Builds one self-contained HTML page from its parts and wraps it as C++ source. The modules are
 * first joined into a single script, with a line-based reading of their imports and exports in
 * place of a JavaScript parser. That script, the style and the reader then go into the HTML at
 * fixed marks, together with a content security policy that names each of them by its SHA-256
 * hash. The hashes must be taken from the final bytes, so every change to a part comes before
 * them. Input that breaks the expected form ends in a std::runtime_error, never in a partial page.
 */
#include "reader/web/page_assembly.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/text.h"

namespace webpage {

namespace {

// ---- SHA-256 (FIPS 180-4) ----

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value.
constexpr uint32_t Rotate(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// Mixes one 64-byte block into the running state h. Blocks must come in message order, because
// each starts from the state the one before it left.
void Compress(std::array<uint32_t, 8>& h, const uint8_t* block) {
  uint32_t w[64];
  // The block's bytes are read as big-endian words whatever the host's byte order, and shifting
  // them together needs no alignment of the block.
  for (int i = 0; i < 16; ++i) {
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
           uint32_t{block[4 * i + 2]} << 8 | uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
    const uint32_t t1 = k + s1 + ((e & f) ^ (~e & g)) + kRound[static_cast<size_t>(i)] + w[i];
    const uint32_t s0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
    const uint32_t t2 = s0 + ((a & b) ^ (a & c) ^ (b & c));
    // The values move along from the last to the first, so that each is copied before it is
    // overwritten; e needs the old d, and a comes last.
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const uint32_t add[8] = {a, b, c, d, e, f, g, k};
  for (size_t i = 0; i < 8; ++i) h[i] += add[i];
}

// ---- the bundle ----

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

// The name at the start of `s` (after blanks).
std::string NameAt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  size_t j = i;
  while (j < s.size() && IsNameChar(s[j])) ++j;
  return std::string(s.substr(i, j - i));
}

// "a, b as c" -> pairs (a, a), (b, c): the name exported and the local name.
std::vector<std::pair<std::string, std::string>> NameList(std::string_view list,
                                                          const std::string& where) {
  // Each item between commas is trimmed and empty ones are skipped, so a trailing comma is
  // accepted.
  std::vector<std::pair<std::string, std::string>> names;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t comma = list.find(',', at);
    const std::string item = pc::Trim(
        list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    // One past the end stops the loop after the last item; at == list.size() still passes the test
    // above and reads an empty item.
    at = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
    if (item.empty()) continue;
    const size_t as = item.find(" as ");
    const std::string outer = pc::Trim(item.substr(0, as));
    const std::string inner = as == std::string::npos ? outer : pc::Trim(item.substr(as + 4));
    // NameAt stops at the first character that cannot be in a name, so a result shorter than the
    // item shows that something else is in it, as in "a b".
    if (outer.empty() || inner.empty() || NameAt(outer) != outer || NameAt(inner) != inner) {
      throw std::runtime_error(where + ": cannot read the names '" + item + "'");
    }
    names.emplace_back(outer, inner);
  }
  return names;
}

// Makes a valid JavaScript identifier from a file name: "grid-view.js" becomes
// "module_grid_view_js". The prefix also covers names that begin with a digit.
std::string ModuleVariable(const std::string& name) {
  std::string v = "module_";
  for (const char c : name) v += IsNameChar(c) ? c : '_';
  return v;
}

// One module split into what the bundle needs: its code, the names it offers, and for each import
// the module's file name with (exported, local) name pairs.
struct Parsed {
  std::string body;  // the text with its imports and export keywords taken out
  std::vector<std::string> exports;
  struct Import {
    std::string from;
    std::vector<std::pair<std::string, std::string>> names;
  };
  std::vector<Import> imports;
};

// Works line by line and recognises import and export only at the very start of a line, so an
// indented one stays in the body as it is. Import and export lists are collected until their
// closing semicolon; everything else is copied.
Parsed Parse(const Module& m) {
  Parsed p;
  std::string statement;  // an import or export list that goes on over several lines
  size_t at = 0;
  const std::string& t = m.text;
  while (at < t.size()) {
    const size_t end = t.find('\n', at);
    const std::string_view line(t.data() + at, (end == std::string::npos ? t.size() : end) - at);
    at = end == std::string::npos ? t.size() : end + 1;
    if (statement.empty() && !StartsWith(line, "import ") && !StartsWith(line, "import{") &&
        !StartsWith(line, "export {") && !StartsWith(line, "export{")) {
      if (StartsWith(line, "export ")) {
        std::string_view rest = line.substr(7);
        // The words are tried in this order, each on what the one before left: "async function*
        // load" loses "async ", then "function* ", and leaves "load".
        for (const std::string_view word :
             {"async ", "function* ", "function ", "const ", "let ", "var ", "class "}) {
          if (StartsWith(rest, word)) rest.remove_prefix(word.size());
        }
        const std::string name = NameAt(rest);
        if (name.empty())
          throw std::runtime_error(m.name + ": cannot read the export: " + std::string(line));
        p.exports.push_back(name);
        // Only the 7 characters of "export " are dropped, so the declaration stays and becomes
        // local to the module's function.
        p.body += line.substr(7);
      } else {
        p.body += line;
      }
      p.body += '\n';
      continue;
    }
    statement += line;
    statement += ' ';
    const std::string whole = pc::Trim(statement);
    // A list is complete only when its text ends in a semicolon; without one the following lines
    // are added to it, up to the error after the loop.
    if (whole.back() != ';') continue;
    statement.clear();
    const size_t open = whole.find('{'), close = whole.find('}');
    if (open == std::string::npos || close == std::string::npos || close < open) {
      throw std::runtime_error(m.name + ": cannot read: " + whole);
    }
    const auto names = NameList(std::string_view(whole).substr(open + 1, close - open - 1), m.name);
    if (StartsWith(whole, "export")) {
      for (const auto& [outer, inner] : names) {
        // The bundle returns exports in the short form {name}, which has no place for a second
        // name.
        if (outer != inner) throw std::runtime_error(m.name + ": 'as' in an export: " + whole);
        p.exports.push_back(outer);
      }
      p.body += '\n';
      continue;
    }
    const std::string after = pc::Trim(std::string_view(whole).substr(close + 1));
    if (!StartsWith(after, "from ") || after.size() < 9) {
      throw std::runtime_error(m.name + ": cannot read the import: " + whole);
    }
    // Drops "from " at the front and the semicolon at the end: of the 17 characters in "from
    // './grid.js';" the 11 of the quoted path remain.
    const std::string quoted = pc::Trim(std::string_view(after).substr(5, after.size() - 6));
    if (quoted.size() < 5 || (quoted[0] != '\'' && quoted[0] != '"') ||
        quoted.back() != quoted[0] || !StartsWith(quoted.substr(1), "./")) {
      throw std::runtime_error(m.name + ": imports only modules of the page: " + whole);
    }
    // Skips the opening quote and "./" and leaves off the closing quote, so './grid.js' gives
    // grid.js, the key BundleModules looks up.
    p.imports.push_back({quoted.substr(3, quoted.size() - 4), names});
    p.body += '\n';  // the line stays, so that the bundle's lines count as the module's
  }
  if (!statement.empty()) throw std::runtime_error(m.name + ": an unfinished import or export");
  return p;
}

}  // namespace

// Hashes the whole blocks straight from the input, then the remainder with its padding from a
// local buffer. The result is the base64 form that a content security policy expects.
std::string Sha256Base64(std::string_view bytes) {
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  for (; i + 64 <= n; i += 64) Compress(h, data + i);
  uint8_t last[128] = {};
  const size_t rest = n - i;
  for (size_t k = 0; k < rest; ++k) last[k] = data[i + k];
  last[rest] = 0x80;
  // The padding takes 9 bytes, the 0x80 mark and an 8-byte length: a remainder of 55 still fits
  // one block, while 56 needs a second.
  const size_t blocks = rest + 9 <= 64 ? 1 : 2;
  // The length is counted in bits and written big-endian into the last 8 bytes, lowest byte at the
  // very end; the zeros between come from the buffer's initialisation.
  const uint64_t bits = uint64_t{n} * 8;
  for (int k = 0; k < 8; ++k)
    last[blocks * 64 - 1 - static_cast<size_t>(k)] = uint8_t(bits >> (8 * k));
  for (size_t b = 0; b < blocks; ++b) Compress(h, last + 64 * b);
  uint8_t digest[32];
  for (size_t k = 0; k < 8; ++k) {
    for (size_t j = 0; j < 4; ++j) digest[4 * k + j] = static_cast<uint8_t>(h[k] >> (24 - 8 * j));
  }
  return pc::Base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Each module becomes a function called on the spot that returns its exports, and importers take
// them from its variable. Modules that no entry reaches are parsed, so their errors still count,
// but are left out.
std::string BundleModules(const std::vector<Module>& modules,
                          const std::vector<std::string>& entries) {
  std::map<std::string, Parsed> parsed;
  for (const Module& m : modules) parsed[m.name] = Parse(m);
  std::vector<std::string> order;
  // visiting holds the modules on the current import path, done those already placed. Meeting a
  // visiting one again means a cycle, while a module shared by two importers is found in done and
  // placed once.
  std::set<std::string> done, visiting;
  // Depth first from the entry: a module goes after everything it imports.
  const auto visit = [&](const auto& self, const std::string& name) -> void {
    if (done.count(name)) return;
    if (!parsed.count(name)) throw std::runtime_error("no module " + name);
    if (!visiting.insert(name).second)
      throw std::runtime_error("modules import in a cycle: " + name);
    const Parsed& p = parsed.at(name);
    for (const Parsed::Import& import : p.imports) {
      if (!parsed.count(import.from)) {
        throw std::runtime_error(name + " imports " + import.from + ", which is not given");
      }
      self(self, import.from);
      const std::vector<std::string>& exported = parsed.at(import.from).exports;
      for (const auto& [outer, inner] : import.names) {
        if (std::find(exported.begin(), exported.end(), outer) == exported.end()) {
          throw std::runtime_error(name + " imports " + outer + ", which " + import.from +
                                   " does not export");
        }
      }
    }
    visiting.erase(name);
    done.insert(name);
    order.push_back(name);
  };
  for (const std::string& entry : entries) visit(visit, entry);

  // Modules are strict by themselves but plain functions are not, hence the directive, which must
  // stay the script's first statement. The outer function keeps the module variables out of the
  // global scope.
  std::string out = "'use strict';\n(() => {\n";
  for (const std::string& name : order) {
    const Parsed& p = parsed.at(name);
    out += "// ---- " + name + " ----\nconst " + ModuleVariable(name) + " = (() => {\n";
    for (const Parsed::Import& import : p.imports) {
      out += "const {";
      for (size_t k = 0; k < import.names.size(); ++k) {
        const auto& [outer, inner] = import.names[k];
        // A renamed import turns into a destructuring pattern: "b as c" is written as "b: c".
        out += (k ? ", " : "") + outer + (outer == inner ? "" : ": " + inner);
      }
      out += "} = " + ModuleVariable(import.from) + ";\n";
    }
    out += p.body;
    // The object takes the values the exports have when the body ends; a later assignment to an
    // exported variable does not reach the importers.
    out += "return {";
    for (size_t k = 0; k < p.exports.size(); ++k) out += (k ? ", " : "") + p.exports[k];
    out += "};\n})();\n";
  }
  out += "})();\n";
  return out;
}

std::string AssemblePage(const PageParts& parts) {
  // The font: 256 glyphs of 16 rows, each row two hex digits.
  std::string font;
  int glyphs = 0;
  size_t at = 0;
  while (at < parts.font.size()) {
    const size_t end = parts.font.find('\n', at);
    const std::string line = pc::Trim(
        std::string_view(parts.font).substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? parts.font.size() : end + 1;
    // Only lower-case hex digits count; a glyph line in any other form is passed over here and
    // then shows up as a wrong total below.
    if (line.size() != 32 || line.find_first_not_of("0123456789abcdef") != std::string::npos) {
      continue;  // a comment or an empty line
    }
    font += line;
    ++glyphs;
  }
  if (glyphs != 256) {
    throw std::runtime_error("the font holds " + std::to_string(glyphs) + " glyphs, not 256");
  }
  std::string script = parts.script;
  // The font is put in before the script is checked and hashed, since the hash must cover the
  // script as the page holds it. It adds 256 times 32, or 8192, digits.
  const size_t font_mark = script.find("@FONT@");
  if (font_mark == std::string::npos) throw std::runtime_error("the page script has no @FONT@");
  script.replace(font_mark, 6, font);

  // Inside an inline script "</script" would end it early and "<!--" would change how the
  // browser reads what follows; in the style "</style" would end it.
  for (const auto& [part, text] :
       {std::pair<std::string_view, const std::string*>{"page script", &script},
        {"reader", &parts.reader}}) {
    if (text->find("</script") != std::string::npos || text->find("<!--") != std::string::npos) {
      throw std::runtime_error("the " + std::string(part) +
                               " cannot be put inline: it holds </script or <!--");
    }
  }
  if (parts.style.find("</style") != std::string::npos) {
    throw std::runtime_error("the style cannot be put inline: it holds </style");
  }

  // The browser hashes everything between an inline element's tags, so the marks in page.html must
  // touch the tags: even one blank beside them would change the hash and block the part.
  // 'wasm-unsafe-eval' lets the reader compile its WebAssembly.
  const std::string csp = "default-src 'none'; script-src 'sha256-" + Sha256Base64(script) +
                          "' 'sha256-" + Sha256Base64(parts.reader) +
                          "' 'wasm-unsafe-eval'; style-src 'sha256-" + Sha256Base64(parts.style) +
                          "'; img-src 'none'; connect-src 'none'; base-uri 'none'; "
                          "form-action 'none'";
  // Each part goes in once, in the order of the marks in the page, so that no part's text
  // is taken for a mark.
  const std::pair<std::string_view, const std::string*> marks[] = {
      {"@CSP@", &csp},
      {"@STYLE@", &parts.style},
      {"@PAGE_SCRIPT@", &script},
      {"@READER_SCRIPT@", &parts.reader}};
  std::string page;
  size_t from = 0;
  for (const auto& [mark, value] : marks) {
    // The search runs on the template from the end of the last mark, never on text already
    // inserted, so a mark that is missing or out of order is an error.
    const size_t found = parts.html.find(mark, from);
    if (found == std::string::npos) {
      throw std::runtime_error("page.html has no " + std::string(mark) +
                               " (after the marks before it)");
    }
    page.append(parts.html, from, found - from);
    page += *value;
    from = found + mark.size();
  }
  page.append(parts.html, from, std::string::npos);
  return page;
}

std::string PageAsCpp(std::string_view page, std::string_view function) {
  // Raw string literals of at most 16000 characters each: compilers take long literals, but
  // the standard only asks them to take 64 KiB.
  const std::string delimiter = "yarnpage";
  // This sequence inside the page would end a raw literal early. Testing the whole page covers
  // every piece cut from it.
  if (page.find(")" + delimiter + "\"") != std::string_view::npos) {
    throw std::runtime_error("the page holds the raw string's closing mark");
  }
  std::string cpp =
      "// Made by make_web_page from platform/web/page and the reader compiled by emscripten.\n";
  cpp += "#include \"reader/web/web_page.h\"\n\nnamespace {\nconstexpr char kPage[] =\n";
  // Neighbouring literals are joined by the compiler: 40000 characters become pieces of 16000,
  // 16000 and 8000 with nothing between them.
  for (size_t i = 0; i < page.size(); i += 16000) {
    cpp += "R\"" + delimiter + "(";
    cpp += page.substr(i, 16000);
    cpp += ")" + delimiter + "\"\n";
  }
  // An empty page runs the loop zero times, and the array still needs an initialiser.
  if (page.empty()) cpp += "\"\"\n";
  // The explicit length leaves out the literal's closing null and keeps any null bytes within the
  // page.
  cpp += ";\n}  // namespace\n\nstd::string_view yarnspin::" + std::string(function) +
         "() {\n  return {kPage, sizeof kPage - 1};\n}\n";
  return cpp;
}

}  // namespace webpage
