// The language server's JSON and framing: what the strict reader takes and refuses, what the
// writer writes, and messages cut, joined and malformed at the framing.
#include <gtest/gtest.h>

#include <string>

#include "yrnc/lsp/json.h"
#include "yrnc/lsp/text.h"
#include "yrnc/lsp/transport.h"

namespace yrnc::lsp {
namespace {

struct Good {
  std::string text;
  std::string dumped;  // the value written back
};

TEST(LspJson, ReadsEveryKindOfValueAndWritesItBack) {
  const Good cases[] = {
      {"null", "null"},
      {" true ", "true"},
      {"false", "false"},
      {"0", "0"},
      {"-0", "0"},
      {"-12", "-12"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "9223372036854775808"},  // past int64: a double
      {"1.5", "1.5"},
      {"-2.5e-3", "-0.0025"},
      {"1E2", "100"},
      {"\"\"", "\"\""},
      {"\"a\\\"b\\\\c\\/d\"", "\"a\\\"b\\\\c/d\""},
      {"\"\\b\\f\\n\\r\\t\"", "\"\\u0008\\u000c\\n\\r\\t\""},
      {"\"\\u00e9\\u20AC\"", "\"\xC3\xA9\xE2\x82\xAC\""},
      {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},  // a surrogate pair: one character
      {"\"\xF0\x9F\x98\x80 \xC3\xA9\"", "\"\xF0\x9F\x98\x80 \xC3\xA9\""},
      {"[]", "[]"},
      {"[1, [2, []], {}]", "[1,[2,[]],{}]"},
      {"{\"a\": 1, \"b\": {\"c\": [true, null]}}", "{\"a\":1,\"b\":{\"c\":[true,null]}}"},
      {"\t\r\n{ \"a\" : \"b\" }\n", "{\"a\":\"b\"}"},
  };
  for (const Good& c : cases) {
    Json j;
    std::string error;
    ASSERT_TRUE(ParseJson(c.text, j, error)) << c.text << ": " << error;
    EXPECT_EQ(j.Dump(), c.dumped) << c.text;
    Json again;
    ASSERT_TRUE(ParseJson(j.Dump(), again, error)) << j.Dump();
    EXPECT_TRUE(again == j) << c.text;
  }
}

TEST(LspJson, RefusesWhatIsNotStrictJson) {
  const std::string bad[] = {
      "",
      " ",
      "nul",
      "True",
      "01",
      "-",
      "1.",
      ".5",
      "1e",
      "+1",
      "1e999",
      "NaN",
      "Infinity",
      "[1,]",
      "[1 2]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{a:1}",
      "{'a':1}",
      "{\"a\":1} x",
      "[1] [2]",
      "\"open",
      "\"tab\there\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\ud83d\"",           // half of a pair
      "\"\\ude00\"",           // the other half alone
      "\"\\ud83d\\u0041\"",    // a high half before no low half
      "\"\xC3\"",              // a cut UTF-8 sequence
      "\"\xC0\xAF\"",          // an overlong form
      "\"\xED\xA0\x80\"",      // a surrogate written as UTF-8
      "\"\xF4\x90\x80\x80\"",  // past U+10FFFF
      "\"\xFF\"",
      "// a comment\n1",
      std::string(200, '[') + std::string(200, ']'),  // too deep
  };
  for (const std::string& text : bad) {
    Json j;
    std::string error;
    EXPECT_FALSE(ParseJson(text, j, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // Deep, but within the limit.
  Json j;
  std::string error;
  const int depth = Json::kMaxDepth;
  EXPECT_TRUE(ParseJson(std::string(depth, '[') + std::string(depth, ']'), j, error)) << error;
}

TEST(LspJson, ObjectsKeepTheirOrderAndTheLastOfTwoNamesCounts) {
  Json j;
  std::string error;
  ASSERT_TRUE(ParseJson("{\"b\":1,\"a\":2,\"b\":3}", j, error));
  EXPECT_EQ(j["b"].Integer(), 3);
  EXPECT_EQ(j.Dump(), "{\"b\":1,\"a\":2,\"b\":3}");
  EXPECT_TRUE(j["missing"].IsNull());
  EXPECT_TRUE(j["b"]["deeper"].IsNull());  // a member of no object is null, not a fault
  EXPECT_EQ(Json(5)["x"].String(), "");
}

TEST(LspJson, TheWriterEscapesControlsAndReplacesBytesThatAreNoUtf8) {
  EXPECT_EQ(Json(std::string("a\x01"
                             "b\x7F"))
                .Dump(),
            "\"a\\u0001b\x7F\"");
  EXPECT_EQ(Json(std::string("bad \xFF byte \xC3")).Dump(),
            "\"bad \xEF\xBF\xBD byte \xEF\xBF\xBD\"");
  EXPECT_EQ(Json(1e300 * 1e300).Dump(), "null");  // JSON has no infinity
  EXPECT_EQ(Json(0.1).Dump(), "0.1");
}

// Framing: the bytes of several messages fed in pieces of every size come out as the same
// messages; faults are said and passed over, and the next message is still read.
TEST(LspFraming, MessagesInAnyPiecesAndFaultsPassedOver) {
  const std::string stream =
      Frame("{\"a\":1}") +
      "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 2\r\n\r\n[]" +
      "X-Junk\r\n\r\n" + Frame("{}") + "Content-Length: twelve\r\n\r\n" +
      "content-length:  3 \r\n\r\n\"x\"" +
      "Content-Type: text/plain; charset=latin1\r\nContent-Length: 2\r\n\r\n{}" +
      Frame("{\"é\":\"\xC3\xA9\"}");
  const std::string expected = "M{\"a\":1}|M[]|F|M{}|F|M\"x\"|F|M{\"é\":\"\xC3\xA9\"}|";
  for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, stream.size()}) {
    MessageReader reader;
    std::string got, body, error;
    for (size_t at = 0; at < stream.size(); at += piece) {
      reader.Feed(std::string_view(stream).substr(at, piece));
      for (;;) {
        const MessageReader::Result r = reader.Next(body, error);
        if (r == MessageReader::Result::kNeedMore) break;
        got += r == MessageReader::Result::kMessage ? "M" + body + "|" : "F|";
      }
    }
    EXPECT_EQ(got, expected) << "pieces of " << piece;
    EXPECT_EQ(reader.Pending(), 0u);
  }
}

TEST(LspFraming, AHeaderThatNeverEndsAndABodyTooLargeAreRefused) {
  MessageReader reader;
  std::string body, error;
  reader.Feed(std::string(MessageReader::kMaxHeader + 10, 'x'));
  EXPECT_EQ(reader.Next(body, error), MessageReader::Result::kFault);
  EXPECT_NE(error.find("header"), std::string::npos);
  reader.Feed("\r\n\r\n" + Frame("1"));  // the rest of that header, then a good message
  EXPECT_EQ(reader.Next(body, error), MessageReader::Result::kFault);
  ASSERT_EQ(reader.Next(body, error), MessageReader::Result::kMessage);
  EXPECT_EQ(body, "1");

  reader.Feed("Content-Length: 999999999999\r\n\r\nabc");
  EXPECT_EQ(reader.Next(body, error), MessageReader::Result::kFault);
  EXPECT_NE(error.find("MiB"), std::string::npos);
}

TEST(LspText, PositionsInUtf16AndUtf8) {
  // "é" is 2 bytes and 1 UTF-16 unit, "😀" 4 bytes and 2 units.
  const std::string text = "ab\n\xC3\xA9x\xF0\x9F\x98\x80y\r\nlast";
  const TextLines lines(text);
  ASSERT_EQ(lines.Count(), 3u);
  EXPECT_EQ(lines.Line(1), "\xC3\xA9x\xF0\x9F\x98\x80y");
  struct Case {
    Position p;
    size_t utf16, utf8;  // the byte each encoding gives for p
  };
  const Case cases[] = {
      {{0, 0}, 0, 0},  {{0, 2}, 2, 2},  {{0, 9}, 2, 2},  // past the line's end: its end
      {{1, 1}, 5, 3},  {{1, 2}, 6, 5},  {{1, 3}, 6, 6},  // inside a character: its start
      {{1, 4}, 10, 6}, {{1, 5}, 11, 6}, {{1, 8}, 11, 11}, {{2, 4}, 17, 17}, {{9, 0}, 17, 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines.Offset(c.p, Encoding::kUtf16), c.utf16) << c.p.line << ":" << c.p.character;
    EXPECT_EQ(lines.Offset(c.p, Encoding::kUtf8), c.utf8) << c.p.line << ":" << c.p.character;
  }
  EXPECT_EQ(lines.PositionOf(10, Encoding::kUtf16), (Position{1, 4}));
  EXPECT_EQ(lines.PositionOf(10, Encoding::kUtf8), (Position{1, 7}));
  // The compiler's columns count code points; the fifth character of line 2 is 'y'.
  EXPECT_EQ(lines.CharacterOfColumn(1, 4, Encoding::kUtf16), 4);
  EXPECT_EQ(lines.CharacterOfColumn(1, 4, Encoding::kUtf8), 7);
  // After a byte order mark, the compiler's column 1 is the character after it.
  const TextLines bom("\xEF\xBB\xBFhi");
  EXPECT_EQ(bom.CharacterOfColumn(0, 2, Encoding::kUtf16), 2);
  EXPECT_EQ(bom.CharacterOfColumn(0, 2, Encoding::kUtf8), 4);
}

}  // namespace
}  // namespace yrnc::lsp
