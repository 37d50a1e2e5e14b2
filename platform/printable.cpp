/*
 * Makes text harmless to show on a terminal by escaping bytes as \xNN. Printable, for one string,
 * and PrintableStream, for a stream of messages, both run their bytes through PrintableText, which
 * holds back an unfinished UTF-8 character until its last byte decides between keeping and
 * escaping it. End must follow the last Add, or those held bytes are lost.
 */
#include "platform/printable.h"

namespace pc {

namespace {

void AppendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : bytes) {
    // A plain char may be signed; without the cast a byte from 0x80 up could give a negative index
    // into kHex.
    const auto b = static_cast<unsigned char>(ch);
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

bool IsPrintableAscii(uint8_t b) {
  return b >= 0x20 && b < 0x7F;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  PrintableText printable(false);
  printable.Add(text, out);
  printable.End(out);
  return out;
}

void PrintableText::Add(std::string_view text, std::string& out) {
  size_t i = 0;
  while (i < text.size()) {
    // Runs of printable ASCII, the common case, are copied whole.
    if (pending_.empty()) {
      size_t run = i;
      while (run < text.size() && IsPrintableAscii(static_cast<uint8_t>(text[run]))) ++run;
      out.append(text.substr(i, run - i));
      i = run;
      if (i == text.size()) break;
    }
    AddByte(static_cast<uint8_t>(text[i]), out);
    ++i;
  }
}

void PrintableText::AddByte(uint8_t byte, std::string& out) {
  char32_t cp = 0;
  switch (decoder_.Feed(byte, cp)) {
    case Utf8Decoder::Step::kMore:
      pending_ += static_cast<char>(byte);
      return;
    case Utf8Decoder::Step::kInvalid:
      AppendEscaped(out, std::string_view(reinterpret_cast<const char*>(&byte), 1));
      return;
    case Utf8Decoder::Step::kCutShort:
      AppendEscaped(out, pending_);
      pending_.clear();
      // The byte that broke the sequence is not part of it, so it is judged afresh: E2 82 41 gives
      // \xE2\x82, then A.
      AddByte(byte, out);
      return;
    case Utf8Decoder::Step::kChar:
      break;
  }
  pending_ += static_cast<char>(byte);
  // U+0080 to U+009F fail every test here: C2 9B decodes to 0x9B and comes out as \xC2\x9B.
  const bool kept =
      (cp >= 0x20 && cp < 0x7F) || cp >= 0xA0 || (keep_lines_ && (cp == '\n' || cp == '\t'));
  if (kept) {
    out += pending_;
  } else {
    AppendEscaped(out, pending_);
  }
  pending_.clear();
}

void PrintableText::End(std::string& out) {
  AppendEscaped(out, pending_);
  pending_.clear();
  decoder_.Reset();
}

PrintableStream::PrintableStream(std::ostream& target) : std::ostream(nullptr), buffer_(target) {
  // The base class is built before buffer_, so the buffer is attached only now; rdbuf also clears
  // the badbit that the null buffer set.
  rdbuf(&buffer_);
}

PrintableStream::~PrintableStream() {
  buffer_.Finish();
}

void PrintableStream::WriteControl(std::string_view bytes) {
  buffer_.Pass(bytes);
}

void PrintableStream::Buffer::Finish() {
  shown_.clear();
  text_.End(shown_);
  target_.write(shown_.data(), static_cast<std::streamsize>(shown_.size()));
  target_.flush();
}

void PrintableStream::Buffer::Pass(std::string_view bytes) {
  target_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

PrintableStream::Buffer::int_type PrintableStream::Buffer::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize PrintableStream::Buffer::xsputn(const char* s, std::streamsize n) {
  shown_.clear();
  text_.Add(std::string_view(s, static_cast<size_t>(n)), shown_);
  target_.write(shown_.data(), static_cast<std::streamsize>(shown_.size()));
  // Counts the caller's bytes, not the longer escaped text; a smaller number would make the stream
  // report failure.
  return target_ ? n : 0;
}

int PrintableStream::Buffer::sync() {
  // A character still incomplete stays pending across a flush, since its remaining bytes may come
  // with the next write.
  target_.flush();
  return target_ ? 0 : -1;
}

void WriteControl(std::ostream& os, std::string_view bytes) {
  if (auto* printable = dynamic_cast<PrintableStream*>(&os)) {
    printable->WriteControl(bytes);
  } else {
    os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace pc
