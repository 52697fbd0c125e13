#!/bin/bash
# The recorder's CPU at speed 1 in a window under Xvfb (a 1920×1080 screen), in
# both looks, in a 933×700 window (the one it opens there) and one of 1920×1080:
# the share of one core over a stretch of wall time, Xvfb's own beside it.
#   bench/look_cpu.sh [BUILD_DIR] [seconds]      (default: build, 10)
set -u
build=$(realpath "${1:-build}")
seconds=${2:-10}
recorder=$build/bin/recorder
[ -x "$recorder" ] || { echo "no $recorder: build it first"; exit 1; }
command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 0; }
command -v xdotool >/dev/null || { echo "no xdotool: skipped"; exit 0; }
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
read -r -t 10 number <&3 || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$number EGA_DISPLAY=window
unset EGA_SPEED

measure() {   # look, window size (empty: as it opens)
    local look=$1 size=$2
    EGA_LOOK=$look "$recorder" </dev/null >/dev/null 2>&1 &
    local pid=$! window=""
    for _ in $(seq 50); do
        window=$(xdotool search --sync --limit 1 --name '^recorder' 2>/dev/null | head -1) && [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$size" ] && [ -n "$window" ] && xdotool windowsize --sync "$window" ${size/x/ } 2>/dev/null
    sleep 2   # past the start and the wipe's first rows
    local shown
    shown=$(xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry/ { print $2 }')
    local before xb
    before=$(cpu_ticks "$pid") || { echo "$look: the recorder ended early"; return 1; }
    xb=$(cpu_ticks "$xvfb_pid")
    sleep "$seconds"
    local after xa
    after=$(cpu_ticks "$pid")
    xa=$(cpu_ticks "$xvfb_pid")
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null
    awk -v look="$look" -v shown="${shown:-?}" -v used=$((after - before)) -v x=$((xa - xb)) -v t="$ticks" -v s="$seconds" \
        'BEGIN { printf "recorder at speed 1, %s look, %s window: %.2f %% of one core over %d s; Xvfb %.2f %%\n",
                 look, shown, 100 * used / t / s, s, 100 * x / t / s }'
}

for size in "" 1920x1080; do
    for look in sharp crt; do measure "$look" "$size"; done
done
