#!/usr/bin/env bash
# Checks the Debian package (tools/package.sh) on a fresh Debian 12: a
# minimal system made with debootstrap, entered with chroot (its mount table
# holds only /proc, /sys and /dev). Run by hand, as root; it needs the
# network (deb.debian.org) and takes minutes, most of them the first time,
# when it makes the system (kept in build-package/debian12, copied for each
# run; GROMBLE_DEBIAN_FRESH=1 makes it again). Passes when
#  - `apt-get install ./gromble_<version>_amd64.deb` installs it with its
#    dependencies from Debian's mirror,
#  - the desktop entry's command, run by a user on a virtual display, shows
#    the window, and pressing "EXiT" ends the program and leaves the settings
#    in the user's configuration folder (~/.config/Gromble/Gromble.ini),
#  - `apt-get remove --purge` takes away every file the package brought and
#    leaves nothing new (the dependencies stay, as apt leaves them).
#   tools/check-deb-install.sh [deb]   default: build-package/gromble_<version>_amd64.deb
#   GROMBLE_APT_OPTIONS=--no-install-recommends tools/check-deb-install.sh
#                                      with the declared dependencies alone
set -euo pipefail
source "$(dirname "$0")/common.sh"

[ "$(id -u)" = 0 ] || { echo "Run as root: it makes a system with debootstrap and enters it with chroot" >&2; exit 1; }
ensure_packages debootstrap xvfb xauth xdotool x11-utils imagemagick

out=$GROMBLE_ROOT/build-package
version=$(sed -n 's/^project(Gromble VERSION \([0-9.]*\).*/\1/p' "$GROMBLE_ROOT/CMakeLists.txt")
deb=$(realpath "${1:-$out/gromble_${version}_amd64.deb}")
[ -f "$deb" ] || { echo "No package: $deb (run tools/package.sh debian)" >&2; exit 1; }
base=$out/debian12
root=$out/debian12-check
mirror=${GROMBLE_DEBIAN_MIRROR:-http://deb.debian.org/debian}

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
# Every file and link outside the users' homes, /tmp, /run, the state and
# logs of dpkg and apt, and the icon and desktop caches that triggers
# rebuild when any package adds or removes icons or desktop entries.
snapshot() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./run \
        -o -path ./home -o -path ./root -o -path ./var/lib/dpkg -o -path ./var/lib/apt \
        -o -path ./var/cache/apt -o -path ./var/cache/debconf -o -path ./var/log \) -prune -o \
        \( -type f -o -type l \) ! -name icon-theme.cache ! -name mimeinfo.cache -printf '/%P\n' | sort)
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
in_root apt-get update -qq
in_root useradd -m player

step "Installing $(basename "$deb") with apt"
cp "$deb" "$root/root/"
t0=$SECONDS
in_root sh -c "cd /root && apt-get install -y -q ${GROMBLE_APT_OPTIONS:-} ./$(basename "$deb")" >"$out/check-deb-install.log" 2>&1 ||
    { tail -n 30 "$out/check-deb-install.log" >&2; fail "apt-get install"; exit 1; }
echo "Installed in $((SECONDS - t0))s: $(grep -c '^Setting up' "$out/check-deb-install.log") packages set up"
installed=$(snapshot)
shipped=$(in_root dpkg -L gromble | sort)

step "Starting the desktop entry's command as a user"
desktop=$root/usr/share/applications/gromble.desktop
[ -f "$desktop" ] || { fail "no desktop entry"; exit 1; }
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

step "Removing it with apt-get remove --purge"
t0=$SECONDS
in_root apt-get remove --purge -y -q gromble >>"$out/check-deb-install.log" 2>&1 || fail "apt-get remove --purge"
echo "Removed in $((SECONDS - t0))s"
in_root dpkg -s gromble >/dev/null 2>&1 && fail "dpkg still knows gromble"
# What went away must be exactly the package's files, and nothing came.
removed=$(comm -23 <(echo "$installed") <(snapshot))
came=$(comm -13 <(echo "$installed") <(snapshot))
files=$(comm -12 <(echo "$shipped") <(echo "$installed"))
[ "$removed" = "$files" ] || fail "removed files differ from the package's:
$(diff <(echo "$files") <(echo "$removed"))"
[ -z "$came" ] || fail "new after the removal: $came"
left=$(find "$root" -xdev -iname '*gromble*' ! -path "$root/home/*" ! -path "$root/root/*" -printf '/%P\n')
[ -z "$left" ] || fail "left behind: $left"
echo "Removed: the package's $(echo "$files" | wc -l) files; nothing new, no path named gromble"

unmount_all
echo
if [ ${#failures[@]} -eq 0 ]; then
    rm -rf --one-file-system "$root"
    echo "PASS: $(basename "$deb") installs, starts from its desktop entry and uninstalls cleanly (${SECONDS}s)"
else
    printf 'FAILED (%ss):\n' "$SECONDS"
    printf '  %s\n' "${failures[@]}"
    echo "The system it ran in stays in $root for a look."
    exit 1
fi
