#!/usr/bin/env bash
# Checks the Windows zip (tools/package.sh) the way a user meets it: unpacked
# into an empty folder and started under Wine from another folder, with a Wine
# prefix of its own, no WINEPATH and no Qt on any path. Passes when
#  - everything in the zip lies in one folder, Gromble-<version>, with a
#    README.txt in Windows' line endings that says how to start it, where its
#    settings go, how to use gromble-cli.exe and where the licence is,
#  - the window shows, on Qt's Windows platform with its Vista style,
#  - every DLL Wine loads from a file (not one of its own) comes from the
#    unpacked folder, and every DLL in the folder is loaded (nothing missing,
#    nothing extra),
#  - pressing "EXiT" ends the program and leaves Gromble.ini beside it,
#  - gromble-cli.exe, a console program, runs from there too (--version) and
#    loads nothing from outside the folder; a DLL counts as loaded when
#    either program loads it,
#  - gromble-cli.exe compresses a folder with Gromble's own compressor, and
#    a second run finds every .uz up to date (each decodes to its package),
#  - gromble-cli.exe --decompress makes those .uz files back into packages
#    the same byte for byte as the originals (-o a folder), finds them there
#    already on a second run, and --install puts a map's into the Maps folder
#    of a game directory,
#  - the zip carries the program's licence (LICENSE.txt) and, in licenses/,
#    those of what it bundles (libdivsufsort, built into the programs,
#    among them), with an overview (README.txt) that names every DLL in
#    the zip.
#   tools/check-windows-zip.sh [zip]    default: build-package/Gromble-<version>-win64.zip
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages cmake wine wine64 xvfb xauth xdotool x11-utils imagemagick

out=$GROMBLE_ROOT/build-package
version=$(sed -n 's/^project(Gromble VERSION \([0-9.]*\).*/\1/p' "$GROMBLE_ROOT/CMakeLists.txt")
zip=$(realpath "${1:-$out/Gromble-$version-win64.zip}")
[ -f "$zip" ] || { echo "No zip: $zip (run tools/package.sh windows)" >&2; exit 1; }

# Qt falls back to another style without a word when one is missing.
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll)

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Unpacked where the zip would lie, in a folder whose name has a space.
downloads="$work/My Downloads"
mkdir "$downloads"
(cd "$downloads" && cmake -E tar xf "$zip")
top=$(ls -A "$downloads")
[ "$top" = "Gromble-$version" ] || fail "the zip holds, at its root, not the one folder Gromble-$version but: $top"
folder="$downloads/Gromble-$version"
(cd "$folder" && find . -iname '*.dll' | sed 's|^\./||') | sort >"$work/shipped"

# README.txt, for Notepad: every line ends in CR LF.
readme="$folder/README.txt"
[ -s "$readme" ] || fail "no README.txt in Gromble-$version"
lines=$(wc -l <"$readme")
[ "$(grep -c $'\r$' "$readme")" = "$lines" ] && ! grep -q $'\r\r' "$readme" ||
    fail "README.txt does not end each of its $lines lines in CR LF alone"
for said in gromble.exe Gromble.ini LICENSE.txt; do
    grep -qF "$said" "$readme" || fail "README.txt does not name $said"
done
examples=$(tr -d '\r' <"$readme" | grep -c '^ \+gromble-cli\.exe ' || true)
[ "$examples" -ge 2 ] || fail "README.txt has $examples example lines of gromble-cli.exe, not 2"
echo "README.txt: $lines lines in CR LF, with $examples example lines of gromble-cli.exe"

# notice FILE TEXT: FILE is in the zip and says TEXT.
notice() {
    [ -s "$folder/$1" ] || fail "not in the zip: $1"
    grep -qF "$2" "$folder/$1" || fail "$1 does not say: $2"
}
notice LICENSE.txt "GNU GENERAL PUBLIC LICENSE"
notice LICENSE.txt "Version 3, 29 June 2007"
notice licenses/LGPL-3.txt "GNU LESSER GENERAL PUBLIC LICENSE"
notice licenses/Qt.txt "Upstream-Name: qtbase"
notice licenses/GCC.txt "GCC RUNTIME LIBRARY EXCEPTION"
notice licenses/mingw-w64.txt "mingw-w64-libraries/winpthreads"
notice licenses/libdivsufsort.txt "Upstream-Name: libdivsufsort"
notice licenses/libdivsufsort.txt "Permission is hereby granted"
notice licenses/README.txt "Qt 6.4.2"
notice licenses/README.txt "libdivsufsort 2.0.1"
while read -r dll; do
    grep -qiF "$(basename "$dll")" "$folder/licenses/README.txt" ||
        fail "licenses/README.txt does not name $dll, which the zip carries"
done <"$work/shipped"
echo "Licences in the zip: LICENSE.txt, $(cd "$folder/licenses" && ls | paste -sd ' ')"

unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH QT_QPA_PLATFORM QT_STYLE_OVERRIDE
unset WINEQT_PLUGIN_PATH WINEQT_QPA_PLATFORM_PLUGIN_PATH WINEQT_QPA_PLATFORM WINEQT_STYLE_OVERRIDE
wine_locale
export WINEPREFIX=$work/prefix WINEDEBUG=-all,+loaddll
start_virtual_display
trap 'wineserver -k 2>/dev/null || true; kill "$XVFB_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
wineboot -i >/dev/null 2>&1 || true

(cd / && exec wine "$folder/gromble.exe") >"$work/wine.log" 2>&1 &
wine_pid=$!

title='^-=\] Gromble \[=-$'
window=
for _ in $(seq 120); do
    window=$(xdotool search --name "$title" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    kill -0 "$wine_pid" 2>/dev/null || { tail -n 20 "$work/wine.log" >&2; fail "gromble.exe ended before its window showed"; }
    sleep 0.5
done
[ -n "$window" ] || { tail -n 20 "$work/wine.log" >&2; fail "no window within 60 s"; }
echo "Window shown: $(xwininfo -id "$window" | sed -n 's/.*Width: //p;s/.*Height: //p' | paste -sd x)"
sleep 2 # let it paint for the picture
import -window root "$out/check-windows-zip.png" 2>/dev/null || true

# "EXiT" sits at the bottom right of the fixed 593 x 359 window (96 dpi).
# A second press in case a busy machine let the first one land too early.
for _ in 1 2; do
    xdotool mousemove --window "$window" 549 346 click 1 || true
    for _ in $(seq 30); do
        kill -0 "$wine_pid" 2>/dev/null || break 2
        sleep 0.5
    done
done
kill -0 "$wine_pid" 2>/dev/null && fail "gromble.exe still runs 30 s after EXiT"
wait "$wine_pid" || fail "gromble.exe ended with status $?"

ini="$folder/Gromble.ini"
[ -f "$ini" ] || fail "no Gromble.ini beside gromble.exe"
grep -q '^\[general\]' "$ini" && grep -q '^MaxThreads=3' "$ini" ||
    { cat "$ini" >&2; fail "Gromble.ini lacks [general] or MaxThreads=3"; }
echo "Gromble.ini written beside gromble.exe"

status=0
(cd / && exec wine "$folder/gromble-cli.exe" --version) >"$work/cli.out" 2>"$work/cli.log" || status=$?
[ "$status" = 0 ] ||
    { cat "$work/cli.out" "$work/cli.log" | tail -n 20 >&2; fail "gromble-cli.exe --version ended with status $status"; }
tr -d '\r' <"$work/cli.out" | grep -qx "gromble-cli $version" ||
    { cat "$work/cli.out" >&2; fail "gromble-cli.exe --version did not say gromble-cli $version"; }
echo "gromble-cli.exe runs: $(tr -d '\r' <"$work/cli.out")"

# Runs the zipped gromble-cli.exe from / with the arguments after the first
# two: what it prints into $work/$1.out, Wine's log added to $work/$1.log.
# Unless it ends with status 0, shows what it printed and fails, naming it
# as $2.
zipped_cli() {
    local name=$1 what=$2 status=0
    shift 2
    (cd / && exec wine "$folder/gromble-cli.exe" "$@") >"$work/$name.out" 2>>"$work/$name.log" || status=$?
    [ "$status" = 0 ] || { tr -d '\r' <"$work/$name.out" >&2; fail "$what ended with status $status"; }
}

# It compresses, with Gromble's own compressor (no game on this machine):
# every file, and a second run finds each .uz up to date, which it is only
# when it decodes to its package.
maps="$work/maps"
mkdir -p "$maps"
for i in 1 2 3; do
    { head -c 300000 /dev/urandom; seq 1 $((20000 * i)); } >"$maps/DM-Zip$i.unr"
done
winmaps="Z:${maps//\//\\}"
zipped_cli own "gromble-cli.exe --compressor builtin" --compressor builtin "$winmaps"
[ "$(ls "$maps"/*.uz 2>/dev/null | wc -l)" = 3 ] || fail "gromble-cli.exe --compressor builtin made no 3 .uz files"
zipped_cli own "gromble-cli.exe --skip-up-to-date" --compressor builtin --skip-up-to-date "$winmaps"
[ "$(tr -d '\r' <"$work/own.out" | grep -c '^up to date  ')" = 3 ] ||
    { tr -d '\r' <"$work/own.out" >&2; fail "the .uz files of gromble-cli.exe are not all up to date"; }
echo "gromble-cli.exe compresses with Gromble's own compressor: $(tr -d '\r' <"$work/own.out" | tail -n 1)"

# It decompresses: the packages back as they were, into a folder of their
# own; a second run finds each there already; --install puts a map into
# the game's Maps folder.
unpacked="$work/unpacked"
mkdir -p "$unpacked"
winunpacked="Z:${unpacked//\//\\}"
zipped_cli unz "gromble-cli.exe --decompress -o" --decompress -o "$winunpacked" "$winmaps"
for i in 1 2 3; do
    [ -f "$unpacked/DM-Zip$i.unr" ] || { tr -d '\r' <"$work/unz.out" >&2; fail "gromble-cli.exe --decompress wrote no DM-Zip$i.unr"; }
    cmp -s "$maps/DM-Zip$i.unr" "$unpacked/DM-Zip$i.unr" ||
        fail "gromble-cli.exe --decompress wrote a DM-Zip$i.unr that differs from the original"
done
[ "$(ls -A "$unpacked" | wc -l)" = 3 ] || fail "gromble-cli.exe --decompress left more than the 3 packages: $(ls -A "$unpacked")"
echo "gromble-cli.exe decompresses: $(tr -d '\r' <"$work/unz.out" | tail -n 1)"
zipped_cli unz "gromble-cli.exe --decompress -o, a second time," --decompress -o "$winunpacked" "$winmaps"
[ "$(tr -d '\r' <"$work/unz.out" | grep -c '^already there  ')" = 3 ] ||
    { tr -d '\r' <"$work/unz.out" >&2; fail "a second gromble-cli.exe --decompress did not find all 3 packages there already"; }
echo "gromble-cli.exe finds them there already: $(tr -d '\r' <"$work/unz.out" | tail -n 1)"
game="$work/game"
mkdir -p "$game/Maps"
wingame="Z:${game//\//\\}"
zipped_cli unz "gromble-cli.exe --decompress --install" --decompress --install --game "$wingame" "$winmaps\\DM-Zip2.unr.uz"
cmp -s "$maps/DM-Zip2.unr" "$game/Maps/DM-Zip2.unr" ||
    { tr -d '\r' <"$work/unz.out" >&2; fail "gromble-cli.exe --decompress --install put no DM-Zip2.unr like the original into Maps"; }
echo "gromble-cli.exe installs a map into the game's Maps folder: $(tr -d '\r' <"$work/unz.out" | tail -n 1)"

# Wine logs each module it maps: "Loaded L"Z:\\...\\Qt6Core.dll" at ...: native".
winfolder="Z:${folder//\//\\}\\"
cat "$work/wine.log" "$work/cli.log" "$work/own.log" "$work/unz.log" |
    sed -n 's/.*Loaded L"\(.*\)" at [0-9A-Fa-f]*: native$/\1/p' | sed 's/\\\\/\\/g' | sort -u >"$work/loaded"
outside=$(grep -viF "$winfolder" "$work/loaded" || true)
[ -z "$outside" ] || fail "loaded from outside the folder:
$outside"
while read -r dll; do
    grep -qixF "$winfolder${dll//\//\\}" "$work/loaded" || fail "shipped but never loaded: $dll"
done <"$work/shipped"
for dll in "${plugins[@]}"; do
    grep -qxF "$dll" "$work/shipped" || fail "not shipped: $dll"
done
echo "Loaded from the folder, and nothing else: $(wc -l <"$work/shipped") DLLs, gromble.exe and gromble-cli.exe"
echo "PASS: $(basename "$zip") runs from an empty folder under Wine"
