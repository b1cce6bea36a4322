#!/usr/bin/env bash
# The Windows lane: cross-builds gromble.exe and the whole test suite with
# mingw-w64 against the Qt for Windows toolchain, and runs the suite under
# Wine on a virtual display, under the UTF-8 locale C.UTF-8 whatever the
# caller's is (see wine_locale in common.sh). Any ctest arguments pass
# through; a failing test's report shows in ctest's output.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64-posix wine wine64 fonts-wine xvfb xauth

qt_for_windows
divsufsort_for_windows

dir=$GROMBLE_ROOT/build-windows
if [ ! -f "$dir/build.ninja" ]; then
    "$qt/bin/qt-cmake" -G Ninja -S "$GROMBLE_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CROSSCOMPILING_EMULATOR=wine "${divsufsort_options[@]}"
elif ! grep -qxF "GROMBLE_DIVSUFSORT_ROOT:PATH=$divsufsort" "$dir/CMakeCache.txt"; then
    cmake "$dir" "${divsufsort_options[@]}" # configured before it had the library
fi
cmake --build "$dir" -j "$JOBS"

winpath() { echo "Z:${1//\//\\}"; }
wine_locale
export WINEDEBUG=-all
# A prefix of this checkout's own, so that the lane never meets other Wine users.
export WINEPREFIX=${WINEPREFIX:-$GROMBLE_ROOT/.wineprefix}
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
export WINEPATH="$(winpath "$qt/bin");$(winpath "$gcc_runtime");$(winpath /usr/x86_64-w64-mingw32/lib)"
# Wine hands no QT_ variable of ours to a Windows program, only one with
# WINE before its name, as the variable without it (the tests' own are set
# in tests/CMakeLists.txt).
export WINEQT_PLUGIN_PATH=$(winpath "$qt/plugins")

if [ -n "${GROMBLE_WINE_DISPLAY:-}" ]; then
    export DISPLAY=$GROMBLE_WINE_DISPLAY
else
    start_virtual_display
fi
trap 'wineserver -k 2>/dev/null || true; kill "${XVFB_PID:-}" 2>/dev/null || true' EXIT
# The first start creates the Wine prefix (about ten seconds).
wineboot -i >/dev/null 2>&1 || true

cd "$dir"
ctest --output-on-failure -j "$JOBS" "$@"
