// Writes the seed inputs of the fuzz targets into a corpus folder (fuzz/corpus/<target>/).
// The seeds are small stories, key scripts and bookmarks that between them reach every
// screen of the reader, so that the fuzzer starts from inputs that get somewhere.
//
//   fuzz_make_seeds fuzz/corpus
//
// The seeds named "tour" (reader, yrnc_build, yrnc_dump) are the bundled guided tour, its
// source and its compiled story file with a key script, added by hand.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/bookmark_story.h"
#include "fuzz/fuzz_support.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "reader/context.h"
#include "reader/control/control.h"
#include "storykit/builder.h"

namespace {

namespace fs = std::filesystem;
using storykit::StoryBuilder;
using yarnfuzz::InputWriter;

// Set once by main before the first Seed. It may be a relative path, so Seed must run with the
// current directory the program started in.
fs::path root;

// Replaces a seed of the same name and leaves the other files of the target's folder alone. Binary
// mode matters because seeds hold CR, LF and 0 bytes that must arrive unchanged.
void Seed(const std::string& target, const std::string& name, std::string_view bytes) {
  fs::create_directories(root / target);
  std::ofstream out(root / target / ("seed-" + name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An extended key in a key script is a 0 byte and then its code. The 0 is built by count, since a
// plain "\0" literal would convert to an empty string.
std::string Ext(int code) {
  return std::string(1, '\0') + static_cast<char>(code);
}

// Writes variables and numbers just as given, neither cut nor checked, so that a seed can also
// break the reading rules. The numbers are strings for that reason: "$1a" or a trailing blank
// could not be passed as an int.
std::string Bookmark(const std::vector<std::string>& vars,
                     const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out =
      "This is a bookmark file.  Delete it before giving somebody a copy of YARNSPIN.\r\n\r\n";
  for (int slot = 0; slot < 27; ++slot) {
    // A slot without a given value gets its own letter, as in a fresh reading: slot 1 is '@' + 1,
    // so \A, and slot 26 is \Z.
    out += slot < static_cast<int>(vars.size())
               ? vars[static_cast<size_t>(slot)]
               : "\\" + std::string(1, static_cast<char>('@' + slot));
    out += "\r\n";
  }
  for (const auto& [record, offset] : pairs) out += record + "\r\n" + offset + "\r\n";
  return out;
}

// On each page but the last, A leads to the next page and B back to p1. The last has no choices
// and ends with /E, so Chain(6) takes five As from p1 to p6.
StoryBuilder Chain(int pages) {
  StoryBuilder story;
  for (int k = 1; k <= pages; ++k) {
    story.Label("p" + std::to_string(k)).Line(" Page " + std::to_string(k) + ".");
    if (k < pages) {
      story.Line("[A] On").Line("[B] Also on").Choices({"p" + std::to_string(k + 1), "p1"});
    } else {
      story.Line("/E");
    }
  }
  return story;
}

// Both ways from start meet at stairs, and both ways from there meet at lamp, which holds the /E.
// The reader and yrnc_dump seeds share this story, so an edit changes both.
StoryBuilder Lighthouse() {
  StoryBuilder s;
  s.Label("start").Line("/C THE LIGHTHOUSE").Line("/R =").Line("");
  s.Line(" The storm has blown for three days. Tonight, at last, the lamp of the old");
  s.Line("lighthouse has gone dark, and somebody will have to climb up there.");
  s.Line("/P N What is your name, keeper?");
  s.Line(" \"Well, \\N,\" says the harbour master, \"it will be you, then.\"").Line("//");
  s.Line(" The lighthouse stands at the end of the pier.").Line("/U").Line("");
  s.Line("[A] Go in at once").Line("[B] Wait for the storm to ease");
  s.Choices({"stairs", "wait"});
  s.Label("wait").Line(" You wait. The storm does not ease.").Jump("stairs");
  s.Label("stairs").Line(" Two hundred steps lead up into the dark.").Line("/S V a voice");
  s.Line("[A] Call out").Line("[B] Keep climbing quietly").Choices({"call", "lamp"});
  s.Label("call").Line(" \"Who's there?\" you shout. \\V answers.").Line("/I Q Your answer?");
  s.Line(" You said \\Q.").Jump("lamp");
  s.Label("lamp").Line(" You reach the lamp and light it.").Line("/C Well done, \\N.").Line("/E");
  return s;
}

// Every byte 0-255 in the text, a variable and a typed answer.
StoryBuilder AllBytes() {
  StoryBuilder s;
  std::string all;
  for (int b = 0; b < 256; ++b) {
    // Leaves out CR (13) and Esc (27), so 254 bytes remain. The first line below takes 120 of
    // them, 0 to 121 without those two, and the second the other 134.
    if (b != 13 && b != 27) all += static_cast<char>(b);
  }
  s.Line(all.substr(0, 120)).Line(all.substr(120)).Line("/S X " + all.substr(0, 40));
  s.Line(" X is \\X.").Line("/I Y Type anything").Line(" Y is \\Y.").Line("/E");
  return s;
}

StoryBuilder Damaged() {
  StoryBuilder s;
  s.Line(" A page whose block points nowhere.")
      .Line("[A] Outside")
      .Line("[B] Header")
      .Line("[C] Far");
  // The block is given no labels. Its three targets follow as raw pointers, one for each of the
  // choices above, which lets them name places that no label could.
  s.Block(3, {});
  s.Pointer(0x7F, 0xFF, 0x10).Pointer(0, 0, 5).Pointer(0xFF, 0xFF, 0xFF);
  s.Line(" After the block.").Block(0, {}).Pointer(0, 1, 0);
  s.Tail("partial record");
  return s;
}

// A reader input is an options byte, the key script as a section, with option 1 a bookmark as a
// second section, and then the story. The story has no length before it and so must come last. A
// section's length is 16 bits, which keeps scripts and bookmarks below 65536 bytes.
void ReaderSeeds() {
  const std::string chain = Chain(6).BuildString();
  const std::string end_key = Ext(pc::key::kEnd);
  Seed("reader", "chain-save",
       InputWriter().Byte(0).Section("AAAAA" + end_key + "Y").Raw(chain).Bytes());
  // A, A, B goes from p1 to p2, p3 and back to p1, so the paging keys have a path behind them to
  // work on.
  Seed("reader", "chain-back",
       InputWriter()
           .Byte(0)
           .Section("AAB" + Ext(pc::key::kPgUp) + Ext(pc::key::kAltD) + Ext(pc::key::kHome) +
                    "AAAA" + end_key + "N")
           .Raw(chain)
           .Bytes());
  const std::string lighthouse = Lighthouse().BuildString();
  Seed("reader", "lighthouse",
       InputWriter()
           .Byte(0)
           .Section("ann smith\r A A\x1b\x07\x9b\x85yes\r " + end_key + "Y")
           .Raw(lighthouse)
           .Bytes());
  // Of the two words typed after Alt-F10, the story's text holds the first, in small letters, and
  // not the second.
  Seed("reader", "tools",
       InputWriter()
           .Byte(2)
           .Section(Ext(pc::key::kF1) + "1 2 " + "\x1b" + Ext(pc::key::kAltF10) + "LAMP\r" +
                    Ext(pc::key::kAltF2) + " " + Ext(pc::key::kAltF6) + " " +
                    Ext(pc::key::kAltF10) + "NOWHERE\r " + end_key)
           .Raw(lighthouse)
           .Bytes());
  Seed("reader", "bookmark",
       InputWriter()
           .Byte(1)
           .Section("Y AA" + end_key + "Y")
           .Section(Bookmark({"Invalid Variable Name"}, {{"1", "0"}, {"1", "$1a"}, {"2", "0"}}))
           .Raw(chain)
           .Bytes());
  Seed("reader", "two-stories",
       InputWriter()
           .Byte(4)
           .Section("../STORY\r /etc/passwd\r x\x01\x1b[2J\r story\r" + end_key + "OTHER\r" +
                    end_key + "\r")
           .Raw(chain)
           .Bytes());
  // The 14 is the exact length of the literal: seven control or high bytes, then a blank, "typed"
  // and CR. It must change with the literal.
  Seed("reader", "all-bytes",
       InputWriter()
           .Byte(0)
           .Section(std::string("\x01\x1b\x9b\x7f\x08\x18\xff typed\r", 14) + " " + end_key)
           .Raw(AllBytes().BuildString())
           .Bytes());
  Seed("reader", "damaged",
       InputWriter().Byte(0).Section("ABC C  A" + end_key).Raw(Damaged().BuildString()).Bytes());
  Seed("reader", "no-header", InputWriter().Byte(0).Section(" ").Raw("short").Bytes());
}

// The bookmark the reader saves, edition trail and all, after reading the bookmark target's
// story through the pages at `labels` (and one step further).
std::string SavedInBookmarkStory(const std::vector<std::string>& labels) {
  // The reader works on files in the current directory, so this function moves to a folder of its
  // own and has to come back before the next Seed.
  const fs::path back = fs::current_path();
  std::string dir = (fs::temp_directory_path() / "yarn-seeds-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return {};
  fs::current_path(dir);
  {
    // The inner block closes the file, and so flushes it, before the reader opens it.
    std::ofstream story("STORY.YRN", std::ios::binary);
    story << yarnfuzz::BookmarkStory();
  }
  std::string bookmark;
  {
    pc::HeadlessConsole console;
    auto reader = std::make_unique<yarnspin::Reader>(console);
    yarnspin::Reader& r = *reader;
    if (yarnspin::OpenStoryFile(r, "STORY.YRN") == 0) {
      yarnspin::ResetReading(r);
      int16_t entry = 0;
      for (const std::string& label : labels) {
        // History entries count from 1, hence the increment before use. Five labels fill entries 1
        // to 5, and then ChoicesPtr is 5 and MaxChoicesPtr 6. The steps are set directly, with no
        // page composed or key read.
        r.engine.ChoiceHistory[++entry] = yarnfuzz::BookmarkStoryBuilder().PositionOf(label);
      }
      r.engine.ChoicesPtr = entry;
      r.engine.MaxChoicesPtr = static_cast<int16_t>(entry + 1);
      // The answer must be queued before SavePlace asks, because a headless console that runs out
      // of keys throws instead of waiting.
      console.PushKey('y');
      yarnspin::SavePlace(r);
      std::ifstream in("STORY.SAV", std::ios::binary);
      bookmark.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  // Leaves the folder before it is removed.
  fs::current_path(back);
  fs::remove_all(dir);
  return bookmark;
}

void BookmarkSeeds() {
  // Saved with a trail; then the same trail under moved positions (a new edition, so the
  // path is followed), and once more with a step the story no longer offers.
  const std::string saved = SavedInBookmarkStory({"start", "second", "after", "start", "ask"});
  Seed("bookmark", "trail", saved);
  // The trail is kept with its leading Ctrl-Z, so it can be appended to another bookmark text as
  // it is.
  const std::string trail = saved.substr(saved.find('\x1A'));
  // One pair for each of the five saved labels. The first and fourth are equal because start was
  // visited twice.
  const std::vector<std::pair<std::string, std::string>> moved = {
      {"1", "7"}, {"1", "90"}, {"2", "40"}, {"1", "7"}, {"3", "1"}};
  Seed("bookmark", "trail-moved", Bookmark({}, moved) + trail);
  std::string cut = trail;
  // Turns the last "[B]" of the trail into "[Z]". The length stays the same, so the rest of the
  // trail keeps its shape.
  if (const size_t b = cut.rfind("[B]"); b != std::string::npos) cut[b + 1] = 'Z';
  Seed("bookmark", "trail-cut", Bookmark({}, moved) + cut);
  Seed("bookmark", "sound", Bookmark({}, {{"1", "0"}, {"1", "100"}, {"2", "3"}}));
  // All within the rules, at their edges: the 50 letters are cut to 40, and the pairs read as
  // 1:255, -16:44 (300 modulo 256) and 32767:255.
  Seed("bookmark", "numbers",
       Bookmark({"x", "", std::string(50, 'v')},
                {{"  +1", "$FF"}, {"-$10", "300"}, {"32767", "-1"}}));
  Seed("bookmark", "beyond", Bookmark({}, {{"0", "0"}, {"-32768", "0"}, {"3", "255"}}));
  // Refused: a number may have blanks before it but none after.
  Seed("bookmark", "trailing-blank", Bookmark({}, {{"1 ", "0"}}));
  // The file ends inside variable 0, so the rules find nothing for slot 1 and refuse it.
  Seed("bookmark", "ctrl-z", Bookmark({"cut\x1ahere"}, {{"1", "0"}}));
  // Without a CR the whole text is one line, and the file is at its end before the second line.
  Seed("bookmark", "lf-only", "notice\n\nA\nB\n1\n0\n");
  std::string no_history = Bookmark({}, {});
  Seed("bookmark", "no-history", no_history);
  // The missing offset reads as an empty line, which is no number, so the bookmark is refused.
  Seed("bookmark", "half-pair", no_history + "1\r\n");
}

// Key streams: pairs of a byte and a gap (0: the byte comes with the one before it).
std::string KeyStream(uint8_t options, const std::vector<std::pair<std::string, int>>& parts) {
  // Only the first byte of a part carries its gap; the others get 0 and arrive with it. A gap has
  // to fit one byte, and the target squares it: 40 lets 40 * 40 / 8 = 200 ms pass, 250 lets 7812
  // ms pass.
  std::string out(1, static_cast<char>(options));
  for (const auto& [bytes, gap] : parts) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      out += bytes[i];
      out += static_cast<char>(i == 0 ? gap : 0);
    }
  }
  return out;
}

void KeySeeds() {
  Seed("keys", "cursor",
       KeyStream(0, {{"\x1b[A", 40},
                     {"\x1b[1;5D", 40},
                     {"\x1bOH", 40},
                     {"\x1b[5~", 40},
                     {"\x1b[3;3~", 40},
                     {"\x1b[Z", 40}}));
  // Option 1 makes Esc and then an F-key count as Alt with it. The sequences come 450 ms and 7812
  // ms after their Esc, to try both a short and a long wait.
  Seed("keys", "fkeys",
       KeyStream(1, {{"\x1bOP", 40},
                     {"\x1b", 40},
                     {"\x1b[12~", 60},
                     {"\x1b", 40},
                     {"\x1b[24;2~", 250},
                     {"\x1b", 250}}));
  // The literal is split because d is a hexadecimal digit and would otherwise be read as part of
  // the escape. Esc and d come once together and once 1250 ms apart.
  Seed("keys", "alt",
       KeyStream(0, {{"\x1b"
                      "d",
                      40},
                     {"\x1b", 40},
                     {"d", 100},
                     {"\x1b\x1b[A", 40}}));
  // After whole UTF-8 characters come a byte that is never valid and a lead byte whose
  // continuation does not arrive: x follows 1012 ms later.
  Seed("keys", "text",
       KeyStream(2, {{"abc\r\x7f\x08", 40},
                     {"\xc3\xa9\xe2\x96\x91", 40},
                     {"\xe2\x82\xac\xff\xc3", 40},
                     {"x\x03\x1a", 90}}));
  Seed("keys", "csi-u",
       KeyStream(0, {{"\x1b[97;5u", 40},
                     {"\x1b[27u", 40},
                     {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14~", 40},
                     {std::string(1, '\0'), 40}}));
}

void YrncSeeds() {
  Seed("yrnc_build", "example",
       "@# The lighthouse: a short example story.\n@title The Lighthouse\n\n@:start\n"
       "/C THE LIGHTHOUSE\n/R =\n\n The storm has blown for three days.\n"
       "/P N What is your name, keeper?\n \"Well, \\N,\" says the harbour master.\n//\n"
       "[A] Go in at once -> stairs\n[B] Wait for the storm to ease -> wait\n\n"
       "@:wait\n You wait.\n@goto stairs\n\n@:stairs\n Two hundred steps.\n/S V a voice\n"
       "[A] Call out -> call\n[B] Keep climbing quietly -> lamp\n\n@label call\n \"Who?\"\n"
       "@goto lamp\n\n@:lamp\n You light it.\n/C Well done, \\N.\n/E\n");
  Seed("yrnc_build", "directives",
       "@header 0 \"LH\" 01\n@readcount 7\n@@ at\n@|[A] kept -> as is\n[1] One\n[2] Two\n"
       "@choices one 2:5\n@:one\n@block 3 one\n@raw 1B 00 \"text\" 0D\n@pointer one 70000:1\n"
       "caf\xc3\xa9 \xe2\x96\x91\xe2\x99\xa5\r\n@tail 00 FF\n");
  // Among the mistakes are a choice to an undefined label, a goto without a target, a label
  // defined twice and an unknown directive.
  Seed("yrnc_build", "errors",
       "[A] x -> nowhere\n[B] y\n@goto\n@label 9bad\n@raw 1G\n\xe2\x82\xac\n@frob\n\t\n"
       "@:dup\n@:dup\n@block 999\n@header 15 00\n");
  Seed("yrnc_build", "noheader", "@noheader\n@tail \"abc\"\n");
  // A story with state: every kind of variable, change, condition and the page-seen test.
  Seed("yrnc_build", "state",
       "@flag lantern\n@flag awake = true\n@number coins = 1, 0 to 3\n@number visits\n"
       "@text mood = calm | \"a bit cross\"\n\n@:hall\n@set visits += 1\n"
       " The hall, {coins} coins, {mood}.\n@if lantern and not seen cellar\nLit.\n"
       "@else if visits >= 2 or mood = calm\nAgain.\n@else\nDark.\n@end\n"
       "@if not lantern\n[A] Take it -> hall\n@set lantern, coins -= 1\n@end\n"
       "[B] Sulk -> hall\n@if coins < 3\n@set coins += 1\n@end\n@set mood = \"a bit cross\"\n"
       "@if lantern\n[C] Down -> cellar\n@end\n@:cellar\n@if awake != lantern\n@goto hall\n"
       "@end\n Below.\n//\n/E\n");
  Seed("yrnc_dump", "chain", Chain(3).BuildString());
  Seed("yrnc_dump", "lighthouse", Lighthouse().BuildString());
  Seed("yrnc_dump", "all-bytes", AllBytes().BuildString());
  Seed("yrnc_dump", "damaged", Damaged().BuildString());
  Seed("yrnc_dump", "short", "no whole record");
  // 256 zero bytes, then each byte value once in order: 512 bytes in all.
  std::string odd(256, '\0');
  for (int b = 0; b < 256; ++b) odd += static_cast<char>(b);
  Seed("yrnc_dump", "every-byte", odd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
    return 2;
  }
  // Has to come before the four calls below, which all write under it.
  root = argv[1];
  ReaderSeeds();
  BookmarkSeeds();
  KeySeeds();
  YrncSeeds();
  return 0;
}
