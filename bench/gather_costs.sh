#!/usr/bin/env bash
# What gathering costs in the filter's own instructions: executed
# instructions per input byte under qemu-user, stdout a regular file
# (gathered writes) against stdout a pipe (a write after each read), for
# each corpus of make_corpus --list; the count for 384 KiB less the count for 128 KiB,
# so that start-up cancels. Prints a Markdown table, with the date, commit,
# host CPU and command.
#
#   bench/gather_costs.sh MAKE_CORPUS LABEL BINARY QEMU [QEMU_ARGS...]
#
# MAKE_CORPUS is a build's bench/make_corpus; BINARY is best a static
# release binary (no loader to count), run by QEMU with QEMU_ARGS (its
# -cpu, for one). CORPORA (default: every corpus) picks.
set -euo pipefail
. "$(dirname "$0")/run_heading.sh"
make_corpus=$1 label=$2 binary=$3
shift 3
qemu=("$@")
invocation="bench/gather_costs.sh $make_corpus $label $binary ${qemu[*]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# qemu's flag for one instruction a translated block (-singlestep before 8.1).
one_insn=-one-insn-per-tb
"${qemu[0]}" -help | grep -q -- -one-insn-per-tb || one_insn=-singlestep

executed() {  # INPUT OUTPUT(file|pipe): instructions executed
    if [[ $2 == file ]]; then
        "${qemu[@]}" "$one_insn" -d exec,nochain -D "$work/log" "$binary" < "$1" > "$work/out" 2>/dev/null
    else
        "${qemu[@]}" "$one_insn" -d exec,nochain -D "$work/log" "$binary" < "$1" 2>/dev/null | cat > "$work/out"
    fi
    cmp -s "$work/out" <(tr -s '\r\n' '\n' < "$1") || { echo "gather_costs.sh: $label's output differs from tr -s on $1" >&2; exit 1; }
    grep -c '^Trace ' "$work/log"
}

run_heading "$label, under qemu-user (the host does not change the counts)"
echo
echo "Command: \`$invocation\`. Executed instructions per input byte (384 KiB less 128 KiB, over the 256 KiB between)."
echo
echo "| corpus | stdout a pipe | stdout a file | file/pipe |"
echo "|---|---:|---:|---:|"
for corpus in ${CORPORA:-$("$make_corpus" --list | cut -f 1)}; do
    "$make_corpus" "$corpus" 1 > "$work/corpus"
    head -c $((128 * 1024)) "$work/corpus" > "$work/small"
    head -c $((384 * 1024)) "$work/corpus" > "$work/large"
    declare -A per_byte=()
    for out in pipe file; do
        n=$(( $(executed "$work/large" $out) - $(executed "$work/small" $out) ))
        per_byte[$out]=$(awk -v n="$n" 'BEGIN { printf "%.4f", n / (256 * 1024) }')
    done
    echo "| $corpus | ${per_byte[pipe]} | ${per_byte[file]} | $(awk -v f="${per_byte[file]}" -v p="${per_byte[pipe]}" 'BEGIN { printf "%.3f", f / p }') |"
done
