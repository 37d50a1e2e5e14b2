#!/usr/bin/env bash
# Installs the npm packages of package.json and package-lock.json in LOCK_DIR into
# DIR/node_modules, exactly as the lock file pins them, unless that lock file is installed
# there already. LOCK_DIR is the root of the tree unless named: the project's JavaScript
# tools (eslint and prettier for the style, playwright-core and axe-core for the web page's
# tests; no browser is downloaded: the tests drive the system's Chromium); editors/vscode
# holds the extension's own.
#   scripts/npm_setup.sh DIR [LOCK_DIR]
set -euo pipefail
dir=$1
root=$(cd "${2:-$(dirname "$0")/..}" && pwd)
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
