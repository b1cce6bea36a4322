#!/usr/bin/env bash
# Installs what is missing, builds, and starts Gromble. Without a display it
# starts a virtual one (Xvfb) and says how to look at it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

packages=("${BUILD_PACKAGES[@]}")
[ -n "${DISPLAY:-}" ] || packages+=(xvfb xauth)
ensure_packages "${packages[@]}"
build_linux "$GROMBLE_ROOT/build"

if [ -z "${DISPLAY:-}" ]; then
    display=:$((20 + RANDOM % 50))
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY=$display
    sleep 1
    cat <<MSG
No display here: Gromble runs on the virtual display $display.
To see it, take a screenshot from another shell:
    DISPLAY=$display import -window root gromble.png    (ImageMagick)
or drive it with xdotool (DISPLAY=$display xdotool ...). Ctrl+C ends it.
MSG
fi
exec "$GROMBLE_ROOT/build/app/gromble"
