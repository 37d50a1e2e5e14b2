# shellcheck shell=bash
# What the bench scripts share, sourced from the root of the tree:
#
#   # shellcheck source=bench/common.sh
#   source bench/common.sh

# The median of a hyperfine run (seconds), from its --export-json file.
hmedian() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$1"; }
# The same in milliseconds, to a tenth.
ms() { python3 -c "print(round($(hmedian "$1") * 1000, 1))"; }
# A file's size in KiB.
kib() { python3 -c "print(round($(stat -c %s "$1") / 1024))"; }

# The opening of a script that measures one section of RESULTS.md: sets root (the tree), build
# (BUILD_DIR, else BENCH_BUILD, else build-bench) and runs (BENCH_RUNS, else 11); ends the
# script when one of TOOLS is missing, naming the Debian PACKAGES to install; and configures
# the build (Release, with the CMAKE_OPTIONS given) where it is not configured yet.
#
#   bench_open SCRIPT BUILD_DIR "TOOLS" "PACKAGES" [CMAKE_OPTION...]
bench_open() {
  local script=$1 dir=$2 tools=$3 packages=$4 tool
  shift 4
  root=$PWD
  build=$(realpath -m "${dir:-${BENCH_BUILD:-$root/build-bench}}")
  # shellcheck disable=SC2034  # for the script that sources this
  runs=${BENCH_RUNS:-11}
  for tool in $tools; do
    command -v "$tool" >/dev/null || { echo "$script: missing $tool (apt-get install $packages)" >&2; exit 1; }
  done
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}
