#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (the whole tree instrumented) in build-fuzz, and runs every target for SECONDS seconds from
# its stored corpus in fuzz/corpus/<target>. Exits non-zero when any target finds a fault;
# the input that found it is kept as build-fuzz/artifacts/<target>-crash-... (or -timeout-,
# -leak-, -oom-).
#
#   fuzz/run.sh              # every target for 10 seconds (the short run of ./test)
#   fuzz/run.sh 600          # the long run: ten minutes each
#   fuzz/run.sh 60 reader    # some targets only
#
# Targets run side by side, as many at a time as there are processors. New inputs that reach
# new code are kept in build-fuzz/corpus/<target> and used again by the next run; copy the
# ones worth keeping into fuzz/corpus/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
# The targets change their current directory (the reader reads the folder it runs in), so
# libFuzzer is given absolute paths only.
root=$(pwd)
seconds=${1:-10}
[ $# -gt 0 ] && shift
build=${YARN_FUZZ_BUILD:-build-fuzz}
[[ $build == /* ]] || build=$root/$build
jobs=${YARN_FUZZ_JOBS:-$(nproc)}
# YARN_FUZZ_FORK=N runs N processes per target (libFuzzer's -fork), for long runs.
fork=${YARN_FUZZ_FORK:-0}

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DYARN_WERROR=ON -DCMAKE_CXX_FLAGS="$flags" >/dev/null
# A target that does not build fails the run (the build's own messages say why).
if ! cmake --build "$build" --target fuzz_all >"$build/fuzz-build.log" 2>&1; then
  tail -40 "$build/fuzz-build.log" >&2
  echo "fuzz: the targets do not build (log: ${build#"$root"/}/fuzz-build.log)" >&2
  exit 1
fi

# Every target that fuzz/CMakeLists.txt names must be built and have its stored inputs, and
# every folder of stored inputs must belong to a target: none is left out without a word.
mapfile -t known <"$build/fuzz/targets.txt"
missing=0
for t in "${known[@]}"; do
  [ -x "$build/fuzz/fuzz_$t" ] || { echo "fuzz: target $t was not built" >&2; missing=1; }
  [ -d "fuzz/corpus/$t" ] || { echo "fuzz: target $t has no fuzz/corpus/$t" >&2; missing=1; }
done
for dir in fuzz/corpus/*/; do
  t=$(basename "$dir")
  [[ " ${known[*]} " == *" $t "* ]] || { echo "fuzz: fuzz/corpus/$t has no target" >&2; missing=1; }
done
[ $missing -eq 0 ] || exit 1

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${known[@]}")
for t in "${targets[@]}"; do
  [[ " ${known[*]} " == *" $t "* ]] || { echo "fuzz: no target $t" >&2; exit 2; }
done

mkdir -p "$build/artifacts" "$build/logs"
# The targets write their story and bookmark files into a scratch folder of their own.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/yarn-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# -print_funcs=0: libFuzzer names each newly covered function through llvm-symbolizer, a
# child that can outlive the target by seconds when the target stops at its time limit; the
# names say little in a short run, and a fault's report is symbolized all the same.
run_one() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$scratch/$t"
  local extra=()
  [ -f "fuzz/$t.dict" ] && extra+=("-dict=$root/fuzz/$t.dict")
  [ "$fork" -gt 0 ] && extra+=("-fork=$fork")
  if TMPDIR="$scratch/$t" "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -print_funcs=0 \
    -artifact_prefix="$build/artifacts/$t-" "${extra[@]}" \
    "$build/corpus/$t" "$root/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1; then
    local runs
    runs=$(grep -E '^stat::number_of_executed_units' "$build/logs/$t.log" | awk '{print $2}')
    [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$build/logs/$t.log" | tail -1 | tr -d '#')
    echo "fuzz $t: ${runs:-?} inputs in ${seconds}s, nothing found"
  else
    echo "fuzz $t: FAULT FOUND (log: ${build#"$root"/}/logs/$t.log)"
    grep -E 'ERROR|SUMMARY|property broken|Test unit written' "$build/logs/$t.log" | head -5
    return 1
  fi
}

for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  (run_one "$t" && touch "$scratch/$t.passed") &
done
wait
failed=0
for t in "${targets[@]}"; do
  [ -e "$scratch/$t.passed" ] || failed=1
done
exit $failed
