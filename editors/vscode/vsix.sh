#!/usr/bin/env bash
# Packs the extension into DIR/yarnspin-stories-VERSION.vsix with @vscode/vsce, from the
# packages that scripts/npm_setup.sh installed in DIR (the .vsix carries
# vscode-languageclient), and checks what the package holds.
#   vsix.sh SOURCE_DIR DIR
set -euo pipefail
src=$(cd "$1" && pwd) dir=$2
cd "$dir"
rm -rf syntaxes ./*.vsix
cp "$src/extension.js" "$src/language-configuration.json" "$src/README.md" "$src/.vscodeignore" .
cp -r "$src/syntaxes" .
cp "$src/../../LICENSE" LICENSE
version=$(node -p 'require("./package.json").version')
vsix=yarnspin-stories-$version.vsix
node node_modules/@vscode/vsce/vsce package --allow-missing-repository --out "$vsix" </dev/null
node "$src/test/vsix_contents.mjs" "$vsix"
