// The .spin compiler alone: CompileSource of the 8 MB benchmark source (the one bench/run.sh
// builds with yrnc, from the same seed), with the options yrnc build uses (origins recorded
// for the checks, every finding listed). The source is made in memory once at start.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/storygen.h"
#include "storykit/source.h"

namespace {

const std::string& Source8MB() {
  static const std::string source = benchgen::SpinSource(
      benchgen::MakeModel(3, 8000000, benchgen::Format::kSpin), "A Generated Story");
  return source;
}

void BM_CompileSource8MB(benchmark::State& state) {
  const std::string& source = Source8MB();
  storykit::CompileOptions options;
  options.record_origins = true;
  options.max_findings = SIZE_MAX;
  for (auto _ : state) {
    storykit::CompiledSource compiled = storykit::CompileSource(source, options, "s8.spin");
    if (!compiled.ok()) state.SkipWithError("the benchmark source does not compile");
    benchmark::DoNotOptimize(compiled.file.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_CompileSource8MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
