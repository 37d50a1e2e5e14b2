// Shared pieces of the fuzz targets: the failure of a checked property, a scratch folder that
// is the current directory, and a reader of the length-prefixed sections of an input.
//
// Every target is a function `int XxxOneInput(const uint8_t*, size_t)`. Built as a libFuzzer
// target it is called by LLVMFuzzerTestOneInput; built into the corpus replay test (the
// YARN_FUZZ_REPLAY definition) it runs every stored input once, and a failed property throws
// instead of aborting, so that the test names the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace yarnfuzz {

struct PropertyFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A property of the program that the input broke: a finding. Under libFuzzer it aborts, so
// that the input is saved as a crash.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Makes a private temporary folder the current directory (once per process) and empties it.
// The reader finds its stories in the current directory, so every input starts in a folder
// holding nothing but what the input puts there.
void EnterEmptyScratchFolder();
void WriteFile(const std::string& name, std::string_view bytes);
// The bytes of a file, or false when it cannot be read.
bool ReadFile(const std::string& name, std::string& out);

// True when YARN_FUZZ_SHOW is set: the targets then write the last screen of every input to
// stderr (to see what a stored input does).
bool ShowScreens();

// Takes an input apart front to back. Reads past the end give zeros and empty sections.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? static_cast<uint8_t>(data_[pos_++]) : 0; }
  uint16_t U16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  // A section of a 16-bit little-endian length, then that many bytes (fewer at the end).
  std::string_view Section(size_t limit = 0xFFFF) {
    size_t n = U16();
    if (n > limit) n = limit;
    return Take(n);
  }
  std::string_view Take(size_t n) {
    if (n > size_ - pos_) n = size_ - pos_;
    const std::string_view out(data_ + pos_, n);
    pos_ += n;
    return out;
  }
  std::string_view Rest() { return Take(size_ - pos_); }

 private:
  const char* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Builds inputs in the same layout (for seeds and tests).
class InputWriter {
 public:
  InputWriter& Byte(uint8_t b) {
    out_ += static_cast<char>(b);
    return *this;
  }
  InputWriter& Section(std::string_view bytes) {
    Byte(static_cast<uint8_t>(bytes.size() & 0xFF));
    Byte(static_cast<uint8_t>(bytes.size() >> 8 & 0xFF));
    out_ += bytes;
    return *this;
  }
  InputWriter& Raw(std::string_view bytes) {
    out_ += bytes;
    return *this;
  }
  const std::string& Bytes() const { return out_; }

 private:
  std::string out_;
};

}  // namespace yarnfuzz

// Declares the libFuzzer entry point of a target unless the target is built for the replay.
#ifdef YARN_FUZZ_REPLAY
#define YARN_FUZZ_ENTRY(fn)
#else
#define YARN_FUZZ_ENTRY(fn)                                                 \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    return fn(data, size);                                                  \
  }
#endif
