#!/bin/sh
# The README's plain build, in a clean folder: it needs none of the tests' or the
# benchmarks' libraries (CMake is told they are not there), its bin/ holds what a
# user runs, and `cmake --install --prefix DIR` then installs every file, with
# the viewer's desktop entry starting it in DIR's demo folder.
#   package/check-plain-build.sh [JOBS]
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-$(nproc)}
work=$(mktemp -d /tmp/check-plain-build-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-plain-build: $*" >&2; exit 1; }

build=$work/build
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "the plain build does not configure without the tests' libraries"; }
! grep -E '^(CAIRO|X11)_FOUND' "$build/CMakeCache.txt" >&2 || fail "the plain build looks for the tests' libraries"
cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "the plain build fails"; }

printf '%s\n' demo.BLU demo.GRN demo.INT demo.RED demo_picture planes recorder viewer >"$work/bin.expected"
(cd "$build/bin" && ls) >"$work/bin"
diff -u "$work/bin.expected" "$work/bin" || fail "build/bin holds other files than the programs, their tools and the demo set"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "cmake --install fails"; }
(cd "$prefix" && find . -type f | sed 's#^\./##' | LC_ALL=C sort) >"$work/installed"
diff -u "$source/tests/installed-files.txt" "$work/installed" || fail "cmake --install installs other files than tests/installed-files.txt"
grep -qx "Path=$prefix/share/ega-display-programs/demo" "$prefix/share/applications/org.ega_display_programs.viewer.desktop" ||
    fail "the viewer's desktop entry does not start it in $prefix/share/ega-display-programs/demo"
(cd "$prefix/share/ega-display-programs/demo" && EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS="G Esc" "$prefix/bin/viewer") ||
    fail "the installed viewer does not show the installed demo set"
echo "check-plain-build: the plain build needs no test library and installs into a prefix of its own"
