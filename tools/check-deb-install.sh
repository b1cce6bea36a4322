#!/usr/bin/env bash
# Checks the two Debian packages (tools/package.sh) on a fresh Debian 12: a
# minimal system made with debootstrap, entered with chroot (its mount table
# holds only /proc, /sys and /dev). Run by hand, as root; it needs the
# network (deb.debian.org) and takes minutes, most of them the first time,
# when it makes the system (kept in build-package/debian12, copied for each
# run; GROMBLE_DEBIAN_FRESH=1 makes it again). Passes when
#  - `apt-get install ./gromble-cli_<version>_amd64.deb` installs the command
#    line alone with its dependencies from Debian's mirror, pulling at most
#    20 packages and no graphics library,
#  - gromble-cli, run by a user, says its version, compresses two packages
#    with Gromble's own compressor and decompresses the .uz files into the
#    same bytes, writing no settings file,
#  - `apt-get remove --purge gromble-cli` takes away every file it brought
#    and leaves nothing new,
#  - `apt-get install gromble`, from a folder of both packages as apt would
#    find them in a repository, pulls gromble-cli, puts gromble on PATH and
#    brings its desktop entry and the .uz files' type,
#  - the desktop entry's command, run by a user on a virtual display, shows
#    the window, and pressing "EXiT" ends the program and leaves the settings
#    in the user's configuration folder (~/.config/Gromble/Gromble.ini),
#  - `apt-get remove --purge gromble gromble-cli` takes away every file the
#    two brought and leaves nothing new (the dependencies stay, as apt
#    leaves them).
#   tools/check-deb-install.sh [cli.deb window.deb]
#                                      default: build-package/gromble-cli_<version>_amd64.deb
#                                      and build-package/gromble_<version>_amd64.deb
#   GROMBLE_APT_OPTIONS=--no-install-recommends tools/check-deb-install.sh
#                                      with the declared dependencies alone
set -euo pipefail
source "$(dirname "$0")/common.sh"

[ "$(id -u)" = 0 ] || { echo "Run as root: it makes a system with debootstrap and enters it with chroot" >&2; exit 1; }
ensure_packages debootstrap dpkg-dev xvfb xauth xdotool x11-utils imagemagick

out=$GROMBLE_ROOT/build-package
version=$(sed -n 's/^project(Gromble VERSION \([0-9.]*\).*/\1/p' "$GROMBLE_ROOT/CMakeLists.txt")
cli_deb=$(realpath "${1:-$out/gromble-cli_${version}_amd64.deb}")
window_deb=$(realpath "${2:-$out/gromble_${version}_amd64.deb}")
for deb in "$cli_deb" "$window_deb"; do
    [ -f "$deb" ] || { echo "No package: $deb (run tools/package.sh debian)" >&2; exit 1; }
done
base=$out/debian12
root=$out/debian12-check
mirror=${GROMBLE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
# At most this many packages come with gromble-cli besides itself.
most_pulled=20
uz_type=application/x-unreal-uz

failures=()
fail() { echo "FAIL: $*" >&2; failures+=("$*"); }
step() { printf '\n== %s (%ss)\n' "$1" "$SECONDS"; }

unmount_all() {
    local m
    for m in dev sys proc; do
        mountpoint -q "$root/$m" && umount -l "$root/$m"
    done
    return 0
}
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"; }
as_player() { chroot --userspec=player:player "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin \
    HOME=/home/player USER=player LANG=C.UTF-8 "$@"; }
installed_package() { in_root dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# Every file and link outside the users' homes, /tmp, /run, the state and
# logs of dpkg and apt, and the icon, desktop and MIME caches that triggers
# rebuild when any package adds or removes icons, desktop entries or MIME
# types (of /usr/share/mime only the packages' own files, in packages/).
snapshot() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./run \
        -o -path ./home -o -path ./root -o -path ./var/lib/dpkg -o -path ./var/lib/apt \
        -o -path ./var/cache/apt -o -path ./var/cache/debconf -o -path ./var/log \
        -o \( -path './usr/share/mime/*' ! -path './usr/share/mime/packages*' \) \) -prune -o \
        \( -type f -o -type l \) ! -name icon-theme.cache ! -name mimeinfo.cache -printf '/%P\n' | sort)
}
# purged BEFORE SHIPPED NAMES...: after `apt-get remove --purge NAMES`, what
# went away must be exactly the files SHIPPED that were in the snapshot
# BEFORE, nothing may have come, and no path named gromble may be left.
purged() {
    local before=$1 shipped=$2
    shift 2
    local t0=$SECONDS
    in_root apt-get remove --purge -y -q "$@" >>"$out/check-deb-install.log" 2>&1 || fail "apt-get remove --purge $*"
    echo "Removed in $((SECONDS - t0))s"
    local name
    for name in "$@"; do
        in_root dpkg -s "$name" >/dev/null 2>&1 && fail "dpkg still knows $name"
    done
    local after removed came files left
    after=$(snapshot)
    removed=$(comm -23 <(echo "$before") <(echo "$after"))
    came=$(comm -13 <(echo "$before") <(echo "$after"))
    files=$(comm -12 <(echo "$shipped") <(echo "$before"))
    [ "$removed" = "$files" ] || fail "removed files differ from those of $*:
$(diff <(echo "$files") <(echo "$removed"))"
    [ -z "$came" ] || fail "new after the removal of $*: $came"
    left=$(find "$root" -xdev -iname '*gromble*' ! -path "$root/home/*" ! -path "$root/root/*" -printf '/%P\n')
    [ -z "$left" ] || fail "left behind: $left"
    echo "Removed: the $(echo "$files" | wc -l) files of $*; nothing new, no path named gromble"
}

if [ -n "${GROMBLE_DEBIAN_FRESH:-}" ] || [ ! -x "$base/usr/bin/apt-get" ]; then
    step "Making a fresh Debian 12 with debootstrap"
    rm -rf --one-file-system "$base"
    debootstrap --variant=minbase bookworm "$base" "$mirror"
    echo "Made in ${SECONDS}s"
fi

step "Copying the fresh system"
unmount_all
rm -rf --one-file-system "$root"
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
start_virtual_display
trap 'unmount_all; kill "$XVFB_PID" 2>/dev/null || true' EXIT
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
# Both packages also lie in a folder apt reads as a repository, so that
# installing gromble by name shows that it brings gromble-cli.
mkdir -p "$root/root/debs"
cp "$cli_deb" "$window_deb" "$root/root/debs/"
(cd "$root/root/debs" && dpkg-scanpackages --multiversion . 2>/dev/null >Packages)
echo 'deb [trusted=yes] file:/root/debs ./' >"$root/etc/apt/sources.list.d/check-packages.list"
in_root apt-get update -qq
in_root useradd -m player
: >"$out/check-deb-install.log"

step "Installing $(basename "$cli_deb") alone with apt"
t0=$SECONDS
log=$out/check-deb-install-cli.log
in_root sh -c "cd /root/debs && apt-get install -y -q ${GROMBLE_APT_OPTIONS:-} ./$(basename "$cli_deb")" >"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; fail "apt-get install ./$(basename "$cli_deb")"; exit 1; }
cat "$log" >>"$out/check-deb-install.log"
pulled=$(sed -n 's/^Setting up \([^ :]*\).*/\1/p' "$log" | grep -vx gromble-cli | sort)
count=$(echo "$pulled" | grep -c . || true)
echo "Installed in $((SECONDS - t0))s; apt pulled $count packages besides gromble-cli:" $pulled
[ "$count" -le "$most_pulled" ] || fail "gromble-cli pulled $count packages, more than $most_pulled"
for lib in libqt6gui6 libqt6widgets6; do
    installed_package "$lib" && fail "gromble-cli pulled $lib, a graphics library"
done
installed=$(snapshot)
shipped=$(in_root dpkg -L gromble-cli | sort)

step "Running gromble-cli as a user"
said=$(as_player gromble-cli --version 2>&1 | head -n 1) || true
[ "$said" = "gromble-cli $version" ] && echo "gromble-cli --version: $said" ||
    fail "gromble-cli --version said: $said"
# Two packages, compressed with Gromble's own compressor (no game here),
# and their .uz files made back into packages in another folder.
as_player sh -c 'mkdir -p ~/maps ~/unpacked && head -c 300000 /dev/urandom >~/maps/DM-Check1.unr &&
                 seq 1 40000 >~/maps/DM-Check2.unr'
if as_player gromble-cli --compressor builtin /home/player/maps >"$out/check-deb-cli.log" 2>&1 &&
    as_player gromble-cli --decompress -o /home/player/unpacked /home/player/maps >>"$out/check-deb-cli.log" 2>&1; then
    for map in DM-Check1.unr DM-Check2.unr; do
        [ -f "$root/home/player/maps/$map.uz" ] || fail "gromble-cli --compressor builtin wrote no $map.uz"
        cmp -s "$root/home/player/maps/$map" "$root/home/player/unpacked/$map" ||
            fail "gromble-cli --decompress made a $map that differs from the original"
    done
    echo "Compressed and decompressed: $(tail -n 1 "$out/check-deb-cli.log")"
else
    cat "$out/check-deb-cli.log" >&2
    fail "gromble-cli could not compress and decompress two packages"
fi
left=$(find "$root" -xdev -name 'Gromble.ini' -printf '/%P\n')
[ -z "$left" ] || fail "gromble-cli wrote a settings file: $left"

step "Removing gromble-cli with apt-get remove --purge"
purged "$installed" "$shipped" gromble-cli

step "Installing gromble by name with apt"
t0=$SECONDS
log=$out/check-deb-install-window.log
in_root apt-get install -y -q ${GROMBLE_APT_OPTIONS:-} gromble >"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; fail "apt-get install gromble"; exit 1; }
cat "$log" >>"$out/check-deb-install.log"
echo "Installed in $((SECONDS - t0))s: $(grep -c '^Setting up' "$log") packages set up"
grep -q '^Setting up gromble-cli ' "$log" && installed_package gromble-cli && echo "It pulled gromble-cli" ||
    fail "installing gromble did not bring gromble-cli"
found=$(as_player sh -c 'command -v gromble') || true
[ "$found" = /usr/bin/gromble ] && echo "gromble on PATH: $found" || fail "gromble is not on PATH (found: $found)"
installed=$(snapshot)
shipped=$(in_root dpkg -L gromble gromble-cli | sort -u)
[ -f "$root/usr/share/mime/packages/gromble.xml" ] || fail "no /usr/share/mime/packages/gromble.xml"
# shared-mime-info (which Qt brings) makes its database from it.
if grep -qxF "$uz_type:*.uz" "$root/usr/share/mime/globs" 2>/dev/null; then
    echo "The MIME database knows *.uz as $uz_type"
else
    fail "the MIME database does not know *.uz as $uz_type"
fi

step "Starting the desktop entry's command as a user"
desktop=$root/usr/share/applications/gromble.desktop
[ -f "$desktop" ] || { fail "no desktop entry"; exit 1; }
grep -qx "MimeType=.*$uz_type;.*" "$desktop" || fail "the desktop entry does not open $uz_type"
# Field codes (%f, %U ...) stand for files to open: none here.
command=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ *%[a-zA-Z]//g')
icon=$(sed -n 's/^Icon=//p' "$desktop")
ls "$root/usr/share/icons/hicolor/"*"/apps/$icon.png" >/dev/null || fail "no icon named $icon"
echo "Exec=$command"
chroot --userspec=player:player "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin \
    HOME=/home/player USER=player LANG=C.UTF-8 DISPLAY="$DISPLAY" sh -c "exec $command" \
    >"$out/check-deb-run.log" 2>&1 &
pid=$!
window=
for _ in $(seq 60); do
    window=$(xdotool search --name '^-=\] Gromble \[=-$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
done
if [ -z "$window" ]; then
    cat "$out/check-deb-run.log" >&2
    fail "no window"
else
    echo "Window shown: $(xwininfo -id "$window" | sed -n 's/.*Width: //p;s/.*Height: //p' | paste -sd x)"
    sleep 2
    import -window root "$out/check-deb-window.png" 2>/dev/null || true
    # "EXiT" sits at the bottom right of the fixed 593 x 359 window.
    xdotool mousemove --window "$window" 549 346 click 1
    for _ in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    if kill -0 "$pid" 2>/dev/null; then
        import -window root "$out/check-deb-exit.png" 2>/dev/null || true
        fail "still running 10 s after EXiT (a message box? see $out/check-deb-exit.png)"
        kill "$pid"
    fi
    wait "$pid" 2>/dev/null || true
    ini=$root/home/player/.config/Gromble/Gromble.ini
    if [ -f "$ini" ] && grep -q '^MaxThreads=3' "$ini"; then
        echo "Settings written to ~/.config/Gromble/Gromble.ini"
    else
        fail "no settings in ~/.config/Gromble/Gromble.ini"
    fi
fi
left=$(find "$root" -xdev -name 'Gromble.ini' ! -path "$root/home/*" -printf '/%P\n')
[ -z "$left" ] || fail "settings written outside the user's home: $left"

step "Removing gromble and gromble-cli with apt-get remove --purge"
purged "$installed" "$shipped" gromble gromble-cli
grep -qF "$uz_type" "$root/usr/share/mime/globs" 2>/dev/null && fail "the MIME database still knows $uz_type"

unmount_all
echo
if [ ${#failures[@]} -eq 0 ]; then
    rm -rf --one-file-system "$root"
    echo "PASS: $(basename "$cli_deb") installs alone and runs, $(basename "$window_deb") brings it, starts from its desktop entry, and both uninstall cleanly (${SECONDS}s)"
else
    printf 'FAILED (%ss):\n' "$SECONDS"
    printf '  %s\n' "${failures[@]}"
    echo "The system it ran in stays in $root for a look."
    exit 1
fi
