// Reading a whole input file, and writing an output file so that it appears complete or not at
// all: the bytes go to a temporary file in the same folder, which is then renamed over the
// target.
#pragma once

#include <string>
#include <string_view>

namespace yrnc {

// Reads the whole file; on failure returns false with a message that names the file.
bool ReadInput(const std::string& path, std::string& data, std::string& error);

// Writes data to path through a temporary file and a rename. Refuses to replace `keep`
// (the input the data was made from) when both name the same file.
bool WriteOutput(const std::string& path, std::string_view data, std::string& error,
                 const std::string& keep = {});

}  // namespace yrnc
