#!/usr/bin/env bash
# Makes the books that the epubcheck and Ace tests check, with yrnc export --epub: the sample
# stories, a story with state and random stories.
#   make_books.sh YRNC EPUB_SOURCES SOURCE_DIR WORK_DIR
set -euo pipefail
yrnc=$1 sources=$2 src=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
"$sources" "$work"
cp "$src/stories/tour.spin" "$src/stories/lamp.spin" "$work/"
for story in "$work"/*.spin; do
  "$yrnc" export --epub "$story" --answer N=Robin --answer C=green --author "A. Writer" \
    2>"$work/export.log" || { cat "$work/export.log" >&2; exit 1; }
done
