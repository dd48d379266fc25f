#!/usr/bin/env bash
# Runs pellix-scan --plugin Brenmar-LQSeries in a HOME of its own with a small log ring of its own
# and checks what it printed against what it left on disk: the simulated RE240 brought up, ten
# items with the scenario's E-13B code lines as the library reads them, an image file set whose
# files hold exactly the images it reported, and nothing left running.
# check-scan-lq.sh <pellix-scan> <scenario>
set -euo pipefail
program=$1
scenario=$2
source "$(dirname "$0")/scan-check-home.sh"
scan_home PxScanLqCheck

out=$(HOME="$home" PELLIX_IQA_LOG_NAME="$iqa_ring" PELLIX_BRENMAR_TIME_SCALE=20 \
    "$program" --plugin Brenmar-LQSeries --items 10 --run-folder "$home/run" --scenario "$scenario")
echo "$out"
fail() { echo "check-scan-lq: $*" >&2; exit 1; }

grep -q '^scanner .* Re240, serial number RE0A100002400101,' <<<"$out" || fail "no scanner line"

# The library's magnetic line begins with its marker "E"; the plug-in writes the E-13B symbols as
# d (transit), b (amount), c (on-us) and - (dash).
expected=$(sed -n 's/^codeline=//p' "$scenario" | sed 's/^/E/' | tr ':;<=' 'dbc-')
[ "$(wc -l <<<"$expected")" -eq 10 ] || fail "the scenario has not 10 code lines"

# Item lines: id, pocket, code line, front bitonal / grey, rear bitonal / grey.
items=$(grep -E '^ +[0-9]+ +[0-9]+ +E' <<<"$out") || fail "no item lines"
[ "$(wc -l <<<"$items")" -eq 10 ] || fail "not 10 items"
paste -d '|' <(cat <<<"$expected") <(cat <<<"$items") | awk -F'|' '{
    split($2, w, " ")
    if (w[1] != NR) { print "item " NR " has id " w[1]; exit 1 }
    if (w[2] != 1) { print "item " NR " in pocket " w[2]; exit 1 }
    if (w[3] != $1) { print "item " NR " code line " w[3] ", not " $1; exit 1 }
    if (w[4] <= 0 || w[6] <= 0 || w[7] <= 0 || w[9] <= 0) { print "item " NR " lacks an image"; exit 1 }
}' >&2 || fail "item lines"
grep -q '^10 items in their pockets; transport shut down$' <<<"$out" || fail "no clean end"
grep -q '^no thread and no named semaphore left$' <<<"$out" || fail "the shut-down left something behind"

set_path="$home/run/images/RUN1/SCAN0001"
size() { stat -c %s "$1"; }
[ -e "$set_path.EOF" ] || fail "the set was not closed as complete"
[ "$(size "$set_path.IDX")" -eq $((512 + 10 * 512)) ] || fail ".IDX size $(size "$set_path.IDX")"
for kind in "FIM 4" "FI2 6" "RIM 7" "RI2 9"; do
    set -- $kind
    bytes=$(awk -v column="$2" '{ sum += $column } END { print 512 + sum }' <<<"$items")
    [ "$(size "$set_path.$1")" -eq "$bytes" ] || fail ".$1 size $(size "$set_path.$1"), expected $bytes"
done
