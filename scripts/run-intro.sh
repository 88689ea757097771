#!/usr/bin/env bash
# Installs what is missing, builds the intro and runs it: full screen with music where there is
# a display; on a machine without one it records the first seconds instead (one video,
# intro.mp4, with the sound) and says where it went.
# Arguments are passed to the intro (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --with-ffmpeg
# ccache hits across clones of the repository (CI builds a fresh clone each time)
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target intro

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" || $# -gt 0 ]]; then
    exec build/release/intro/app/intro "$@"
fi
out=$PWD/out/recording
echo "no display: recording the first 10 seconds of the intro to $out"
rm -rf "$out"
build/release/intro/app/intro --record "$out" --seconds 10
