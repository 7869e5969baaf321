#!/usr/bin/env bash
# Writes the release archive of one static binary:
# OUT_DIR/lfsqueeze-VERSION-ARCH-linux.tar.gz, whose one top folder holds
# lfsqueeze, lfsqueeze.1, README.md (the README as installed, which the
# build writes) and LICENSE. The same inputs give the
# same bytes: members sorted, owner root, modes 0755/0644, every time
# SOURCE_DATE_EPOCH (default: the last commit's time), gzip without name
# or time.
#
#   archive.sh VERSION ARCH BINARY MAN_PAGE README OUT_DIR
set -euo pipefail
version=$1 arch=$2 binary=$3 man_page=$4 readme=$5 out_dir=$6
source_dir=$(cd "$(dirname "$0")/.." && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 0)}

name=lfsqueeze-$version-$arch-linux
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
install -m 0755 "$binary" "$stage/$name/lfsqueeze"
install -m 0644 "$man_page" "$stage/$name/lfsqueeze.1"
install -m 0644 "$readme" "$stage/$name/README.md"
install -m 0644 "$source_dir/LICENSE" "$stage/$name/"
chmod 0755 "$stage/$name"
mkdir -p "$out_dir"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --format=gnu \
    -cf - "$name" | gzip -9n >"$out_dir/$name.tar.gz"
echo "$out_dir/$name.tar.gz"
