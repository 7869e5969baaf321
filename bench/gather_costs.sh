#!/usr/bin/env bash
# What gathering costs in the filter's own instructions: executed
# instructions per input byte under qemu-user (tools/costs/per_byte.sh),
# stdout a regular file (gathered writes) against stdout a pipe (a write
# after each read), for each corpus of make_corpus --list. Prints a Markdown
# table, with the date, commit, host CPU and command.
#
#   bench/gather_costs.sh MAKE_CORPUS LABEL BINARY QEMU [QEMU_ARGS...]
#
# MAKE_CORPUS is a build's bench/make_corpus; BINARY is best a static
# release binary (no loader to count), run by QEMU with QEMU_ARGS (its
# -cpu, for one). CORPORA (default: every corpus) picks.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/run_heading.sh"
make_corpus=$1 label=$2 binary=$3
shift 3
invocation="bench/gather_costs.sh $make_corpus $label $binary $*"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_heading "$label, under qemu-user (the host does not change the counts)"
echo
echo "Command: \`$invocation\`. Executed instructions per input byte (tools/costs/per_byte.sh)."
echo
echo "| corpus | stdout a pipe | stdout a file | file/pipe |"
echo "|---|---:|---:|---:|"
for corpus in ${CORPORA:-$("$make_corpus" --list | cut -f 1)}; do
    "$make_corpus" "$corpus" 1 >"$work/corpus"
    pipe=$("$here/../tools/costs/per_byte.sh" "$work/corpus" pipe "$binary" "$@")
    file=$("$here/../tools/costs/per_byte.sh" "$work/corpus" file "$binary" "$@")
    awk -v c="$corpus" -v f="$file" -v p="$pipe" 'BEGIN { printf "| %s | %.4f | %.4f | %.3f |\n", c, p, f, f / p }'
done
