#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; does nothing when
# they are all present already (so repeated runs cost no apt-get update).
# ORVO_WEB=0 leaves out the web build's tools (Emscripten, Chromium); the browser tests then
# skip and say so.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
    # libraries of the platform layer
    libsdl2-dev libjpeg62-turbo-dev libfreetype-dev libfontconfig-dev libpng-dev fonts-liberation
    # the render tool's FLAC output
    libflac-dev
    # tests and benchmarks (flac decodes the render tool's output; tmux drives the terminal player)
    libgtest-dev libbenchmark-dev xvfb xdotool x11-utils imagemagick sox flac tmux
    # the Python example (ctypes and NumPy), run against the installed library
    python3 python3-numpy
    # release packages (scripts/package.sh): man pages from --help, package and desktop-entry
    # checks, the web bundle's archive
    dpkg-dev help2man lintian desktop-file-utils zip unzip
    # peers, measured in benchmarks and cross-checks only; the product never links them
    libopenmpt-dev openmpt123 libxmp-dev libgl-dev libosmesa6-dev libgl1-mesa-dri
)
if [[ "${ORVO_WEB:-1}" != "0" ]]; then
    # the web build (emcc needs acorn from node-acorn) and the browser that tests its pages
    packages+=(emscripten node-acorn chromium)
fi
if [[ "${1:-}" == "--with-ffmpeg" ]]; then
    packages+=(ffmpeg)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "installing: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
