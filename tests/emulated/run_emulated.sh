#!/usr/bin/env bash
# Boots the kernel checks image in bochs with an emulated Tiger Lake CPU
# (AVX-512 VBMI2) and passes only on the image's PASS line.
#
#   run_emulated.sh IMAGE.bin
#
# The emulator is $LFSQUEEZE_BOCHS, else `bochs` on PATH; with neither the
# test is skipped (exit 77). Its BIOS images are taken from share/ beside its
# bin/, else from Debian's /usr/share/bochs. Booting needs xorriso and
# syslinux's isolinux and mboot modules (Debian: xorriso, isolinux,
# syslinux-common).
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
mkdir -p "$work/iso/isolinux"
cp /usr/lib/ISOLINUX/isolinux.bin $syslinux/mboot.c32 $syslinux/ldlinux.c32 $syslinux/libcom32.c32 "$work/iso/isolinux/"
cp "$image" "$work/iso/image.bin"
printf 'DEFAULT checks\nLABEL checks\n  KERNEL mboot.c32\n  APPEND /image.bin\n' >"$work/iso/isolinux/isolinux.cfg"
xorriso -as mkisofs -quiet -o "$work/checks.iso" -b isolinux/isolinux.bin -c isolinux/boot.cat \
    -no-emul-boot -boot-load-size 4 -boot-info-table "$work/iso" 2>"$work/xorriso.log" ||
    { cat "$work/xorriso.log" >&2; exit 1; }

cat >"$work/bochsrc" <<EOF
megs: 64
romimage: file=$bios_dir/BIOS-bochs-latest
vgaromimage: file=$bios_dir/VGABIOS-lgpl-latest
cpu: model=tigerlake, count=1, ips=50000000, reset_on_triple_fault=0
ata0-master: type=cdrom, path=$work/checks.iso, status=inserted
boot: cdrom
display_library: nogui
com1: enabled=1, mode=file, dev=$work/serial.out
log: $work/bochs.log
panic: action=fatal
EOF

echo "emulator: $bochs"
started=$SECONDS
# A build with the debugger stops before the first instruction: "c" goes on.
echo c | (cd "$work" && "$bochs" -q -f bochsrc) >"$work/bochs.out" 2>&1 || true
touch "$work/serial.out"
cat "$work/serial.out"
echo "emulated run: $((SECONDS - started)) s"
if [[ $(tail -n 1 "$work/serial.out") == PASS ]]; then
    exit 0
fi
echo "no PASS line from the image; the emulator's last words:" >&2
tail -n 20 "$work/bochs.log" "$work/bochs.out" >&2
exit 1
