// The order form's texts: the advertising screen and the printed form.
#pragma once

#include <array>
#include <string_view>

namespace orderform {

inline constexpr std::string_view kAdvertHeading =
    "Here are some of the programs you'll get in your grab-bag!";
inline constexpr int kAdvertRuleWidth = 67;  // of 0xCD, the double horizontal line
// One line each, at most 67 characters.
extern const std::array<std::string_view, 13> kAdvertDescriptions;
inline constexpr std::string_view kAdvertPrompt = "And much more!   Press a key to continue...  ";

inline constexpr std::string_view kPrinterQuestion = "Do you have a printer?  (Y/N)  ";
inline constexpr std::string_view kNoPrinter =
    "Sorry!  We may be clever, but we can't print without a printer!";
inline constexpr std::string_view kMakeReady = "Please make your printer ready...";
inline constexpr std::string_view kPrinting = "Printing...";
inline constexpr std::string_view kThankYou = "Thank-you for your order!";
inline constexpr std::string_view kNotPrinted = "Sorry!  The order form could not be printed.";

// The printed form, 56 lines without their line ends (each is printed followed by CR LF);
// the last is the form feed. None is wider than 69 characters.
extern const std::array<std::string_view, 56> kFormLines;

}  // namespace orderform
