#!/usr/bin/env bash
# Measures yrnc import and puts its section into bench/RESULTS.md, in place of the section of
# an earlier run. bench/run.sh runs it after writing the table.
#
#   bench/twine.sh [BUILD_DIR]
#
# For a generated Twee story of about 500 KB in each story format (2,300 passages of text,
# links, conditions, settings and values shown; tests/twine/generate.mjs with a fixed seed):
# the import's time (medians of BENCH_RUNS runs) beside yrnc build of the draft it writes, and
# the import's peak memory. Then the same Harlowe story with its tests of passages read
# reaching anywhere in the story, whose state would make more pages than a story file holds:
# the import finds that out from the build and imports again with less state.
#
# Where the Twine corpus is beside the source folder (or YARN_TWINE_CORPUS names it) and Node,
# npm and chromium are installed, also the differential test's share of the corpus's stories
# whose random paths read as in their story formats' runtimes.
#
# Needs: cmake, ninja, hyperfine, node, python3, /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
source bench/common.sh
bench_open bench/twine.sh "${1:-}" "hyperfine node python3" "hyperfine nodejs"
work=$root/bench/.work/twine
cmake --build "$build" --target yrnc >/dev/null
yrnc=$build/yrnc/yrnc
rm -rf "$work"
mkdir -p "$work"

# The stories: name, format, reach (how far links and tests of passages read go; 0 anywhere).
generate() {
  node --input-type=module - "$root/tests/twine" "$work/$1.twee" "$2" "$3" <<'EOF'
const [dir, out, format, reach] = process.argv.slice(2);
const {generate} = await import(`${dir}/generate.mjs`);
const {twee} = await import(`${dir}/twine.mjs`);
const fs = await import('node:fs');
const names = {harlowe: 'Harlowe', sugarcube: 'SugarCube', chapbook: 'Chapbook', snowman: 'Snowman'};
const story = generate(format, 7, {passages: 2300, reach: Number(reach), endings: reach > 0 ? 0 : 0.15});
story.format = names[format];
story.ifid = '3F2504E0-4F89-41D3-9A0C-0305E82C3301';
fs.writeFileSync(out, twee(story));
EOF
}

# One row: name, format, reach, what it is.
row() {
  local name=$1 story=$work/$1.twee
  generate "$name" "$2" "$3"
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$name.json" \
    "$yrnc import $story -o $work/$name.spin --force" >/dev/null 2>&1
  "$yrnc" import "$story" -o "$work/$name.spin" --force 2>"$work/$name.log"
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$name-build.json" \
    "$yrnc build $work/$name.spin -o $work/$name.YRN" >/dev/null 2>&1
  /usr/bin/time -v -o "$work/$name.time" "$yrnc" import "$story" -o "$work/$name.spin" --force 2>/dev/null
  local peak summary
  peak=$(grep "Maximum resident set size" "$work/$name.time" | grep -o "[0-9]*")
  # "NAME.twee: Harlowe: 2300 passages, 4548 pages, ...; 0 dropped; 8180 kept (...)"
  summary=$(grep "\.twee: .*passages" "$work/$name.log" | sed 's/^[^:]*: [^:]*: //; s/ (.*)//; s/;.*//')
  echo "| $4 | $(kib "$story") KiB | $summary | $(ms "$work/$name.json") ms | $(ms "$work/$name-build.json") ms | $peak KiB |"
}

rows=$(
  row harlowe harlowe 8 Harlowe
  row sugarcube sugarcube 8 SugarCube
  row chapbook chapbook 8 Chapbook
  row snowman snowman 8 Snowman
  row harlowe-far harlowe 0 "Harlowe, its tests of passages read reaching anywhere (the state too large at first)"
)

# The differential test's share of the corpus.
corpus=${YARN_TWINE_CORPUS:-$root/../shared/corpus/twine}
share="not measured: the Twine corpus, Node with npm or chromium is not here"
if [ -d "$corpus" ] && command -v npm >/dev/null && command -v chromium >/dev/null; then
  cmake --build "$build" --target twine_reader >/dev/null
  scripts/npm_setup.sh "$build/npm" >&2
  YARN_YRNC="$yrnc" YARN_TWINE_READER="$build/tests/twine/twine_reader" YARN_NPM_DIR="$build/npm" \
    YARN_TWINE_CORPUS="$corpus" YARN_TWINE_RESULTS="$work/differential.json" \
    node --test --test-concurrency=1 "$root/tests/twine/differential_test.mjs" >"$work/differential.log" 2>&1 || true
  if [ -f "$work/differential.json" ]; then
    share=$(python3 - "$work/differential.json" <<'EOF'
import collections, json, sys
d = json.load(open(sys.argv[1]))
named = collections.Counter()
for r in d["results"]:
    for code in r.get("named", []):
        named[code] += 1
top = ", ".join(f"{code} {n}" for code, n in named.most_common(6))
print(f"{d['agree']} of {d['stories']} stories ({round(100 * d['agree'] / d['stories'])}%) read the same on every path; "
      f"the constructs behind the differences, by stories: {top}")
EOF
)
  fi
fi

section=$(
  echo "## yrnc import"
  echo
  echo "Generated Twee stories of 2,300 passages (\`bench/twine.sh\`, tests/twine/generate.mjs with a"
  echo "fixed seed): text, links, conditions around text and links, settings, values shown, tests"
  echo "of passages read. The import's time beside \`yrnc build\` of the draft it writes; the"
  echo "import's peak memory (\`/usr/bin/time -v\`). Medians of $runs runs. Target: a story of 500 KB"
  echo "imports in under a second."
  echo
  echo "| Story | Twee | Draft | \`yrnc import\` | \`yrnc build\` of the draft | Peak memory |"
  echo "|-------|------|-------|---------------|-----------------------------|-------------|"
  echo "$rows"
  echo
  echo "The differential test (tests/twine, seeded random paths in headless Chromium): $share."
)
results=bench/RESULTS.md
[ -f "$results" ] || { echo "bench/twine.sh: no $results (bench/run.sh writes it)" >&2; exit 1; }
bench/put_section.py "$results" "$section"
echo "$section"
