#!/usr/bin/env bash
# Installs what is missing, builds, and starts Gromble. Without a display it
# starts a virtual one (Xvfb) and says how to look at it. It builds only what
# it starts (the window, the demo maker, the stand-in compressor), not the
# tests: tools/test.sh builds everything into the same build/.
set -euo pipefail
source "$(dirname "$0")/common.sh"

packages=("${BUILD_PACKAGES[@]}")
[ -n "${DISPLAY:-}" ] || packages+=(xvfb xauth)
ensure_packages "${packages[@]}"
GROMBLE_BUILD_TARGETS="gromble makedemo ucc-standin" build_linux "$GROMBLE_ROOT/build"

# Without settings beside the program (build/bin/, where gromble-cli is
# built too and reads the same file), a first start gets a demo game
# directory: the stand-in compressor as System/UCC.exe and a few dozen
# packages, with a Gromble.ini pointing at it. An existing Gromble.ini is
# never touched.
ini=$GROMBLE_ROOT/build/bin/Gromble.ini
if [ ! -e "$ini" ]; then
    demo=$GROMBLE_ROOT/build/demo-game
    "$GROMBLE_ROOT/build/tools/makedemo" "$demo" "$GROMBLE_ROOT/build/tools/ucc-standin"
    if (set -o noclobber; printf '[general]\nutdir=%s/\nMaxThreads=3\n' "$demo" >"$ini") 2>/dev/null; then
        echo "Demo game directory: $demo (stand-in compressor; it writes .uz files in the game's format)"
    fi
fi

if [ -z "${DISPLAY:-}" ]; then
    start_virtual_display
    cat <<MSG
No display here: Gromble runs on the virtual display $DISPLAY.
To see it, take a screenshot from another shell:
    DISPLAY=$DISPLAY import -window root gromble.png    (ImageMagick)
or drive it with xdotool (DISPLAY=$DISPLAY xdotool ...). Ctrl+C ends it.
MSG
fi
"$GROMBLE_ROOT/build/bin/gromble"
