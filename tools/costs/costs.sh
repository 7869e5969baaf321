#!/usr/bin/env bash
# Costs the kernels on CPUs this machine is not, and prints Markdown:
#
#   - executed instructions per input byte under qemu-user, exact, for each
#     corpus of make_corpus --list, of the static release binaries: a column for each
#     qemu CPU model of cmake/machines.txt, of each machine that this Debian
#     release builds, named with the kernel the dispatcher must pick there;
#     and any binary QEMU_BUILDS adds ("ARCH=PATH ...", run by qemu-ARCH, or
#     by the command in QEMU_RUNNER_ARCH);
#   - llvm-mca cycles per 64-byte block of each kernel's loops (the first
#     loop, the two-block sparse step without and with drops, the dense step)
#     on the model rows of cmake/machines.txt, where the model has what the
#     kernel's support check reads (n/a where llvm-mca lacks an instruction
#     of the kernel). The kernels are those each cost build defines (a
#     squeeze_ function in a kernel's object). The loops are taken from the
#     release code as compiled, in builds with line tables (-g, which does
#     not change the code; the cost presets of machines.txt's MCA field),
#     found by the source lines tagged "cost:" in src/kernels/block_loop.h,
#     and each checked to end in the branch back to its start;
#   - where a kernel does not pack dense text, its dense loop from the build
#     where it does (the -dense presets), and the estimate of the two
#     choices on text;
#   - calibration on this host: kernels_bench's measured cycles per block,
#     with the clock measured, against the model of this CPU, as a ratio.
#
#   tools/costs/costs.sh [--record]      the kernels of this tree; --record
#                                        also writes the estimates as a
#                                        record, bench/records/estimates/
#                                        DATE-costs.tsv
#   tools/costs/costs.sh --check         the estimates compared with the
#                                        newest record that has them (CI:
#                                        MACHINES=arm64 CORPORA=crlf)
#   SOURCE=DIR tools/costs/costs.sh      the kernels of another tree (an older
#                                        commit, for before and after), whose
#                                        block_loop.h has the "cost:" tags
#
# MACHINES (Debian architectures) and CORPORA (make_corpus names) pick; by
# default every machine this Debian release builds and every corpus.
# CALIBRATE=0 leaves the calibration out. Needs ./install-deps test bench
# (cross compilers, qemu-user, LLVM 16 or later for llvm-mca and
# llvm-symbolizer: the newest installed, python3). CI runs --check.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
llvm=$(compgen -c llvm-mca- | sed -n 's/^llvm-mca-\([0-9][0-9]*\)$/\1/p' | sort -n | tail -n 1)
((${llvm:-0} >= 16)) || { echo "costs.sh: needs llvm-mca of LLVM 16 or later: ./install-deps test bench" >&2; exit 2; }
export LFSQUEEZE_LLVM_VERSION=$llvm
# The qemu and the compiler of every machine this Debian release builds but
# this one, as cmake/machines.txt names them.
machine_tools=$("$here/../machines.sh" ARCH TRIPLET COMPILER QEMU |
    awk '$1 != "amd64" { print $4; if ($3 == "g++") print $2 "-g++" }' | sort -u)
for tool in python3 llvm-mca-$llvm llvm-symbolizer-$llvm $machine_tools; do
    command -v "$tool" >/dev/null || { echo "costs.sh: $tool is missing: ./install-deps test bench" >&2; exit 2; }
done
invocation="tools/costs/costs.sh${*:+ $*}"
for setting in SOURCE MACHINES CORPORA QEMU_BUILDS CALIBRATE; do
    [[ -z ${!setting:-} ]] || invocation="$setting=${!setting@Q} $invocation"
done
COSTS_COMMAND=$invocation exec python3 "$here/costs.py" "$@"
