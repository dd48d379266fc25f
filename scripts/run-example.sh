#!/usr/bin/env bash
# Builds the system and runs the example application pellix-scan: it loads libPellix.so from the
# example's layout, which holds the Tolvan plug-in over a simulated Scryon X, feeds ten items into
# their pockets and an image file set, and shuts down.
# Arguments go to pellix-scan (--run-folder <folder>, --items <count>, --library <file>,
# --scenario <file>).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p build
log=build/run-example-build.log
echo "Building into build/ (log in $log) ..."
if ! scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "run-example: the build failed; the whole log is in $log" >&2
    exit 1
fi
exec build/examples/pellix-scan "$@"
