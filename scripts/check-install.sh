#!/usr/bin/env bash
# Installs a build into a fresh prefix and builds the examples against the installed libraries
# through pkg-config, each with the shared and with the static library:
#   - examples/render.c (C99) on orvo-music alone: its link line names no sound device, window
#     system or SDL, shared or static, and it renders a generated module to a WAV file;
#   - examples/play_rows.cpp on orvo-music-output: plays the module for half a second on SDL's
#     dummy driver and prints its rows;
#   - examples/render.py renders the same module into a NumPy array through ctypes, the same
#     number of frames as render.c.
# It also compiles the installed headers as C99 with every warning an error, and checks that
# the shared objects export exactly the names their headers declare.
# Usage: scripts/check-install.sh [BUILD_DIR]   (default build/release, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check-install: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/xmplay bin/xmrender include/orvo-music/orvo_music.h \
    include/orvo-music/orvo_music_output.h; do
    [[ -e $prefix/$file ]] || fail "$file was not installed"
done
pc=$(find "$prefix" -name orvo-music.pc | head -1)
[[ -n $pc ]] || fail "no orvo-music.pc"
[[ -e $(dirname "$pc")/orvo-music-output.pc ]] || fail "no orvo-music-output.pc"
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir orvo-music)
for lib in liborvo-music liborvo-music-output; do
    [[ -e $libdir/$lib.so && -e $libdir/$lib.so.2 && -e $libdir/$lib.a ]] ||
        fail "$lib.so, .so.2 or .a is missing in $libdir"
done

# The headers as a C program sees them.
includedir=$(pkg-config --variable=includedir orvo-music)
for header in orvo_music.h orvo_music_output.h; do
    echo "#include <orvo-music/$header>" |
        cc -std=c99 -Wall -Wextra -pedantic -Werror -fsyntax-only -x c - \
            $(pkg-config --cflags orvo-music-output) ||
        fail "$header does not compile as C99"
done

# Exported names: exactly the functions each header declares.
declared() { grep -ohE '\borvo_[a-z0-9_]+\(' "$@" | tr -d '(' | sort -u; }
exported() { nm -D --defined-only "$1" | awk '$2 ~ /[TtWw]/ {print $3}' | sort -u; }
diff <(declared "$includedir/orvo-music/orvo_music.h") <(exported "$libdir/liborvo-music.so.2") ||
    fail "liborvo-music.so.2 exports other names than orvo_music.h declares (< declared, > exported)"
diff <(declared "$includedir/orvo-music/orvo_music_output.h") \
    <(exported "$libdir/liborvo-music-output.so.2") ||
    fail "liborvo-music-output.so.2 exports other names than orvo_music_output.h declares"

# A render to a file links no sound device, also statically.
device_libs='SDL|pulse|asound|X11|Xext|Xcursor|Xi|Xrandr|Xss|wayland|xkbcommon|decor|jack|sndio|pipewire'
for flags in "--libs" "--static --libs"; do
    if pkg-config $flags orvo-music | grep -qE -- "-l($device_libs)"; then
        fail "pkg-config $flags orvo-music names a sound-device library: $(pkg-config $flags orvo-music)"
    fi
done
# shellcheck disable=SC2046 # the flags are words
cc -std=c99 examples/render.c $(pkg-config --cflags --libs orvo-music) -o "$prefix/render_shared"
static() { # the pkg-config module's static link line, with its own libraries linked statically
    pkg-config --static --libs "$1" | sed -E 's/-l(orvo-music[a-z-]*)/-Wl,-Bstatic -l\1 -Wl,-Bdynamic/g'
}
# shellcheck disable=SC2046
cc -std=c99 examples/render.c $(pkg-config --cflags orvo-music) $(static orvo-music) \
    -o "$prefix/render_static"
for kind in shared static; do
    if ldd "$prefix/render_$kind" | grep -qE "lib($device_libs)"; then
        fail "the $kind render example loads a sound-device library: $(ldd "$prefix/render_$kind")"
    fi
done
ldd "$prefix/render_static" | grep -q orvo-music && fail "the static render still needs the shared library"

# shellcheck disable=SC2046
c++ -std=c++17 examples/play_rows.cpp $(pkg-config --cflags --libs orvo-music-output) \
    -o "$prefix/play_rows_shared"
# shellcheck disable=SC2046
c++ -std=c++17 examples/play_rows.cpp $(pkg-config --cflags orvo-music-output) \
    $(static orvo-music-output) -o "$prefix/play_rows_static"
ldd "$prefix/play_rows_static" | grep -q orvo-music && fail "the static play_rows still needs a shared library"

"$build/tools/xmgen/xmgen" demo "$prefix/demo.xm"
export SDL_AUDIODRIVER=dummy
# 8 orders of 64 rows of 6 ticks of 861 frames at 44100 Hz
frames=$((512 * 6 * 861))
for kind in shared static; do
    out=$(LD_LIBRARY_PATH=$libdir "$prefix/render_$kind" "$prefix/demo.xm" "$prefix/demo_$kind.wav")
    grep -q '"orvo demo", 8 channels' <<<"$out" && grep -q "$frames frames at 44100 Hz" <<<"$out" ||
        fail "the $kind render example printed: $out"
    [[ $(stat -c %s "$prefix/demo_$kind.wav") == $((44 + 4 * frames)) ]] ||
        fail "the $kind render example wrote $(stat -c %s "$prefix/demo_$kind.wav") bytes"
    out=$(LD_LIBRARY_PATH=$libdir "$prefix/play_rows_$kind" "$prefix/demo.xm" 0.5)
    if ! grep -q '"orvo demo", 8 channels' <<<"$out" || ! grep -q "order   0 row   1$" <<<"$out"; then
        fail "the $kind play_rows example printed: $out"
    fi
done
cmp -s "$prefix/demo_shared.wav" "$prefix/demo_static.wav" ||
    fail "the shared and the static render differ"
if LD_LIBRARY_PATH=$libdir "$prefix/render_shared" "$prefix/no-such.xm" "$prefix/x.wav" >/dev/null 2>&1; then
    fail "a missing file did not fail"
fi

# Debian's python3, where python3-numpy is installed (a python3 of another install may be first
# on the path).
python=/usr/bin/python3
[[ -x $python ]] || python=python3
out=$("$python" examples/render.py "$prefix/demo.xm" --library "$libdir/liborvo-music.so.2")
grep -q "array ($frames, 2) float32" <<<"$out" || fail "render.py printed: $out"
echo "check-install: the examples build (C, C++; shared, static) and play against the installed" \
    "libraries, render.py renders through ctypes, and the exports match the headers"
