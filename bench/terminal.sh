#!/bin/bash
# The terminal display's figures for the recorder at EGA_SPEED=1, in tmux (symbols
# at truecolour, 256 and 16 colours), in xterm under Xvfb (sixel, and symbols) and
# in kitty under Xvfb (kitty graphics): bytes written a sweep
# step, frames (writes) a second, CPU of the program and of the terminal itself,
# all over 6 s of the sweep; and the sweep's wall time (620:Esc less 1:Esc, as
# bench/pace_times.sh measures it headless).
#   bench/terminal.sh [bin directory]   (default build/bin; Xvfb takes a free display)
# Targets: at most 5 % of a core for the program in symbols mode, a sweep of about
# 7.5 s in every terminal.
set -eu
bin=$(realpath "${1:-build/bin}")
work=$(mktemp -d)
socket=ega-bench-$$
ticks=$(getconf CLK_TCK)
steps_a_second=$(awk 'BEGIN { print 618 / 7.5 }')   # the sweep's steps at the normal pace
span=6
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
io_field() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/io"; }
wait_for_file() { for _ in $(seq 1 600); do [ -s "$1" ] && return 0; sleep 0.05; done; return 1; }

# A run in the terminal that `start` opens (given the command line), measured
# over `span` seconds from 2.5 s in (past the wipe); `terminal` is the pid of the
# terminal emulator.
measure() {   # label, start function
    local label=$1 start=$2
    rm -f "$work/pid"
    $start "echo \$\$ > $work/pid; exec env COLORTERM=truecolor EGA_DISPLAY=terminal $mode $bin/recorder"
    wait_for_file "$work/pid"
    local pid
    pid=$(cat "$work/pid")
    sleep 2.5
    local cpu0 term0 bytes0 writes0
    cpu0=$(cpu_ticks "$pid"); term0=$(cpu_ticks "$terminal")
    bytes0=$(io_field "$pid" wchar); writes0=$(io_field "$pid" syscw)
    sleep "$span"
    local cpu1 term1 bytes1 writes1
    cpu1=$(cpu_ticks "$pid"); term1=$(cpu_ticks "$terminal")
    bytes1=$(io_field "$pid" wchar); writes1=$(io_field "$pid" syscw)
    kill -TERM "$pid"
    awk -v label="$label" -v cpu=$((cpu1 - cpu0)) -v term=$((term1 - term0)) -v bytes=$((bytes1 - bytes0)) \
        -v writes=$((writes1 - writes0)) -v t="$ticks" -v s="$span" -v steps="$steps_a_second" 'BEGIN {
        printf "%s: %.0f bytes a sweep step, %.1f frames a second, program %.1f %% of a core, terminal %.1f %%\n",
               label, bytes / (steps * s), writes / s, 100 * cpu / t / s, 100 * term / t / s }'
}

# The sweep's wall time in the terminal: 620:Esc less 1:Esc.
sweep_time() {   # label, start function
    local label=$1 start=$2 times=()
    for keys in 1:Esc 620:Esc; do
        rm -f "$work/done"
        local begin
        begin=$(date +%s%N)
        $start "env COLORTERM=truecolor EGA_DISPLAY=terminal EGA_KEYS=$keys $mode $bin/recorder; date +%s%N > $work/done"
        wait_for_file "$work/done"
        times+=($((($(cat "$work/done") - begin) / 1000000)))
    done
    echo "$label: a sweep takes $((times[1] - times[0])) ms"
}

in_tmux() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 40 "sh -c '$1'"
    terminal=$(tmux -L "$socket" display-message -p '#{pid}')
}

in_xterm() {
    DISPLAY=$display xterm -ti vt340 -geometry 100x40 -fa Monospace -fs 10 -e sh -c "$1" &
    terminal=$!
}

in_kitty() {
    DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o font_size=10 -o remember_window_size=no \
        -o initial_window_width=1000 -o initial_window_height=800 sh -c "$1" 2>/dev/null &
    terminal=$!
}

for mode in "EGA_TERMINAL=symbols" "EGA_TERMINAL=symbols EGA_COLOURS=256" "EGA_TERMINAL=symbols EGA_COLOURS=16"; do
    measure "tmux, ${mode#EGA_TERMINAL=}" in_tmux
    sweep_time "tmux, ${mode#EGA_TERMINAL=}" in_tmux
done

exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r -t 10 number <&3 || { echo "terminal: Xvfb did not start" >&2; exit 1; }
display=:$number
for mode in EGA_TERMINAL=sixel EGA_TERMINAL=symbols; do
    measure "xterm, ${mode#EGA_TERMINAL=}" in_xterm
    sweep_time "xterm, ${mode#EGA_TERMINAL=}" in_xterm
done
if command -v kitty >/dev/null; then
    mode=EGA_TERMINAL=kitty
    measure "kitty, kitty" in_kitty
    sweep_time "kitty, kitty" in_kitty
fi
