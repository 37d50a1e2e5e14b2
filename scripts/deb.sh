#!/usr/bin/env bash
# Builds the Debian package in build-deb (Release, Debian's build flags, installed under /usr)
# with cpack, checks it with lintian, unpacks it into a scratch root and runs the installed
# programs from there. Prints the package's path last.
#
#   scripts/deb.sh            # then: sudo apt install ./build-deb/yarnspin_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${YARN_DEB_BUILD:-build-deb}
jobs=${YARN_JOBS:-$(nproc)}

# Without the tests and the benchmarks, a build needs neither GoogleTest nor Google
# Benchmark: a find of either fails the configuration here.
cmake -S . -B "$build" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DYARN_TESTS=OFF \
  -DYARN_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
# Only what the package holds (the install rules name it; the benchmarks are not needed).
cmake --build "$build" -j "$jobs" --target yarnspin orderform yrnc stories compressed_docs >/dev/null
rm -f "$build"/yarnspin_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
debs=("$build"/yarnspin_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "deb: cpack made no package" >&2; exit 1; }

# Errors and warnings fail; informational tags are shown only.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'root privileges' >&2)

root=$(mktemp -d "${TMPDIR:-/tmp}/yarn-deb.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "deb: no library dependencies" >&2; exit 1; }
for f in usr/bin/yarnspin usr/bin/orderform usr/bin/yrnc usr/share/man/man1/yarnspin.1.gz \
  usr/share/man/man1/orderform.1.gz usr/share/man/man1/yrnc.1.gz \
  usr/share/doc/yarnspin/story-format.md usr/share/doc/yarnspin/copyright \
  usr/share/yarnspin/stories/TOUR.YRN usr/share/yarnspin/stories/LAMP.YRN; do
  [ -e "$root/$f" ] || { echo "deb: the package lacks /$f" >&2; exit 1; }
done
"$root/usr/bin/yarnspin" --version
"$root/usr/bin/yarnspin" --help | grep -qF "installed in /usr/share/yarnspin/stories" ||
  { echo "deb: yarnspin --help does not name /usr/share/yarnspin/stories" >&2; exit 1; }
"$root/usr/bin/orderform" --version
"$root/usr/bin/yrnc" --version
# The installed compiler builds the installed source into the story that was installed.
"$root/usr/bin/yrnc" build "$root/usr/share/yarnspin/stories/tour.spin" -o "$root/TOUR.YRN"
cmp "$root/TOUR.YRN" "$root/usr/share/yarnspin/stories/TOUR.YRN"
"$root/usr/bin/yrnc" check "$root/usr/share/yarnspin/stories/LAMP.YRN" >/dev/null
echo "$deb"
