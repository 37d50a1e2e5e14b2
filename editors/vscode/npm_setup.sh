#!/usr/bin/env bash
# Installs the extension's npm packages, exactly as package-lock.json pins them, into
# DIR/node_modules (beside the build, not in the tree), unless that lock file is installed
# there already: vscode-languageclient (shipped in the .vsix), @vscode/vsce (which packs it),
# vscode-textmate and vscode-oniguruma (which test the grammar).
#   npm_setup.sh SOURCE_DIR DIR
set -euo pipefail
src=$1 dir=$2
mkdir -p "$dir"
if [ -f "$dir/node_modules/.yarnspin-lock" ] &&
  cmp -s "$src/package-lock.json" "$dir/node_modules/.yarnspin-lock"; then
  exit 0
fi
cp "$src/package.json" "$src/package-lock.json" "$dir/"
cd "$dir"
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
cp package-lock.json node_modules/.yarnspin-lock
