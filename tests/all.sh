#!/usr/bin/env bash
# Runs every test: the workflow presets below in turn, each configured,
# built and tested afresh, with the time it took; stops at the first that
# fails. The release build with GCC, the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer (Clang, then GCC), the cross builds of
# every other Debian architecture under qemu on the CPU models of their test
# presets, and the static binaries of the release archives.
#
#   tests/all.sh              (after ./install-deps test)
set -euo pipefail
cd "$(dirname "$0")/.."
workflows=(release asan asan-gcc aarch64 s390x i386 armhf armel ppc64el mips64el riscv64
           static static-aarch64 static-riscv64 static-i386 static-armhf static-armel static-ppc64el static-s390x
           static-mips64el)
started=$SECONDS
for workflow in "${workflows[@]}"; do
    echo "== tests: $workflow"
    workflow_started=$SECONDS
    if ! cmake --workflow --preset "$workflow"; then
        echo "== tests: $workflow FAILED after $((SECONDS - workflow_started)) s" >&2
        exit 1
    fi
    echo "== tests: $workflow: $((SECONDS - workflow_started)) s"
done
echo "== tests: all ${#workflows[@]} workflows passed in $((SECONDS - started)) s"
