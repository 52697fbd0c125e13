#!/bin/sh
# Remakes the demo picture set from the painted picture: demo_picture paints it,
# planes makes the set. Run from anywhere after a build: viewer/demo/make-demo.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../../build}/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/demo_picture" "$work/demo.png"
"$bin/planes" make --force "$work/demo.png" "$here/demo"
"$bin/planes" check "$here/demo"
