#!/usr/bin/env bash
# Debian's Neovim, headless, with the lines of docs/story-format.md that start yrnc lsp and
# the files of editors/vim: a source with a fault gets its diagnostic from the server, the
# file type is detected and the syntax file names the parts of a story.
#   nvim_test.sh YRNC SOURCE_DIR
# Exit code 77 (a skip for ctest) when nvim is not installed.
set -euo pipefail
yrnc=$1 src=$2
command -v nvim >/dev/null || { echo "nvim_test: skipped: nvim is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/yrnc-nvim.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$yrnc" "$work/bin/yrnc"

# The docs' lines, as a writer copies them into init.lua, after editors/vim on the runtime path.
{
  echo "vim.opt.runtimepath:prepend('$src/editors/vim')"
  fence='```'
  sed -n "/^${fence}lua\$/,/^${fence}\$/p" "$src/docs/story-format.md" | sed '1d;$d'
} >"$work/init.lua"
grep -q "yrnc', 'lsp'" "$work/init.lua" || { echo "nvim_test: no Neovim lines in the docs"; exit 1; }

printf '%s\n' '@# A story with a misspelt label.' '@:start' ' The forest is dark.' \
  '[A] Go north -> nrth' '[B] Stay -> start' '@:north' '//' '/E' >"$work/fault.spin"

cat >"$work/check.lua" <<'LUA'
local out = {}
local function say(s) table.insert(out, s) end
say('filetype ' .. vim.bo.filetype)
local got = vim.wait(15000, function() return #vim.diagnostic.get(0) > 0 end, 20)
for _, d in ipairs(vim.diagnostic.get(0)) do
  say(string.format('diagnostic %d:%d %s %s', d.lnum, d.col, d.code or '-', d.message))
end
if not got then say('no diagnostics') end
-- The syntax groups at a few places (line, column: 1-based).
for _, at in ipairs({ { 1, 1 }, { 2, 3 }, { 4, 1 }, { 4, 14 }, { 4, 17 }, { 7, 1 }, { 8, 1 } }) do
  local id = vim.fn.synID(at[1], at[2], 1)
  say(string.format('syntax %d:%d %s', at[1], at[2], vim.fn.synIDattr(id, 'name')))
end
vim.fn.writefile(out, vim.env.NVIM_TEST_OUT)
vim.cmd('qa!')
LUA

PATH="$work/bin:$PATH" NVIM_TEST_OUT="$work/out.txt" timeout 60 nvim --headless --clean \
  -u "$work/init.lua" -c 'syntax on' "$work/fault.spin" -c "luafile $work/check.lua" </dev/null >/dev/null 2>&1 || true
expected="filetype spin
diagnostic 3:16 undefined-label undefined label 'nrth'
syntax 1:1 spinComment
syntax 2:3 spinLabelName
syntax 4:1 spinChoiceKey
syntax 4:14 spinArrow
syntax 4:17 spinTarget
syntax 7:1 spinPageCommand
syntax 8:1 spinPageCommand"
if [ "$(cat "$work/out.txt" 2>/dev/null)" != "$expected" ]; then
  echo "nvim_test: Neovim showed:"
  cat "$work/out.txt" 2>/dev/null || echo "(nothing)"
  echo "nvim_test: expected:"
  echo "$expected"
  exit 1
fi
echo "nvim_test: Neovim shows the server's diagnostic, the file type and the syntax"
