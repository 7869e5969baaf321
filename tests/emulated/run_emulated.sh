#!/usr/bin/env bash
# Boots the kernel checks image in bochs on four emulated CPUs, and passes
# only on the image's PASS line from each: Tiger Lake (AVX-512 VBMI2), where
# the dispatcher must pick avx512; Skylake-X (AVX-512 without VBMI2), where
# it must pick avx2; Sandy Bridge (AVX without AVX2) and Core 2 Penryn (SSSE3
# without POPCNT or XSAVE), where it must pick ssse3.
#
#   run_emulated.sh IMAGE.bin
#
# The emulator is $LFSQUEEZE_BOCHS, else `bochs` on PATH; with neither the
# test is skipped (exit 77). Its BIOS images are taken from share/ beside its
# bin/, else from Debian's /usr/share/bochs. Booting needs xorriso and
# syslinux's isolinux and mboot modules (Debian: xorriso, isolinux,
# syslinux-common). Each emulated run is given four minutes (it takes a few
# seconds with the fixed build, about five times that with Debian's).
set -euo pipefail

image=$1
bochs=${LFSQUEEZE_BOCHS:-}
if [[ -z $bochs ]]; then
    bochs=$(command -v bochs || true)
    if [[ -z $bochs ]]; then
        echo "skipped: no emulator (set LFSQUEEZE_BOCHS to a bochs built with AVX-512, or put bochs on PATH)"
        exit 77
    fi
fi
[[ -x $bochs ]] || { echo "LFSQUEEZE_BOCHS=$bochs is not an executable" >&2; exit 1; }

bochs_dir=$(cd "$(dirname "$(readlink -f "$bochs")")/.." && pwd)
bios_dir=$bochs_dir/share
[[ -f $bios_dir/BIOS-bochs-latest ]] || bios_dir=/usr/share/bochs
for f in BIOS-bochs-latest VGABIOS-lgpl-latest; do
    [[ -f $bios_dir/$f ]] || { echo "no $f beside $bochs or in /usr/share/bochs" >&2; exit 1; }
done
syslinux=/usr/lib/syslinux/modules/bios
for f in /usr/lib/ISOLINUX/isolinux.bin $syslinux/mboot.c32 $syslinux/ldlinux.c32 $syslinux/libcom32.c32; do
    [[ -f $f ]] || { echo "missing $f (Debian: isolinux, syslinux-common)" >&2; exit 1; }
done
command -v xorriso >/dev/null || { echo "missing xorriso (Debian: xorriso)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "emulator: $bochs"
status=0
for model_kernel in tigerlake:avx512 corei7_skylake_x:avx2 corei7_sandy_bridge_2600k:ssse3 core2_penryn_t9600:ssse3; do
    model=${model_kernel%%:*}
    run=$work/$model
    mkdir -p "$run/iso/isolinux"
    cp /usr/lib/ISOLINUX/isolinux.bin $syslinux/mboot.c32 $syslinux/ldlinux.c32 $syslinux/libcom32.c32 \
        "$run/iso/isolinux/"
    cp "$image" "$run/iso/image.bin"
    printf 'DEFAULT checks\nLABEL checks\n  KERNEL mboot.c32\n  APPEND /image.bin expect=%s\n' \
        "${model_kernel#*:}" >"$run/iso/isolinux/isolinux.cfg"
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
        sed -i 's/^display_library: nogui$/display_library: term/' "$run/bochsrc"
        echo c | (cd "$run" && TERM=dumb timeout 240 "$bochs" -q -f bochsrc) >"$run/bochs.out" 2>&1 || true
    fi
    touch "$run/serial.out"
    cat "$run/serial.out"
    echo "emulated run on $model: $((SECONDS - started)) s"
    if [[ $(tail -n 1 "$run/serial.out") != PASS ]]; then
        echo "no PASS line from the image on $model; the emulator's last words:" >&2
        tail -n 20 "$run/bochs.log" "$run/bochs.out" >&2
        status=1
    fi
done
exit $status
