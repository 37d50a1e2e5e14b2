#!/usr/bin/env bash
# epubcheck (Debian's package) on books: no error and no warning in any. Several books are
# checked in one Java process where Java can run a program from its source (a JDK has the
# compiler); otherwise epubcheck runs once for each.
#   check_books.sh BOOK.epub...
set -euo pipefail
jar=/usr/share/java/epubcheck.jar
if java --list-modules | grep -q '^jdk.compiler@'; then
  exec java -cp "$jar" "$(dirname "$0")/EpubCheckAll.java" "$@"
fi
status=0
for book in "$@"; do
  java -jar "$jar" --failonwarnings "$book" || status=1
done
exit $status
