// A reading session for the benchmarks: a story opened as the reader opens it, and a key
// driver that reads on as a person would, answering pauses with the spacebar and choices
// with an offered letter, and now and then backing up, restarting or searching.
#pragma once

#include <cstdint>
#include <string>

#include "bench/bench_console.h"
#include "reader/context.h"

namespace bench {

struct ReadingCounts {
  int64_t pages = 0;     // pages composed
  int64_t choices = 0;   // letters chosen
  int64_t spaces = 0;    // pauses answered
  int64_t backups = 0;   // PgUp
  int64_t restarts = 0;  // Home
  int64_t searches = 0;  // Alt-F10 with a text
};

class ReadingDriver : public KeyDriver {
 public:
  // `search_text` is typed into the writer's search every `search_every` decisions.
  ReadingDriver(yarnspin::Reader& r, uint64_t seed, std::string search_text = "LANTERN",
                int search_every = 101)
      : r_(r), state_(seed), search_text_(std::move(search_text)), search_every_(search_every) {}
  void Refill(BenchConsole& console) override;
  const ReadingCounts& Counts() const { return counts_; }

 private:
  uint64_t Next();
  yarnspin::Reader& r_;
  uint64_t state_;
  std::string search_text_;
  int search_every_;
  int64_t decisions_ = 0;
  ReadingCounts counts_;
};

// Opens a story file of the current directory as the chooser and the story opening do (the
// read count is written back), with a fresh history at the start of the text.
void OpenForReading(yarnspin::Reader& r, const std::string& file_name);

// One page: ComposePage, then AwaitChoice; after THE END, Home is pressed by the driver.
void ReadOnePage(yarnspin::Reader& r, ReadingCounts& counts);

}  // namespace bench
