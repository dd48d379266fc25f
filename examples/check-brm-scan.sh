#!/usr/bin/env bash
# Runs brm-scan-example in a fresh folder: ten items, each with its four files written.
set -euo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
out=$("$1" "$folder" 2>/dev/null)
echo "$out"
[ "$(echo "$out" | grep -c '^item .*: result 0, ')" -eq 10 ]
! echo "$out" | grep -q ' -1 bytes\| -1,'
