#!/usr/bin/env bash
# Builds the C libraries the web pages use (zlib, libpng, libjpeg-turbo, FreeType) as
# WebAssembly static libraries into build/web-libraries/prefix, from Debian's own sources of
# the versions the desktop build links (fetched with apt-get source through a private package
# list, so the machine's apt set-up is left as it is). Does nothing once they are built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build/web-libraries
prefix=$root/prefix
if [[ -f $prefix/.complete ]]; then
    exit 0
fi
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
mkdir -p "$root/apt/lists/partial" "$root/src"

# Debian's sources, through a private list of the suites the machine installs from.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
printf 'deb-src http://deb.debian.org/debian %s main\n' "$codename" >"$root/apt/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$root/apt/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$root/apt/lists" -o "Debug::NoLocking=1")
apt-get "${apt_options[@]}" -q update >/dev/null
(cd "$root/src" && apt-get "${apt_options[@]}" -q source --download-only \
    zlib libpng1.6 libjpeg-turbo freetype >/dev/null 2>&1)

unpack() { # archive-glob -> directory
    local archive
    archive=$(ls "$root"/src/$1 | head -1)
    local dir=$root/src/${2}
    rm -rf "$dir"
    mkdir -p "$dir"
    tar -xf "$archive" -C "$dir" --strip-components=1
    echo "$dir"
}

configure() { # source-dir, cmake options...
    local src=$1
    shift
    emcmake cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@" >/dev/null 2>&1
}

build() { # source-dir, cmake options...
    configure "$@"
    local src=$1
    cmake --build "$src/build" >/dev/null
    cmake --install "$src/build" >/dev/null
}

install_jpeg() { # the decoder library and its headers only (no programs, no tests)
    local src=$1
    cmake --build "$src/build" --target jpeg-static >/dev/null
    cp "$src/build/libjpeg.a" "$prefix/lib/"
    cp "$src"/{jpeglib.h,jmorecfg.h,jerror.h} "$src/build/jconfig.h" "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/libjpeg.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libjpeg
Description: libjpeg-turbo's JPEG library, built for the browser
Version: 2.1.5
Libs: -L\${libdir} -ljpeg
Cflags: -I\${includedir}
PC
}

zlib=$(unpack 'zlib_*.orig.tar.*' zlib)
(cd "$zlib" && emconfigure ./configure --static --prefix="$prefix" >/dev/null 2>&1 &&
    emmake make -j2 libz.a >/dev/null 2>&1 && emmake make install >/dev/null 2>&1)
png=$(unpack 'libpng1.6_*.orig.tar.*' libpng)
build "$png" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF \
    -DZLIB_ROOT="$prefix" -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
jpeg=$(unpack 'libjpeg-turbo_*.orig.tar.*' libjpeg-turbo)
# The size of size_t is not found by its checks when cross-compiling: wasm32 has 4 bytes.
configure "$jpeg" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
    -DSIZE_T=4 -DHAVE_SIZE_T=TRUE
install_jpeg "$jpeg"
freetype=$(unpack 'freetype_*.orig.tar.xz' freetype)
build "$freetype" -DBUILD_SHARED_LIBS=OFF -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
touch "$prefix/.complete"
echo "build-web-libraries: zlib, libpng, libjpeg-turbo and FreeType are in $prefix"
