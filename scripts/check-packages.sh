#!/usr/bin/env bash
# Tries the release artefacts of scripts/package.sh as a user meets them: installs the Debian
# packages of out/dist on this machine with apt-get, runs the installed programs from their
# installed paths (every --version, intro --timedemo, xmplay --info, xmrender), builds the
# example of the -dev package through pkg-config (shared and static) and plays a module with it,
# checks the man pages, desktop entries and the web bundle, then removes the packages with
# apt-get purge and checks that none of their files is left. Needs root (or sudo).
# Usage: scripts/check-packages.sh [DIST_DIR]   (default out/dist)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dist=$(realpath "${1:-out/dist}")
module=$root/intro/data/intro_module.xm

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive SDL_AUDIODRIVER=dummy

debs=("$dist"/*.deb)
[[ -e ${debs[0]} ]] || { echo "check-packages: no packages in $dist"; exit 1; }
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
version=$(dpkg-deb -f "${debs[0]}" Version)
work=$(mktemp -d)

fail() {
    echo "check-packages: $*"
    exit 1
}
# True while dpkg holds any of the packages in any state but "not installed".
present() {
    local states
    states=$(dpkg-query -W -f='${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
    grep -q '^.[^n]' <<<"$states"
}
remove_packages() {
    $SUDO apt-get purge -y -q "${packages[@]}" >"$work/purge.log" 2>&1
}
cleanup() {
    local status=$?
    if present; then
        remove_packages || true
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT

# Every file the packages hold, to check after removal.
for deb in "${debs[@]}"; do
    dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|'
done >"$work/files"

echo "installing: ${packages[*]} $version"
$SUDO apt-get install -y -q --no-install-recommends "${debs[@]}" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "apt-get install failed"; }

# The man page sections (the intro's page takes a section of its own: the manpages package has
# an intro page in every plain section).
man_section() {
    case $1 in
    intro) echo 6orvo ;;
    installer) echo 6 ;;
    *) echo 1 ;;
    esac
}

cd "$work" # the intro's debug logs, if any, land here
for program in intro installer xmplay xmrender; do
    [[ $(command -v "$program") == /usr/bin/$program ]] || fail "$program is not /usr/bin/$program"
    out=$("/usr/bin/$program" --version)
    [[ $out == "$program $version" ]] || fail "$program --version printed \"$out\", not \"$program $version\""
    page=$(man -w "$(man_section "$program")" "$program") || fail "no man page of $program"
    [[ $page == /usr/share/man/* ]] || fail "the man page of $program is $page"
    grep -q "version" <<<"$(zcat "$page")" || fail "$program's man page lacks its options"
done
desktop-file-validate /usr/share/applications/orvo-intro.desktop \
    /usr/share/applications/orvo-installer.desktop || fail "a desktop entry is not valid"

out=$(timeout 300 /usr/bin/intro --timedemo 30) || fail "intro --timedemo 30 failed"
grep -q "^timedemo: 30 frames in" <<<"$out" || fail "intro --timedemo 30 printed: $out"
out=$(/usr/bin/xmplay --info "$module") || fail "xmplay --info failed"
grep -q "vuk 25 - red tube" <<<"$out" || fail "xmplay --info printed: $out"
/usr/bin/xmrender "$module" "$work/module.flac" --seconds 3 || fail "xmrender failed"
if command -v flac >/dev/null; then
    flac -s -t "$work/module.flac" || fail "xmrender's FLAC does not decode"
fi
[[ $(head -c 4 "$work/module.flac") == fLaC ]] || fail "xmrender did not write a FLAC file"

# The -dev package: its examples, built through pkg-config against the shared and the static
# libraries: the C one renders a module to a WAV file linking no sound device, the C++ one plays
# the first rows of a module on the sound device.
examples=/usr/share/doc/liborvo-music-dev/examples
for example in render.c play_rows.cpp render.py; do
    [[ -f $examples/$example ]] || fail "no $example in $examples"
done
for module_name in orvo-music orvo-music-output; do
    modversion=$(pkg-config --modversion "$module_name") || fail "pkg-config does not find $module_name"
    [[ $modversion == "$version" ]] || fail "pkg-config says $module_name $modversion, the packages $version"
done
static() { # a pkg-config module's static link line, with our own libraries linked statically
    pkg-config --static --libs "$1" | sed -E 's/-l(orvo-music[a-z-]*)/-Wl,-Bstatic -l\1 -Wl,-Bdynamic/g'
}
# shellcheck disable=SC2046 # the flags are words
cc -std=c99 "$examples/render.c" $(pkg-config --cflags --libs orvo-music) -o render_shared
# shellcheck disable=SC2046
cc -std=c99 "$examples/render.c" $(pkg-config --cflags orvo-music) $(static orvo-music) -o render_static
# shellcheck disable=SC2046
c++ -std=c++17 "$examples/play_rows.cpp" $(pkg-config --cflags --libs orvo-music-output) -o play_rows_shared
# shellcheck disable=SC2046
c++ -std=c++17 "$examples/play_rows.cpp" $(pkg-config --cflags orvo-music-output) \
    $(static orvo-music-output) -o play_rows_static
# (grep reads ldd's whole output: an early exit would fail the pipe)
for kind in shared static; do
    libraries=$(ldd "render_$kind")
    if [[ $kind == shared ]]; then
        grep -q -E "liborvo-music.so.* => (/usr)?/lib/" <<<"$libraries" || fail "render does not use the installed library"
    else
        ! grep -q orvo-music <<<"$libraries" || fail "the static render still needs the shared library"
    fi
    ! grep -q -E "libSDL2|libasound|libpulse|libX11" <<<"$libraries" || fail "the $kind render links a sound device"
    "./render_$kind" "$module" "render_$kind.wav" >/dev/null || fail "the $kind render failed"
    [[ $(head -c 4 "render_$kind.wav") == RIFF ]] || fail "the $kind render wrote no WAV file"
done
grep -q -E "orvo-music-output.* => (/usr)?/lib/" <<<"$(ldd play_rows_shared)" || fail "play_rows does not use the installed output library"
! grep -q orvo-music <<<"$(ldd play_rows_static)" || fail "the static play_rows still needs a shared library"
for kind in shared static; do
    out=$("./play_rows_$kind" "$module" 0.5) || fail "the $kind play_rows failed"
    grep -q "order   0 row   1$" <<<"$out" || fail "the $kind play_rows printed: $out"
done

if [[ -f $dist/orvo-web.zip ]]; then
    unzip -q "$dist/orvo-web.zip" -d web
    for file in index.html README.md _headers serve.py; do
        [[ -f web/orvo-web/$file ]] || fail "orvo-web.zip lacks $file"
    done
    ls web/orvo-web/*.wasm >/dev/null 2>&1 || fail "orvo-web.zip holds no WebAssembly program"
    grep -q "Cross-Origin-Embedder-Policy: require-corp" web/orvo-web/_headers || fail "_headers lacks isolation"
fi

echo "removing: ${packages[*]}"
remove_packages || { cat "$work/purge.log"; fail "apt-get purge failed"; }
present && fail "a package is still installed"
left=0
while read -r file; do
    if [[ -e $file || -L $file ]]; then
        echo "left behind: $file"
        left=1
    fi
done <"$work/files"
[[ $left -eq 0 ]] || fail "files were left behind"
echo "check-packages: the packages install, work from /usr and are removed cleanly ($version)"
