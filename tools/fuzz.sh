#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each
# for a bounded time: the version service's reply, the .uz reader, each of
# its stages on its own (Huffman, BWT, RLE, MTF), the stages on idle cores a
# window at a time, then a .uz file made back into its package on disk.
# Fails on a crash, a sanitizer report or a broken invariant of a target.
#   tools/fuzz.sh                              60 seconds each
#   GROMBLE_FUZZ_SECONDS=600 tools/fuzz.sh
#   tools/fuzz.sh fuzz_uzreader                one target
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_versionreply fuzz_uzreader fuzz_huffman fuzz_bwt fuzz_rle fuzz_mtf
                                     fuzz_parallel fuzz_decompress)

dir=$GROMBLE_ROOT/build-fuzz
if [ ! -f "$dir/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -G Ninja -S "$GROMBLE_ROOT" -B "$dir" \
        -DGROMBLE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# The stand-in compressor writes the .uz seeds.
build=()
for t in "${targets[@]}" ucc-standin; do build+=(--target "$t"); done
cmake --build "$dir" -j "$JOBS" "${build[@]}"

# Inputs to start from, written into the folder $1 (the target is $2);
# what the fuzzer finds goes to corpus-<target>/.
seeds_versionreply() {
    local seeds=$1
    printf 'HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nhttp://www.example.org/gromble/\r\n103\r\n' >"$seeds/newer"
    printf 'HTTP/1.0 200 OK\n\nhttps://www.example.org/\n[error]' >"$seeds/error"
    printf 'C:\\Temp\\setup.exe\r -2147483648\r\r\n' >"$seeds/crs"
    printf 'http://a/\r\n10\0003\r\n' >"$seeds/nul"
}
# "0" and "1" characters as bytes, each filled from its lowest bit up, as the
# Huffman stage reads them.
pack_bits() {
    local bits=$1 out="" i k byte
    while [ $((${#bits} % 8)) -ne 0 ]; do bits+=0; done
    for ((i = 0; i < ${#bits}; i += 8)); do
        byte=0
        for ((k = 0; k < 8; k++)); do
            [ "${bits:i+k:1}" = 1 ] && byte=$((byte | 1 << k))
        done
        out+=$(printf '\\x%02x' "$byte")
    done
    printf "$out"
}
# A leaf of a code tree: 0, then its symbol from the lowest bit up.
leaf_bits() {
    local k out=0
    for ((k = 0; k < 8; k++)); do out+=$(($1 >> k & 1)); done
    printf '%s' "$out"
}
# A complete code tree of $1 levels whose leaves hold $2, $2 + 1, ... in order.
full_tree() {
    if [ "$1" -eq 0 ]; then leaf_bits "$2"; return; fi
    printf '1%s%s' "$(full_tree $(($1 - 1)) "$2")" "$(full_tree $(($1 - 1)) $(($2 + (1 << ($1 - 1)))))"
}
# The package "A" as a .uz of signature 1234 and name "x" with a code tree of
# one's own making, given as a code (a string of bits) for each symbol: its
# Huffman stage is 14 symbols, the BWT block of "A" after MTF.
uz_of_a() {
    local tree=$1 code_0=$2 code_1=$3 code_65=$4 codes="" s
    for s in 1 1 0 0 1 1 0 0 0 0 0 0 65 0; do
        case $s in 0) codes+=$code_0 ;; 1) codes+=$code_1 ;; 65) codes+=$code_65 ;; esac
    done
    printf '\xd2\x04\x00\x00\x02x\x00\x0e\x00\x00\x00'
    pack_bits "$tree$codes"
}
# Code trees at the reader's limits: inner nodes without end; a chain of
# 255 inner nodes (symbol i's code: i ones and a zero), codes up to 66 bits
# long; a full tree of 8 levels, 256 leaves.
seeds_codetrees() {
    local seeds=$1 chain="" i
    { printf '\xd2\x04\x00\x00\x02x\x00\x01\x00\x00\x00'; head -c 64 /dev/zero | tr '\0' '\377'; } \
        >"$seeds/inner.uz"
    for ((i = 0; i < 255; i++)); do chain+=1$(leaf_bits $i); done
    chain+=$(leaf_bits 255)
    uz_of_a "$chain" 0 10 "$(printf '1%.0s' $(seq 65))0" >"$seeds/chain.uz"
    uz_of_a "$(full_tree 8 0)" 00000000 00000001 01000001 >"$seeds/full.uz"
}

# Small .uz files of both signatures, whole and cut short, and code trees at
# the reader's limits.
seeds_uzreader() {
    local seeds=$1 work
    work=$(mktemp -d)
    printf 'A' >"$work/one.u"
    printf 'aaaaaaaaaabbbbbcccccccccccccccccccccccccccccccccccccccccccccccccccccccc\0\0\0\0\0\0\0x' >"$work/runs.u"
    printf 'Begin Map\r\nBegin Actor Class=Light Name=Light0\r\n    Location=(X=128,Y=-64,Z=32)\r\nEnd Actor\r\nEnd Map\r\n' >"$work/Mé map.t3d"
    head -c 3000 "$GROMBLE_ROOT/tools/ucc-standin.cpp" >"$work/text.u"
    head -c 1500 /dev/urandom >"$work/noise.u"
    local f name
    for f in "$work"/*; do
        name=$(basename "$f")
        "$dir/tools/ucc-standin" compress "$f" >/dev/null
        cp "$f.uz" "$seeds/$name.1234.uz"
        "$dir/tools/ucc-standin" compress "$f" newformat >/dev/null
        cp "$f.uz" "$seeds/$name.5678.uz"
        head -c "$(($(stat -c %s "$f.uz") * 2 / 3))" "$f.uz" >"$seeds/$name.cut.uz"
    done
    rm -rf "$work"
    seeds_codetrees "$seeds"
}

# The Huffman stage of a .uz ($1) that stores the name $2, of fewer than 64
# bytes: after the signature, the name's length byte, the name and its NUL.
huffman_stage() {
    tail -c +$((4 + 1 + ${#2} + 1 + 1)) "$1"
}

# The Huffman stages of small packages of both signatures, whole and cut
# short, and code trees at the reader's limits.
seeds_huffman() {
    local seeds=$1 work f name
    work=$(mktemp -d)
    printf 'A' >"$work/one.u"
    printf 'aaaaaaaaaabbbbbcccccccccccccccccccccccccccccccccccccccccccccccccccccccc\0\0\0\0\0\0\0x' >"$work/runs.u"
    head -c 3000 "$GROMBLE_ROOT/tools/ucc-standin.cpp" >"$work/text.u"
    head -c 1500 /dev/urandom >"$work/noise.u"
    for f in "$work"/*.u; do
        name=$(basename "$f")
        "$dir/tools/ucc-standin" compress "$f" >/dev/null
        huffman_stage "$f.uz" "$name" >"$seeds/$name.1234"
        head -c "$(($(stat -c %s "$seeds/$name.1234") * 2 / 3))" "$seeds/$name.1234" >"$seeds/$name.cut"
        "$dir/tools/ucc-standin" compress "$f" newformat >/dev/null
        huffman_stage "$f.uz" "$name" >"$seeds/$name.5678"
    done
    mkdir "$work/trees"
    seeds_codetrees "$work/trees"
    for f in "$work/trees"/*.uz; do
        huffman_stage "$f" x >"$seeds/$(basename "$f" .uz)"
    done
    rm -rf "$work"
}

# BWT stages as the writer makes them, which the target itself encodes: of
# small packages after their first RLE, one block each; three of them one
# after the other, and one after an empty block.
seeds_bwt() {
    local seeds=$1 binary=$2
    printf 'A' >"$seeds/one"
    printf 'aaaaaaaaaabbbbbcccccccccccccccccccccccccccccccccccccccccccccccccccccccc\0\0\0\0\0\0\0x' >"$seeds/runs"
    head -c 3000 "$GROMBLE_ROOT/tools/ucc-standin.cpp" >"$seeds/text"
    head -c 300 /dev/urandom >"$seeds/noise"
    head -c 6000 /dev/zero >"$seeds/zeros"
    GROMBLE_FUZZ_SEEDS=$seeds "$binary" >/dev/null
    cat "$seeds/runs" "$seeds/one" "$seeds/noise" >"$seeds/three"
    { printf '\0\0\0\0\0\0\0\0\0\0\0\0x'; cat "$seeds/zeros"; } >"$seeds/empty-first"
}

# RLE streams: runs of every length up to a few past five, counts of 5 (no
# copy more), 255 and below five, a count missing at the end, runs that
# expand well past their stream, text.
seeds_rle() {
    local seeds=$1 n
    : >"$seeds/lengths"
    for n in 1 2 3 4 6 7 9 12; do
        head -c "$n" /dev/zero | tr '\0' 'a' >>"$seeds/lengths"
        printf 'b' >>"$seeds/lengths"
    done
    printf 'aaaaa\005bbbbb\377c' >"$seeds/counts"
    printf 'xyzzzzz\003' >"$seeds/below"
    printf 'xyzzzzz' >"$seeds/missing"
    for n in $(seq 40); do printf '\0\0\0\0\0\377\1'; done >"$seeds/expands"
    head -c 3000 "$GROMBLE_ROOT/tools/ucc-standin.cpp" >"$seeds/text"
}

# Bytes for the MTF stage, after the byte that says how many give the
# list's order: text from the list 0, 1, ..., 255; every byte value up and
# down from a list of a few in front (indices past its first sixteen);
# noise from a list of 32.
seeds_mtf() {
    local seeds=$1 b up="" down=""
    for ((b = 0; b < 256; b++)); do
        up+=$(printf '\\x%02x' "$b")
        down=$(printf '\\x%02x' "$b")$down
    done
    { printf '\0'; head -c 3000 "$GROMBLE_ROOT/tools/ucc-standin.cpp"; } >"$seeds/text"
    { printf '\4zyxw'; printf "$up$down"; } >"$seeds/every"
    { printf ' '; head -c 2000 /dev/urandom; } >"$seeds/noise"
}

# The stages on idle cores take what the reader takes, and a package of
# two blocks and a bit whose stages span windows of a few bytes.
seeds_parallel() {
    local seeds=$1 work
    seeds_uzreader "$seeds"
    work=$(mktemp -d)
    local i
    { for i in 1 2 3 4 5 6 7 8; do cat "$GROMBLE_ROOT/tools/ucc-standin.cpp"; done
      for i in $(seq 3600); do echo "Begin Actor Class=Light Name=Light$((i % 7)) Location=(X=$i,Y=-64,Z=32)"; done
    } >"$work/blocks.u"
    "$dir/tools/ucc-standin" compress "$work/blocks.u" >/dev/null
    cp "$work/blocks.u.uz" "$seeds/blocks.1234.uz"
    "$dir/tools/ucc-standin" compress "$work/blocks.u" newformat >/dev/null
    cp "$work/blocks.u.uz" "$seeds/blocks.5678.uz"
    rm -rf "$work"
}

# A .uz ($1) whose stored name is $2 instead of the one of a single
# character it has: names of fewer than 64 bytes take one length byte.
with_name() {
    printf "$(printf '\\x%02x' $((${#2} + 1)))" | cat <(head -c 4 "$1") - <(printf '%s\0' "$2") <(tail -c +8 "$1")
}

# Packages written to disk: small ones of both signatures, whole and cut
# short; one of zeros that decodes to 3 MB, under the target's limit, and
# one to 6 MB, over it; stored names that would lead elsewhere as paths.
seeds_decompress() {
    local seeds=$1 work f name
    work=$(mktemp -d)
    printf 'A' >"$work/one.u"
    printf 'Begin Map\r\nBegin Actor Class=Light Name=Light0\r\nEnd Actor\r\nEnd Map\r\n' >"$work/Mé map.t3d"
    head -c 2000 "$GROMBLE_ROOT/tools/ucc-standin.cpp" >"$work/text.u"
    head -c 3000000 /dev/zero >"$work/zeros3.u"
    head -c 6000000 /dev/zero >"$work/zeros6.u"
    for f in "$work"/*; do
        name=$(basename "$f")
        "$dir/tools/ucc-standin" compress "$f" newformat >/dev/null
        cp "$f.uz" "$seeds/$name.5678.uz"
        case $name in zeros*) continue ;; esac
        "$dir/tools/ucc-standin" compress "$f" >/dev/null
        cp "$f.uz" "$seeds/$name.1234.uz"
        head -c "$(($(stat -c %s "$f.uz") / 2))" "$f.uz" >"$seeds/$name.cut.uz"
    done
    printf 'Begin Map\r\nEnd Map\r\n' >"$work/x"
    "$dir/tools/ucc-standin" compress "$work/x" >/dev/null
    local i=0 stored
    for stored in '..' '../../DM-Out.unr' '/tmp/DM-Out.unr' 'Maps/DM-Out.unr' 'C:\UnrealTournament\Maps\DM-Out.unr' \
            'C:DM-Out.unr' "$(printf 'DM-\001\033[31m\r\n\177Out.unr')" 'DM-Fuzz.unr'; do
        with_name "$work/x.uz" "$stored" >"$seeds/named$((i++)).uz"
    done
    rm -rf "$work"
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$dir"
for t in "${targets[@]}"; do
    name=${t#fuzz_}
    seeds=$dir/seeds-$name
    rm -rf "$seeds"
    mkdir -p "$seeds" "$dir/corpus-$name"
    binary=$(find "$dir/tests" -type f -name "$t" -perm -u+x | head -n 1)
    "seeds_$name" "$seeds" "$binary"
    maxlen=8192
    options=()
    case $t in
        # Room for a file whose stages span several windows and blocks.
        fuzz_uzreader | fuzz_decompress | fuzz_parallel) maxlen=1048576 ;;
        fuzz_huffman) maxlen=16384 ;; # room for a few hundred Huffman codes past the tree
    esac
    # The format's tokens, for the targets that read its files or stages.
    case $t in
        fuzz_uzreader | fuzz_decompress | fuzz_parallel | fuzz_huffman | fuzz_bwt | fuzz_rle)
            options+=(-dict="$GROMBLE_ROOT/tests/codec/uz.dict") ;;
    esac
    # The fuzzer's progress goes to fuzz-<target>.log; its end is shown, all of it on a failure.
    echo "== $t, ${GROMBLE_FUZZ_SECONDS:-60} s"
    if "$binary" -max_total_time="${GROMBLE_FUZZ_SECONDS:-60}" -max_len="$maxlen" "${options[@]}" \
            -print_final_stats=1 "corpus-$name" "$seeds" >"fuzz-$name.log" 2>&1; then
        tail -n 12 "fuzz-$name.log"
    else
        status=$?
        cat "fuzz-$name.log"
        echo "$t failed (exit $status); the input that broke it is in $dir" >&2
        exit "$status"
    fi
done
