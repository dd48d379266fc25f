#!/usr/bin/env bash
# Builds the system and runs the example program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
build/examples/pellix-example "$@"
