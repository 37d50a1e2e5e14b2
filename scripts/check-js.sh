#!/usr/bin/env bash
# Checks the project's JavaScript (every tracked *.js and *.mjs file: the web page, its
# tests, the benchmarks, the editor extension) with eslint and prettier, as
# eslint.config.mjs and .prettierrc.json at the root say, with the versions that
# package-lock.json pins. Without Node and npm it says so and checks nothing.
#
#   scripts/check-js.sh            # check
#   scripts/check-js.sh --fix      # let prettier and eslint fix what they can
#   YARN_NPM_DIR=DIR               # where the tools are installed (default: build/npm)
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "js: skipped: node and npm are not installed"
  exit 0
fi
npm_dir=$(realpath -m "${YARN_NPM_DIR:-build/npm}")
scripts/npm_setup.sh "$npm_dir"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.js' '*.mjs' |
    while read -r f; do [ -f "$f" ] && echo "$f"; done)
else
  mapfile -t files < <(find . -path './build*' -prune -o -path '*/node_modules' -prune -o \
    -type f \( -name '*.js' -o -name '*.mjs' \) -print | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "js: no JavaScript files"
  exit 0
fi
bin=$npm_dir/node_modules
if [ "${1:-}" = --fix ]; then
  node "$bin/prettier/bin/prettier.cjs" --log-level warn --write "${files[@]}"
  node "$bin/eslint/bin/eslint.js" --fix "${files[@]}"
  exit 0
fi
status=0
node "$bin/prettier/bin/prettier.cjs" --log-level warn --check "${files[@]}" || {
  echo "js: prettier would change the files above; run: scripts/check-js.sh --fix" >&2
  status=1
}
node "$bin/eslint/bin/eslint.js" --max-warnings 0 "${files[@]}" || status=1
[ $status -eq 0 ] && echo "js: ${#files[@]} JavaScript files are formatted and pass eslint"
exit $status
