#!/usr/bin/env bash
# Builds the release artefacts into out/dist/:
#   - Debian packages of the Release build (build/release, the one scripts/test.sh tests), made
#     by CPack from its install components (packaging/CMakeLists.txt): orvo-intro,
#     orvo-music-tools, liborvo-musicN and liborvo-music-dev, each checked by lintian;
#   - orvo-web.zip: the pages of every web build in out/web (scripts/build-web.sh) with a
#     README on serving them, a _headers file and serve.py.
# ORVO_WEB=0 leaves the web bundle out. Lintian's errors and warnings fail the script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/release
dist=out/dist

scripts/install-deps.sh
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1

echo "== Release build =="
# The same options as scripts/test.sh's build, so either reuses the other's build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build"

rm -rf "$dist"
mkdir -p "$dist"

echo "== Debian packages =="
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB) | grep -E "package: |prepare_packages|finish_packages|Error|error"
cp "$build"/packages/*.deb "$dist"/
ls -l "$dist"/*.deb

echo "== lintian =="
# Running as root (CI) draws a notice from lintian; it changes nothing in its checks.
status=0
lintian --display-info --fail-on error,warning "$dist"/*.deb >"$build/lintian.log" 2>&1 || status=$?
grep -v "running with root" "$build/lintian.log" || true
if [[ $status -ne 0 ]]; then
    echo "package: lintian reports errors or warnings (status $status)"
    exit 1
fi
echo "lintian: no errors or warnings"

if [[ "${ORVO_WEB:-1}" == "0" ]]; then
    echo "package: the web bundle is left out (ORVO_WEB=0)"
    exit 0
fi

echo "== web bundle =="
scripts/build-web.sh >/dev/null
debs=("$dist"/*.deb)
version=$(dpkg-deb -f "${debs[0]}" Version)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
site=$stage/orvo-web
mkdir -p "$site"
cp -r out/web/. "$site"/
cp packaging/web/_headers packaging/web/serve.py "$site"/
sed "s/@VERSION@/$version/g" packaging/web/README.md >"$site"/README.md
# The same files give the same archive: one time stamp, no extra fields, a sorted list.
epoch=$(git log -1 --format=%ct 2>/dev/null || date +%s)
find "$site" -exec touch -h -d "@$epoch" {} +
(cd "$stage" && find orvo-web -print | LC_ALL=C sort | zip -q -X -@ "$root/$dist/orvo-web.zip")
unzip -l "$dist/orvo-web.zip" | tail -n +4 | head -n -2 | awk '{print "  " $4}'
echo "package: the artefacts are in $dist"
