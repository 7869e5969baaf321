#!/usr/bin/env bash
# The one instruction counter of the cost scripts: the instructions a
# binary executes per input byte under qemu-user, exact. The count for the
# first 384 KiB of CORPUS less the count for its first 128 KiB, over the
# 256 KiB between, so that start-up and the end cancel; qemu logs a line per
# instruction (-d exec,nochain with one instruction a translated block:
# -one-insn-per-tb, or -singlestep before qemu 8.1). Each run's output is
# checked against tr -s '\r\n' '\n'. Prints the figure.
#
#   tools/costs/per_byte.sh CORPUS OUT BINARY QEMU [QEMU_ARGS...]
#
# OUT is where the binary writes: pipe (into cat, as to a terminal or
# /dev/null: a write after each read) or file (a regular file: gathered
# writes). BINARY is best a static build (no loader to count).
set -euo pipefail
corpus=$1 out=$2 binary=$3
shift 3
qemu=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one_insn=-one-insn-per-tb
"${qemu[0]}" -help | grep -q -- -one-insn-per-tb || one_insn=-singlestep

executed() {  # INPUT: the instructions executed on it
    local run=("${qemu[@]}" "$one_insn" -d "exec,nochain" -D "$work/log" "$binary")
    case $out in
        file) "${run[@]}" <"$1" >"$work/out" 2>/dev/null ;;
        pipe) "${run[@]}" <"$1" 2>/dev/null | cat >"$work/out" ;;
        *) echo "per_byte.sh: OUT is pipe or file, not $out" >&2; exit 2 ;;
    esac
    cmp -s "$work/out" <(tr -s '\r\n' '\n' <"$1") ||
        { echo "per_byte.sh: $binary (${qemu[*]}) writes other than tr -s on $1" >&2; exit 1; }
    grep -c '^Trace ' "$work/log"
}

head -c $((128 * 1024)) "$corpus" >"$work/small"
head -c $((384 * 1024)) "$corpus" >"$work/large"
(($(stat -c %s "$work/large") == 384 * 1024)) || { echo "per_byte.sh: $corpus is under 384 KiB" >&2; exit 2; }
large=$(executed "$work/large")
small=$(executed "$work/small")
awk -v n=$((large - small)) 'BEGIN { printf "%.6f\n", n / (256 * 1024) }'
