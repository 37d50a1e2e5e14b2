/*
 * Builds one HTML file out of the web reader's page and the given story files. ExportHtml checks
 * and loads the files in the order given, hands their names and bytes to MakeStoryPage, which sets
 * them into the template, and then writes the page to standard output or to a file. A story that
 * fails a check ends the run with a message on `err` before anything is written.
 */
#include "yrnc/export.h"

#include <ostream>

#include "platform/text.h"
#include "reader/web/web_page.h"
#include "yrnc/cli.h"
#include "yrnc/files.h"

namespace yrnc {

namespace {

// Changes ASCII letters only, whatever the locale; the other bytes of a UTF-8 name pass through.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

}  // namespace

std::string MakeStoryPage(std::string_view page_template,
                          const std::vector<std::pair<std::string, std::string>>& stories) {
  // Names and bytes go in as base64, which holds no character that HTML treats specially;
  // the page decodes them and uses them only as text and as files for the reader.
  std::string blocks;
  for (const auto& [name, bytes] : stories) {
    blocks += "<script type=\"application/x-yarnspin-story\" data-file=\"" + pc::Base64(name) +
              "\">" + pc::Base64(bytes) + "</script>\n";
  }
  // The template must contain the mark. It is cut out, and the story blocks stand in its place.
  const size_t mark = page_template.find(yarnspin::kStoriesMark);
  std::string page(page_template.substr(0, mark));
  page += blocks;
  page += page_template.substr(mark + yarnspin::kStoriesMark.size());
  return page;
}

int ExportHtml(const std::vector<std::string>& files, const std::string& output, std::ostream& out,
               std::ostream& err) {
  const std::string_view page_template = yarnspin::WebPageTemplate();
  if (page_template.empty()) {
    err << "yrnc: this yrnc was built without the web reader (building it needs emscripten)\n";
    return kExitFault;
  }
  std::vector<std::pair<std::string, std::string>> stories;
  for (const std::string& path : files) {
    const std::string name = BaseName(path);
    const size_t dot = name.rfind('.');
    // The last dot counts, so `a.b.yrn` passes, while a file named just `.yrn` is refused. Passing
    // also proves that the path ends in a four-byte extension, which the default output name below
    // relies on.
    if (dot == std::string::npos || dot == 0 || Upper(name.substr(dot)) != ".YRN") {
      err << "yrnc: " << path << ": not a story file (the reader reads files named *.YRN)\n";
      return kExitFault;
    }
    for (const auto& s : stories) {
      // Names are compared without folders or case, so `one/Cave.yrn` and `two/CAVE.YRN` clash.
      if (Upper(s.first) == Upper(name)) {
        err << "yrnc: " << path << ": two stories named " << name << " on one page\n";
        return kExitFault;
      }
    }
    std::string data, error;
    if (!ReadInput(path, data, error)) {
      err << "yrnc: " << error << '\n';
      return kExitFault;
    }
    if (data.size() < 256) {
      err << "yrnc: " << path << ": too short for a story file (no header record)\n";
      return kExitFault;
    }
    stories.emplace_back(name, std::move(data));
  }
  const std::string page = MakeStoryPage(page_template, stories);
  if (output == "-") {
    out << page;
    // Flushed before the stream is tested, so that a write error still held back by buffering
    // shows in the exit code.
    out.flush();
    return out ? kExitOk : kExitFault;
  }
  std::string target = output;
  if (target.empty()) {
    const std::string& first = files[0];
    // The folder stays: `stories/cave.yrn` loses its last four bytes and becomes
    // `stories/cave.html`.
    target = first.substr(0, first.size() - 4) + ".html";
  }
  std::string error;
  if (!WriteOutput(target, page, error, {}, output.empty() ? Named::kByYrnc : Named::kByUser)) {
    err << "yrnc: " << error << '\n';
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace yrnc
