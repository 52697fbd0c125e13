#!/bin/sh
# Regenerates screen/font.cpp from the IBM EGA 8x14 face of Debian's fonts-pc.
#   tools/fontgen/make-font.sh [CODE...]   (each CODE is also shown as ASCII art)
# Needs g++, pkg-config, libfreetype-dev and fonts-pc; the build itself needs none of them.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
font=${FONT:-$(dpkg -L fonts-pc 2>/dev/null | grep '/Px_IBM_EGA8\.ttf$' || true)}
[ -n "$font" ] && [ -f "$font" ] || { echo "make-font.sh: Px_IBM_EGA8.ttf not found (install fonts-pc or set FONT)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
g++ -std=c++20 -O1 -Wall -Wextra -o "$work/fontgen" "$root/tools/fontgen/fontgen.cpp" $(pkg-config --cflags --libs freetype2)
"$work/fontgen" "$font" "$root/screen/font.cpp" "$@"
echo "wrote $root/screen/font.cpp from $font" >&2
