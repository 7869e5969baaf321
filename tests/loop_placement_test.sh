#!/usr/bin/env bash
# Where each x86 kernel's loops start, as offsets from a 64-byte boundary,
# and whether those that kernels.txt places (its `place` rows) are there.
# The function of each block-loop kernel starts on a cache line, so its
# offsets are those of the linked binary too. A loop's top is the target
# of the first branch back to it; the first loop, over the blocks before
# the first dropped byte, is the one the function's first backward branch
# closes.
#
#   tests/loop_placement_test.sh KERNELS_SH COMPILER OBJECT...
#
# COMPILER is the compiler's id and major version, as the rows name it
# (GNU-12); rows of other compilers are not checked. KERNELS_SH is
# tools/kernels.sh, which gives the rows. Prints every loop of
# every object given; fails where a placed loop is elsewhere.
set -euo pipefail
kernels=$1 compiler=$2
shift 2
status=0
for object in "$@"; do
    name=$(basename "$object" .cpp.o)
    # Each loop: its top's offset in the function, whether it is the first.
    # The function's start, then each conditional branch: where, to where.
    branches=$(objdump -d --no-show-raw-insn "$object" | awk -v fn="squeeze_$name" '
        $2 ~ "^<.*" fn "E" { print $1; on = 1; next }
        on && /^$/ { on = 0 }
        on && $2 ~ /^j[a-z]+$/ && $2 != "jmp" && $3 ~ /^[0-9a-f]+$/ { print substr($1, 1, length($1) - 1), $3 }')
    loops=""
    start=
    while read -r at to; do
        [[ -n $at ]] || continue
        if [[ -z $start ]]; then start=$((16#$at)); continue; fi
        (( 16#$to < 16#$at )) || continue
        top=$((16#$to - start))
        [[ " $loops " == *" $top "* ]] || loops+="$top "
    done <<<"$branches"
    [[ -n $loops ]] || { echo "$object: no loop found in squeeze_$name" >&2; status=1; continue; }
    report=""
    first=${loops%% *}
    for top in $loops; do report+=" $top ($((top % 64)))"; done
    echo "$name: loops at$report; the first at $((first % 64)) mod 64"
    while read -r kernel rule_compiler loop offset; do
        [[ $kernel == "$name" && $rule_compiler == "$compiler" ]] || continue
        [[ $loop == first ]] || { echo "kernels.txt: unknown loop '$loop' for $kernel" >&2; status=1; continue; }
        if (( first % 64 != offset )); then
            echo "$name: its first loop starts at $((first % 64)) mod 64, not at $offset as kernels.txt places it" >&2
            status=1
        fi
    done < <("$kernels" place --for x86_64 NAME COMPILER LOOP OFFSET)
done
exit $status
