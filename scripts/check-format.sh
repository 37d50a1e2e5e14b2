#!/usr/bin/env bash
# Fails when a C++ file is not formatted as .clang-format says.
#
# Which files: those changed (committed, staged, in the working tree, or new and not
# ignored) since the branch left main, that is since the merge-base of HEAD with origin/main,
# or with main where there is no origin/main. When there is no such branch, or HEAD is on it
# already (a fresh clone of main, as in CI), every tracked C++ file is checked. Outside a git
# checkout every C++ file of the source folders is.
#
#   scripts/check-format.sh           # check
#   scripts/check-format.sh --all     # check every file
#   YARN_FORMAT_BASE=REF scripts/check-format.sh   # changed since REF
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format: clang-format is not installed" >&2; exit 1; }

cxx=('*.cpp' '*.h' '*.cc' '*.hpp')
files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  base=${YARN_FORMAT_BASE:-}
  if [ -z "$base" ] && [ "${1:-}" != --all ]; then
    for ref in origin/main main; do
      if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
        # HEAD on the branch itself: nothing is "changed", so everything is checked.
        git merge-base --is-ancestor HEAD "$ref" || base=$(git merge-base HEAD "$ref")
        break
      fi
    done
  fi
  if [ -n "$base" ]; then
    what="changed since $(git rev-parse --short "$base")"
    mapfile -t files < <({ git diff --name-only --diff-filter=d "$base" -- "${cxx[@]}"
                           git ls-files --others --exclude-standard -- "${cxx[@]}"; } | sort -u)
  else
    what="tracked"
    mapfile -t files < <(git ls-files -- "${cxx[@]}")
  fi
else
  what="in the source folders"
  mapfile -t files < <(find . -path './build*' -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' \) -print | sort)
fi

if [ ${#files[@]} -eq 0 ]; then
  echo "format: no C++ files $what"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  for f in "${bad[@]}"; do
    echo "format: $f is not formatted:" >&2
    clang-format "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - | head -20 >&2 || true
  done
  echo "format: ${#bad[@]} of ${#files[@]} C++ files $what differ; run: clang-format -i ${bad[*]}" >&2
  exit 1
fi
echo "format: ${#files[@]} C++ files $what are formatted"
