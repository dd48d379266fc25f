#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, then AddressSanitizer with
# UndefinedBehaviorSanitizer, then ThreadSanitizer on the threaded libraries, then each fuzz
# target for a short while. Fails on the first failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
fuzz_seconds=${PELLIX_FUZZ_SECONDS:-10}

step() { printf '\n=== %s ===\n' "$*"; }

step "build"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

step "build with AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DPELLIX_SANITIZE=address,undefined -DPELLIX_BUILD_BENCH=OFF
step "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$root/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 -LE no-asan

step "build with ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLIX_SANITIZE=thread -DPELLIX_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target all_tests
step "threaded tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 -L tsan --no-tests=ignore

step "fuzz targets, ${fuzz_seconds} s each"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLIX_FUZZ=ON \
    -DBUILD_TESTING=OFF -DPELLIX_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target all_fuzzers
if compgen -G "build-fuzz/fuzzers/*" >/dev/null; then
    mkdir -p build-fuzz/corpus
    ls build-fuzz/fuzzers/* | xargs -P "$jobs" -I{} bash -c '
        name=$(basename "$1"); corpus=build-fuzz/corpus/$name; mkdir -p "$corpus"
        seeds=fuzz/seeds/$name; [ -d "$seeds" ] || seeds=
        if "$1" -max_total_time='"$fuzz_seconds"' -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
               -artifact_prefix="build-fuzz/$name-" "$corpus" $seeds >"build-fuzz/$name.log" 2>&1; then echo "fuzz $name: ok"
        else echo "fuzz $name: FAILED"; tail -n 40 "build-fuzz/$name.log"; exit 1; fi' _ {}
fi
step "all tests passed"
