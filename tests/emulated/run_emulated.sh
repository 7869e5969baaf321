#!/usr/bin/env bash
# Boots the kernel checks image in bochs on one emulated CPU model, and
# passes only on the image's PASS line, where the dispatcher picked KERNEL
# and every kernel the CPU has passed the checks. tests/emulated/CMakeLists.txt
# lists the models, one test each.
#
#   run_emulated.sh IMAGE.bin MODEL KERNEL
#
# The emulator is $LFSQUEEZE_BOCHS, else `bochs` on PATH; with neither the
# test is skipped (exit 77), and so it is when the bochs found on PATH cannot
# run the image or computes wrong what the model needs, saying why. One that
# LFSQUEEZE_BOCHS names must serve. It must be bochs 2.7 or later with the
# CPU model (x86-64, AVX and EVEX built in) and a display library that needs
# no window (nogui, or term); tests/emulated/build-bochs.sh builds one with
# the AVX-512 fixes that bochs releases lack (Debian 13's bochs 3.0 runs the
# image, but its vpcompressb is wrong, so its AVX-512 VBMI2 model is skipped).
# Its BIOS images are taken from share/ or share/bochs/ beside its bin/, else
# from Debian's /usr/share/bochs.
# Booting needs xorriso and syslinux's isolinux and mboot modules (Debian:
# xorriso, isolinux, syslinux-common). The emulated run is given four minutes
# (it takes a few seconds with the fixed build, about five times that with
# Debian's).
set -euo pipefail

image=$1 model=$2 kernel=$3
fixed_build="build the fixed emulator with tests/emulated/build-bochs.sh SOURCE PREFIX (the bochs 2.7 release) and set LFSQUEEZE_BOCHS=PREFIX/bin/bochs"
bochs=${LFSQUEEZE_BOCHS:-}
if [[ -z $bochs ]]; then
    bochs=$(command -v bochs || true)
    if [[ -z $bochs ]]; then
        echo "skipped: no emulator (set LFSQUEEZE_BOCHS to a bochs built with AVX-512, or put bochs on PATH)"
        exit 77
    fi
    named=
else
    named=yes
fi
[[ -x $bochs ]] || { echo "LFSQUEEZE_BOCHS=$bochs is not an executable (from $PWD; an absolute path is safest)" >&2; exit 1; }
# The emulator cannot run the image: a failure for one that LFSQUEEZE_BOCHS
# names, a skip for one that was only found on PATH.
cannot_serve() {
    if [[ -n $named ]]; then
        echo "$*" >&2
        exit 1
    fi
    echo "skipped: the bochs on PATH cannot run the image: $*"
    exit 77
}

# What the emulator is: its banner's version, and the CPU models it has.
version=$("$bochs" --help </dev/null 2>&1 | sed -n 's/^ *Bochs x86 Emulator \([0-9][0-9.]*\).*/\1/p' | head -n 1) || true
if [[ -z $version ]]; then
    cannot_serve "$bochs does not say it is bochs (no 'Bochs x86 Emulator' banner from --help); $fixed_build"
fi
if [[ $(printf '%s\n' 2.7 "$version" | sort -V | head -n 1) != 2.7 ]]; then
    cannot_serve "$bochs is bochs $version; the CPU models used here need 2.7 or later: $fixed_build"
fi
cpu_models=$("$bochs" --help cpu </dev/null 2>&1) || true
if ! grep -qx "$model" <<<"$cpu_models"; then
    cannot_serve "$bochs (bochs $version) has no CPU model $model: it was built without x86-64, AVX or EVEX; $fixed_build"
fi

bochs_dir=$(cd "$(dirname "$(readlink -f "$bochs")")/.." && pwd)
bios_dir=
for dir in "$bochs_dir/share" "$bochs_dir/share/bochs" /usr/share/bochs; do
    if [[ -f $dir/BIOS-bochs-latest && -f $dir/VGABIOS-lgpl-latest ]]; then
        bios_dir=$dir
        break
    fi
done
[[ -n $bios_dir ]] || cannot_serve "no BIOS-bochs-latest and VGABIOS-lgpl-latest in $bochs_dir/share, $bochs_dir/share/bochs or /usr/share/bochs (Debian: bochsbios, vgabios)"
syslinux=/usr/lib/syslinux/modules/bios
for f in /usr/lib/ISOLINUX/isolinux.bin $syslinux/mboot.c32 $syslinux/ldlinux.c32 $syslinux/libcom32.c32; do
    [[ -f $f ]] || { echo "missing $f (Debian: isolinux, syslinux-common)" >&2; exit 1; }
done
command -v xorriso >/dev/null || { echo "missing xorriso (Debian: xorriso)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "emulator: $bochs (bochs $version), BIOS images from $bios_dir"
status=0
run=$work/$model
mkdir -p "$run/iso/isolinux"
cp /usr/lib/ISOLINUX/isolinux.bin $syslinux/mboot.c32 $syslinux/ldlinux.c32 $syslinux/libcom32.c32 \
    "$run/iso/isolinux/"
cp "$image" "$run/iso/image.bin"
printf 'DEFAULT checks\nLABEL checks\n  KERNEL mboot.c32\n  APPEND /image.bin expect=%s\n' \
    "$kernel" >"$run/iso/isolinux/isolinux.cfg"
xorriso -as mkisofs -quiet -o "$run/checks.iso" -b isolinux/isolinux.bin -c isolinux/boot.cat \
    -no-emul-boot -boot-load-size 4 -boot-info-table "$run/iso" 2>"$run/xorriso.log" ||
    { cat "$run/xorriso.log" >&2; exit 1; }
cat >"$run/bochsrc" <<EOF
megs: 64
romimage: file=$bios_dir/BIOS-bochs-latest
vgaromimage: file=$bios_dir/VGABIOS-lgpl-latest
cpu: model=$model, count=1, ips=50000000, reset_on_triple_fault=0
ata0-master: type=cdrom, path=$run/checks.iso, status=inserted
boot: cdrom
display_library: nogui
com1: enabled=1, mode=file, dev=$run/serial.out
log: $run/bochs.log
panic: action=fatal
EOF
echo "== cpu: model=$model"
started=$SECONDS
# A build with the debugger (Debian's) stops before the first instruction:
# "c" goes on. Debian's has no nogui display either: its term display,
# on a dumb terminal, shows nothing and costs little.
echo c | (cd "$run" && timeout 240 "$bochs" -q -f bochsrc) >"$run/bochs.out" 2>&1 || true
if grep -q "display library 'nogui' not available" "$run/bochs.out"; then
    # Its sound plugins abort on a machine without a sound card: none.
    sed -i 's/^display_library: nogui$/display_library: term/' "$run/bochsrc"
    printf 'sound: waveoutdrv=dummy, waveindrv=dummy, midioutdrv=dummy\nspeaker: enabled=0\n' >>"$run/bochsrc"
    echo c | (cd "$run" && TERM=dumb timeout 240 "$bochs" -q -f bochsrc) >"$run/bochs.out" 2>&1 || true
    if grep -q "display library 'term' not available" "$run/bochs.out"; then
        cannot_serve "$bochs has no display library that runs without a window: neither nogui (a build" \
             "configured --with-nogui) nor term. With Debian's bochs, install bochs-term; or $fixed_build"
    fi
fi
touch "$run/serial.out"
cat "$run/serial.out"
echo "emulated run on $model: $((SECONDS - started)) s"
if grep -q '^this emulator computes' "$run/serial.out"; then
    cannot_serve "$bochs (bochs $version) on $model: $(grep '^this emulator computes' "$run/serial.out")"
fi
if [[ $(tail -n 1 "$run/serial.out") != PASS ]]; then
    echo "no PASS line from the image on $model; the emulator's last words:" >&2
    tail -n 20 "$run/bochs.log" "$run/bochs.out" >&2
    status=1
fi
exit $status
