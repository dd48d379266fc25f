#!/usr/bin/env bash
# Runs pellix-scan --plugin Morrow-MRT4 in a HOME of its own with a small log ring of its own and
# checks what it printed against what it left on disk: ten items with the scenario's E-13B code
# lines as the plug-in writes them, bitonal front and rear images in an image file set whose files
# hold exactly the images it reported, no page file left behind, and nothing left running.
# check-scan-mrt4.sh <pellix-scan> <scenario>
set -euo pipefail
program=$1
scenario=$2
source "$(dirname "$0")/scan-check-home.sh"
scan_home PxScanMrt4Check
mkdir -p "$home/pages"

out=$(HOME="$home" PELLIX_IQA_LOG_NAME="$iqa_ring" PELLIX_MORROW_TIME_SCALE=20 PELLIX_MORROW_TMPDIR="$home/pages" \
    "$program" --plugin Morrow-MRT4 --items 10 --run-folder "$home/run" --scenario "$scenario")
echo "$out"
fail() { echo "check-scan-mrt4: $*" >&2; exit 1; }

grep -q '^scanner .*MR-T4, serial number MRT4-SIM-0001,' <<<"$out" || fail "no scanner line"

# The plug-in writes the E-13B symbols as d (transit), b (amount), c (on-us) and - (dash).
expected=$(sed -n 's/^document E13B //p' "$scenario" | tr ':;<=' 'dbc-')
[ "$(wc -l <<<"$expected")" -eq 10 ] || fail "the scenario has not 10 code lines"

# Item lines: id, pocket, code line, front bitonal / grey, rear bitonal / grey.
items=$(grep -E '^ +[0-9]+ +[0-9]+ +[dbc0-9-]+ ' <<<"$out") || fail "no item lines"
[ "$(wc -l <<<"$items")" -eq 10 ] || fail "not 10 items"
paste -d '|' <(cat <<<"$expected") <(cat <<<"$items") | awk -F'|' '{
    split($2, w, " ")
    if (w[1] != NR) { print "item " NR " has id " w[1]; exit 1 }
    if (w[2] != 1) { print "item " NR " in pocket " w[2]; exit 1 }
    if (w[3] != $1) { print "item " NR " code line " w[3] ", not " $1; exit 1 }
    if (w[4] <= 0 || w[7] <= 0) { print "item " NR " lacks an image"; exit 1 }
}' >&2 || fail "item lines"
grep -q '^10 items in their pockets; transport shut down$' <<<"$out" || fail "no clean end"
grep -q '^no thread and no named semaphore left$' <<<"$out" || fail "the shut-down left something behind"

set_path="$home/run/images/RUN1/SCAN0001"
size() { stat -c %s "$1"; }
[ -e "$set_path.EOF" ] || fail "the set was not closed as complete"
for kind in "FIM 4" "RIM 7"; do
    set -- $kind
    bytes=$(awk -v column="$2" '{ sum += $column } END { print 512 + sum }' <<<"$items")
    [ "$(size "$set_path.$1")" -eq "$bytes" ] || fail ".$1 size $(size "$set_path.$1"), expected $bytes"
done
[ -z "$(find "$home/pages" -type f)" ] || fail "page files left behind"
