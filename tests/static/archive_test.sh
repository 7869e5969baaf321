#!/usr/bin/env bash
# The release archive holds exactly one folder with the binary, the manual,
# the README and the licence, the binary being the very file tested here.
#
#   archive_test.sh VERSION ARCH BINARY MAN_PAGE README
set -euo pipefail
version=$1 arch=$2 binary=$3 man_page=$4 readme=$5
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
archive=$("$source_dir/packaging/archive.sh" "$version" "$arch" "$binary" "$man_page" "$readme" "$out")
top=lfsqueeze-$version-$arch-linux
want=$(printf '%s\n' "$top/" "$top/LICENSE" "$top/README.md" "$top/lfsqueeze" "$top/lfsqueeze.1")
got=$(tar -tzf "$archive")
fail=0
if [[ $got == "$want" ]]; then echo "ok: members"; else echo "FAIL: members are:"; echo "$got"; fail=1; fi
tar -xzf "$archive" -C "$out"
for pair in "lfsqueeze:$binary" "lfsqueeze.1:$man_page" "README.md:$readme" "LICENSE:$source_dir/LICENSE"; do
    if cmp -s "$out/$top/${pair%%:*}" "${pair#*:}"; then echo "ok: ${pair%%:*} is the built file"; else
        echo "FAIL: ${pair%%:*} differs from ${pair#*:}"; fail=1; fi
done
owners=$(tar -tvzf "$archive" | awk '{print $1, $2}' | LC_ALL=C sort -u | tr '\n' ' ')
if [[ $owners == "-rw-r--r-- 0/0 -rwxr-xr-x 0/0 drwxr-xr-x 0/0 " ]]; then echo "ok: modes and owner"; else
    echo "FAIL: modes and owners: $owners"; fail=1; fi
exit $fail
