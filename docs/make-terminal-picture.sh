#!/bin/sh
# docs/terminal.png: both programs on the terminal display in xterm, in symbols
# (top) and in sixel (bottom, xterm as a VT340), on an Xvfb screen of their own,
# taken from the screen file Xvfb keeps (-fbdir). The font is pinned (Debian's
# fonts-dejavu-core) so that the cells are the same on every machine.
#   docs/make-terminal-picture.sh BUILD_FOLDER
set -eu
build=$(cd "$1" && pwd)
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/make-terminal-picture-XXXXXX)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

width=1530 height=890
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -fbdir "$work" -nolisten tcp -nocursor 3>"$work/display" 2>"$work/xvfb.log" &
pids="$pids $!"
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "make-terminal-picture: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# One xterm of 94 × 27 cells at x, y: a program on the terminal display, in `mode`.
terminal() {   # x y mode program keys [xterm options]
    x=$1 y=$2 mode=$3 program=$4 keys=$5
    shift 5
    (cd "$build/bin" && exec xterm "$@" -geometry "94x27+$x+$y" -b 0 -bw 0 -fa 'DejaVu Sans Mono' -fs 9 \
        -xrm 'XTerm*numColorRegisters: 256' -e env COLORTERM=truecolor EGA_DISPLAY=terminal \
        EGA_TERMINAL="$mode" EGA_KEYS="$keys" "./$program") &
    pids="$pids $!"
}
terminal 0 0 symbols recorder ""
terminal 770 0 symbols viewer "G"
terminal 0 450 sixel recorder "" -ti vt340
terminal 770 450 sixel viewer "G" -ti vt340

# The chart wiped into view and the pens on their way round.
sleep 12
xwdtopnm "$work/Xvfb_screen0" 2>/dev/null | pnmtopng -compression 9 >"$work/terminal.png"
mv "$work/terminal.png" "$docs/terminal.png"
echo "wrote docs/terminal.png"
