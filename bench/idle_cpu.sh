#!/bin/bash
# CPU use of a program left running at the default speed, headless and in a
# window under Xvfb: the share of one core over a stretch of wall time.
#   bench/idle_cpu.sh [program] [seconds]     (default: build/bin/probe, 10)
# The program runs in its own directory (the viewer reads its picture there).
# build/bin/viewer waits at its menu polling in a tight loop; build/bin/recorder
# reveals and sweeps. With the probe, EGA_PROBE=keys is the idle case and
# EGA_PROBE=steps a sweep's pattern of polls and picture changes.
set -u
program=$(realpath "${1:-build/bin/probe}")
cd "$(dirname "$program")"
seconds=${2:-10}
export EGA_PROBE=${EGA_PROBE:-keys}
unset EGA_SPEED
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Runs the program for the stretch and prints its share of one core.
measure() {
    local label=$1
    "$program" </dev/null >/dev/null &
    local pid=$!
    sleep 1   # past the start: the window opening is not the steady state
    local before
    before=$(cpu_ticks "$pid") || { echo "$label: the program ended early"; return 1; }
    local extra_before=0
    [ -n "${xvfb_pid:-}" ] && extra_before=$(cpu_ticks "$xvfb_pid")
    sleep "$seconds"
    local after
    after=$(cpu_ticks "$pid")
    local extra_after=0
    [ -n "${xvfb_pid:-}" ] && extra_after=$(cpu_ticks "$xvfb_pid")
    kill -TERM "$pid"
    wait "$pid"
    local status=$?
    awk -v label="$label" -v used=$((after - before)) -v x=$((extra_after - extra_before)) -v t="$ticks" \
        -v s="$seconds" -v status=$status -v xvfb="${xvfb_pid:-}" 'BEGIN {
        printf "%s: %.2f %% of one core over %d s (exit %d after SIGTERM)", label, 100 * used / t / s, s, status
        if (xvfb != "") printf "; Xvfb itself %.2f %%", 100 * x / t / s
        printf "\n" }'
}

EGA_DISPLAY=headless measure headless

if command -v Xvfb >/dev/null; then
    exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
    xvfb_pid=$!
    read -r -t 10 number <&3 || { echo "Xvfb did not start"; exit 1; }
    DISPLAY=:$number EGA_DISPLAY=window measure "window (Xvfb :$number)"
    kill "$xvfb_pid" 2>/dev/null
else
    echo "window: skipped, no Xvfb"
fi
