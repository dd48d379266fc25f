#!/usr/bin/env bash
# pellix-scan never writes its logs through a link planted in the run folder: it stops with an
# error naming the log, before the core is loaded, and the file the link points at stays as it was.
# check-scan-links.sh <pellix-scan>
set -euo pipefail
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "check-scan-links: $*" >&2; exit 1; }

for log in oem.log console.log; do
    run="$home/run-$log"
    mkdir -p "$run"
    printf 'kept\n' >"$home/victim"
    ln -s "$home/victim" "$run/$log"
    status=0
    HOME="$home" timeout 60 "$program" --run-folder "$run" >"$home/out" 2>"$home/err" || status=$?
    [ "$status" -eq 1 ] || fail "$log: exit status $status, not 1"
    grep -qF "pellix-scan: cannot open $run/$log: " "$home/err" || fail "$log: no error naming the log: $(cat "$home/err")"
    [ "$(cat "$home/victim")" = kept ] || fail "$log: the linked file was written"
    [ -L "$run/$log" ] || fail "$log: the link was replaced"
    ! grep -q '^core ' "$home/out" || fail "$log: the core was loaded"
done
echo "check-scan-links: both logs refused through a link"
