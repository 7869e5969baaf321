#!/bin/sh
# Runs a riscv64 program of the cross build under qemu-riscv64 with the
# target's libraries, on the CPU that LFSQUEEZE_QEMU_CPU names (default: RVV
# 1.0 with 256-bit vectors; "rv64" alone has no vector unit).
exec qemu-riscv64 -L /usr/riscv64-linux-gnu -cpu "${LFSQUEEZE_QEMU_CPU:-rv64,v=true,vlen=256,vext_spec=v1.0}" "$@"
