#!/usr/bin/env bash
# pellix-scan as a new user meets it when something is wrong: a file it is given that cannot be read
# is refused before anything starts, and a transport that dies is followed by the lines of its logs
# that say why.
# check-scan-reasons.sh <pellix-scan> <scenario>
set -uo pipefail
program=$1
scenario=$2
source "$(dirname "$0")/scan-check-home.sh"
instance="PxScanReasonsSx$$"
scan_home PxScanReasons
fail() { echo "check-scan-reasons: $*" >&2; exit 1; }
run() {
    HOME="$home" PELLIX_IQA_LOG_NAME="$iqa_ring" PELLIX_SXENGINE_INSTANCE="$instance" "$program" "$@" \
        >"$home/out" 2>"$home/err"
}

# A scenario that does not exist, a folder, a core that does not exist: refused at once, nothing run.
for given in "--scenario /nonexistent.ini" "--scenario $home" "--library $home/libPellix.so"; do
    # shellcheck disable=SC2086
    run $given --run-folder "$home/run-refused" && fail "$given: answered 0"
    cat "$home/err"
    grep -q "^pellix-scan: cannot read the " "$home/err" || fail "$given: no 'cannot read' line"
    [ ! -s "$home/out" ] || fail "$given: the run started: $(cat "$home/out")"
    [ ! -e "$home/run-refused" ] || fail "$given: a run folder was made"
done
grep -q "^pellix-scan: cannot read the core $home/libPellix.so: No such file or directory$" "$home/err" ||
    fail "the core's reason"
run --scenario /nonexistent.ini --run-folder "$home/run-refused"
grep -qx "pellix-scan: cannot read the scenario /nonexistent.ini: No such file or directory" "$home/err" ||
    fail "the scenario's reason: $(cat "$home/err")"

# Device-list queries outside 5 to 10,000: the usage, nothing run.
for attempts in 4 10001 5x; do
    run --list-attempts "$attempts" --run-folder "$home/run-refused"
    [ $? = 2 ] || fail "--list-attempts $attempts: not refused with the usage"
    grep -q "^usage: pellix-scan .*--list-attempts <5-10000>" "$home/err" || fail "--list-attempts $attempts: no usage"
    [ ! -e "$home/run-refused" ] || fail "--list-attempts $attempts: a run folder was made"
done

# A scenario that can be read but that the simulated scanner refuses (a page it cannot read): the
# transport dies, and the simulated scanner's reason is printed from console.log, once.
sed 's/^Seed=\(.*\)$/Seed=\1\nFrontPng=missing-front.png/' "$scenario" >"$home/refused.ini"
grep -q "^FrontPng=missing-front.png" "$home/refused.ini" || fail "the refused scenario has no page"
# No scanner will ever be listed: the start-up gives up after the fewest queries it makes.
run --scenario "$home/refused.ini" --run-folder "$home/run" --list-attempts 5 && fail "a refused scenario answered 0"
cat "$home/err"
grep -q "^pellix-scan: the transport died" "$home/err" || fail "no 'transport died' line"
grep -q "^pellix-scan: the warnings and errors of its logs in $home/run:" "$home/err" || fail "no log lines"
[ "$(grep -c "^  console.log  *ScryonXSim: scenario $home/refused.ini not loaded: .*missing-front.png" "$home/err")" -eq 1 ] ||
    fail "the simulated scanner's reason is not printed once"
echo "check-scan-reasons: ok"
