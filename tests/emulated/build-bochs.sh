#!/usr/bin/env bash
# Builds the emulator that the emulated test stage needs: bochs 2.7 with the
# AVX-512 fixes of bochs-2.7-avx512-fixes.patch (beside this script), without
# a display, debugger or plugins, and installs it into PREFIX (PREFIX/bin/bochs,
# the BIOS images in PREFIX/share/bochs).
#
#   build-bochs.sh SOURCE PREFIX
#
# SOURCE is the bochs 2.7 release, as its tarball (bochs-2.7.tar.gz or .xz)
# or an unpacked tree; it is not changed. Get it from the bochs project: the
# 2.7 release files at https://sourceforge.net/projects/bochs/files/bochs/2.7/,
# or tag REL_2_7_FINAL of https://github.com/bochs-emu/Bochs (its bochs/
# folder). Building needs g++ and make: about three minutes of CPU time.
# Then: LFSQUEEZE_BOCHS=PREFIX/bin/bochs ctest --test-dir build/release -R emulated
# (PREFIX absolute: the test runs in the build folder).
set -euo pipefail

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
[[ $# -eq 2 ]] || usage
source=$1
prefix=$2
here=$(cd "$(dirname "$0")" && pwd)
patch_file=$here/bochs-2.7-avx512-fixes.patch
for tool in g++ make patch; do
    command -v "$tool" >/dev/null || { echo "build-bochs.sh: $tool is needed (Debian: g++, make, patch)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ -d $source ]]; then
    cp -R "$source" "$work/tree"
elif [[ -f $source ]]; then
    mkdir "$work/unpacked"
    tar -xf "$source" -C "$work/unpacked"
    top=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d)
    [[ $(wc -l <<<"$top") -eq 1 && -n $top ]] || { echo "build-bochs.sh: $source holds no single top folder" >&2; exit 1; }
    mv "$top" "$work/tree"
else
    echo "build-bochs.sh: no file or folder $source" >&2
    exit 1
fi
tree=$work/tree
[[ -f $tree/bochs/configure ]] && tree=$tree/bochs  # the repository's layout
[[ -f $tree/configure && -f $tree/cpu/avx/avx512.cc ]] ||
    { echo "build-bochs.sh: $source is not a bochs source tree" >&2; exit 1; }
version=$(sed -n 's/^VERSION="\(.*\)"$/\1/p' "$tree/configure" | head -n 1)
[[ $version == 2.7 ]] || { echo "build-bochs.sh: $source is bochs ${version:-of an unknown version}; the patch is for 2.7" >&2; exit 1; }

# Some of the patched files have CRLF lines; patch keeps each line's ending.
(cd "$tree" && patch -p1 --forward --quiet <"$patch_file")
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
echo "build-bochs.sh: configuring bochs $version for $prefix"
(cd "$tree" && ./configure --prefix="$prefix" --with-nogui --enable-x86-64 --enable-cpu-level=6 --enable-avx \
    --enable-evex --enable-vmx=2 --enable-svm --enable-cet --enable-protection-keys --enable-memtype \
    --enable-a20-pin --enable-fpu --enable-pci --enable-cdrom --enable-all-optimizations \
    --enable-repeat-speedups --enable-disasm --disable-plugins --disable-debugger) >"$work/configure.log" 2>&1 ||
    { tail -n 30 "$work/configure.log" >&2; echo "build-bochs.sh: configure failed" >&2; exit 1; }
echo "build-bochs.sh: building"
make -C "$tree" -j"$(nproc)" >"$work/make.log" 2>&1 ||
    { tail -n 30 "$work/make.log" >&2; echo "build-bochs.sh: make failed" >&2; exit 1; }
make -C "$tree" install >"$work/install.log" 2>&1 ||
    { tail -n 30 "$work/install.log" >&2; echo "build-bochs.sh: make install failed" >&2; exit 1; }
strip "$prefix/bin/bochs" 2>/dev/null || true
echo "build-bochs.sh: installed $prefix/bin/bochs (BIOS images in $prefix/share/bochs)"
