#!/usr/bin/env bash
# Makes the packages into build-package/:
#   Gromble-<version>-win64.zip      one folder, Gromble-<version>, with
#                                    gromble.exe, gromble-cli.exe, every DLL
#                                    and Qt plugin they load and a README.txt;
#                                    unpacked anywhere, it runs
#   gromble-cli_<version>_amd64.deb  for Debian 12: the command line alone,
#                                    on Qt Core
#   gromble_<version>_amd64.deb      the window, its menu entry and the .uz
#                                    files' type; depends on gromble-cli
# Each .deb is checked with lintian, the menu entry with
# desktop-file-validate.
# Each comes from a release build of its own (build-package/windows,
# build-package/linux) through cpack; what goes in is in packaging/.
#   tools/package.sh            both
#   tools/package.sh windows    only the zip
#   tools/package.sh debian     only the two .deb files
# Checks: tools/check-windows-zip.sh (the zip under Wine) and
# tools/check-deb-install.sh (the .deb files in a fresh Debian 12).
set -euo pipefail
source "$(dirname "$0")/common.sh"

what=${1:-all}
case "$what" in
    all | windows | debian) ;;
    *) echo "usage: tools/package.sh [windows|debian]" >&2; exit 2 ;;
esac

packages=("${BUILD_PACKAGES[@]}")
[ "$what" = debian ] || packages+=(g++-mingw-w64-x86-64-posix)
[ "$what" = windows ] || packages+=(dpkg-dev file lintian desktop-file-utils)
ensure_packages "${packages[@]}"

out=$GROMBLE_ROOT/build-package
mkdir -p "$out"
version=$(sed -n 's/^project(Gromble VERSION \([0-9.]*\).*/\1/p' "$GROMBLE_ROOT/CMakeLists.txt")
zips=() debs=()

# configure DIR CMAKE [options...]: a release build of the packaged programs
# only (cpack would otherwise build every test first).
configure() {
    local dir=$1 cmake=$2
    shift 2
    [ -f "$dir/build.ninja" ] && return 0
    "$cmake" -G Ninja -S "$GROMBLE_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@"
}

# package DIR: builds the programs in DIR, makes its packages and moves them
# to $out; sets `made` to their paths.
package() {
    local dir=$1 f
    cmake --build "$dir" -j "$JOBS" --target programs
    (cd "$dir" && rm -f ./*.zip ./*.deb && cpack)
    made=()
    while read -r f; do
        mv -f "$f" "$out/"
        made+=("$out/$(basename "$f")")
    done < <(find "$dir" -maxdepth 1 \( -name '*.zip' -o -name '*.deb' \) | LC_ALL=C sort)
}

if [ "$what" != debian ]; then
    qt_for_windows
    divsufsort_for_windows
    configure "$out/windows" "$qt/bin/qt-cmake" "${divsufsort_options[@]}"
    grep -qxF "GROMBLE_DIVSUFSORT_ROOT:PATH=$divsufsort" "$out/windows/CMakeCache.txt" ||
        cmake "$out/windows" "${divsufsort_options[@]}" # configured before it had the library
    package "$out/windows"
    zips=("${made[@]}")
fi

if [ "$what" != windows ]; then
    # Debian's hardening flags, as its own packages are built with (no -g:
    # the package is stripped).
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
    configure "$out/linux" cmake "-DCMAKE_CXX_FLAGS=${cxxflags//-g /}" \
        "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
    package "$out/linux"
    debs=("${made[@]}")
    expected="gromble-cli_${version}_amd64.deb gromble_${version}_amd64.deb"
    [ "$(for f in "${debs[@]}"; do basename "$f"; done | LC_ALL=C sort | paste -sd ' ')" = "$expected" ] ||
        { echo "cpack made ${debs[*]##*/}, not $expected" >&2; exit 1; }
    for f in "${debs[@]}"; do
        echo "Checking $(basename "$f") with lintian"
        lintian --fail-on error,warning --display-info "$f"
    done
    echo "Checking the menu entry with desktop-file-validate"
    desktop-file-validate "$GROMBLE_ROOT/packaging/gromble.desktop"
fi

echo
for f in "${zips[@]}" "${debs[@]}"; do
    echo "Made $f ($(du -k "$f" | cut -f1) KiB)"
done
