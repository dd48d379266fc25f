#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, then AddressSanitizer with
# UndefinedBehaviorSanitizer, then ThreadSanitizer on the threaded libraries, then each fuzz
# target for a short while. Fails on the first failure. Prints, for each stage, its wall and CPU
# time, and at the end a table of them with the slowest tests of each tree.
# The plain tests run beside the AddressSanitizer build, and the AddressSanitizer tests beside the
# ThreadSanitizer build: the tests wait on devices and threads a good part of their time, and the
# build, run at a lower priority, takes what they leave of the processors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/ccache-env.sh
jobs=${PELLIX_JOBS:-$(nproc)}
# Fuzz runs share a wall-clock budget (PELLIX_FUZZ_BUDGET seconds, 240): each target runs
# budget x jobs / targets seconds, at least 2 and at most 10; PELLIX_FUZZ_SECONDS fixes it instead.
fuzz_budget=${PELLIX_FUZZ_BUDGET:-240}
times_dir=$(mktemp -d "${TMPDIR:-/tmp}/pellix-stages.XXXXXX")
trap 'rm -rf "$times_dir"' EXIT
stages=()
run_start=$(date +%s.%N)

# CPU seconds of this shell's finished children (read in this shell: a subshell has its own).
cpu_seconds() {
    times >"$times_dir/times.$BASHPID"
    awk 'NR == 2 {
        total = 0
        for (i = 1; i <= 2; i++) { split($i, p, "m"); total += p[1] * 60 + p[2] }
        printf "%.1f", total }' "$times_dir/times.$BASHPID"
}

# stage <name> <command...>: runs one stage and records its times. The command runs where errexit
# does not reach, so each stage function chains its steps itself.
stage() {
    local name=$1; shift
    printf '\n=== %s ===\n' "$name"
    local wall0 wall1 cpu_file
    cpu_file=$(mktemp "$times_dir/cpu.XXXXXX")
    wall0=$(date +%s.%N)
    local status=0
    # In a subshell of its own, whose children are the stage's alone: a stage beside it that ends
    # first is reaped by this shell and would be counted too.
    ( status=0; "$@" || status=$?; cpu_seconds >"$cpu_file"; exit "$status" ) || status=$?
    wall1=$(date +%s.%N)
    local wall cpu
    wall=$(awk -v a="$wall0" -v b="$wall1" 'BEGIN { printf "%.1f", b - a }')
    cpu=$(<"$cpu_file")
    local result=""
    [ "$status" = 0 ] || result="  FAILED"
    stages+=("$(printf '%-48s %9s %9s%s' "$name" "$wall" "$cpu" "$result")")
    printf '=== %s: %s s wall, %s s CPU%s ===\n' "$name" "$wall" "$cpu" "$result"
    return "$status"
}

# stage_beside <name> <command...>: starts a stage in the background; its output goes to a file
# that stage_join prints once it has ended, so that it does not mix with the stage beside it.
beside_pid=""
beside_name=""
stage_beside() {
    beside_name=$1
    ( status=0; stage "$@" || status=$?; printf '%s\n' "${stages[-1]}" >"$times_dir/beside.row"; exit $status ) \
        >"$times_dir/beside.out" 2>&1 &
    beside_pid=$!
}
# stage_join: waits for the stage started beside, prints its output and records its times.
stage_join() {
    local status=0
    wait "$beside_pid" || status=$?
    cat "$times_dir/beside.out"
    if [ -s "$times_dir/beside.row" ]; then
        stages+=("$(<"$times_dir/beside.row")  (beside the build above)")
    else
        stages+=("$(printf '%-48s %9s %9s  FAILED' "$beside_name" "" "")")
    fi
    rm -f "$times_dir/beside.row" "$times_dir/beside.out"
    beside_pid=""
    return "$status"
}
# low <command...>: runs a build at a lower priority than the tests running beside it.
low() { ( renice -n 10 -p "$BASHPID" >/dev/null; "$@" ); }

# run_ctest <tree> <ctest options...>: runs a tree's tests ($ctest_jobs at once, else $jobs) and
# keeps their times for the table. Tests that fail run once more, one at a time: the tree fails
# if any fails again; one that passes then is named in the table, with what its first run
# printed, so that it is looked into and never passes unseen.
run_ctest() {
    local tree=$1; shift
    local out=$times_dir/$tree.log
    local status=0
    ctest --test-dir "$tree" --output-on-failure -j "${ctest_jobs:-$jobs}" "$@" 2>&1 | tee "$out" || status=$?
    grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$out" |
        sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' |
        sort -rn | head -n 20 >"$times_dir/$tree.slowest" || true
    [ "$status" != 0 ] || return 0
    local failed
    failed=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$out")
    [ -n "$failed" ] || return "$status"
    local name
    for name in $failed; do
        # What the failing run printed: the lines after its result, up to the next test's line.
        awk -v n="$name" '
            found && ($0 ~ /^ *Start +[0-9]+: / || $0 ~ /Test +#[0-9]+: / || $0 ~ /^[0-9]+% tests passed/) { exit }
            found { print }
            $0 ~ /Test +#[0-9]+: / && index($0, ": " n " ") && !($0 ~ /Passed/) { found = 1; print }
            ' "$out" | tail -n 60 >"$times_dir/$tree.${name//\//_}.first" || true
    done
    printf '\n=== %s: running the failed tests again, one at a time ===\n' "$tree"
    if ctest --test-dir "$tree" --output-on-failure --rerun-failed -j 1 "$@" 2>&1 | tee "$times_dir/$tree.again"; then
        for name in $failed; do
            printf '%s (%s)\n' "$name" "$tree" >>"$times_dir/again.passed"
        done
        return 0
    fi
    cp "$times_dir/$tree.again" "$times_dir/$tree.failed"
    return "$status"
}

build_plain() { scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo; }
# The sanitizer trees are built with clang, which compiles them in about two thirds of the other
# compiler's time; one of them serves the sanitizer tests and the fuzz targets.
# A tree configured with the other compiler keeps it; start that one afresh.
clang_tree() {
    if [ -f "$1/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' "$1/CMakeCache.txt"; then
        rm -rf "$1"
    fi
}
# The sanitizer trees copy the plain tree's trained character dictionaries (the same bytes).
from_plain=-DPELLIX_GLYPH_DICTIONARIES_FROM=$root/build/morrow/drivers
build_asan() {
    clang_tree build-asan
    CC=clang CXX=clang++ scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DPELLIX_SANITIZE=address,undefined \
        -DPELLIX_FUZZ=ON -DPELLIX_BUILD_BENCH=OFF "$from_plain"
}
build_tsan() {
    clang_tree build-tsan
    CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLIX_SANITIZE=thread -DPELLIX_BUILD_BENCH=OFF \
        "$from_plain" >/dev/null &&
        cmake --build build-tsan -j "$jobs" --target all_tests
}
# The tests spend a good part of their time waiting on devices and threads, the sanitizer trees'
# most: twice as many as there are processors keeps the processors busy once the build beside them
# has ended.
test_jobs=$((jobs * 2))
tests_plain() { ctest_jobs=$test_jobs run_ctest build --timeout 300; }
sanitizer_test_jobs=$test_jobs
tests_asan() {
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$root/tests/lsan.supp \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest_jobs=$sanitizer_test_jobs run_ctest build-asan --timeout 600 -LE no-asan
}
tests_tsan() {
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
        ctest_jobs=$sanitizer_test_jobs run_ctest build-tsan --timeout 600 -L tsan --no-tests=ignore
}
fuzz_seconds_each() {
    if [ -n "${PELLIX_FUZZ_SECONDS:-}" ]; then echo "$PELLIX_FUZZ_SECONDS"; return; fi
    local count
    count=$(compgen -G "build-asan/fuzzers/*" | wc -l)
    awk -v b="$fuzz_budget" -v j="$jobs" -v n="$count" 'BEGIN {
        s = n > 0 ? int(b * j / n) : 10; if (s < 2) s = 2; if (s > 10) s = 10; print s }'
}
run_fuzzers() {
    compgen -G "build-asan/fuzzers/*" >/dev/null || return 0
    mkdir -p build-asan/corpus || return
    local fuzz_seconds
    fuzz_seconds=$(fuzz_seconds_each)
    echo "each fuzz target runs ${fuzz_seconds} s"
    # The fuzzer stops once more whole seconds than -max_total_time have passed (0 is no limit).
    local fuzz_limit=$((fuzz_seconds > 1 ? fuzz_seconds - 1 : 1))
    # Each target runs in a working folder of its own in the tree: what a library writes beside it
    # (trace files named relative to the working folder) stays out of the checkout.
    ls build-asan/fuzzers/* | xargs -P "$jobs" -I{} bash -c '
        top=$PWD; name=$(basename "$1"); corpus=$top/build-asan/corpus/$name; mkdir -p "$corpus"
        seeds=$top/fuzz/seeds/$name; [ -d "$seeds" ] || seeds=
        work=$top/build-asan/fuzz-work/$name; mkdir -p "$work"
        if (cd "$work" && "$top/$1" -max_total_time='"$fuzz_limit"' -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
               -artifact_prefix="$top/build-asan/$name-" "$corpus" $seeds) >"build-asan/$name.log" 2>&1; then echo "fuzz $name: ok"
        else echo "fuzz $name: FAILED"; tail -n 40 "build-asan/$name.log"; exit 1; fi' _ {}
}

print_table() {
    printf '\n=== stage times (%s jobs) ===\n' "$jobs"
    printf '%-48s %9s %9s\n' "stage" "wall s" "CPU s"
    printf '%s\n' "${stages[@]}"
    printf '%-48s %9s\n' "whole run" "$(awk -v a="$run_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')"
    local tree
    for tree in build build-asan build-tsan; do
        [ -s "$times_dir/$tree.slowest" ] || continue
        printf '\nslowest tests in %s (s):\n' "$tree"
        awk '{ printf "  %8.2f  %s\n", $1, $2 }' "$times_dir/$tree.slowest"
    done
    if [ -s "$times_dir/again.passed" ]; then
        printf '\nfailed, then passed when run again alone (look into these):\n'
        sed 's/^/  /' "$times_dir/again.passed"
        local first
        for first in "$times_dir"/*.first; do
            [ -s "$first" ] || continue
            printf '\n--- first run of %s ---\n' "$(basename "$first" .first)"
            cat "$first"
        done
    fi
    for tree in build build-asan build-tsan; do
        [ -s "$times_dir/$tree.failed" ] || continue
        printf '\n--- tests of %s that failed twice ---\n' "$tree"
        tail -n 120 "$times_dir/$tree.failed"
    done
}
trap '[ -z "$beside_pid" ] || kill "$beside_pid" 2>/dev/null; print_table; rm -rf "$times_dir"' EXIT

# A failure beside a build is reported once that build has ended (the build is not stopped).
stage "build" build_plain
stage_beside "tests" tests_plain
built=0
stage "build with AddressSanitizer and UndefinedBehaviorSanitizer" low build_asan || built=$?
stage_join
[ "$built" = 0 ] || exit "$built"
stage_beside "tests under AddressSanitizer and UndefinedBehaviorSanitizer" tests_asan
stage "build with ThreadSanitizer" low build_tsan || built=$?
stage_join
[ "$built" = 0 ] || exit "$built"
stage "threaded tests under ThreadSanitizer" tests_tsan
stage "fuzz targets" run_fuzzers
printf '\n=== all tests passed ===\n'
