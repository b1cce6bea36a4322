# Shared by the run, test and Windows-lane scripts: installs what a fresh
# Debian 12 machine lacks, and configures and builds the program.
# Sourced, not run.

GROMBLE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# Packages every build needs.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                libdivsufsort-dev fonts-liberation fonts-dejavu-core xz-utils)

as_root() {
    if [ "$(id -u)" = 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Need root (or sudo) to run: $*" >&2
        return 1
    fi
}

# ensure_packages PKG...: installs the ones that are missing.
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    if [ -z "${GROMBLE_APT_UPDATED:-}" ]; then
        as_root apt-get update -qq
        GROMBLE_APT_UPDATED=1
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build_linux DIR [cmake options...]: configures (once) and builds into DIR;
# only the targets named in GROMBLE_BUILD_TARGETS when that is set.
build_linux() {
    local dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -G Ninja -S "$GROMBLE_ROOT" -B "$dir" "$@"
    fi
    local targets=()
    local t
    for t in ${GROMBLE_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
    cmake --build "$dir" -j "$JOBS" "${targets[@]}"
}

# qt_for_windows: sets `qt` to the Qt for Windows toolchain, unpacking the
# archive into .toolchain/ on first use. GROMBLE_QT_DIR names an unpacked
# copy to use instead; GROMBLE_QT_MINGW another archive.
qt_for_windows() {
    local tarball=${GROMBLE_QT_MINGW:-$GROMBLE_ROOT/../shared/toolchains/qt6.4.2-mingw64.tar.xz}
    qt=${GROMBLE_QT_DIR:-$GROMBLE_ROOT/.toolchain/qt6-mingw}
    if [ ! -x "$qt/bin/qt-cmake" ]; then
        [ -f "$tarball" ] || { echo "Qt for Windows not found: $tarball (set GROMBLE_QT_MINGW)" >&2; return 1; }
        mkdir -p "$GROMBLE_ROOT/.toolchain"
        tar -xJf "$tarball" -C "$GROMBLE_ROOT/.toolchain"
    fi
}

# divsufsort_for_windows: sets `divsufsort` to a static libdivsufsort for
# the Windows build (include/, lib/libdivsufsort.a, and the copyright file
# the zip carries), and `divsufsort_options` to the CMake options that point
# the build at it. Built into .toolchain/ on first use from Debian's source
# package, with its patches, by the MinGW-w64 posix compiler: Release, no
# OpenMP, no examples. The two source files come from Debian's archive, or
# from the folder GROMBLE_DIVSUFSORT_SOURCE names; nothing of them is
# unpacked unless both checksums match.
DIVSUFSORT_DEBIAN_VERSION=2.0.1-5
DIVSUFSORT_FILES=(
    "55c02c86ea1763f581e0f50440008c554b8da2272129adee4ac84cb1362018bc  libdivsufsort_2.0.1.orig.tar.bz2"
    "ca94d3164295127b3763be7e35d9df28aa8fe25d6ee538677f2a9eb01301ac90  libdivsufsort_2.0.1-5.debian.tar.xz")
DIVSUFSORT_POOL=http://deb.debian.org/debian/pool/main/libd/libdivsufsort

divsufsort_for_windows() {
    divsufsort=$GROMBLE_ROOT/.toolchain/divsufsort-mingw
    divsufsort_options=(-DGROMBLE_DIVSUFSORT=ON "-DGROMBLE_DIVSUFSORT_ROOT=$divsufsort")
    local stamp="libdivsufsort $DIVSUFSORT_DEBIAN_VERSION, Debian's source, x86_64-w64-mingw32 static"
    [ "$(cat "$divsufsort/BUILT" 2>/dev/null)" = "$stamp" ] && return 0

    local packages=(gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake ninja-build bzip2 xz-utils patch)
    [ -n "${GROMBLE_DIVSUFSORT_SOURCE:-}" ] || packages+=(curl)
    ensure_packages "${packages[@]}"
    echo "Building libdivsufsort $DIVSUFSORT_DEBIAN_VERSION for Windows into $divsufsort"
    mkdir -p "$GROMBLE_ROOT/.toolchain"
    local work
    work=$(mktemp -d "$GROMBLE_ROOT/.toolchain/divsufsort-build.XXXXXX")
    # A subshell, so that its trap and its failures are its own.
    (
        set -euo pipefail
        trap 'rm -rf "$work"' EXIT
        fail() { echo "libdivsufsort for Windows: $*" >&2; exit 1; }
        local entry file
        for entry in "${DIVSUFSORT_FILES[@]}"; do
            file=${entry##* }
            if [ -n "${GROMBLE_DIVSUFSORT_SOURCE:-}" ]; then
                cp "$GROMBLE_DIVSUFSORT_SOURCE/$file" "$work/$file" ||
                    fail "$file is not in GROMBLE_DIVSUFSORT_SOURCE ($GROMBLE_DIVSUFSORT_SOURCE)"
            else
                curl -fsSL --retry 3 -o "$work/$file" "$DIVSUFSORT_POOL/$file" ||
                    fail "could not download $DIVSUFSORT_POOL/$file"
            fi
        done
        printf '%s\n' "${DIVSUFSORT_FILES[@]}" >"$work/SHA256SUMS"
        (cd "$work" && sha256sum --check --strict SHA256SUMS) ||
            fail "checksum mismatch: the source files are not Debian's $DIVSUFSORT_DEBIAN_VERSION; nothing was unpacked"

        local src=$work/libdivsufsort-2.0.1
        tar -xjf "$work/${DIVSUFSORT_FILES[0]##* }" -C "$work" && [ -d "$src" ] ||
            fail "could not unpack ${DIVSUFSORT_FILES[0]##* }"
        tar -xJf "$work/${DIVSUFSORT_FILES[1]##* }" -C "$src" || fail "could not unpack ${DIVSUFSORT_FILES[1]##* }"
        local patch
        while read -r patch _; do
            case $patch in "" | "#"*) continue ;; esac
            patch -d "$src" -p1 --batch --forward <"$src/debian/patches/$patch" >/dev/null ||
                fail "debian/patches/$patch does not apply"
        done <"$src/debian/patches/series"

        local prefix=$work/prefix
        cmake -G Ninja -S "$src" -B "$work/build" -Wno-dev \
            -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
            -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix \
            -DCMAKE_AR="$(command -v x86_64-w64-mingw32-ar)" \
            -DCMAKE_RANLIB="$(command -v x86_64-w64-mingw32-ranlib)" \
            -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32 \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_EXAMPLES=OFF \
            -DUSE_OPENMP=OFF -DBUILD_DIVSUFSORT64=OFF \
            -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >"$work/configure.log" 2>&1 ||
            { cat "$work/configure.log" >&2; fail "configure failed"; }
        cmake --build "$work/build" -j "$JOBS" >"$work/build.log" 2>&1 ||
            { cat "$work/build.log" >&2; fail "build failed"; }
        cmake --install "$work/build" >/dev/null || fail "install failed"
        [ -f "$prefix/lib/libdivsufsort.a" ] && [ -f "$prefix/include/divsufsort.h" ] ||
            fail "the build made no lib/libdivsufsort.a and include/divsufsort.h"
        # Its pkg-config file names the folder it was installed into here.
        rm -rf "$prefix/lib/pkgconfig"
        mkdir -p "$prefix/share/doc/libdivsufsort"
        cp "$src/debian/copyright" "$src/COPYING" "$prefix/share/doc/libdivsufsort/" &&
            echo "$stamp" >"$prefix/BUILT" && rm -rf "$divsufsort" && mv "$prefix" "$divsufsort" ||
            fail "could not put the build into $divsufsort"
    )
}

# wine_locale: makes what runs from here on, Wine above all, use the UTF-8
# locale C.UTF-8 (every Debian has it), whatever the caller's environment
# says. Wine turns Windows file names into Unix ones through the locale's
# character set: under plain "C" (a fresh machine or a CI job with no LANG)
# a name with "é" or an ideograph can't be made at all, and tests that make
# such files fail. LC_ALL is set too, as it would override LANG.
wine_locale() {
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    unset LANGUAGE
}

# start_virtual_display: starts Xvfb on a display number it finds free,
# exports DISPLAY and XVFB_PID, and stops it when the script exits.
start_virtual_display() {
    local numfile
    numfile=$(mktemp)
    Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$numfile" >/dev/null 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 100); do
        [ -s "$numfile" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$numfile" ]; then
        rm -f "$numfile"
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=:$(tr -d '[:space:]' <"$numfile")
    rm -f "$numfile"
    trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
}
