// Putting the web reader into its page, for the build's host program make_web_page: the
// page's JavaScript modules bundled into one script, the font put into it, and the style,
// that script and the reader compiled by emscripten put inline into page.html under a
// Content-Security-Policy that allows exactly them and no network access at all; then the
// page as a C++ source for yrnc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace webpage {

// The SHA-256 digest of `bytes` in base64, as a Content-Security-Policy source names a
// script or a style by its hash ('sha256-...').
std::string Sha256Base64(std::string_view bytes);

// A JavaScript module of the page: its file name (as the others import it, "./name.js")
// and its text.
struct Module {
  std::string name;
  std::string text;
};

// The modules as one classic script, each in a function scope of its own, in an order where
// every module comes after those it imports; `entries` (modules' names) are run in their
// order, and the modules none of them needs are left out. Modules may use only these
// forms, each at the start of a line:
//   import {a, b as c} from './other.js';
//   export function f(...) / export async function f / export class C / export const x = ...
//   export let x / export {a, b};
// Throws std::runtime_error for an import of a module not given, a cycle of imports, or an
// import of a name the module does not export.
std::string BundleModules(const std::vector<Module>& modules,
                          const std::vector<std::string>& entries);

struct PageParts {
  std::string html;    // page.html, with @CSP@, @STYLE@, @PAGE_SCRIPT@ and @READER_SCRIPT@
  std::string style;   // page.css
  std::string script;  // the bundled page script, with @FONT@ where the glyphs go
  std::string font;    // unifont-cp437.hex: 256 lines of 32 hex digits
  std::string reader;  // the reader compiled by emscripten
};

// The page. Throws std::runtime_error when a part cannot go inline (a script that holds
// "</script" or "<!--"), a mark is missing, or the font does not hold 256 glyphs.
std::string AssemblePage(const PageParts& parts);

// A C++ source that defines `function` (a function of no arguments in namespace yarnspin
// returning std::string_view, declared in reader/web/web_page.h) as the page's text.
std::string PageAsCpp(std::string_view page, std::string_view function);

}  // namespace webpage
