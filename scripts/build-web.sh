#!/usr/bin/env bash
# Builds the browser pages (the intro and the module player) with Emscripten into out/web/ and
# says how to serve them. The build itself lives in build/web, the C libraries it links in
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
emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_WERROR=ON \
    -DORVO_TESTS=OFF -DORVO_BENCH=OFF >/dev/null
cmake --build build/web

rm -rf out/web
mkdir -p out/web
cp -r build/web/site/. out/web/

echo "build-web: the pages are in out/web. Serve them and open them in a browser:"
echo "    cd out/web && python3 -m http.server --bind 127.0.0.1 8000"
echo "    then open http://127.0.0.1:8000/"
