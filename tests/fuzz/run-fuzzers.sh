#!/bin/bash
# Builds the fuzzers (clang++ with libFuzzer, ASan and UBSan, in build-fuzz/) and
# runs each for SECONDS, one after the other, on its seed corpus.
#   tests/fuzz/run-fuzzers.sh SECONDS [fuzzer ...]     (default: all)
# Needs clang-14 and libclang-rt-14-dev. Exits 1 when a fuzzer finds a crash, a
# sanitizer report, a leak or a hang; the input that did it is left in
# build-fuzz/findings/<fuzzer>/.
set -u
seconds=${1:?usage: run-fuzzers.sh SECONDS [fuzzer ...]}
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
compiler=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
[ -n "$compiler" ] || { echo "run-fuzzers: no clang++ found (install clang-14 libclang-rt-14-dev)"; exit 2; }

mkdir -p "$build"
cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 2; }
available=$(cd "$root/tests/fuzz" && ls *_fuzz.cpp | sed 's/\.cpp$//')
wanted=${*:-$available}
for name in $wanted; do
    if ! cmake --build "$build" --target "$name" -j"$(nproc)" >"$build/$name.build.log" 2>&1; then
        cat "$build/$name.build.log"
        exit 2
    fi
done

failed=0
for name in $wanted; do
    corpus=$build/corpus/$name
    findings=$build/findings/$name
    mkdir -p "$corpus" "$findings"
    # The committed seeds stay as they are; what the run learns goes to the build's copy.
    cp -n "$root/tests/fuzz/corpus/${name%_fuzz}"/* "$corpus"/ 2>/dev/null
    log=$build/$name.log
    # The terminal's input is fed far more than the 4096 bytes libFuzzer keeps to by default.
    options=()
    [ "$name" = terminal_input_fuzz ] && options=(-max_len=65536)
    start=$(date +%s)
    (cd "$findings" && nice "$build/fuzzers/$name" "${options[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
        -print_final_stats=1 "$corpus" >"$log" 2>&1)
    status=$?
    elapsed=$(($(date +%s) - start))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    if [ "$status" -eq 0 ]; then
        echo "$name: pass, ${runs:-?} inputs in ${elapsed} s, no crash, no sanitizer report, no hang"
    else
        failed=1
        echo "$name: FAIL (status $status) after ${elapsed} s; see $log and $findings"
        grep -m5 "ERROR\|SUMMARY\|runtime error\|Test unit written" "$log"
    fi
done
exit $failed
