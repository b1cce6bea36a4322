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
