#!/bin/sh
# Compiler launcher of the shared test precompiled header: pch-sum.sh <root> <command...>.
# Runs the compile; for a precompiled header it then writes <header>.sum beside it, a checksum of
# what the header is made of: the compiler's version, the flags and every file it read, with the
# checkout's root left out. The compiler cache hashes that file (pch_external_checksum) in place
# of the header itself, which holds the checkout's absolute paths, so the objects that use it are
# served to a clone in another folder.
root=$1
shift
"$@" || exit
out=
dep=
compiler=
prev=
for arg in "$@"; do
    case $prev in
        -o) out=$arg ;;
        -MF) dep=$arg ;;
    esac
    case $arg in
        *ccache) ;;
        *) [ -n "$compiler" ] || compiler=$arg ;;
    esac
    prev=$arg
done
case $out in
    *.pch | *.gch) ;;
    *) exit 0 ;;
esac
strip_root() { awk -v root="$root/" '{ while ((i = index($0, root)) > 0) $0 = substr($0, 1, i - 1) substr($0, i + length(root)); print }'; }
{
    "$compiler" --version
    printf '%s\n' "$@"
    # Every file the header read (the depfile's prerequisites), with its content.
    if [ -n "$dep" ]; then
        sed -e '1s/^[^:]*://' -e 's/\\$//' "$dep" | tr ' ' '\n' | grep -v '^$' | sort -u |
            while read -r file; do
                printf '%s ' "$file"
                sha256sum <"$file"
            done
    fi
} | strip_root | sha256sum >"$out.sum.tmp" && mv "$out.sum.tmp" "$out.sum"
