// The order form as the printer must receive it, byte for byte: order_form.golden, written out
// by hand line by line from the form's layout (56 lines with CR LF, the form feed last), and
// not made from the table the program prints. After a deliberate change to the form,
// YARN_UPDATE_GOLDENS=1 writes what the program printed into the file, to be read in the diff
// line by line before it is committed.
#pragma once

#include <string_view>

#include "tests/support/screen_golden.h"

namespace orderform::testing {

inline ::testing::AssertionResult IsGoldenForm(std::string_view printed) {
  return testsupport::GoldenFileIs(ORDERFORM_GOLDEN_FORM, printed);
}

}  // namespace orderform::testing
