// yrnc export --html: one self-contained web page that reads the given stories with the
// reader compiled to WebAssembly (reader/web).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace yrnc {

// Builds the page from the web reader's page template and the story files (name, bytes).
// The names are the stories' file names without a folder.
std::string MakeStoryPage(std::string_view page_template,
                          const std::vector<std::pair<std::string, std::string>>& stories);

// Reads the story files and writes the page to `output` ("-" for standard output; empty: the
// story's name with .html, beside a single story). Returns the exit code.
int ExportHtml(const std::vector<std::string>& files, const std::string& output, std::ostream& out,
               std::ostream& err);

}  // namespace yrnc
