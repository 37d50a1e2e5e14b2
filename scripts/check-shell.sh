#!/usr/bin/env bash
# The shell scripts' check of ./test: shellcheck over every tracked file that is a shell
# script (named *.sh, or starting with a sh or bash #! line), following the files they source.
# Every error and warning fails (shellcheck's notes and style hints are left out).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v shellcheck >/dev/null || { echo "check-shell: needs shellcheck (Debian: shellcheck)" >&2; exit 1; }
scripts=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue
  if [[ $f == *.sh ]] || head -n 1 "$f" | grep -qE '^#!.*[/ ](ba)?sh( |$)'; then
    scripts+=("$f")
  fi
done < <(git ls-files -z)
shellcheck --external-sources --severity=warning "${scripts[@]}"
echo "check-shell: ${#scripts[@]} shell scripts, no errors or warnings"
