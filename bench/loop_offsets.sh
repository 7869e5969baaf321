#!/usr/bin/env bash
# How fast a kernel's loop runs with its top at each offset from a 64-byte
# boundary: the kernel's file compiled to assembly as the build compiles it,
# the LOOP-th label in the kernel's function that the compiler aligns as a
# jump target (`.p2align 4`, or `.p2align 4,,10`; 1 is the first loop, over
# the blocks before the first drop) padded to each offset in turn,
# assembled and linked into that build's kernels_bench; then each binary
# timed in turn, ROUNDS times, pinned to CPU, on CORPUS. Prints a Markdown
# table of the median GB/s at each offset. For the place rows of
# src/kernels/kernels.txt (tests/loop_placement_test.sh says where each
# loop is now).
#
#   bench/loop_offsets.sh BUILD KERNEL LOOP CORPUS [ROUNDS [CPU]]
#
# BUILD is a Makefile build of the release preset with the benchmarks
# (build/release). OFFSETS (default "0 4 8 ... 60") picks the offsets.
set -euo pipefail
. "$(dirname "$0")/run_heading.sh"
build=$1 kernel=$2 loop=$3 corpus=$4 rounds=${5:-7} cpu=${6:-2}
invocation="bench/loop_offsets.sh $*"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source=$(cd "$build" && grep -o "src/kernels/[a-z0-9_/]*/$kernel\.cpp\.s:" Makefile | head -n 1 | tr -d :)
[[ -n $source ]] || { echo "loop_offsets.sh: no kernel $kernel in $build" >&2; exit 2; }
make -s -C "$build" "$source" >/dev/null
assembly=$build/CMakeFiles/lfsqueeze_rule.dir/${source}
object=$(basename "${source%.s}").o
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
link=$(cat "$build/bench/CMakeFiles/kernels_bench.dir/link.txt")

read -r -a offsets <<<"${OFFSETS:-$(seq -s " " 0 4 60)}"
for offset in "${offsets[@]}"; do
    # The label padded: aligned to the line, then OFFSET bytes of nops.
    awk -v fn="squeeze_${kernel}E" -v loop="$loop" -v offset="$offset" '
        /^_Z/ && index($0, fn) { in_fn = 1; seen = 0 }
        in_fn && /^\t\.p2align 4(,,[0-9]+)?$/ && ++seen == loop {
            print "\t.p2align 6"; if (offset > 0) print "\t.nops " offset
            getline; if ($0 !~ /p2align/) print; next }
        /\.cfi_endproc/ { in_fn = 0 }
        { print }' "$assembly" > "$work/$offset.s"
    mkdir "$work/$offset"
    "$compiler" -c -o "$work/$offset/$object" "$work/$offset.s"
    cp "$build/liblfsqueeze_rule.a" "$work/$offset/"
    (cd "$work/$offset" && ar r liblfsqueeze_rule.a "$object" 2>/dev/null)
    (cd "$build/bench" && eval "${link//..\/liblfsqueeze_rule.a/$work/$offset/liblfsqueeze_rule.a} -o $work/$offset/kernels_bench")
done
declare -A gbs
for ((r = 0; r < rounds; r++)); do
    for offset in "${offsets[@]}"; do
        gbs[$offset]+=" $(taskset -c "$cpu" "$work/$offset/kernels_bench" --paired="$kernel" --corpus="$corpus" --rounds=5 |
                          awk -F'|' 'NF > 3 && $2 !~ /corpus/ && $3 ~ /^ *[0-9.]+ *$/ { print $3 + 0 }')"
    done
done
run_heading "the $kernel kernel's loop $loop at each offset"
echo
echo "Command: \`$invocation\` (median GB/s on $corpus of $rounds runs of each, in turn; CPU $cpu)."
echo
echo "| offset mod 64 | GB/s |"
echo "|---:|---:|"
# shellcheck disable=SC2086
for offset in "${offsets[@]}"; do echo "| $offset | $(median ${gbs[$offset]}) |"; done
