#!/usr/bin/env bash
# Runs brm-scan-example in a fresh folder: ten items, each with its four files written and the E-13B
# code line it was printed with (the library's marker "E" first, the fields' blanks closed up).
set -euo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
out=$("$1" "$folder" 2>/dev/null)
echo "$out"
[ "$(grep -c '^item .*: result 0, ' <<<"$out")" -eq 10 ]
# (here-strings, not pipes: grep -q leaves as soon as it matches, and under pipefail the writer's
# broken pipe would then decide the result)
! grep -q ' -1 bytes\| -1,' <<<"$out"
for i in $(seq 0 9); do
    line=$(printf 'E:122000065:%010d<%04d' $((4711 + i)) $((100 + i)))
    grep -q "^item $(printf '%2d' $((i + 1))): result 0, code line \"$line\"," <<<"$out" ||
        { echo "check-brm-scan: item $((i + 1)) does not read $line" >&2; exit 1; }
done
