#!/usr/bin/env bash
# Builds the browser pages (the intro and the module player) with Emscripten into out/web/ and
# says how to serve them: the single-threaded build in build/web, and the intro's threaded build
# (WebAssembly threads, for cross-origin isolated pages) in build/web-threads, whose program
# (web_intro_threads.*) goes beside the other's. The C libraries they link are built once into
# build/web-libraries (scripts/build-web-libraries.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v emcmake >/dev/null; then
    echo "build-web: Emscripten is not installed; run scripts/install-deps.sh (without ORVO_WEB=0)" >&2
    exit 1
fi
# emcc's JavaScript steps need acorn, which Debian's node-acorn puts here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1

scripts/build-web-libraries.sh # once: zlib, libpng, libjpeg-turbo and FreeType for the browser
for variant in web web-threads; do
    threads=OFF
    [[ $variant == web-threads ]] && threads=ON
    emcmake cmake -S . -B build/$variant -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_WERROR=ON \
        -DORVO_TESTS=OFF -DORVO_BENCH=OFF -DORVO_WEB_THREADS=$threads >/dev/null
    # The threaded build makes only the intro's program.
    cmake --build build/$variant $([[ $variant == web-threads ]] && echo --target web_intro)
done

rm -rf out/web
mkdir -p out/web
cp -r build/web/site/. out/web/
cp build/web-threads/site/web_intro_threads.* out/web/

echo "build-web: the pages are in out/web. Serve them and open them in a browser:"
echo "    scripts/serve-web.sh      (cross-origin isolated: the intro draws with threads)"
echo "    then open http://127.0.0.1:8000/"
