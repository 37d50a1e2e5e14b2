#include "reader/context.h"

#include <cstdio>
#include <string>

#include "platform/files.h"

namespace yarnspin {

void FileError(Reader& r, std::string_view file_name, int error) {
  if (error <= 0 || error > 255) error = 5;  // EIO: an exit code must say that something failed
  std::string message = "yarnspin: ";
  // A file name may hold any byte but '/' and NUL; control bytes are shown as \xNN so that
  // the report cannot act on the terminal.
  for (const char ch : file_name) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 32 || byte == 127) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      message += escaped;
    } else {
      message += ch;
    }
  }
  message += ": ";
  message += pc::ErrorText(error);
  message += " (error " + std::to_string(error) + ")";
  r.pc.Fail(error, message);
}

}  // namespace yarnspin
