// Stories with state: what each construct compiles to (the pages a reading finds, whatever
// order they are written in), the merging of pages, the limits, and the findings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storykit/source.h"
#include "storykit/state.h"
#include "storykit/tests/story_pages.h"

namespace storykit {
namespace {

using testing::ReadPages;

// Joins the findings into one text, a line for each, in the form "2:5: message
// [unknown-variable]". The tests stream it after an assertion, so that a failed compile prints
// what the compiler said and not only that ok() was false. No findings give an empty string.
std::string FindingsText(const CompiledSource& c) {
  std::string s;
  for (const Finding& f : c.findings) {
    s += std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.message + " [" +
         f.code + "]\n";
  }
  return s;
}

// Compiles with origins recorded, because LabelsAndLinesNameTheSource walks through out.origins.
// Tests that need the default options or the outline call CompileSource themselves.
CompiledSource Compile(std::string_view source) {
  CompileOptions options;
  options.record_origins = true;
  return CompileSource(source, options, "t.spin");
}

// The pages are compared as one whole string with what ReadPages gives: a line for each page with
// its number, its texts joined by " | ", and after "=>" where it leads: letters with their pages,
// a goto, pause or input with one page, or END. The expected numbers run breadth first from the
// start, #0, so a choice added early in a story can renumber the pages after it.
struct Case {
  const char* what;
  const char* source;
  const char* pages;
};

// Conditions, changes and their places: each source with the pages it must give.
const Case kCases[] = {
    {"a flag set when a choice is taken, tested on the page it leads to",
     "@flag lantern\n"
     " A lantern hangs by the door.\n"
     "[A] Take it -> hall\n"
     "@set lantern\n"
     "[B] Leave it -> hall\n"
     "@:hall\n"
     " The hall.\n"
     "@if lantern\n"
     "Your shadow leaps up the wall.\n"
     "@else\n"
     "It is dark.\n"
     "@end\n"
     "/E\n",
     "#0:  A lantern hangs by the door. | [A] Take it | [B] Leave it => A:#1 B:#2\n"
     "#1:  The hall. | Your shadow leaps up the wall. => END\n"
     "#2:  The hall. | It is dark. => END\n"},
    {"a choice shown only when its condition holds keeps its letter",
     "@flag key\n"
     "@:door\n"
     " A door.\n"
     "[A] Look around -> door\n"
     "@set key\n"
     "@if key\n"
     "[B] Unlock it -> out\n"
     "@end\n"
     "[C] Leave -> out\n"
     "@:out\n"
     "/E\n",
     "#0:  A door. | [A] Look around | [C] Leave => A:#1 C:#2\n"
     "#1:  A door. | [A] Look around | [B] Unlock it | [C] Leave => A:#1 B:#2 C:#2\n"
     "#2: => END\n"},
    {"numbers and texts: changes, comparisons, else if, and their values printed",
     "@number coins = 2, 0 to 3\n"
     "@text mood = calm | cross\n"
     "@:shop\n"
     " {coins} coins; you feel {mood}.\n"
     "@if coins >= 3\n"
     "You are rich.\n"
     "@else if coins = 0 or mood = cross\n"
     "You are poor.\n"
     "@else\n"
     "You get by.\n"
     "@end\n"
     "[A] Earn -> shop\n"
     "@set coins += 1\n"
     "[B] Spend and sulk -> shop\n"
     "@set coins = coins - 2, mood = cross\n",
     "#0:  2 coins; you feel calm. | You get by. | [A] Earn | [B] Spend and sulk => A:#1 B:#2\n"
     "#1:  3 coins; you feel calm. | You are rich. | [A] Earn | [B] Spend and sulk => A:#1 "
     "B:#3\n"
     "#2:  0 coins; you feel cross. | You are poor. | [A] Earn | [B] Spend and sulk => A:#3 "
     "B:#2\n"
     "#3:  1 coins; you feel cross. | You are poor. | [A] Earn | [B] Spend and sulk => A:#4 "
     "B:#2\n"
     "#4:  2 coins; you feel cross. | You are poor. | [A] Earn | [B] Spend and sulk => A:#5 "
     "B:#2\n"
     "#5:  3 coins; you feel cross. | You are rich. | [A] Earn | [B] Spend and sulk => A:#5 "
     "B:#3\n"},
    {"seen: false on a label's first visit, true when the reading comes back",
     "@:room\n"
     "@if seen room\n"
     " The room again.\n"
     "@else\n"
     " A new room.\n"
     "@end\n"
     "[A] Stay -> room\n"
     "[B] Go -> out\n"
     "@:out\n"
     "@if seen room\n"
     " You were in the room.\n"
     "@end\n"
     "/E\n",
     "#0:  A new room. | [A] Stay | [B] Go => A:#1 B:#2\n"
     "#1:  The room again. | [A] Stay | [B] Go => A:#1 B:#2\n"
     "#2:  You were in the room. => END\n"},
    {"a page that would show nothing before its jump is skipped: the choice leads on at once",
     "@flag key\n"
     "@:mat\n"
     " A mat.\n"
     "[A] Lift it -> door\n"
     "@set key\n"
     "[B] Leave it -> door\n"
     "@:door\n"
     "@if key\n"
     "@goto open\n"
     "@end\n"
     " Locked.\n"
     "@goto mat\n"
     "@:open\n"
     " Open.\n"
     "/E\n",
     "#0:  A mat. | [A] Lift it | [B] Leave it => A:#1 B:#2\n"
     "#1:  Open. => END\n"
     "#2:  Locked. => goto #0\n"},
    {"the start itself may jump on at once",
     "@flag f = true\n"
     "@if f\n"
     "@goto b\n"
     "@end\n"
     " Never.\n"
     "/E\n"
     "@:b\n"
     " B.\n"
     "/E\n",
     "#0:  B. => END\n"},
    {"a choice's changes may have conditions of their own",
     "@number n = 0\n"
     "@:a\n"
     " n is {n}.\n"
     "[A] Add, but at most 2 -> a\n"
     "@if n < 2\n"
     "@set n += 1\n"
     "@end\n"
     "[B] Stop -> b\n"
     "@:b\n"
     "/E\n",
     "#0:  n is 0. | [A] Add, but at most 2 | [B] Stop => A:#1 B:#2\n"
     "#1:  n is 1. | [A] Add, but at most 2 | [B] Stop => A:#3 B:#2\n"
     "#2: => END\n"
     "#3:  n is 2. | [A] Add, but at most 2 | [B] Stop => A:#3 B:#2\n"},
    {"@choices, pauses and prompts inside conditions ('b' shows nothing: its choice goes on)",
     "@flag f\n"
     "@:a\n"
     " A.\n"
     "@if f\n"
     "//\n"
     " After the pause.\n"
     "/I N Your name?\n"
     "@end\n"
     "[A] One\n"
     "[B] Two\n"
     "@choices b a\n"
     "@:b\n"
     "@set f\n"
     "@goto a\n",
     "#0:  A. | [A] One | [B] Two => A:#1 B:#0\n"
     "#1:  A. => pause #2\n"
     "#2:  After the pause. | /I N Your name? => input #3\n"
     "#3: [A] One | [B] Two => A:#1 B:#1\n"},
    {"a label the reader reads on into is written again for each copy that reads on into it",
     "@flag f\n"
     " Start.\n"
     "[A] Set -> top\n"
     "@set f\n"
     "[B] Not -> top\n"
     "@:top\n"
     "@if f\n"
     " F is set.\n"
     "@end\n"
     " Top.\n"
     "@:rest\n"
     " Rest.\n"
     "/E\n",
     "#0:  Start. | [A] Set | [B] Not => A:#1 B:#2\n"
     "#1:  F is set. |  Top. |  Rest. => END\n"
     "#2:  Top. |  Rest. => END\n"},
};

// The coins case shows how the bounds act. Spending 2 from 1 coin gives -1, which is held at 0, so
// B on #3 leads to #2; earning at 3 coins stays at 3, so A on #5 leads back to #5. The mood starts
// as the first text of its list, calm, and no choice turns it back from cross, so the calm pages
// #0 and #1 cannot be reached again.
TEST(StorykitState, ConditionsChangesAndTheirPlaces) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const CompiledSource out = Compile(c.source);
    // A case that does not compile ends the whole test here, since ASSERT returns from it; a wrong
    // page below is an EXPECT and lets the later cases run.
    ASSERT_TRUE(out.ok()) << FindingsText(out);
    EXPECT_EQ(ReadPages(out.file), c.pages);
    // A declaration is not needed for this: the 'seen' case has no variable, and its @if seen is
    // enough to make the source one with state.
    EXPECT_TRUE(out.state.used);
  }
}

// Variables are worked out while compiling, so one page can print two values of n: 1 above the
// @set and 2 below it. The pause starts a new page, and that page must begin with the changed
// value, 2.
TEST(StorykitState, AChangeOnAPageIsMadeWhereItStands) {
  const CompiledSource out = Compile(
      "@number n = 1\n"
      " Before: {n}.\n"
      "@set n = n + 1\n"
      "After: {n}.\n"
      "//\n"
      " Then: {n}.\n"
      "/E\n");
  ASSERT_TRUE(out.ok()) << FindingsText(out);
  EXPECT_EQ(ReadPages(out.file),
            "#0:  Before: 1. | After: 2. => pause #1\n"
            "#1:  Then: 2. => END\n");
}

// A source without state never comes near the state pass: its one compile is all there is.
TEST(StorykitState, ASourceWithoutStateIsCompiledAsBefore) {
  // With no declaration and no condition, the braces are plain text and must not be reported as an
  // unknown variable.
  const std::string source =
      " {coins} is no variable here.\n"
      "[A] On -> b\n"
      "@:b\n"
      "/E\n";
  const CompiledSource out = Compile(source);
  ASSERT_TRUE(out.ok()) << FindingsText(out);
  EXPECT_FALSE(out.state.used);
  // The brace is looked for in the form the compiled file holds it: '{' is 0x7B, and 0x7B ^ 0x5A
  // is 0x21. Had {coins} been taken for a variable to print, the brace would not have been kept.
  EXPECT_NE(out.file.find(std::string(1, static_cast<char>('{' ^ 0x5A))), std::string::npos);
}

// Merging: a flag is forgotten after its last test, a counter compared only with 2 is kept
// only as far as that comparison tells, and pages whose text and futures are the same are one.
struct Merge {
  const char* what;
  // A std::string, unlike in Case, because PagesAfterAFlag builds its source at run time and the
  // entry must own the text.
  std::string source;
  const char* pages;  // nullptr: not compared
  // Compared with state.reached and state.pages: the copies found with their different states, and
  // the pages left once equal copies are joined. In the counter case the room is reached with 0,
  // 1, 2 and 3 and 'out' once, which makes 5; the last three rooms become one, which leaves 3.
  int64_t reached, written;
};

// Builds a story whose only test of f is in p0, so that the pages from p1 on have no use for it.
// Both ways out of p0 must therefore meet in a single p1.
std::string PagesAfterAFlag() {
  std::string source =
      "@flag f\n"
      " Start.\n"
      "[A] Set -> p0\n"
      "@set f\n"
      "[B] Not -> p0\n"
      "@:p0\n"
      "@if f\n"
      " F.\n"
      "@end\n"
      " Page 0.\n"
      "@goto p1\n";
  for (int k = 1; k <= 5; ++k) {
    // Pages p1 to p4 jump to the next one and p5 ends the story. The parentheses are needed, since
    // + binds tighter than ?: and the whole text before it would otherwise become part of the
    // condition.
    source += "@:p" + std::to_string(k) + "\n Page " + std::to_string(k) + ".\n" +
              (k < 5 ? "@goto p" + std::to_string(k + 1) + "\n" : "/E\n");
  }
  return source;
}

TEST(StorykitState, MergingAndMinimisation) {
  const Merge kMerges[] = {
      // The start, p0 twice, p1 to p5 once each.
      {"a flag is forgotten after its last test", PagesAfterAFlag(), nullptr, 8, 8},
      // 'visits' takes 0 to 3 (3 stands for "more than 2"), and the room is read with 0 to 3
      // before its change: 1, 2 and 3 all show the second text and lead to the same pages.
      {"a counter compared only with 2",
       "@number visits = 0\n"
       "@:room\n"
       "@set visits += 1\n"
       "@if visits >= 2\n"
       " The room again.\n"
       "@else\n"
       " A new room.\n"
       "@end\n"
       "[A] Stay -> room\n"
       "[B] Go -> out\n"
       "@:out\n"
       "/E\n",
       "#0:  A new room. | [A] Stay | [B] Go => A:#1 B:#2\n"
       "#1:  The room again. | [A] Stay | [B] Go => A:#1 B:#2\n"
       "#2: => END\n",
       5, 3},
      // mid and end are read with f or with g: the same text, the same end.
      {"copies with the same text and futures",
       "@flag f\n"
       "@flag g\n"
       " Start.\n"
       "[A] F -> mid\n"
       "@set f\n"
       "[B] G -> mid\n"
       "@set g\n"
       "@:mid\n"
       " The middle.\n"
       "@goto end\n"
       "@:end\n"
       "@if f or g\n"
       " Either.\n"
       "@end\n"
       "/E\n",
       "#0:  Start. | [A] F | [B] G => A:#1 B:#1\n"
       "#1:  The middle. => goto #2\n"
       "#2:  Either. => END\n",
       5, 3},
  };
  for (const Merge& m : kMerges) {
    SCOPED_TRACE(m.what);
    const CompiledSource out = Compile(m.source);
    ASSERT_TRUE(out.ok()) << FindingsText(out);
    // The flag case leaves its pages out and is judged by its counts alone.
    if (m.pages) {
      EXPECT_EQ(ReadPages(out.file), m.pages);
    }
    // Both counts matter: a wrong 'reached' with the right 'written' would mean that values no
    // later page needs were carried along and only joined at the end.
    EXPECT_EQ(out.state.reached, m.reached);
    EXPECT_EQ(out.state.pages, m.written);
  }
  const CompiledSource flag = Compile(PagesAfterAFlag());
  // The start and p0 to p5 make 7 pages in the source. The naive count multiplies them by the
  // flag's two values, 7 * 2 = 14, against the 8 copies that are really reached.
  EXPECT_EQ(flag.state.source_pages, 7);
  EXPECT_EQ(flag.state.naive, 14);
}

// Places are named by the source's labels, with the state where a label has several copies.
TEST(StorykitState, LabelsAndLinesNameTheSource) {
  // The hall is read in 2 * 2 = 4 states. A second coin changes nothing, as coins is held at 1, so
  // the four copies lead only to one another.
  const CompiledSource out = Compile(
      "@flag lantern\n"
      "@number coins = 0, 0 to 1\n"
      "@:hall\n"
      " The hall.\n"
      "@if lantern\n"
      "Lit.\n"
      "@end\n"
      "{coins} coins.\n"
      "[A] Lantern -> hall\n"
      "@set lantern\n"
      "[B] Coin -> hall\n"
      "@set coins += 1\n");
  ASSERT_TRUE(out.ok()) << FindingsText(out);
  std::vector<std::string> names;
  for (const SourceLabel& l : out.labels) {
    names.push_back(l.name);
    EXPECT_EQ(l.line, 3);
  }
  // The order is part of what is checked: the start, then the copies its choices A and B lead to,
  // then the one with both changes. Inside the brackets the variables stand in the order of their
  // declarations.
  EXPECT_EQ(names,
            (std::vector<std::string>{"hall [not lantern, coins=0]", "hall [lantern, coins=0]",
                                      "hall [not lantern, coins=1]", "hall [lantern, coins=1]"}));
  for (const SourceOrigin& o : out.origins) {
    EXPECT_GE(o.line, 3);
    EXPECT_LE(o.line, 12);
  }
}

// The compiled story is a plain story: its dump builds to the same bytes.
TEST(StorykitState, TheDumpOfAStoryWithStateBuildsToTheSameBytes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const CompiledSource out = Compile(c.source);
    ASSERT_TRUE(out.ok());
    const DumpedSource dump = DumpSource(out.file);
    ASSERT_TRUE(dump.ok());
    // Compiled with the default options while the first compile recorded origins, so equal bytes
    // also show that recording them does not change the file. The dump must hold no state of its
    // own, since the conditions and variables were already worked out into pages.
    const CompiledSource again = CompileSource(dump.source);
    ASSERT_TRUE(again.ok()) << FindingsText(again);
    EXPECT_FALSE(again.state.used);
    EXPECT_EQ(again.file, out.file);
  }
}

// Lines and columns count from 1: in "@if lamb" the name starts at column 5. The column may also
// lie just past the text, as for "@if (f", where the missing ')' is reported at column 7.
struct Expected {
  const char* source;
  int line, column;
  const char* code;
  const char* says;  // a part of the message
};

// Errors in the new lines: each at its place, with what is wrong.
TEST(StorykitState, ErrorsOfTheLanguage) {
  // Some entries declare a flag they do not use, only to make the source one with state, as the
  // errors for @raw and for the target 1:0 need it. Errors about a pair are placed at one end of
  // it: a missing @end at its @if, a duplicate at the second declaration, and a ring of jumps at a
  // label on it.
  const Expected kErrors[] = {
      {"@flag lamp\n@if lamb\n@end\n/E\n", 2, 5, "unknown-variable", "'lamb'"},
      {"@flag lamp\n@set lamb\n/E\n", 2, 6, "unknown-variable", "'lamb'"},
      {"@text t = a | b\n@if t = c\n@end\n/E\n", 2, 9, "unknown-text", "'c' is none"},
      {"@flag f\n@set f = 3\n/E\n", 2, 10, "type", "a flag, and this is a number"},
      {"@number n\n@set n\n/E\n", 2, 6, "bad-change", "makes a flag true"},
      {"@number n\n@if n\n@end\n/E\n", 2, 5, "type", "a condition is true or false"},
      {"@flag f\n@if f\n@:x\n@end\n/E\n", 3, 1, "label-in-if", "skip the condition"},
      {"@flag f\n@if f\n[A] y\n@end\n@choices a\n@:a\n/E\n", 3, 1, "choice-without-target",
       "needs its target"},
      {"@flag f\n@if (f\n@end\n/E\n", 2, 7, "bad-condition", "')'"},
      {"@flag f\n@raw 41\n/E\n", 2, 1, "not-with-state", "@raw"},
      {"@flag f\n x\n@flag g\n/E\n", 3, 1, "late-declaration", "at the top"},
      {"@flag f\n{f}\n/E\n", 2, 1, "print-flag", "no text to show"},
      {"@flag f\n@if seen nowhere\n@end\n/E\n", 2, 10, "undefined-label", "'nowhere'"},
      {"@flag f\n@if f\n/E\n", 2, 1, "open-if", "no @end"},
      {"@flag f\n@end\n/E\n", 2, 1, "end-without-if", "@end without an @if"},
      {"@flag f\n@endif\n/E\n", 2, 1, "unknown-directive", "'@endif'"},
      {"@flag f\n@flag f\n/E\n", 2, 7, "duplicate-variable", "line 1"},
      {"@flag and\n/E\n", 1, 7, "bad-variable-name", "'and'"},
      {"@number n = 5, 0 to 3\n/E\n", 1, 18, "bad-declaration", "outside its bounds"},
      {"@flag f\n[A] x -> 1:0\n", 2, 10, "position-with-state", "name a label"},
      {"@flag f\n[A] x -> nowhere\n", 2, 10, "undefined-label", "'nowhere'"},
      {"@flag f\n@if f\n[A] x -> a\n@end\n@:a\n/E\n", 3, 1, "no-choice-shown",
       "when 'f' is false, no choice of this page is shown"},
      {"@flag f = true\n@if f\n@goto a\n@end\n@:a\n@goto b\n@:b\n@goto a\n", 5, 1, "jump-loop",
       "go round for ever"},
  };
  for (const Expected& e : kErrors) {
    SCOPED_TRACE(e.source);
    const CompiledSource out = Compile(e.source);
    EXPECT_FALSE(out.ok());
    // A source with errors must give no file at all, not a partly written one.
    EXPECT_TRUE(out.file.empty());
    bool found = false;
    for (const Finding& f : out.findings) {
      // Other findings may stand beside the expected one and are passed over, but each finding
      // with this code must be at the given place. 'found' is needed because the loop would
      // otherwise pass when the code does not occur.
      if (f.code != e.code) continue;
      found = true;
      EXPECT_EQ(f.level, Level::kError);
      EXPECT_EQ(f.line, e.line) << f.message;
      EXPECT_EQ(f.column, e.column) << f.message;
      EXPECT_NE(f.message.find(e.says), std::string::npos) << f.message;
    }
    EXPECT_TRUE(found) << FindingsText(out);
  }
}

// What check tells of the state: conditions that never hold or always hold, variables set
// and never read or read before they are set, text no reading comes to.
TEST(StorykitState, WarningsAboutTheState) {
  const CompiledSource out = Compile(
      "@flag lit\n"        // 1
      "@flag unused\n"     // 2
      "@flag written\n"    // 3
      "@if lit\n"          // 4: read before set; never true
      " Lit at once.\n"    // 5
      "@end\n"             // 6
      "@set written\n"     // 7: set, never read
      " Start.\n"          // 8
      "[A] Light -> a\n"   // 9
      "@set lit\n"         // 10
      "@:a\n"              // 11
      "@if lit\n"          // 12: always true
      " Lit.\n"            // 13
      "@else\n"            // 14
      " Dark.\n"           // 15
      "@end\n"             // 16
      "/E\n"               // 17
      " After the end.\n"  // 18: no reading comes here
      "@:far\n"            // 19: nobody leads here
      " Far.\n"
      "/E\n");
  // Warnings alone do not fail a compile, so the file is still made.
  ASSERT_TRUE(out.ok()) << FindingsText(out);
  std::vector<std::string> got;
  for (const Finding& f : out.findings) {
    EXPECT_EQ(f.level, Level::kWarning);
    got.push_back(std::to_string(f.line) + " " + f.code);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"2 unused-variable", "4 never-true", "4 read-before-set",
                                           "7 set-never-read", "12 always-true", "18 unreachable",
                                           "19 unreachable"}))
      << FindingsText(out);
}

// The limits, told like a compiler's errors: what multiplies the pages, and where.
TEST(StorykitState, TooManyStatesNameWhatMultipliesThem) {
  // The flags are declared in a loop of their own because declarations must stand at the top,
  // before the first text. Each page then decides one flag, so page k is reached in 2^k states: p0
  // to p16 make 131071 copies together, and p17 alone would add 131072.
  std::string source;
  for (int k = 0; k < 20; ++k) source += "@flag f" + std::to_string(k) + "\n";
  for (int k = 0; k < 20; ++k) {
    const std::string n = std::to_string(k);
    source += "@:p" + n + "\n Page " + n + ".\n[A] Yes -> p" + std::to_string(k + 1) + "\n@set f" +
              n + "\n[B] No -> p" + std::to_string(k + 1) + "\n";
  }
  source += "@:p20\n";
  // The last page tests all the flags, which is what keeps them alive: without these lines each
  // flag would be forgotten at once and the story would stay small.
  for (int k = 0; k < 20; ++k) source += "@if f" + std::to_string(k) + "\nFlag.\n@end\n";
  source += "/E\n";
  const CompiledSource out = Compile(source);
  ASSERT_FALSE(out.ok());
  // The limit is told once for the whole story, not once for each state or flag.
  ASSERT_EQ(out.errors, 1u) << FindingsText(out);
  const Finding& f = out.findings.front();
  EXPECT_EQ(f.code, "state-limit");
  EXPECT_EQ(f.line, 1);
  // Only the beginning of the list of names is matched, so the test does not depend on how many
  // flags the message goes on to name.
  EXPECT_NE(f.message.find("flags ('f0', 'f1'"), std::string::npos) << f.message;
  EXPECT_NE(f.message.find("'p17' (line "), std::string::npos) << f.message;
  EXPECT_NE(f.fix.find("no later page reads it"), std::string::npos) << f.fix;
}

// Printing the value is what makes this endless. A counter that is only compared with 2 needs few
// values, as in the merging test, but here each visit shows a new number and so needs a new page.
TEST(StorykitState, ACounterThatGrowsWithoutBoundIsAnError) {
  const CompiledSource out = Compile(
      "@number visits = 0\n"
      "@:room\n"
      "@set visits += 1\n"
      " You have been here {visits} times.\n"
      "[A] Again -> room\n");
  ASSERT_FALSE(out.ok());
  // Counts all findings and not just errors: no warning may come with it.
  ASSERT_EQ(out.findings.size(), 1u) << FindingsText(out);
  const Finding& f = out.findings.front();
  EXPECT_EQ(f.code, "unbounded");
  EXPECT_EQ(f.line, 3);
  EXPECT_NE(f.message.find("'visits' grows without bound"), std::string::npos) << f.message;
  EXPECT_NE(f.message.find("'room'"), std::string::npos) << f.message;
  EXPECT_NE(f.message.find("line 4 shows it"), std::string::npos) << f.message;
  EXPECT_NE(f.fix.find("@number visits = 0, 0 to 10"), std::string::npos) << f.fix;
  // With bounds it compiles: a page for each value.
  const CompiledSource bounded = Compile(
      "@number visits = 0, 0 to 3\n"
      "@:room\n"
      "@set visits += 1\n"
      " You have been here {visits} times.\n"
      "[A] Again -> room\n");
  ASSERT_TRUE(bounded.ok()) << FindingsText(bounded);
  // The room adds 1 before it shows the number, so the first page says 1 and not 0. At 3 the
  // counter is held, and the third page leads to itself: three pages for four possible values.
  EXPECT_EQ(ReadPages(bounded.file),
            "#0:  You have been here 1 times. | [A] Again => A:#1\n"
            "#1:  You have been here 2 times. | [A] Again => A:#2\n"
            "#2:  You have been here 3 times. | [A] Again => A:#2\n");
}

// Each of the 40 pages holds two lines of 250 characters, so the copies come to 512 * 40 * 500 =
// 10240000 characters, above the 8388608 bytes of 8 MiB. With 9 flags there are only about 21000
// copies, so it is the size that is exceeded.
TEST(StorykitState, AStoryPastTheFileSizeIsTheStatesLimit) {
  // 9 flags set at the start and all shown at the end: 512 copies of 40 long pages.
  std::string source;
  for (int k = 0; k < 9; ++k) source += "@flag f" + std::to_string(k) + "\n";
  for (int k = 0; k < 9; ++k) {
    source += "@:s" + std::to_string(k) + "\n[A] Yes -> s" + std::to_string(k + 1) + "\n@set f" +
              std::to_string(k) + "\n[B] No -> s" + std::to_string(k + 1) + "\n";
  }
  source += "@:s9\n@goto p0\n";
  const std::string filler(250, 'x');
  for (int k = 0; k < 40; ++k) {
    source += "@:p" + std::to_string(k) + "\n" + filler + "\n" + filler + "\n";
    // The last page, p39, gets no jump and reads straight on into the conditions below, which
    // therefore belong to it.
    source += k + 1 < 40 ? "@goto p" + std::to_string(k + 1) + "\n" : "";
  }
  for (int k = 0; k < 9; ++k) source += "@if f" + std::to_string(k) + "\nF.\n@end\n";
  source += "/E\n";
  const CompiledSource out = Compile(source);
  ASSERT_FALSE(out.ok());
  ASSERT_EQ(out.errors, 1u) << FindingsText(out);
  // The size is reported under the same code as too many states, and the message tells which of
  // the limits was met.
  EXPECT_EQ(out.findings.front().code, "state-limit");
  EXPECT_NE(out.findings.front().message.find("more than 8 MiB"), std::string::npos)
      << out.findings.front().message;
}

// The editor's outline of a source with state: its labels as written, and its variables.
TEST(StorykitState, TheOutlineHoldsTheVariables) {
  // The outline is switched on here and CompileSource called directly, as the Compile helper
  // records origins only.
  CompileOptions options;
  options.record_outline = true;
  const std::string source =
      "@flag lantern\n"
      "@if lantern\n"
      "[A] Go -> b\n"
      "@end\n"
      "[B] Take -> b\n"
      "@set lantern\n"
      "@:b\n"
      "/E\n";
  const CompiledSource out = CompileSource(source, options);
  ASSERT_TRUE(out.ok()) << FindingsText(out);
  ASSERT_EQ(out.outline.variables.size(), 3u);
  EXPECT_EQ(out.outline.variables[0].kind, VariableMention::kDeclaration);
  EXPECT_EQ(out.outline.variables[1].kind, VariableMention::kRead);
  EXPECT_EQ(out.outline.variables[2].kind, VariableMention::kChange);
  for (const VariableMention& m : out.outline.variables) {
    // 'at' is an offset into the source text, so cutting the name's length from there must give
    // back the name exactly as written.
    EXPECT_EQ(source.substr(m.at, m.name.size()), "lantern");
    EXPECT_EQ(m.type, VariableMention::kFlag);
  }
  // Both choices' targets are mentions of 'b', though a state shows only one of them.
  int uses = 0;
  // Each match adds 1, as a bool counts as 0 or 1. The line "@:b" is a mention of another kind and
  // is not counted. The flag starts false, so choice A is not shown on the start page; the sum of
  // 2 shows that the outline is taken from the source and not from the compiled pages.
  for (const LabelMention& m : out.outline.labels)
    uses += m.name == "b" && m.kind == LabelMention::kChoice;
  EXPECT_EQ(uses, 2);
}

}  // namespace
}  // namespace storykit
