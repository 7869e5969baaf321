#!/usr/bin/env bash
# A sparse 5 GiB file, with breaks at its start, on both sides of 2^31 and
# 2^32 and at its end, read through the filter into a pipe: the output must
# be exactly the zeros and single LFs it holds, compared byte for byte as
# it streams (nothing is stored). The file is made in /dev/shm where that is
# writable.
#
#   large_file_test.sh BINARY [RUNNER...]
set -euo pipefail
binary=$1
shift
size=$((5 << 30))
# In memory where there is a tmpfs: reading a hole there costs no page cache.
dir=/dev/shm
[[ -d $dir && -w $dir ]] || dir=${TMPDIR:-/tmp}
file=$(mktemp -p "$dir")
trap 'rm -f "$file"' EXIT
truncate -s "$size" "$file"
breaks=(0 $(((1 << 31) - 2)) $(((1 << 32) - 2)) $((size - 2)))
for at in "${breaks[@]}"; do
    printf '\r\n' | dd of="$file" bs=1 seek="$at" conv=notrunc status=none
done
expected() {  # each break as one LF, the zeros between as they are
    local from=0 at
    for at in "${breaks[@]}"; do
        head -c $((at - from)) /dev/zero
        printf '\n'
        from=$((at + 2))
    done
}
started=$SECONDS
if cmp <(expected) <("$@" "$binary" <"$file"); then
    echo "5 GiB sparse file: output exact ($((size - 4)) bytes) in $((SECONDS - started)) s"
else
    echo "5 GiB sparse file: output differs" >&2
    exit 1
fi
