# Compiler cache settings for every build of this checkout; sourced by scripts/build.sh,
# scripts/run-tests.sh and .ci/run with $root set to the checkout's root.
# The cache is keyed by the sources, not by the folder they sit in: paths under the root are
# hashed relative to it and the working folder is left out, so a second clone elsewhere (CI's)
# builds from what this one put in. The root itself is mapped out of debug information and
# __FILE__ by the top-level CMakeLists.txt (-ffile-prefix-map).
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=$root
    export CCACHE_NOHASHDIR=1
    # One run of the three trees (plain and the two sanitizer trees) puts about 0.5 GB into it,
    # compressed: room for several generations of the tree.
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-4G}
    # The shared test precompiled header holds the checkout's paths: the cache hashes the checksum
    # file the build writes beside it instead (cmake/pch-sum.sh).
    export CCACHE_PCH_EXTSUM=1
    # The depend mode: a miss compiles once, without a preprocessor run before it, and a hit is
    # found from the sources and the headers they read (joined units name their sources relative
    # to the root, cmake/PellixUnity.cmake, so they hit in another clone too).
    export CCACHE_DEPEND=1
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
