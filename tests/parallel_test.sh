#!/usr/bin/env bash
# The README's GNU parallel recipes, for a file (--pipepart) and for a stream
# (--pipe), with blocks small enough to split a few MiB dense in CR and LF
# in many places: their output must equal one process's, byte for byte.
set -euo pipefail
bin=$1
shift
run=("$@")  # the emulator that runs a cross-built binary, if any
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Seeded text of letters, blanks, CR, LF and a high byte, about half breaks.
awk 'BEGIN {
    srand(7)
    n = split("a,b, ,\r,\n,\r,\n,\377", alphabet, ",")
    for (i = 0; i < 4 * 1024 * 1024; i++) printf "%s", alphabet[1 + int(rand() * n)]
}' > "$scratch/input"
"${run[@]}" "$bin" < "$scratch/input" > "$scratch/expected"

# Splits only where a byte that is not a break follows a break.
split_opts=(-k --regexp --recend '[\r\n]' --recstart '[^\r\n]')
parallel --pipepart -a "$scratch/input" --block 64k "${split_opts[@]}" "${run[*]} $bin" > "$scratch/file-out"
parallel --pipe --block 64k "${split_opts[@]}" "${run[*]} $bin" < "$scratch/input" > "$scratch/stream-out"

cmp "$scratch/expected" "$scratch/file-out" || { echo "--pipepart output differs"; exit 1; }
cmp "$scratch/expected" "$scratch/stream-out" || { echo "--pipe output differs"; exit 1; }
echo "parallel recipes: $(wc -c < "$scratch/input") bytes in 64 KiB blocks, output equal to one process's"
