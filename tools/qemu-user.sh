#!/bin/sh
# Runs a program of a cross build under qemu-user with the target's
# libraries, on the CPU that LFSQUEEZE_QEMU_CPU names, else DEFAULT_CPU
# ("default": qemu's own choice). SYSROOT "-" runs a program of this very
# machine's kind with the host's own libraries.
#
#   qemu-user.sh QEMU SYSROOT DEFAULT_CPU PROGRAM [ARG...]
#
# The target's loader is told where its libraries are: left to itself it
# may load the host's copy of a library of the same architecture (the
# /lib32 of Debian's libc6-i386, say) before the sysroot's.
qemu=$1 sysroot=$2 cpu=${LFSQUEEZE_QEMU_CPU:-$3}
shift 3
if [ "$sysroot" != - ]; then
    set -- -L "$sysroot" -E LD_LIBRARY_PATH="$sysroot/lib" "$@"
fi
if [ "$cpu" = default ]; then
    exec "$qemu" "$@"
fi
exec "$qemu" -cpu "$cpu" "$@"
