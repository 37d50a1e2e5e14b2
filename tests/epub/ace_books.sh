#!/usr/bin/env bash
# Ace by DAISY, the accessibility checker for EPUB (as the tree's package-lock.json pins it),
# run offline on the system's Chromium, on books that make_books.sh made: every check passes,
# with no violation of any impact (ace_report.mjs reads its report).
#   ace_books.sh NPM_DIR BOOK.epub...
set -euo pipefail
npm_dir=$1
shift
export PUPPETEER_EXECUTABLE_PATH=${PUPPETEER_EXECUTABLE_PATH:-$(command -v chromium)}
status=0
for book in "$@"; do
  report=$(mktemp -d)
  if ! "$npm_dir/node_modules/.bin/ace-cli" --silent --force --outdir "$report" "$book" \
    >"$report/log" 2>&1; then
    echo "$book: Ace did not finish:" >&2
    cat "$report/log" >&2
    status=1
  elif ! node "$(dirname "$0")/ace_report.mjs" "$report/report.json" "$book"; then
    status=1
  fi
  rm -rf "$report"
done
exit $status
