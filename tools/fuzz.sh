#!/usr/bin/env bash
# Builds the reply-reading fuzz target with clang (libFuzzer, ASan, UBSan) and
# runs it for a bounded time. Fails on a crash, a sanitizer report or a broken
# invariant of the target.
#   tools/fuzz.sh               60 seconds
#   GROMBLE_FUZZ_SECONDS=600 tools/fuzz.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

dir=$GROMBLE_ROOT/build-fuzz
if [ ! -f "$dir/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -G Ninja -S "$GROMBLE_ROOT" -B "$dir" \
        -DGROMBLE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir" -j "$JOBS" --target fuzz_versionreply

# A few replies to start from; what the fuzzer finds goes to corpus/.
seeds=$dir/seeds
mkdir -p "$seeds" "$dir/corpus"
printf 'HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nhttp://www.example.org/gromble/\r\n103\r\n' >"$seeds/newer"
printf 'HTTP/1.0 200 OK\n\nhttps://www.example.org/\n[error]' >"$seeds/error"
printf 'C:\\Temp\\setup.exe\r -2147483648\r\r\n' >"$seeds/crs"
printf 'http://a/\r\n10\0003\r\n' >"$seeds/nul"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$dir"
# The fuzzer's progress goes to fuzz.log; its end is shown, all of it on a failure.
if ./tests/update/fuzz_versionreply -max_total_time="${GROMBLE_FUZZ_SECONDS:-60}" -max_len=8192 \
        -print_final_stats=1 corpus seeds >fuzz.log 2>&1; then
    tail -n 12 fuzz.log
else
    status=$?
    cat fuzz.log
    echo "fuzz_versionreply failed (exit $status); the input that broke it is in $dir" >&2
    exit "$status"
fi
