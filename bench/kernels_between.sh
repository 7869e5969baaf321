#!/usr/bin/env bash
# One kernel in two builds, before and after a change: each build's
# kernels_bench --paired=KERNEL run in turn, ROUNDS times, pinned to one CPU,
# so that drift in the machine's speed hits both alike; prints a Markdown
# table of the median GB/s of each corpus in each build, and their ratio,
# with the date, commit, CPU and command.
#
#   bench/kernels_between.sh KERNEL ROUNDS CPU BEFORE AFTER
#
# BEFORE and AFTER are kernels_bench binaries (a command with its words, as
# "chroot ROOT PATH" for one built in another root).
set -euo pipefail
. "$(dirname "$0")/run_heading.sh"
(($# == 5)) || { echo "usage: bench/kernels_between.sh KERNEL ROUNDS CPU BEFORE AFTER" >&2; exit 2; }
kernel=$1 rounds=$2 cpu=$3 before=$4 after=$5
invocation="bench/kernels_between.sh $kernel $rounds $cpu '$before' '$after'"
declare -A gbs
corpora=()
for ((r = 0; r < rounds; r++)); do
    for side in before after; do
        # shellcheck disable=SC2086
        while read -r corpus value; do
            [[ " ${corpora[*]} " == *" $corpus "* ]] || corpora+=("$corpus")
            gbs[$side,$corpus]+=" $value"
        done < <(taskset -c "$cpu" ${!side} --paired="$kernel" --rounds=5 |
                 awk -F'|' 'NF > 3 && $2 !~ /corpus/ && $3 ~ /^ *[0-9.]+ *$/ { gsub(/ /, "", $2); print $2, $3 + 0 }')
    done
done
run_heading "the $kernel kernel in two builds"
echo
echo "Command: \`$invocation\` (medians of $rounds runs of each, in turn, each the median of 5 rounds; CPU $cpu)."
echo
echo "| corpus | before GB/s | after GB/s | after/before |"
echo "|---|---:|---:|---:|"
for corpus in "${corpora[@]}"; do
    [[ -n ${gbs[before,$corpus]:-} && -n ${gbs[after,$corpus]:-} ]] || continue
    # shellcheck disable=SC2086
    b=$(median ${gbs[before,$corpus]}) a=$(median ${gbs[after,$corpus]})
    echo "| $corpus | $b | $a | $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }') |"
done
