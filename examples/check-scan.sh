#!/usr/bin/env bash
# Runs pellix-scan in a HOME of its own with a small log ring of its own, and checks what it
# printed against what it left on disk: the scanner brought up, ten items in turn in pockets 2 and 1
# with the code lines of the scenario, an image file set whose files hold
# exactly the images it reported, and nothing left running.
# check-scan.sh <pellix-scan> <scenario>
set -euo pipefail
program=$1
scenario=$2
source "$(dirname "$0")/scan-check-home.sh"
instance="PxScanCheckSx$$"
scan_home PxScanCheck

# The SX engine's single-instance semaphore gets a name of its own, so that a run beside it does
# not clash; it must be gone when the program ends.
# The Tolvan libraries and the simulated scanner run ten times faster than real time.
out=$(HOME="$home" PELLIX_IQA_LOG_NAME="$iqa_ring" PELLIX_SXENGINE_INSTANCE="$instance" PELLIX_TOLVAN_TIME_SCALE=10 \
    "$program" --run-folder "$home/run" --scenario "$scenario")
echo "$out"
fail() { echo "check-scan: $*" >&2; exit 1; }

# The scanner received its firmware, was identified and connected.
for step in "FW download succesfully" "Serial number: SX20261218" "SORTER_CONNECTED" "Tolvan Scryon X, serial number SX20261218"; do
    grep -q "^scanner .*$step" <<<"$out" || fail "no '$step' line"
done

# The scenario's code lines in the core's symbols (E-13B transit d, amount b, on-us c, dash -).
expected=$(sed -n 's/^Micr=//p' "$scenario" | tr ':;<=' 'dbc-')
[ "$(wc -l <<<"$expected")" -eq 10 ] || fail "the scenario has not 10 code lines"

# Item lines: id, pocket, code line (three words), front bitonal / grey, rear bitonal / grey.
items=$(grep -E '^ +[0-9]+ +[0-9]+ +c[0-9]+c ' <<<"$out") || fail "no item lines"
[ "$(wc -l <<<"$items")" -eq 10 ] || fail "not 10 items"
paste -d '|' <(cat <<<"$expected") <(cat <<<"$items") | awk -F'|' '{
    split($2, w, " ")
    if (w[1] != NR) { print "item " NR " has id " w[1]; exit 1 }
    if (w[2] != (NR % 2 ? 2 : 1)) { print "item " NR " in pocket " w[2]; exit 1 }
    if (w[3] " " w[4] " " w[5] != $1) { print "item " NR " code line " w[3] " " w[4] " " w[5] ", not " $1; exit 1 }
    if (w[6] <= 0 || w[8] <= 0 || w[9] <= 0 || w[11] <= 0) { print "item " NR " lacks an image"; exit 1 }
}' >&2 || fail "item lines"
grep -q '^10 items in their pockets; transport shut down$' <<<"$out" || fail "no clean end"
grep -q '^no thread and no named semaphore left$' <<<"$out" || fail "the shut-down left something behind"
[ ! -e "/dev/shm/sem.$instance" ] || fail "the engine's semaphore is left"

# The set: a 512-byte header in every file, one 512-byte index record per item, and each image
# file holding the item's images of its kind back to back.
set_path="$home/run/images/RUN1/SCAN0001"
grep -q "^image file set $set_path\$" <<<"$out" || fail "set path not printed"
size() { stat -c %s "$1"; }
[ -e "$set_path.EOF" ] || fail "the set was not closed as complete"
[ "$(size "$set_path.IDX")" -eq $((512 + 10 * 512)) ] || fail ".IDX size $(size "$set_path.IDX")"
for kind in "FIM 6" "FI2 8" "RIM 9" "RI2 11"; do
    set -- $kind
    bytes=$(awk -v column="$2" '{ sum += $column } END { print 512 + sum }' <<<"$items")
    [ "$(size "$set_path.$1")" -eq "$bytes" ] || fail ".$1 size $(size "$set_path.$1"), expected $bytes"
    grep -qE "^  SCAN0001\.$1 +$bytes bytes\$" <<<"$out" || fail ".$1 not listed with its size"
done
