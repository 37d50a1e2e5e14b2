#!/usr/bin/env bash
# Runs every benchmark and writes the table to bench/RESULTS.md.
#
#   bench/run.sh
#
# Builds the project (Release) in build-bench, makes the inputs from fixed seeds in
# bench/.work, installs inkjs into bench/.inkjs the first time, then measures each figure
# beside its anchor in the same run: medians of BENCH_RUNS runs (default 11). These machines
# are shared and noisy: read the ratios, not the absolute times.
#
# Needs: cmake, ninja, a C++ compiler, libbenchmark-dev, libncurses-dev (terminfo), hyperfine, tmux,
# valgrind, time (/usr/bin/time), less, grep, python3, nodejs, npm, zip and unzip.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
source bench/common.sh
root=$PWD
build=${BENCH_BUILD:-$root/build-bench}
work=$root/bench/.work
runs=${BENCH_RUNS:-11}
export LC_ALL=C.UTF-8
unset TMUX

missing=()
for tool in cmake ninja hyperfine tmux valgrind less grep python3 node npm taskset zip unzip; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=(/usr/bin/time)
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/run.sh: missing: ${missing[*]}" >&2
  echo "On Debian: apt-get install cmake ninja-build g++ libbenchmark-dev libncurses-dev" \
    "hyperfine tmux valgrind time less grep python3 nodejs npm zip unzip" >&2
  exit 1
fi

echo "== build ($build)" >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYARN_BENCH=ON >/dev/null
cmake --build "$build" --target yarnspin yrnc bench_gen bench_reader bench_pty bench_lsp >/dev/null
yarnspin=$build/reader/yarnspin
yrnc=$build/yrnc/yrnc
pty=$build/bench/bench_pty

inkjs=$root/bench/.inkjs/node_modules/inkjs/bin/inkjs-compiler.js
if [ ! -f "$inkjs" ]; then
  echo "== installing inkjs into bench/.inkjs" >&2
  npm install --prefix "$root/bench/.inkjs" --no-audit --no-fund --no-save inkjs@2.4.0 >/dev/null
fi

echo "== inputs ($work)" >&2
rm -rf "$work"
mkdir -p "$work/big" "$work/ten" "$work/pages"
gen=$build/bench/bench_gen
"$gen" story "$work/big/BIG.YRN" "$work/big.txt"
"$gen" folder "$work/ten"
"$gen" pages "$work/pages/PAGES.YRN" "$work/pages.txt"
"$gen" source 8000000 "$work/s8.spin" "$work/s8.ink"
"$gen" source 1000000 "$work/s1.spin" "$work/s1.ink"

median() { python3 -c 'import sys, statistics; v = [float(x) for x in sys.stdin.read().split()]; print(statistics.median(v) if v else "nan")'; }
# The median of one field (NAME=value) of bench_pty's lines.
field() { grep -o "$1=[-0-9]*" | cut -d= -f2 | median; }
calc() { python3 -c "print(round($1, ${2:-2}))"; }
peak_kb() { grep "Maximum resident set size" "$1" | grep -o "[0-9]*"; }

# ---- 1. Writer's search -------------------------------------------------------------------
echo "== 1. search" >&2
hyperfine -N -i --warmup 3 --runs $((runs * 3)) --export-json "$work/grep.json" \
  "grep -c -F -i xyzzy $work/big.txt" >/dev/null 2>&1
grep_ms=$(calc "$(hmedian "$work/grep.json") * 1000")
"$build/bench/bench_reader" --benchmark_filter='SearchScan|ReadPages|PageTurn' \
  --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$work/reader.json" 2>/dev/null
read -r scan_ms lines allocs_read allocs_turn < <(python3 - "$work/reader.json" <<'EOF'
import json, sys
b = {x["name"]: x for x in json.load(open(sys.argv[1]))["benchmarks"]}
scan = b["BM_SearchScanWholeStory_median"]
read = [v for k, v in b.items() if k.startswith("BM_ReadPages") and k.endswith("_median")][0]
turn = [v for k, v in b.items() if k.startswith("BM_PageTurn") and k.endswith("_median")][0]
print(round(scan["real_time"], 2), int(scan["lines"]), read["allocs_per_page"], turn["allocs_per_page"])
EOF
)
# The whole program on a terminal: from the Enter that starts the scan to "Can't find". Each
# key is typed once the screen has been quiet for 50 ms, as a person types after the prompt
# has appeared (the key click's waits pass before a key is taken).
tty_search=$(for _ in $(seq 1 "$runs"); do
  "$pty" --env TERM=tmux-256color --settle 50 --dir "$work/big" --step "Press F1" "\e[21;3~" \
    --step "Enter search string" "xyzzy\r" --step "Can't find" " " -- "$yarnspin"
done | field step3_after_us)
tty_ms=$(calc "$tty_search / 1000")

# ---- 7. Bookmarks 6000 steps deep ---------------------------------------------------------
echo "== 7. bookmarks" >&2
"$build/bench/bench_reader" --benchmark_filter='DeepBookmark|SlowBookmark' \
  --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$work/bookmark.json" 2>/dev/null
read -r save_ms open_ms follow_ms inserted_ms slow_ms slow_save_ms < <(python3 - "$work/bookmark.json" <<'EOF'
import json, sys
b = {x["name"]: x for x in json.load(open(sys.argv[1]))["benchmarks"]}
m = lambda n: round(b[n + "_median"]["real_time"], 1)
print(m("BM_SaveDeepBookmark"), m("BM_OpenDeepBookmark"), m("BM_OpenDeepBookmarkInANewEdition"),
      m("BM_OpenDeepBookmarkWithPagesInserted"), m("BM_OpenSlowBookmark"),
      m("BM_SaveSlowBookmarkWithoutATrail"))
EOF
)

# ---- 2. Page turn -------------------------------------------------------------------------
echo "== 2. page turn" >&2
# The first line of each page of the reader: 18 lines a page. less is given the same text
# and told to move 18 lines a page (-z18), so that both send the same text per turn.
awk 'NR % 18 == 1' "$work/pages.txt" >"$work/marks.txt"
# less shows 24 lines: after k turns its bottom line is line 18k + 24.
awk 'NR >= 24 && (NR - 24) % 18 == 0' "$work/pages.txt" >"$work/less-marks.txt"
turns=20
SETTLE=0.05 bench/pageturn.sh "$work" "$work/pages" $turns "$work/marks.txt" "$work/ys.bytes" \
  "End n" "$yarnspin"
SETTLE=0.05 bench/pageturn.sh "$work" "$work" $turns "$work/less-marks.txt" "$work/less.bytes" \
  "q" less -z18 "$work/pages.txt"
ys_bytes=$(calc "$(stat -c %s "$work/ys.bytes") / $turns" 0)
less_bytes=$(calc "$(stat -c %s "$work/less.bytes") / $turns" 0)
text_bytes=$(calc "$(head -n $((18 * turns)) "$work/pages.txt" | wc -c) / $turns" 0)
# Instructions per turn: the difference of two runs with 10 and 30 turns, under callgrind.
instr() {  # name turns dir marks quit command...
  local name=$1 n=$2 dir=$3 marks=$4 quit=$5
  shift 5
  SETTLE=0.3 bench/pageturn.sh "$work" "$dir" "$n" "$marks" "$work/$name-$n.cgbytes" \
    "$quit" valgrind --tool=callgrind --callgrind-out-file="$work/$name-$n.cg" "$@" >&2
  sleep 1
  grep '^summary:' "$work/$name-$n.cg" | grep -o '[0-9]*'
}
ys10=$(instr ys 10 "$work/pages" "$work/marks.txt" "End n" "$yarnspin")
ys30=$(instr ys 30 "$work/pages" "$work/marks.txt" "End n" "$yarnspin")
less10=$(instr less 10 "$work" "$work/less-marks.txt" q less -z18 "$work/pages.txt")
less30=$(instr less 30 "$work" "$work/less-marks.txt" q less -z18 "$work/pages.txt")
ys_instr=$(calc "($ys30 - $ys10) / 20" 0)
less_instr=$(calc "($less30 - $less10) / 20" 0)

# Key to the last byte of the next page, on a pty: each Space is typed once the program has
# written nothing for 100 ms, and a turn's time runs to the last byte before the next such
# pause. Output that begins within 50 us of the key was not written for it (the program was
# held up by a loaded machine before): such turns are left out and counted.
latency() {  # output-file command...
  local out=$1
  shift
  local args=() _
  for _ in $(seq 0 "$lat_turns"); do args+=(--step '\e' ' '); done
  "$pty" --env TERM=tmux-256color --settle 100 --timeout 60000 "${args[@]}" -- "$@" |
    grep -o 'step[0-9]*_after_us=[0-9-]*' | sed 1d | cut -d= -f2 >"$out"
}
# Three rounds of 60 turns, the two programs in turn, so that a slow spell of the machine
# falls on both.
lat_turns=60
: >"$work/lat.ys"
: >"$work/lat.less"
for _ in 1 2 3; do
  (cd "$work/pages" && latency "$work/lat.ys.round" "$yarnspin") && cat "$work/lat.ys.round" >>"$work/lat.ys"
  latency "$work/lat.less.round" less -z18 "$work/pages.txt" && cat "$work/lat.less.round" >>"$work/lat.less"
done
pct() { python3 -c 'import sys, statistics
v = sorted(float(x) for x in open(sys.argv[1]).read().split() if float(x) >= 50)
q = float(sys.argv[2])
print(round((statistics.median(v) if q == 50 else v[min(len(v) - 1, int(len(v) * q / 100))]) / 1000, 3), len(v))' "$1" "$2"; }
read -r ys_lat50 ys_lat_n < <(pct "$work/lat.ys" 50)
read -r ys_lat99 _ < <(pct "$work/lat.ys" 99)
read -r less_lat50 less_lat_n < <(pct "$work/lat.less" 50)
read -r less_lat99 _ < <(pct "$work/lat.less" 99)

# ---- 3. Start-up --------------------------------------------------------------------------
echo "== 3. start-up" >&2
first_less_line=$(sed -n 24p "$work/pages.txt")
: >"$work/start.ys"
: >"$work/start.less"
for _ in $(seq 1 "$runs"); do
  "$pty" --env TERM=tmux-256color --dir "$work/ten" --step "RETURN to quit" "\r" --quit "" \
    -- "$yarnspin" >>"$work/start.ys"
  "$pty" --env TERM=tmux-256color --step "$first_less_line" "q" --quit "" \
    -- less "$work/pages.txt" >>"$work/start.less"
done
ys_start=$(calc "$(field step1_us <"$work/start.ys") / 1000")
less_start=$(calc "$(field step1_us <"$work/start.less") / 1000")
: >"$work/peak.ys"
: >"$work/peak.less"
for _ in $(seq 1 "$runs"); do
  "$pty" --env TERM=tmux-256color --dir "$work/ten" --step "RETURN to quit" "\r" --quit "" \
    -- /usr/bin/time -v -o "$work/time.ys" "$yarnspin" >/dev/null
  peak_kb "$work/time.ys" >>"$work/peak.ys"
  "$pty" --env TERM=tmux-256color --step "$first_less_line" "q" --quit "" \
    -- /usr/bin/time -v -o "$work/time.less" less "$work/pages.txt" >/dev/null
  peak_kb "$work/time.less" >>"$work/peak.less"
done
ys_peak=$(median <"$work/peak.ys")
less_peak=$(median <"$work/peak.less")

# ---- 5. yrnc ------------------------------------------------------------------------------
echo "== 5. yrnc and inkjs" >&2
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/yrnc8.json" \
  "$yrnc build $work/s8.spin -o $work/S8.YRN" >/dev/null 2>&1
# The same build on one processor: the page map's readers and the writer then take turns.
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/yrnc8one.json" \
  "taskset -c 0 $yrnc build $work/s8.spin -o $work/S8.YRN" >/dev/null 2>&1
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/yrnc1.json" \
  "$yrnc build $work/s1.spin -o $work/S1.YRN" >/dev/null 2>&1
hyperfine -N --runs 3 --export-json "$work/ink8.json" \
  "node $inkjs -o $work/s8.json $work/s8.ink" >/dev/null 2>&1
hyperfine -N --runs 3 --export-json "$work/ink1.json" \
  "node $inkjs -o $work/s1.json $work/s1.ink" >/dev/null 2>&1
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/check.json" \
  "$yrnc check $work/big/BIG.YRN" -i >/dev/null 2>&1
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/walk.json" \
  "$yrnc walk $work/big/BIG.YRN" -i >/dev/null 2>&1
/usr/bin/time -v -o "$work/time.yrnc" "$yrnc" build "$work/s8.spin" -o "$work/S8.YRN"
/usr/bin/time -v -o "$work/time.ink" node "$inkjs" -o "$work/s8.json" "$work/s8.ink" >/dev/null
yrnc8_s=$(hmedian "$work/yrnc8.json")
yrnc1_s=$(hmedian "$work/yrnc1.json")
yrnc8one_s=$(hmedian "$work/yrnc8one.json")
ink8_s=$(hmedian "$work/ink8.json")
ink1_s=$(hmedian "$work/ink1.json")
check_ms=$(calc "$(hmedian "$work/check.json") * 1000" 1)
walk_ms=$(calc "$(hmedian "$work/walk.json") * 1000" 1)
yrnc_peak=$(peak_kb "$work/time.yrnc")
ink_peak=$(peak_kb "$work/time.ink")

# ---- 8. yrnc import: the places of many reports -------------------------------------------
# 200,000 reports (a Twine macro that does not map, each reported at its line and column) on
# one line of 3.2 MB, beside the same reports each on a line of its own: a report's column
# costs no more on a long line than on a short one.
echo "== 8. import report places" >&2
python3 - "$work" <<'EOF'
import sys
macro = "<<set $a to 1>> "
open(sys.argv[1] + "/one-line.twee", "w").write(":: Start\n" + macro * 200000 + "\n")
open(sys.argv[1] + "/many-lines.twee", "w").write(":: Start\n" + (macro + "\n") * 200000)
EOF
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/import1.json" \
  "$yrnc import $work/one-line.twee -o $work/one-line.spin" -i >/dev/null 2>&1
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/importn.json" \
  "$yrnc import $work/many-lines.twee -o $work/many-lines.spin" -i >/dev/null 2>&1
import1_ms=$(calc "$(hmedian "$work/import1.json") * 1000" 1)
importn_ms=$(calc "$(hmedian "$work/importn.json") * 1000" 1)

# ---- 9. yrnc lsp --------------------------------------------------------------------------
# The language server as an editor drives it, through the protocol on pipes: generated sources
# of 100, 1,000 and 6,000 pages, 20 edits each after 2 warm-ups.
echo "== 9. yrnc lsp" >&2
"$build/bench/bench_lsp" "$yrnc" 20 2 >"$work/lsp.txt"

# ---- 10. yrnc build of a story with state -------------------------------------------------
# A generated source of 200 pages with 10 flags and 2 counters (bench_gen stateful): the
# build's time, and the pages its state is compiled into beside every page in every state.
echo "== 10. yrnc build with state" >&2
"$gen" stateful "$work/stateful.spin"
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/stateful.json" \
  "$yrnc build $work/stateful.spin -o $work/STATEFUL.YRN" >/dev/null 2>&1
stateful_ms=$(calc "$(hmedian "$work/stateful.json") * 1000" 1)
stateful_kb=$(($(stat -c %s "$work/STATEFUL.YRN") / 1024))
# "with state: 200 labels of the source became 5657 pages (7135 label and state pairs
# reached, then merged; every label in every state would make 3,276,800)"
read -r st_labels st_pages st_reached st_naive < <("$yrnc" stats "$work/stateful.spin" |
  python3 -c 'import re, sys
m = re.search(r"with state: (\d+) labels? of the source became (\d+) pages? \((\d+) label and state pairs? reached, then merged; every label in every state would make ([\d,.e+]+)\)", sys.stdin.read())
print(*m.groups())')

# ---- The table ----------------------------------------------------------------------------
verdict() { python3 -c "print('met' if $1 else 'MISSED')"; }
search_ratio=$(calc "$tty_ms / $grep_ms")
scan_ratio=$(calc "$scan_ms / $grep_ms")
bytes_ratio=$(calc "$ys_bytes / $less_bytes")
instr_ratio=$(calc "$ys_instr / $less_instr")
start_ratio=$(calc "$ys_start / $less_start")
peak_ratio=$(calc "$ys_peak / $less_peak")
lat50_ratio=$(calc "$ys_lat50 / $less_lat50")
lat99_ratio=$(calc "$ys_lat99 / $less_lat99")
build_speed=$(calc "$ink8_s / $yrnc8_s" 0)
build_mem=$(calc "$yrnc_peak / $ink_peak" 4)
{
  echo "# Benchmark results"
  echo
  echo "Written by \`bench/run.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg). Medians of $runs runs unless said otherwise;"
  echo "each figure beside its anchor measured in the same run. The machine is shared: read the"
  echo "ratios, not the absolute times."
  echo
  echo "| # | What | yarnspin / yrnc | Anchor | Ratio | Target | Verdict |"
  echo "|---|------|-----------------|--------|-------|--------|---------|"
  echo "| 1 | Writer's search, full scan of the 8 MiB story (32767 records, $lines lines), whole program on a pty, Enter to \"Can't find\" | $tty_ms ms | \`grep -c -F -i\` on the descrambled text: $grep_ms ms | $search_ratio | <= 2 | $(verdict "$search_ratio <= 2") |"
  echo "| 1 | The same scan in-process (real WriterSearch, headless console, Google Benchmark) | $scan_ms ms | grep: $grep_ms ms | $scan_ratio | <= 2 | $(verdict "$scan_ratio <= 2") |"
  echo "| 2 | Bytes sent to the terminal per page turn (tmux, TERM=tmux-256color, pipe-pane; $text_bytes bytes of text a page) | $ys_bytes | \`less -z18\`, same text: $less_bytes | $bytes_ratio | <= 1.0 | $(verdict "$bytes_ratio <= 1.0") |"
  echo "| 2 | Instructions per page turn (callgrind, 30 turns less 10 turns) | $ys_instr | less: $less_instr | $instr_ratio | <= 0.6 | $(verdict "$instr_ratio <= 0.6") |"
  echo "| 2 | Space to the last byte of the next page, median (pty 80x25, three rounds taken in turn; $ys_lat_n and $less_lat_n turns) | $ys_lat50 ms | less's Space: $less_lat50 ms | $lat50_ratio | <= 1 | $(verdict "$lat50_ratio <= 1") |"
  echo "| 2 | The same, 99th percentile | $ys_lat99 ms | less: $less_lat99 ms | $lat99_ratio | <= 1 | $(verdict "$lat99_ratio <= 1") |"
  echo "| 3 | Start to first screen (story list of ten stories; pty 80x25) | $ys_start ms | less to its first screen: $less_start ms | $start_ratio | <= 0.9 | $(verdict "$start_ratio <= 0.9") |"
  echo "| 3 | Peak memory (\`/usr/bin/time -v\`, maximum resident set size) | $ys_peak KiB | less: $less_peak KiB | $peak_ratio | <= 0.9 | $(verdict "$peak_ratio <= 0.9") |"
  echo "| 4 | Heap allocations per page while reading (compose, show, choose, back up, restart, search) | $allocs_read | - | - | 0 | $(verdict "$allocs_read == 0") |"
  echo "| 4 | Heap allocations per page turn (page-turn story) | $allocs_turn | - | - | 0 | $(verdict "$allocs_turn == 0") |"
  echo "| 5 | \`yrnc build\`, 8 MB source, its checks included (median of $runs) | $(calc "$yrnc8_s * 1000" 1) ms | inkjs on the same story in ink, 8 MB (median of 3): $(calc "$ink8_s" 2) s | $build_speed x faster | >= 100 x | $(verdict "$build_speed >= 100") |"
  echo "| 5 | The same build on one processor (\`taskset -c 0\`) | $(calc "$yrnc8one_s * 1000" 1) ms | inkjs: $(calc "$ink8_s" 2) s | $(calc "$ink8_s / $yrnc8one_s" 0) x faster | - | - |"
  echo "| 5 | Peak memory of that build | $yrnc_peak KiB | inkjs: $ink_peak KiB | $build_mem | <= 0.05 | $(verdict "$build_mem <= 0.05") |"
  echo "| 5 | \`yrnc build\`, 1 MB source | $(calc "$yrnc1_s * 1000" 1) ms | inkjs, 1 MB: $(calc "$ink1_s" 2) s | $(calc "$ink1_s / $yrnc1_s" 0) x faster | - | - |"
  echo "| 5 | \`yrnc check\` on the 8 MiB story | $check_ms ms | - | - | well under 1 s | $(verdict "$check_ms < 500") |"
  echo "| 5 | \`yrnc walk\` on the 8 MiB story (200 runs) | $walk_ms ms | - | - | well under 1 s | $(verdict "$walk_ms < 500") |"
  echo "| 7 | Saving a place 6000 steps deep in the 8 MiB story (5999 steps and their edition trail; the file replaced and flushed to the disk) | $save_ms ms | - | - | <= 50 ms | $(verdict "$save_ms <= 50") |"
  echo "| 7 | Opening that bookmark (the offer, Y, the restore, the story known as the edition it was saved in) | $open_ms ms | - | - | <= 50 ms | $(verdict "$open_ms <= 50") |"
  echo "| 7 | Opening it in a new edition where every page has moved (the whole path aligned page by page) | $follow_ms ms | - | - | <= 50 ms | $(verdict "$follow_ms <= 50") |"
  echo "| 7 | Opening it in a new edition where every page has moved and pages were inserted on the path (a page before every choice of one page in 16) | $inserted_ms ms | - | - | <= 50 ms | $(verdict "$inserted_ms <= 50") |"
  echo "| 7 | A story made to be slow to follow: an 8 MiB start page of variable quotes with a typed line every 18 lines and a choice back to it, under a 6000-step bookmark whose first fingerprint is off by one (each page composed once) | $slow_ms ms | - | - | <= 1 s | $(verdict "$slow_ms <= 1000") |"
  echo "| 7 | Saving a bookmark of 200 steps without a trail in that story (the steps found for its trail) | $slow_save_ms ms | - | - | <= 1 s | $(verdict "$slow_save_ms <= 1000") |"
  echo "| 8 | \`yrnc import\`, 200,000 reports on one line of 3.2 MB | $import1_ms ms | the same reports each on a line of its own: $importn_ms ms | $(calc "$import1_ms / $importn_ms") | <= 1.5 | $(verdict "$import1_ms <= 1.5 * $importn_ms") |"
  echo "| 10 | \`yrnc build\` of a generated story with state (200 pages of the source, 10 flags, 2 counters; its checks included) | $stateful_ms ms | - | - | well under 1 s | $(verdict "$stateful_ms < 500") |"
  echo "| 10 | The pages its state is compiled into ($st_reached label and state pairs reached, then merged; a story file of $stateful_kb KiB) | $st_pages pages from $st_labels | every label in every state: $st_naive | $(calc "$st_pages / ${st_naive//,/}" 5) | - | - |"
  echo
  echo "Inputs (bench_gen, fixed seeds): the 8 MiB story of 32768 records (header and 32767 text"
  echo "records); story sources of $(stat -c %s "$work/s8.spin") and $(stat -c %s "$work/s1.spin") bytes"
  echo "and the same stories in ink ($(stat -c %s "$work/s8.ink") and $(stat -c %s "$work/s1.ink") bytes);"
  echo "a page-turn story of 400 pages of 18 lines; ten small stories for the story list."
} >bench/RESULTS.md
# yrnc lsp: a section of its own.
lsp_field() { grep "pages=$1 " "$work/lsp.txt" | grep -o "$2=[0-9.]*" | cut -d= -f2; }
{
  echo
  echo "## yrnc lsp"
  echo
  echo "The language server driven through the protocol on pipes, as an editor drives it"
  echo "(\`bench_lsp\`): one character of a page changed, then the time to the diagnostics of that"
  echo "version; and a change followed at once by a definition or a completion request, to its"
  echo "answer (which waits for the text to be compiled again). Medians and 95th percentiles of"
  echo "20 edits after 2 warm-ups."
  echo
  echo "| Pages | Source | Diagnostics after a change, median / p95 | Definition, median / p95 | Completion, median / p95 | Targets (p95) | Verdict |"
  echo "|-------|--------|------------------------------------------|--------------------------|--------------------------|---------------|---------|"
  for pages in 100 1000 6000; do
    d95=$(lsp_field "$pages" diagnostics_p95_ms)
    f95=$(lsp_field "$pages" definition_p95_ms)
    c95=$(lsp_field "$pages" completion_p95_ms)
    ok="True"
    [ "$pages" = 6000 ] && ok="$d95 < 100"
    echo "| $pages | $(lsp_field "$pages" bytes) bytes | $(lsp_field "$pages" diagnostics_median_ms) / $d95 ms | $(lsp_field "$pages" definition_median_ms) / $f95 ms | $(lsp_field "$pages" completion_median_ms) / $c95 ms | diagnostics < 100 ms at 6,000 pages; definition, completion < 20 ms | $(verdict "$ok and $f95 < 20 and $c95 < 20") |"
  done
} >>bench/RESULTS.md
# yrnc export --epub: a section of its own.
bench/epub.sh "$build" >/dev/null
# yrnc import: a section of its own.
bench/twine.sh "$build" >/dev/null
# The web page's rows, where emscripten and chromium are installed.
if command -v em++ >/dev/null && command -v chromium >/dev/null; then
  bench/web.sh "$build" >/dev/null
fi
cat bench/RESULTS.md
