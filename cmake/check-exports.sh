#!/usr/bin/env bash
# Compares the dynamic symbols a module defines with the expected list.
# Symbols the toolchain always adds (_init, _fini, sanitizer hooks) are ignored.
set -euo pipefail
# With a third argument "demangle" the names are compared as c++filt prints them.
module=$1 expected=$2 demangle=${3:-}
actual=$(nm -D --defined-only "$module" | awk '{print $3}' \
    | { grep -v -E '^(_init|_fini|_edata|_end|__bss_start|__asan_.*|__ubsan_.*|__sanitizer_.*|__lsan_.*)$' || true; } \
    | if [ "$demangle" = demangle ]; then c++filt; else cat; fi | LC_ALL=C sort -u)
wanted=$(grep -v -E '^\s*(#|$)' "$expected" | LC_ALL=C sort -u || true)
if [ "$actual" != "$wanted" ]; then
    echo "exports of $module differ from $expected:"
    diff <(echo "$wanted") <(echo "$actual") || true
    exit 1
fi
echo "$(echo "$actual" | wc -l) exports as expected"
