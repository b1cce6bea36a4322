# Shared by the run, test and Windows-lane scripts: installs what a fresh
# Debian 12 machine lacks, and configures and builds the program.
# Sourced, not run.

GROMBLE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# Packages every build needs.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                fonts-liberation fonts-dejavu-core xz-utils)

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

# build_linux DIR [cmake options...]: configures (once) and builds into DIR.
build_linux() {
    local dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -G Ninja -S "$GROMBLE_ROOT" -B "$dir" "$@"
    fi
    cmake --build "$dir" -j "$JOBS"
}
