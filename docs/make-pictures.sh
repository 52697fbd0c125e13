#!/bin/sh
# The README's pictures, made headless: the recorder's recording of one cycle
# (wipe, sweep, restore), which the README shows at 4:3; the chart after a
# sweep in the crt look, as a screenshot in that look shows it; the viewer's
# snapshot scaled to the 4:3 shape the screen had (640×350 to 640×480).
#   docs/make-pictures.sh BUILD_FOLDER
set -eu
build=$(cd "$1" && pwd)
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/make-pictures-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The demo picture revealed (the viewer reads it from its folder).
(cd "$build/bin" && EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS="G Esc" EGA_SNAPSHOT="$work/viewer.png" ./viewer)

"$build/tools/cut_picture/cut_picture" "$work/viewer.png" 0 0 640 350 640 480 "$docs/viewer.png"
echo "wrote docs/viewer.png"

EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS=620:Esc EGA_SNAPSHOT="$work/chart.png" "$build/bin/recorder"
"$build/tools/crt_picture/crt_picture" "$work/chart.png" "$docs/recorder-crt.png"
echo "wrote docs/recorder-crt.png"

EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS=621:Esc EGA_RECORD="$docs/recorder.gif" "$build/bin/recorder"
echo "wrote docs/recorder.gif"

sh "$docs/make-terminal-picture.sh" "$build"
