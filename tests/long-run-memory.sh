#!/bin/bash
# The recorder headless at full speed for CYCLES sweeps (default 10 000), its
# resident memory sampled from /proc while it runs. Passes when the memory stays
# within 1 MB from cycle 100 on.
#   tests/long-run-memory.sh [CYCLES] [BUILD_DIR]
set -u
cycles=${1:-10000}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${2:-$root/build}/bin
[ -x "$bin/recorder" ] || { echo "long-run-memory: $bin/recorder is not built"; exit 2; }
samples=$(mktemp /tmp/long-run-memory-XXXXXX)
trap 'rm -f "$samples"' EXIT

# Poll 1 + 620 k is the main loop's poll after k cycles: ESC there ends cycle k.
start=$(date +%s%N)
EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS="$((1 + 620 * cycles)):Esc" "$bin/recorder" </dev/null >/dev/null 2>&1 &
pid=$!
# Until the shell's child has become the recorder, its memory is the shell's: the
# recorder's own clock starts there (at 0.1 ms a cycle, 100 cycles pass in less
# time than a loaded machine may take to start it).
while rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) && [ -n "$rss" ]; do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = recorder ]; then
        [ -s "$samples" ] || start=$(date +%s%N)
        echo "$(($(date +%s%N) - start)) $rss" >>"$samples"
        sleep 0.02
    fi
done
wait "$pid"
status=$?
total=$(($(date +%s%N) - start))

# Cycles run at an even pace, so a sample's time tells its cycle.
awk -v total="$total" -v cycles="$cycles" -v status="$status" '
    { cycle = $1 / total * cycles
      if (cycle < 100) { early = $2; next }
      n++; if (n == 1 || $2 < low) low = $2; if (n == 1 || $2 > high) high = $2
      if (n == 1) first = $2; last = $2 }
    END {
      printf "recorder, %d cycles headless at EGA_SPEED=max: %.2f s, %.3f ms a cycle, exit %d\n", cycles, total / 1e9, total / 1e6 / cycles, status
      if (n == 0) { print "no samples from cycle 100 on: too few cycles for this machine"; exit 1 }
      printf "resident memory from cycle 100 on, %d samples: first %d KB, last %d KB, lowest %d KB, highest %d KB\n", n, first, last, low, high
      spread = (high - low) / 1024
      verdict = (spread <= 1 && status == 0) ? "PASS" : "FAIL"
      printf "figure: resident memory spread %.2f MB (target <= 1 MB): %s\n", spread, verdict
      exit verdict != "PASS" }' "$samples"
