/*
 * Holds the wording of the advertising screen and of the printed order form as constant tables,
 * one entry to a line. Nothing is computed or drawn here: the entries carry no line ends, and a
 * blank line is an empty entry. The views point at string literals, so they stay valid for the
 * whole run.
 */
#include "orderform/texts.h"

namespace orderform {

// The header declares this array extern, which gives the const its external linkage; without that
// declaration it would be private to this file. The size 13 stands in both places and must change
// in both.
const std::array<std::string_view, 13> kAdvertDescriptions = {
    "YARNSPIN: the reader for branching stories, one page at a time",
    "YRNC: the writers' tool that turns your drafts into story files",
    "The Lamp at Saltmarrow: a lighthouse mystery with seven endings",
    "A guided tour of the reader, in a few short pages",
    "Bookmarks that keep your place in a story from one day to the next",
    "Back up a page, start over, or leave a story whenever you like",
    "Stories that ask for your name and remember it to the last page",
    "Choices by letter: press A, B or C and the story goes your way",
    "A help screen on F1, whichever story you are reading",
    "Word-wrapped, centred pages in colour or on a monochrome screen",
    "Sample story sources to learn from, change and share",
    "A guide for writers: labels, jumps, choices and variables",
    "ORDERFORM: prints this order form on the printer you already have",
};

namespace {
// Shared by both dividers in kFormLines, so that they keep the same width.
constexpr std::string_view kRule =
    "--------------------------------------------------------------------";
constexpr std::string_view kWritingLine =
    "____________________________________________________________________";
// One underscore longer than kWritingLine, so swapping one for the other changes the printed form.
constexpr std::string_view kLastWritingLine =
    "_____________________________________________________________________";
}  // namespace

// An entry's position is its line on the form. One entry too many does not compile, but one too
// few does: the array is then filled up with an empty view behind the form feed. Change the size
// here and in the header together with the lines.
const std::array<std::string_view, 56> kFormLines = {
    "                      MAIL  YOUR  ORDER  TO:",
    "  The Yarnspin Workshop, P.O. Box 4410, Fernvale, Ohio 43999, USA",
    "",
    "                 CANADIAN ORDERS MAIL CDN $15 TO:",
    "            The Yarnspin Workshop, Box 88, Elmford, Ont.",
    "",
    "    INTERNATIONAL ORDERS MAIL $15 U.S. (DRAWN ON A U.S. BANK) TO:",
    "      The Yarnspin Workshop, Box 4410, Fernvale, OH 43999, USA",
    "",
    kRule,
    "",
    "Please do not mail cash.  A personal cheque is welcome, but it takes",
    "about two weeks to clear before your order ships; a certified cheque",
    "or a postal money order gets same-day processing as it arrives.",
    "",
    "",
    "( ) Tick this box if you need 3.5-inch diskettes, and add three more",
    "dollars to the usual $15 price.",
    "",
    kRule,
    "",
    "",
    "Dear Workshop,",
    "",
    "",
    "",
    "Please send me the grab-bag of Yarnspin programs.  I enclose $15 and",
    "      understand that I will get at least fifteen programs, together",
    "      with stories for the reader.",
    "",
    "",
    "",
    "  If you have any comments or suggestions, please write them below",
    "",
    kWritingLine,
    "",
    kWritingLine,
    "",
    kWritingLine,
    "",
    kWritingLine,
    "",
    kLastWritingLine,
    "",
    "",
    "",
    "I may use this software for six weeks.  If I am not fully satisfied,",
    "I may return the diskettes within those weeks and get a full refund,",
    "with no questions asked and no fees kept.",
    "",
    "You will also send me the Yarnspin Storyteller's Kit, which explains",
    "how to earn money by writing and selling stories for the reader, and",
    "I may keep the kit even if I return the rest of the grab-bag to you.",
    "",
    "",
    "\f",
};

}  // namespace orderform
