#!/bin/bash
# Runs every benchmark and measures the programs as a user runs them, then prints
# one table: figure, as measured, target, verdict. Medians throughout.
#   bench/run-all.sh [BUILD_DIR]          (default: build, configured Release)
# Environment: CPU_SECONDS (default 20) for each CPU figure, RUNS (default 5) for
# each whole-program figure, CYCLE_RUNS (default 11) for each cycle figure. Needs
# Xvfb and xdotool for the window figures; a figure whose program is not built yet,
# or whose tool is missing, is reported as such.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" 2>/dev/null && pwd) || { echo "run-all: no build directory ${1:-build}"; exit 2; }
bin=$build/bin
cpu_seconds=${CPU_SECONDS:-20}
runs=${RUNS:-5}
work=$(mktemp -d /tmp/run-all-XXXXXX)
trap 'stop_xvfb; rm -rf "$work"' EXIT
unset EGA_KEYS EGA_SNAPSHOT EGA_SPEED EGA_DISPLAY

rows=()
# Why the last measurement gave no figure, for its row.
why() { echo "$*" | tr '\n' ' ' >"$work/why"; }
# figure, measured value (empty when not measured), unit, target (- for none), note
add_row() {
    local figure=$1 value=$2 unit=$3 target=$4 note=${5:-}
    local verdict
    if [ -z "$value" ]; then
        [ -z "$note" ] && note=$(cat "$work/why" 2>/dev/null)
        verdict="n/a: ${note:-not measured}"
        value="-"
    elif [ "$target" = - ]; then
        verdict="shown only${note:+ ($note)}"
    elif awk -v v="$value" -v t="$target" 'BEGIN { exit !(v <= t) }'; then
        verdict="PASS${note:+ ($note)}"
    else
        verdict="FAIL${note:+ ($note)}"
    fi
    rows+=("$(printf '%-58s %10s %-3s  <= %-7s %s' "$figure" "$value" "$unit" "$target" "$verdict")")
    rm -f "$work/why"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The wall clock in microseconds, into the variable named, without starting a process.
clock_into() { printf -v "$1" '%s' "${EPOCHREALTIME/./}"; }

# ---- Benchmarks -------------------------------------------------------------

declare -A bench_median_us   # "program: benchmark" -> median real time in µs
echo "== benchmarks"
for program in "$bin"/*_bench; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    echo "-- $name"
    # Nine repetitions each (unless a benchmark sets its own), so that every one has a
    # median, taken in a random order across the program's benchmarks, so that the
    # machine's slow spells fall on all of them alike and the same-run ratios hold.
    nice "$program" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_out="$work/$name.json" --benchmark_out_format=json 2>&1 | grep -v "^\*\*\*WARNING"
    # The JSON report: each run's fields one per line; a median is an aggregate named so.
    while read -r base real_time unit; do
        case $unit in
            ns) scale=0.001 ;; us) scale=1 ;; ms) scale=1000 ;; s) scale=1000000 ;; *) continue ;;
        esac
        bench_median_us[$name: $base]=$(awk -v t="$real_time" -v s="$scale" 'BEGIN { printf "%.4f", t * s }')
    done < <(awk -F'"' '
        /"run_name":/ { name = $4; sub(/\/repeats:[0-9]+$/, "", name); sub(/\/min_time:[0-9.]+$/, "", name) }
        /"aggregate_name":/ { median = ($4 == "median") }
        /"real_time":/ { split($3, v, /[:,]/); time = v[2] + 0 }
        /"time_unit":/ { if (median) print name, time, $4; median = 0 }' "$work/$name.json")
done

in_process() {   # figure, benchmark, target in ms, what is needed
    local value=${bench_median_us[$2]:-}
    if [ -n "$value" ]; then
        add_row "$1" "$(awk -v v="$value" 'BEGIN { printf "%.3f", v / 1000 }')" ms "$3"
    else
        add_row "$1" "" ms "$3" "$2 not built (needs $4)"
    fi
}
in_process "recorder cycle, in process: sweep of 1236 arcs + reveal" "programs_bench: BM_RecorderCycle" 0.5 "draw and blocks"
in_process "viewer reveal, in process: clear + 349 captures/places" "programs_bench: BM_ViewerReveal" 0.1 "blocks"
in_process "visible page to window pixels, whole frame at 933x700" "window_bench: whole_frame/933/700/0/1" 0.3 "the window host"
in_process "the crt look, whole frame at 1440x1080 (SSSE3)" "window_bench: whole_frame/1440/1080/1/1" 4 "the window host"
in_process "the crt look, whole frame at 1440x1080 (plain)" "window_bench: whole_frame/1440/1080/1/0" - "the window host"
in_process "visible page to 640x350 pixels, page only" "window_bench: expand_visible_page" 0.3 "the window host"
in_process "a sweep step's frame (the changed band only)" "window_bench: sweep_step" 0.3 "the window host"

# ---- The recorder as a whole, at full speed -----------------------------------

echo "== whole programs"
if [ -x "$bin/recorder" ]; then
    # Poll 1 + 620 k is the main loop's poll after k cycles (sweep and restore).
    for _ in $(seq "$runs"); do
        clock_into start
        EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS=62001:Esc "$bin/recorder" </dev/null >/dev/null 2>&1
        clock_into end
        echo $((end - start))
    done >"$work/cycles"
    add_row "recorder cycle, whole program: 100 cycles / 100" \
        "$(median <"$work/cycles" | awk '{ printf "%.3f", $1 / 100 / 1e3 }')" ms 0.7 \
        "start and face included"
else
    add_row "recorder cycle, whole program: 100 cycles / 100" "" ms 0.7 "build/bin/recorder not built yet"
fi

# ---- Ratios measured in the same run ---------------------------------------------

# The cost of a recorder cycle, start and face left out, for each way of running it
# named: in each round a run of 1 and one of 1001 cycles, the difference over 1000
# (opening a window varies by tens of milliseconds, more than 100 cycles take).
# The ways take turns within a round: this machine drifts between fast and slow
# spells that last seconds, and a round is over well within one, so ways compared
# round by round meet the machine alike. Ways: headless, window (whole programs at
# EGA_SPEED=max; poll 1 + 620 k is the main loop's poll after k cycles) and
# in_process (bench/recorder_cycles). All run on the same core, the last one given, so that
# no way gains or loses by where it lands. Leaves each way's figures, one a round,
# in $work/cycles-WAY, and sets cycle_ms[way] to their median in milliseconds; on
# a failure it stops with the reason in `why`.
declare -A cycle_ms
cycle_runs=${CYCLE_RUNS:-11}
on_one_core=()
# The last of the cores this script may run on (under taskset, a few of the machine's).
last_core=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)
last_core=${last_core##*,}
last_core=${last_core##*-}
command -v taskset >/dev/null && on_one_core=(taskset -c "$last_core")
cycles_ms() {   # way...
    local way cycles start end short
    for way in "$@"; do : >"$work/cycles-$way"; unset "cycle_ms[$way]"; done
    for _ in $(seq "$cycle_runs"); do
        for way in "$@"; do
            for cycles in 1 1001; do
                clock_into start
                if [ "$way" = in_process ]; then
                    "${on_one_core[@]}" "$build/bench/recorder_cycles" "$cycles" >/dev/null 2>"$work/err"
                else
                    EGA_DISPLAY=$way EGA_SPEED=max EGA_KEYS=$((620 * cycles + 1)):Esc "${on_one_core[@]}" "$bin/recorder" \
                        </dev/null >/dev/null 2>"$work/err"
                fi || { why "$way: ended with status $?: $(head -c 200 "$work/err")"; return; }
                clock_into end
                if [ "$cycles" = 1 ]; then short=$((end - start))
                else awk -v a="$short" -v b="$((end - start))" 'BEGIN { printf "%.4f\n", (b - a) / 1000 / 1e3 }' >>"$work/cycles-$way"; fi
            done
        done
    done
    for way in "$@"; do cycle_ms[$way]=$(median <"$work/cycles-$way"); done
}

# The median over the rounds of one way's cycle against another's in the same round.
cycle_ratio() {   # way, other way
    paste "$work/cycles-$1" "$work/cycles-$2" | awk '$2 > 0 { printf "%.3f\n", $1 / $2 }' | median
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b }'; }
ratio_row() {   # figure, value (µs or ms, as the other), the other, target, what the other is
    if [ -n "$2" ] && [ -n "$3" ]; then add_row "$1" "$(ratio "$2" "$3")" "×" "$4" "$5"
    else add_row "$1" "" "×" "$4" "needs $5"; fi
}
cycle_us=${bench_median_us[programs_bench: BM_RecorderCycle]:-}
floor_us=${bench_median_us[programs_bench: BM_FloorRecorderCycleByBytes]:-}
pixel_floor_us=${bench_median_us[programs_bench: BM_FloorRecorderCycle]:-}
cairo_us=${bench_median_us[programs_bench: BM_CairoRecorderCycle]:-}
recorder_reveal_us=${bench_median_us[programs_bench: BM_RecorderReveal]:-}
recorder_reveal_floor_us=${bench_median_us[programs_bench: BM_FloorRecorderReveal]:-}
viewer_us=${bench_median_us[programs_bench: BM_ViewerReveal]:-}
viewer_floor_us=${bench_median_us[programs_bench: BM_FloorViewerReveal]:-}
ratio_row "recorder cycle in process / its floor loops" "$cycle_us" "$floor_us" 2.5 "floor ${floor_us:-?} µs"
ratio_row "  the same against the floor written per lit pixel" "$cycle_us" "$pixel_floor_us" - "floor ${pixel_floor_us:-?} µs"
ratio_row "recorder cycle in process / cairo, same arcs + row copies" "$cycle_us" "$cairo_us" 0.05 "cairo ${cairo_us:-?} µs"
ratio_row "recorder reveal in process / its floor loops" "$recorder_reveal_us" "$recorder_reveal_floor_us" 2.5 \
    "floor ${recorder_reveal_floor_us:-?} µs"
ratio_row "viewer reveal in process / its floor loops" "$viewer_us" "$viewer_floor_us" 2.5 "floor ${viewer_floor_us:-?} µs"
if [ -x "$bin/recorder" ] && [ -x "$build/bench/recorder_cycles" ]; then
    echo "-- recorder: cycles headless and in process, start left out"
    cycles_ms headless in_process
    add_row "recorder cycle, whole program headless / in process" "$(cycle_ratio headless in_process)" "×" 1.1 \
        "${cycle_ms[headless]:-?} against ${cycle_ms[in_process]:-?} ms, round by round"
else
    ratio_row "recorder cycle, whole program headless / in process" "" "" 1.1 "the recorder and bench/recorder_cycles"
fi

# The same for the viewer's reveal: in each round the whole viewer headless, run
# with a G at each of polls 1 to 2000 and with none, and bench/viewer_reveals with
# 2000 reveals and none, each difference over 2000, the ways taking turns. Both
# run next to the picture set, on the same core as the cycles.
declare -A reveal_ms
reveal_keys="$(for poll in $(seq 2000); do printf '%d:g ' "$poll"; done)"
reveals_ms() {
    local way reveals start end short
    for way in headless in_process; do : >"$work/reveals-$way"; done
    for _ in $(seq "$cycle_runs"); do
        for way in headless in_process; do
            for reveals in 0 2000; do
                clock_into start
                if [ "$way" = in_process ]; then
                    (cd "$bin" && "${on_one_core[@]}" "$build/bench/viewer_reveals" "$reveals" >/dev/null 2>"$work/err")
                elif [ "$reveals" = 0 ]; then
                    (cd "$bin" && EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS=1:Esc "${on_one_core[@]}" "$bin/viewer" \
                        </dev/null >/dev/null 2>"$work/err")
                else
                    (cd "$bin" && EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS="${reveal_keys}2001:Esc" "${on_one_core[@]}" \
                        "$bin/viewer" </dev/null >/dev/null 2>"$work/err")
                fi || { why "$way: ended with status $?: $(head -c 200 "$work/err")"; return; }
                clock_into end
                if [ "$reveals" = 0 ]; then short=$((end - start))
                else awk -v a="$short" -v b="$((end - start))" 'BEGIN { printf "%.5f\n", (b - a) / 2000 / 1e3 }' >>"$work/reveals-$way"; fi
            done
        done
    done
    for way in headless in_process; do reveal_ms[$way]=$(median <"$work/reveals-$way"); done
}
if [ -x "$bin/viewer" ] && [ -x "$build/bench/viewer_reveals" ]; then
    echo "-- viewer: reveals headless and in process, start left out"
    reveals_ms
    add_row "viewer reveal, whole program headless / in process" \
        "$(paste "$work/reveals-headless" "$work/reveals-in_process" | awk '$2 > 0 { printf "%.3f\n", $1 / $2 }' | median)" "×" 1.1 \
        "${reveal_ms[headless]:-?} against ${reveal_ms[in_process]:-?} ms, round by round"
else
    ratio_row "viewer reveal, whole program headless / in process" "" "" 1.1 "the viewer and bench/viewer_reveals"
fi

# ---- Start to exit, headless ------------------------------------------------------

# Milliseconds from start to exit of a program, the median of `starts` runs
# interleaved with the empty C program's, and how much longer it takes.
starts=${STARTS:-200}
if [ -x "$bin/recorder" ] && [ -x "$build/bench/empty_program" ]; then
    : >"$work/start-program"
    : >"$work/start-empty"
    for _ in $(seq "$starts"); do
        clock_into a
        EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS=1:Esc "$bin/recorder" </dev/null >/dev/null 2>&1
        clock_into b
        "$build/bench/empty_program" </dev/null >/dev/null 2>&1
        clock_into c
        echo $((b - a)) >>"$work/start-program"
        echo $((c - b)) >>"$work/start-empty"
    done
    program_start=$(median <"$work/start-program" | awk '{ printf "%.2f", $1 / 1e3 }')
    empty_start=$(median <"$work/start-empty" | awk '{ printf "%.2f", $1 / 1e3 }')
    add_row "start to exit, recorder headless (EGA_KEYS=1:Esc)" "$program_start" ms \
        "$(awk -v b="$empty_start" 'BEGIN { printf "%.2f", b + 1 }')" "the empty C program: $empty_start ms"
    add_row "  the same, more than the empty C program's" \
        "$(awk -v a="$program_start" -v b="$empty_start" 'BEGIN { printf "%.2f", a - b }')" ms 1
else
    add_row "start to exit, recorder headless (EGA_KEYS=1:Esc)" "" ms "-" "recorder or empty_program not built"
    add_row "  the same, more than the empty C program's" "" ms 1 "recorder or empty_program not built"
fi

# ---- Peak memory ----------------------------------------------------------------

# Peak resident memory in MB of a program run with these settings, in `directory`.
peak_mb() {
    local directory=$1 program=$2
    shift 2
    (cd "$directory" && env "$@" /usr/bin/time -f "%M" -o "$work/peak" "$program" </dev/null >/dev/null 2>"$work/err")
    local status=$?
    if [ "$status" -ne 0 ]; then
        why "$(basename "$program") ended with status $status: $(head -c 200 "$work/err")"
        return
    fi
    tail -1 "$work/peak" | awk '{ printf "%.1f", $1 / 1024 }'
}

# ---- Under Xvfb ----------------------------------------------------------------

xvfb_pid=
start_xvfb() {
    command -v Xvfb >/dev/null || return 1
    # -noreset: a server that resets when its last client leaves keeps the next
    # program waiting some 45 ms, which would fall on the window figures.
    exec 3< <(exec Xvfb -displayfd 1 -noreset -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
    xvfb_pid=$!
    local number
    read -r -t 10 number <&3 || return 1
    export DISPLAY=:$number
}
stop_xvfb() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; xvfb_pid=; }

# The build's helpers (bench/CMakeLists.txt).
first_frame_lib=$build/bench/first_frame.so
[ -f "$first_frame_lib" ] || first_frame_lib=
escape_timer=$build/bench/escape_timer
[ -x "$escape_timer" ] || escape_timer=

# Waits (up to 5 s) for a file to appear.
wait_for_file() {
    for _ in $(seq 500); do
        [ -s "$1" ] && return 0
        sleep 0.01
    done
    return 1
}

# Milliseconds from the start of a program to its first frame handed to the display.
first_frame_ms() {
    local directory=$1 program=$2 mark=$work/first-frame
    rm -f "$mark"
    local start
    clock_into start
    (cd "$directory" && FIRST_FRAME_FILE=$mark LD_PRELOAD=$first_frame_lib EGA_DISPLAY=window \
        exec "$program" </dev/null >/dev/null 2>"$work/err") &
    local pid=$!
    if wait_for_file "$mark"; then
        awk -v a="$start" -v b="$(cat "$mark")" 'BEGIN { printf "%.1f\n", (b / 1e3 - a) / 1e3 }'
    else
        why "no frame within 5 s: $(head -c 200 "$work/err")"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# Milliseconds from ESC typed into the program's window to the process's end. xdotool
# finds and focuses the window; the key itself goes through the same XTEST
# extension from escape_timer, whose clock starts as the key is sent (xdotool's
# own start, tens of milliseconds on a busy machine, would swamp the figure).
escape_ms() {
    local directory=$1 program=$2 mark=$work/escape-frame
    rm -f "$mark"
    (cd "$directory" && FIRST_FRAME_FILE=$mark LD_PRELOAD=$first_frame_lib EGA_DISPLAY=window \
        exec "$program" </dev/null >/dev/null 2>"$work/err") &
    local pid=$!
    if ! wait_for_file "$mark"; then
        why "no frame within 5 s: $(head -c 200 "$work/err")"
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return
    fi
    local window
    window=$(timeout 5 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1)
    [ -n "$window" ] && timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null
    # Into the steady state: the recorder reads no key before its first reveal is
    # over, the viewer none before its menu.
    case $(basename "$program") in recorder) sleep 3 ;; *) sleep 0.3 ;; esac
    if ! "$escape_timer" "$pid" 2>"$work/timer"; then
        why "$(cat "$work/timer")"
        kill "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
}

# Share of one core used by a program over CPU_SECONDS at speed 1, after its start.
cpu_percent() {
    local directory=$1 program=$2
    shift 2
    (cd "$directory" && exec env "$@" EGA_SPEED=1 "$program" </dev/null >/dev/null 2>"$work/err") &
    local pid=$!
    sleep 3   # past the start and the recorder's face
    local ticks before after
    ticks=$(getconf CLK_TCK)
    if ! before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null); then
        wait "$pid"
        why "$(basename "$program") ended early with status $?: $(head -c 200 "$work/err")"
        return
    fi
    sleep "$cpu_seconds"
    after=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null)
    kill -TERM "$pid"
    wait "$pid"
    [ -n "$after" ] && awk -v u=$((after - before)) -v t="$ticks" -v s="$cpu_seconds" \
        'BEGIN { printf "%.2f\n", 100 * u / t / s }'
}

# The programs and where each runs: the viewer next to its picture set.
programs=()
[ -x "$bin/recorder" ] && programs+=(recorder)
[ -x "$bin/viewer" ] && programs+=(viewer)
missing() { echo "build/bin/$1 not built yet"; }

for program in recorder viewer; do
    what=$program
    [ "$program" = viewer ] && what="viewer at its menu"
    if [ -x "$bin/$program" ]; then
        echo "-- $program: CPU headless (${cpu_seconds} s)"
        add_row "CPU at EGA_SPEED=1, $what, headless" \
            "$(cpu_percent "$bin" "$bin/$program" EGA_DISPLAY=headless)" % 2
        add_row "peak memory, $program, headless" \
            "$(peak_mb "$bin" "$bin/$program" EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS="g 62001:Esc")" MB 4
    else
        add_row "CPU at EGA_SPEED=1, $what, headless" "" % 2 "$(missing "$program")"
        add_row "peak memory, $program, headless" "" MB 4 "$(missing "$program")"
    fi
done

window_figures() {   # program, why not when empty
    local program=$1 why=${2:-} what=$1
    [ "$program" = viewer ] && what="viewer at its menu"
    if [ -n "$why" ]; then
        add_row "CPU at EGA_SPEED=1, $what, window under Xvfb" "" % 2 "$why"
        add_row "start to first frame, $program, Xvfb" "" ms 150 "$why"
        add_row "ESC typed to process ended, $program, Xvfb" "" ms 5 "$why"
        [ "$program" = recorder ] && add_row "recorder cycle at EGA_SPEED=max, window / headless" "" "×" 1.15 "$why"
        add_row "peak memory, $program, window under Xvfb" "" MB 64 "$why"
        return
    fi
    echo "-- $program: CPU in a window (${cpu_seconds} s), first frame, ESC"
    add_row "CPU at EGA_SPEED=1, $what, window under Xvfb" \
        "$(cpu_percent "$bin" "$bin/$program" EGA_DISPLAY=window)" % 2
    if [ -n "$first_frame_lib" ]; then
        for _ in $(seq "$runs"); do first_frame_ms "$bin" "$bin/$program"; done >"$work/first"
        add_row "start to first frame, $program, Xvfb" "$(median <"$work/first")" ms 150
    else
        add_row "start to first frame, $program, Xvfb" "" ms 150 "bench/first_frame.so not built"
    fi
    if command -v xdotool >/dev/null && [ -n "$first_frame_lib" ] && [ -n "$escape_timer" ]; then
        for _ in $(seq "$runs"); do escape_ms "$bin" "$bin/$program"; done >"$work/escape"
        add_row "ESC typed to process ended, $program, Xvfb" "$(median <"$work/escape")" ms 5
    else
        add_row "ESC typed to process ended, $program, Xvfb" "" ms 5 "needs xdotool and bench/escape_timer"
    fi
    if [ "$program" = recorder ]; then
        echo "-- recorder: cycles in a window and headless, start left out"
        cycles_ms window headless
        add_row "recorder cycle at EGA_SPEED=max, window / headless" "$(cycle_ratio window headless)" "×" 1.15 \
            "${cycle_ms[window]:-?} against ${cycle_ms[headless]:-?} ms, round by round"
    fi
    add_row "peak memory, $program, window under Xvfb" \
        "$(peak_mb "$bin" "$bin/$program" EGA_DISPLAY=window EGA_SPEED=max EGA_KEYS="g 62001:Esc")" MB 64
}

if start_xvfb; then
    for program in recorder viewer; do
        if [ -x "$bin/$program" ]; then window_figures "$program"
        else window_figures "$program" "$(missing "$program")"; fi
    done
    stop_xvfb
else
    for program in recorder viewer; do window_figures "$program" "no Xvfb"; done
fi

# ---- The table -----------------------------------------------------------------

echo
echo "== figures ($(nproc) cores seen, load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-58s %14s  %-10s %s\n' figure measured target verdict
printf '%s\n' "${rows[@]}"
echo
echo "Every benchmark's median (µs):"
for name in "${!bench_median_us[@]}"; do printf '  %-50s %12s\n' "$name" "${bench_median_us[$name]}"; done | sort
