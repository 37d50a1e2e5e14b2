#!/usr/bin/env bash
# Installs the web tests' npm packages (playwright-core, as pinned in package-lock.json) into
# DIR/node_modules, unless the same lock file is installed there already. No browser is
# downloaded: the tests drive the system's Chromium.
#   npm_setup.sh SOURCE_DIR DIR
set -euo pipefail
src=$1 dir=$2
mkdir -p "$dir"
if [ -f "$dir/node_modules/.yarnspin-lock" ] && cmp -s "$src/package-lock.json" "$dir/node_modules/.yarnspin-lock"; then
  exit 0
fi
cp "$src/package.json" "$src/package-lock.json" "$dir/"
cd "$dir"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
cp package-lock.json node_modules/.yarnspin-lock
