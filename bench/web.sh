#!/usr/bin/env bash
# Measures the web page (bench/web_bench.mjs) and puts its rows into bench/RESULTS.md, in
# place of the web rows of an earlier run. bench/run.sh runs it after writing the table.
#
#   bench/web.sh [BUILD_DIR]
#
# Needs emscripten (the build's web reader), Node with npm, and chromium on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-${BENCH_BUILD:-$root/build-bench}}")
for tool in em++ node npm chromium; do
  command -v "$tool" >/dev/null || { echo "bench/web.sh: missing $tool (apt-get install emscripten chromium)" >&2; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target yrnc stories web_test_export >/dev/null
scripts/npm_setup.sh "$build/npm" >&2
rows=$(YARN_YRNC="$build/yrnc/yrnc" YARN_TEST_EXPORT="$build/tests/web/web_test_export" YARN_STORIES="$build/stories" \
  YARN_NPM_DIR="$build/npm" node bench/web_bench.mjs)
results=bench/RESULTS.md
[ -f "$results" ] || { echo "bench/web.sh: no $results (bench/run.sh writes it)" >&2; exit 1; }
# The web rows go after the last row of the first table (the sections after it have tables
# of their own), replacing earlier web rows.
python3 - "$results" "$rows" <<'PY'
import sys
path, rows = sys.argv[1], sys.argv[2].splitlines()
lines = [l for l in open(path).read().split('\n') if not l.startswith('| 6 | Web page')]
last = next(i for i, l in enumerate(lines) if l.startswith('|'))
while last + 1 < len(lines) and lines[last + 1].startswith('|'):
    last += 1
lines[last + 1:last + 1] = rows
open(path, 'w').write('\n'.join(lines))
PY
echo "$rows"
