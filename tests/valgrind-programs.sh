#!/bin/bash
# Both programs under valgrind's memcheck on a short scripted run, headless: no
# invalid access, no use of uninitialised values, no leak, exit 0.
#   tests/valgrind-programs.sh [BUILD_DIR]
# Needs valgrind (Debian package valgrind).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build}/bin
command -v valgrind >/dev/null || { echo "valgrind-programs: valgrind is not installed (apt-get install valgrind)"; exit 2; }
logs=$(mktemp -d /tmp/valgrind-programs-XXXXXX)
failed=0
ran=0

# program, key script: runs it under memcheck in build/bin (the viewer's picture set is there).
check() {
    local program=$1 keys=$2
    if [ ! -x "$bin/$program" ]; then
        echo "$program: skipped, $bin/$program is not built"
        return
    fi
    ran=$((ran + 1))
    local log=$logs/$program.log
    (cd "$bin" && EGA_DISPLAY=headless EGA_SPEED=max EGA_KEYS="$keys" EGA_SNAPSHOT="$logs/$program.png" \
        valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
        --errors-for-leak-kinds=definite,indirect --track-origins=yes --log-file="$log" \
        "./$program" </dev/null >/dev/null 2>"$logs/$program.err")
    local status=$?
    local errors
    errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -1)
    local lost
    lost=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$log" | tail -1)
    if [ "$status" -eq 0 ] && [ "${errors:-1}" -eq 0 ]; then
        echo "$program: clean under memcheck (keys '$keys'): 0 errors, definitely lost ${lost:-0} bytes, exit 0"
    else
        failed=1
        echo "$program: FAIL under memcheck (keys '$keys'): exit $status, ${errors:-?} errors; log $log"
        grep -m20 "==[0-9]*== [A-Z]" "$log"
    fi
}

# The recorder: face, reveal, two whole sweeps with their restores, ESC in the third.
check recorder "1500:Esc"
# The viewer: load, menu, a reveal, a clear, another reveal, ESC.
check viewer "g e G Esc"
[ "$ran" -gt 0 ] || { echo "valgrind-programs: neither program is built"; exit 2; }
[ "$failed" -eq 0 ] && rm -rf "$logs"
exit $failed
