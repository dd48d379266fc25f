#!/usr/bin/env bash
# Runs pellix-example on a ring of its own and checks the printed records; removes the ring after.
set -euo pipefail
example=$1
name="PxTestExample$$"
trap 'rm -f "/dev/shm/Global\\$name" "/dev/shm/Global\\${name}Lk" "/dev/shm/$name"' EXIT
out=$("$example" "$name")
echo "$out"
grep -q ' -> main(3)$' <<<"$out"
grep -q '   -> FeedItem(1, 2)$' <<<"$out"
grep -q '     -> ReadCodeLine(1)$' <<<"$out"
grep -q '       Micr = <t012345671<o 9876543210$' <<<"$out"
grep -q '     <- ReadCodeLine(1) returned <t012345671<o 9876543210$' <<<"$out"
grep -q '   <- FeedItem(3, 2) returned true$' <<<"$out"
grep -q ' <- main(3)$' <<<"$out"
[ "$(grep -c . <<<"$out")" -eq 21 ]
