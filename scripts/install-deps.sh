#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the example need. Raises itself with sudo
# when not run as root.
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
    exec sudo "$0" "$@"
fi
packages=(
    # toolchain
    cmake ninja-build g++ make binutils ccache clang clang-14 libclang-rt-14-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
    # images
    libtiff-dev libtiff-tools libjpeg-dev libturbojpeg0-dev libpng-dev zlib1g-dev
)
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
