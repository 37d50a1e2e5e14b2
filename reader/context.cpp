#include "reader/context.h"

#include <string>

#include "platform/files.h"
#include "platform/printable.h"

namespace yarnspin {

void FileError(Reader& r, std::string_view file_name, int error, std::string_view what) {
  if (error <= 0 || error > 255) error = 5;  // EIO: an exit code must say that something failed
  // A file name may hold any byte but '/' and NUL; bytes that would act on the terminal are
  // shown as \xNN.
  std::string message = "yarnspin: " + pc::Printable(file_name);
  message += ": ";
  message += what.empty() ? pc::ErrorText(error) : std::string(what);
  message += " (error " + std::to_string(error) + ")";
  r.pc.Fail(error, message);
}

}  // namespace yarnspin
