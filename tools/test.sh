#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   tools/test.sh                 the whole suite
#   tools/test.sh -L queue        one suite (any ctest arguments pass through)
#   GROMBLE_SANITIZE=address tools/test.sh   under AddressSanitizer + UBSan
#   GROMBLE_SANITIZE=thread tools/test.sh    under ThreadSanitizer
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}"

case "${GROMBLE_SANITIZE:-}" in
    "") dir=$GROMBLE_ROOT/build; opts=() ;;
    address) dir=$GROMBLE_ROOT/build-asan; opts=(-DGROMBLE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    thread) dir=$GROMBLE_ROOT/build-tsan; opts=(-DGROMBLE_TSAN=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    *) echo "GROMBLE_SANITIZE: address or thread" >&2; exit 2 ;;
esac
build_linux "$dir" "${opts[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$GROMBLE_ROOT/tests/sanitizers/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$GROMBLE_ROOT/tests/sanitizers/tsan.supp}
cd "$dir"
ctest --output-on-failure -j "$JOBS" "$@"
