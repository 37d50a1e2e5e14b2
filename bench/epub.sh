#!/usr/bin/env bash
# Measures yrnc export --epub and puts its section into bench/RESULTS.md, in place of the
# section of an earlier run. bench/run.sh runs it after writing the table.
#
#   bench/epub.sh [BUILD_DIR]
#
# For LAMP and the 8 MiB benchmark story: the time of the export (medians of BENCH_RUNS
# runs, each a first edition), beside yrnc check on the same story (which reads every page
# with the reader too); the book's size beside the story file's and beside zip -9 of the
# book's own files (what a slower deflate would save); the export's peak memory; and the
# 8 MiB book exported again over its last edition (read back, numbers kept).
#
# Needs: cmake, ninja, hyperfine, python3, zip, unzip, /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
source bench/common.sh
bench_open bench/epub.sh "${1:-}" "hyperfine python3 zip unzip" "hyperfine zip unzip" -DYARN_BENCH=ON
work=$root/bench/.work/epub
cmake --build "$build" --target yrnc bench_gen >/dev/null
yrnc=$build/yrnc/yrnc
rm -rf "$work"
mkdir -p "$work"
"$yrnc" build stories/lamp.spin -o "$work/LAMP.YRN" 2>/dev/null
"$build/bench/bench_gen" story "$work/BIG.YRN" "$work/big.txt"

# One row: name, story file, answers.
row() {
  local name=$1 story=$2
  shift 2
  local book=$work/$name.epub
  hyperfine -N --warmup 1 --runs "$runs" --prepare "rm -f $book" --export-json "$work/$name.json" \
    "$yrnc export --epub $story -o $book $*" >/dev/null 2>&1
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$name-check.json" -i \
    "$yrnc check $story" >/dev/null 2>&1
  rm -f "$book"
  /usr/bin/time -v -o "$work/$name.time" "$yrnc" export --epub "$story" -o "$book" "$@" 2>/dev/null
  local peak
  peak=$(grep "Maximum resident set size" "$work/$name.time" | grep -o "[0-9]*")
  rm -rf "$work/$name.files" "$work/$name-zip9.epub"
  mkdir "$work/$name.files"
  (cd "$work/$name.files" && unzip -q "$book" && zip -q -X -0 "../$name-zip9.epub" mimetype &&
    zip -q -X -9 -r "../$name-zip9.epub" META-INF EPUB)
  local sections
  sections=$(cat "$work/$name.files"/EPUB/sections-*.xhtml | grep -c '<section class="section"')
  echo "| $name | $sections | $(ms "$work/$name.json") ms | $(ms "$work/$name-check.json") ms | $(kib "$book") KiB | $(kib "$story") KiB | $(kib "$work/$name-zip9.epub") KiB | $peak KiB |"
}

lamp=$(row LAMP "$work/LAMP.YRN" --answer N=Robin)
big=$(row BIG "$work/BIG.YRN")
# Again over the last edition: the book there is read and its numbers kept.
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/again.json" \
  "$yrnc export --epub $work/BIG.YRN -o $work/BIG.epub" >/dev/null 2>&1

section=$(
  echo "## yrnc export --epub"
  echo
  echo "A story as a book (\`bench/epub.sh\`): the export's time, each run a first edition,"
  echo "beside \`yrnc check\` on the same story (which reads every page with the reader too); the"
  echo "book beside the story file and beside \`zip -9\` of the book's own files; the export's peak"
  echo "memory (\`/usr/bin/time -v\`). Medians of $runs runs."
  echo
  echo "| Story | Sections | Export | \`yrnc check\` | Book | Story file | \`zip -9\` of the book | Peak memory |"
  echo "|-------|----------|--------|----------------|------|------------|----------------------|-------------|"
  echo "$lamp"
  echo "$big"
  echo
  echo "The 8 MiB story exported again over its last edition (the book read back, every number"
  echo "kept): $(ms "$work/again.json") ms."
)
results=bench/RESULTS.md
[ -f "$results" ] || { echo "bench/epub.sh: no $results (bench/run.sh writes it)" >&2; exit 1; }
bench/put_section.py "$results" "$section"
echo "$section"
