// The order form as the printer must receive it, byte for byte: order_form.golden, written out
// by hand line by line from the form's layout (56 lines with CR LF, the form feed last), and
// not made from the table the program prints.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace orderform::testing {

inline std::string GoldenForm() {
  std::ifstream in(ORDERFORM_GOLDEN_FORM, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.empty()) std::abort();  // a missing file must not pass as an empty form
  return bytes;
}

}  // namespace orderform::testing
