// Text from outside put into a message for a person at a terminal: a file name, a name in a
// story, a line of a source. Such text may hold any byte, and some bytes act on a terminal
// instead of showing: ESC starts a control sequence (ESC ] 2 ; ... BEL sets the window's
// title, ESC [ 2 J clears the screen), byte 0x9B is a control sequence introducer on a
// terminal that takes 8-bit controls, and the same control codes written in UTF-8 (U+0080 to
// U+009F) act on some UTF-8 terminals. In a message every such byte is shown as \xNN
// instead, so that a message shows its text and never acts on the terminal.
//
// What is kept: printable ASCII (blank to '~') and well-formed UTF-8 of every character from
// U+00A0 on. What is escaped: the control codes 0 to 31 and 127, the control codes U+0080 to
// U+009F, and every byte that is not part of well-formed UTF-8 (the rules of DecodeUtf8).
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace pc {

// The text with every byte that could act on a terminal shown as \xNN (line ends and tabs
// too: the result is one line).
std::string Printable(std::string_view text);

// The same rules over text that arrives in pieces: a character cut between two pieces is
// kept whole. Escaped bytes and kept text are appended to `out`.
class PrintableText {
 public:
  // keep_lines: line feeds and tabs are kept as they are (for whole messages, which end in
  // line feeds), not escaped.
  explicit PrintableText(bool keep_lines) : keep_lines_(keep_lines) {}
  void Add(std::string_view text, std::string& out);
  // The end of the text: a character begun and not complete is escaped.
  void End(std::string& out);

 private:
  void AddByte(uint8_t byte, std::string& out);

  bool keep_lines_;
  Utf8Decoder decoder_;
  std::string pending_;  // the bytes of a character begun and not complete
};

// A stream that passes every message written to it on to `target`, made printable (line
// feeds and tabs kept). A message path puts it between its messages and the terminal, so
// that no text in any message can act on the terminal.
class PrintableStream : public std::ostream {
 public:
  explicit PrintableStream(std::ostream& target);
  ~PrintableStream() override;
  PrintableStream(const PrintableStream&) = delete;
  PrintableStream& operator=(const PrintableStream&) = delete;

  // Bytes that are meant to act on the terminal (the carriage return that draws a progress
  // line again), passed on as they are.
  void WriteControl(std::string_view bytes);

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(std::ostream& target) : target_(target), text_(true) {}
    void Finish();
    void Pass(std::string_view bytes);

   protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    std::ostream& target_;
    PrintableText text_;
    std::string shown_;
  };
  Buffer buffer_;
};

// Writes bytes meant to act on the terminal to `os`: through a PrintableStream as they are
// (WriteControl), to any other stream plainly.
void WriteControl(std::ostream& os, std::string_view bytes);

}  // namespace pc
