#!/usr/bin/env bash
# Installs a build into a fresh prefix and builds the example against the installed player
# library through pkg-config, once with the shared and once with the static library, then plays
# a generated module with each for half a second on SDL's dummy sound driver.
# Usage: scripts/check-install.sh [BUILD_DIR]   (default build/release, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/xmplay bin/xmrender include/orvo-music/music.h; do
    [[ -e $prefix/$file ]] || { echo "check-install: $file was not installed"; exit 1; }
done
pc=$(find "$prefix" -name orvo-music.pc | head -1)
[[ -n $pc ]] || { echo "check-install: no orvo-music.pc"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir orvo-music)
[[ -e $libdir/liborvo-music.so && -e $libdir/liborvo-music.a ]] ||
    { echo "check-install: the shared or static library is missing in $libdir"; exit 1; }

cflags=$(pkg-config --cflags orvo-music)
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++17 examples/play_rows.cpp $cflags $(pkg-config --libs orvo-music) \
    -o "$prefix/play_rows_shared"
static_libs=$(pkg-config --static --libs orvo-music | sed 's/-lorvo-music/-Wl,-Bstatic -lorvo-music -Wl,-Bdynamic/')
# shellcheck disable=SC2086
c++ -std=c++17 examples/play_rows.cpp $cflags $static_libs -o "$prefix/play_rows_static"
if ldd "$prefix/play_rows_static" | grep -q orvo-music; then
    echo "check-install: the static build still needs the shared library"
    exit 1
fi

"$build/tools/xmgen/xmgen" demo "$prefix/demo.xm"
export SDL_AUDIODRIVER=dummy
for kind in shared static; do
    out=$(LD_LIBRARY_PATH=$libdir "$prefix/play_rows_$kind" "$prefix/demo.xm" 0.5)
    if ! grep -q '"orvo demo", 8 channels' <<<"$out" || ! grep -q "order   0 row   1$" <<<"$out"; then
        echo "check-install: the $kind example printed:"
        echo "$out"
        exit 1
    fi
done
if LD_LIBRARY_PATH=$libdir "$prefix/play_rows_shared" "$prefix/no-such.xm" 2>/dev/null; then
    echo "check-install: a missing file did not fail"
    exit 1
fi
echo "check-install: the example builds and plays against the installed library (shared, static)"
