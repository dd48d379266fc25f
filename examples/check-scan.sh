#!/usr/bin/env bash
# Runs pellix-scan in a HOME of its own with a small log ring of its own, and checks what it
# printed against what it left on disk: ten items in turn in pockets 2 and 3 with their code
# lines, and an image file set whose files hold exactly the images it reported.
set -euo pipefail
program=$1
home=$(mktemp -d)
ring="PxScanCheck$$"
# The image-quality library beside the core logs into a ring of its own too.
iqa_ring="PxScanCheckIqa$$"
trap 'rm -rf "$home"; rm -f "/dev/shm/Global\\$ring" "/dev/shm/Global\\${ring}Lk" "/dev/shm/$ring" "/dev/shm/$iqa_ring" "/dev/shm/sem.${iqa_ring}Semaphore"' EXIT
mkdir -p "$home/Quandor/Logging/Pellix"
printf '[Logging]\nName=%s\nNumberOfRecords=1000\nLengthOfRecord=256\n' "$ring" >"$home/Quandor/Logging/Pellix/Pellix.ini"

out=$(HOME="$home" PELLIX_IQA_LOG_NAME="$iqa_ring" "$program" --run-folder "$home/run")
echo "$out"
fail() { echo "check-scan: $*" >&2; exit 1; }

# Item lines: id, pocket, code line (three words), front bitonal / grey, rear bitonal / grey.
items=$(grep -E '^ +[0-9]+ +[0-9]+ +c[0-9]+c ' <<<"$out") || fail "no item lines"
[ "$(wc -l <<<"$items")" -eq 10 ] || fail "not 10 items"
awk '{
    if ($1 != NR) { print "item " NR " has id " $1; exit 1 }
    if ($2 != (NR % 2 ? 2 : 3)) { print "item " NR " in pocket " $2; exit 1 }
    if ($3 != "c" (1000 + NR) "c" || $4 != "d021000021d" || $5 != "123456789c") { print "item " NR " code line " $3 " " $4 " " $5; exit 1 }
    if ($6 <= 0 || $8 <= 0 || $9 <= 0 || $11 <= 0) { print "item " NR " lacks an image"; exit 1 }
}' <<<"$items" >&2 || fail "item lines"
grep -q '^10 items in their pockets; transport shut down$' <<<"$out" || fail "no clean end"

# The set: a 512-byte header in every file, one 512-byte index record per item, and each image
# file holding the item's images of its kind back to back.
set_path="$home/run/images/RUN1/SCAN0001"
grep -q "^image file set $set_path\$" <<<"$out" || fail "set path not printed"
size() { stat -c %s "$1"; }
[ -e "$set_path.EOF" ] || fail "the set was not closed as complete"
[ "$(size "$set_path.IDX")" -eq $((512 + 10 * 512)) ] || fail ".IDX size $(size "$set_path.IDX")"
for kind in "FIM 6" "FI2 8" "RIM 9" "RI2 11"; do
    set -- $kind
    expected=$(awk -v column="$2" '{ sum += $column } END { print 512 + sum }' <<<"$items")
    [ "$(size "$set_path.$1")" -eq "$expected" ] || fail ".$1 size $(size "$set_path.$1"), expected $expected"
    grep -qE "^  SCAN0001\.$1 +$expected bytes\$" <<<"$out" || fail ".$1 not listed with its size"
done
