#!/usr/bin/env bash
# Installs the project's JavaScript tools (package.json and package-lock.json at the root of
# the tree: eslint and prettier for the style, playwright-core and axe-core for the web
# page's tests) into DIR/node_modules, exactly as the lock file pins them, unless that lock
# file is installed there already. No browser is downloaded: the tests drive the system's
# Chromium.
#   scripts/npm_setup.sh DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
mkdir -p "$dir"
# The tests that need the tools set them up in the same folder, perhaps at the same time:
# one at a time.
exec 9>"$dir/.setup-lock"
flock 9
if [ -f "$dir/node_modules/.yarnspin-lock" ] &&
  cmp -s "$root/package-lock.json" "$dir/node_modules/.yarnspin-lock"; then
  exit 0
fi
cp "$root/package.json" "$root/package-lock.json" "$dir/"
cd "$dir"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
cp package-lock.json node_modules/.yarnspin-lock
