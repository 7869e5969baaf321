#!/usr/bin/env bash
# Installs the build into a scratch prefix under DESTDIR and checks the
# files land where a Unix tool's belong, and that the installed binary runs.
set -euo pipefail
build_dir=$1
source_dir=$2
shift 2
run=("$@")  # the emulator that runs a cross-built binary, if any
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch/dest" cmake --install "$build_dir" --prefix /opt/lfsq >/dev/null
root="$scratch/dest/opt/lfsq"
expected=(bin/lfsqueeze share/man/man1/lfsqueeze.1.gz share/doc/lfsqueeze/README.md
          share/doc/lfsqueeze/copyright share/doc/lfsqueeze/changelog.gz)
for f in "${expected[@]}"; do
    [[ -f $root/$f ]] || { echo "missing after install: $f"; exit 1; }
done
extra=$(cd "$root" && find . -type f | sed 's|^\./||' | sort | grep -v -x -F "${expected[@]/#/-e}" || true)
[[ -z $extra ]] || { echo "unexpected files installed:"; echo "$extra"; exit 1; }

# The README installed links nothing that is not installed with it.
if grep -n -E '\]\([^):]*\)' "$root/share/doc/lfsqueeze/README.md"; then
    echo "the installed README links files of the source tree (above)"
    exit 1
fi
grep -q 'source tarball' "$root/share/doc/lfsqueeze/README.md" || { echo "the installed README is the source tree's"; exit 1; }

version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$source_dir/CMakeLists.txt" | head -1)
gzip -dc "$root/share/man/man1/lfsqueeze.1.gz" | grep -q "version $version" || { echo "man page lacks version $version"; exit 1; }

got=$(printf 'a\r\n\r\nb\r' | "${run[@]}" "$root/bin/lfsqueeze" | od -An -c | tr -s ' ')
[[ $got == " a \n b \n" ]] || { echo "installed binary gave: $got"; exit 1; }
echo "installed under DESTDIR with prefix /opt/lfsq: ok"
