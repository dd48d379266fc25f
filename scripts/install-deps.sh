#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the example need. Raises itself with sudo
# when not run as root.
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
    exec sudo "$0" "$@"
fi
packages=(
    # toolchain
    cmake ninja-build g++ make binutils ccache clang clang-14 libclang-rt-14-dev lld
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev libopencv-imgproc-dev libleptonica-dev
    # images
    libtiff-dev libtiff-tools libjpeg-dev libturbojpeg0-dev libpng-dev zlib1g-dev libgif-dev netpbm
    # device libraries: PDF output, USB, drawing
    libhpdf-dev libusb-1.0-0-dev libwxgtk3.2-dev libsimpleini-dev picojson-dev
    # checks of PDF output, windows without a display, saved log archives
    poppler-utils xvfb xauth zip unzip
    # checks of XML records
    libxml2-utils
    # fonts with stable metrics for the drawing tests
    fonts-dejavu-core fonts-liberation2
    # the imprint font sheets, rendered at build time
    libfreetype-dev
)
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
