#!/bin/sh
# The README's pictures: each program as it runs, headless, from its snapshot
# scaled to the 4:3 shape the screen had (640×350 to 640×480).
#   docs/make-pictures.sh BUILD_FOLDER
set -eu
build=$(cd "$1" && pwd)
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/make-pictures-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The chart after one whole sweep of the pens.
EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS=620:Esc EGA_SNAPSHOT="$work/recorder.png" "$build/bin/recorder"
# The demo picture revealed (the viewer reads it from its folder).
(cd "$build/bin" && EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS="G Esc" EGA_SNAPSHOT="$work/viewer.png" ./viewer)

for program in recorder viewer; do
    "$build/tools/cut_picture/cut_picture" "$work/$program.png" 0 0 640 350 640 480 "$docs/$program.png"
    echo "wrote docs/$program.png"
done
