#!/usr/bin/env bash
# Makes the packages into build-package/:
#   Gromble-<version>-win64.zip   gromble.exe with every DLL and Qt plugin it
#                                 loads; unpacked anywhere, it runs
#   gromble_<version>_amd64.deb   for Debian 12, checked with lintian
# Each comes from a release build of its own (build-package/windows,
# build-package/linux) through cpack; what goes in is in packaging/.
#   tools/package.sh            both
#   tools/package.sh windows    only the zip
#   tools/package.sh debian     only the .deb
# Checks: tools/check-windows-zip.sh (the zip under Wine) and
# tools/check-deb-install.sh (the .deb in a fresh Debian 12).
set -euo pipefail
source "$(dirname "$0")/common.sh"

what=${1:-all}
case "$what" in
    all | windows | debian) ;;
    *) echo "usage: tools/package.sh [windows|debian]" >&2; exit 2 ;;
esac

packages=("${BUILD_PACKAGES[@]}")
[ "$what" = debian ] || packages+=(g++-mingw-w64-x86-64-posix)
[ "$what" = windows ] || packages+=(dpkg-dev file lintian)
ensure_packages "${packages[@]}"

out=$GROMBLE_ROOT/build-package
mkdir -p "$out"

# configure DIR CMAKE [options...]: a release build of the packaged programs
# only (cpack would otherwise build every test first).
configure() {
    local dir=$1 cmake=$2
    shift 2
    [ -f "$dir/build.ninja" ] && return 0
    "$cmake" -G Ninja -S "$GROMBLE_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@"
}

# package DIR: builds the programs in DIR, makes its package and moves it to
# $out; sets `made` to its path.
package() {
    local dir=$1
    cmake --build "$dir" -j "$JOBS" --target programs
    (cd "$dir" && rm -f ./*.zip ./*.deb && cpack)
    made=$(find "$dir" -maxdepth 1 \( -name '*.zip' -o -name '*.deb' \))
    mv -f "$made" "$out/"
    made=$out/$(basename "$made")
}

if [ "$what" != debian ]; then
    qt_for_windows
    divsufsort_for_windows
    configure "$out/windows" "$qt/bin/qt-cmake" "${divsufsort_options[@]}"
    grep -qxF "GROMBLE_DIVSUFSORT_ROOT:PATH=$divsufsort" "$out/windows/CMakeCache.txt" ||
        cmake "$out/windows" "${divsufsort_options[@]}" # configured before it had the library
    package "$out/windows"
    zip=$made
fi

if [ "$what" != windows ]; then
    # Debian's hardening flags, as its own packages are built with (no -g:
    # the package is stripped).
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
    configure "$out/linux" cmake "-DCMAKE_CXX_FLAGS=${cxxflags//-g /}" \
        "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
    package "$out/linux"
    deb=$made
    echo "Checking $(basename "$deb") with lintian"
    lintian --fail-on error,warning --display-info "$deb"
fi

echo
for f in ${zip:-} ${deb:-}; do
    echo "Made $f ($(du -k "$f" | cut -f1) KiB)"
done
