#!/usr/bin/env bash
# The built filter under qemu-x86_64 with CPU models that lack what the
# faster kernels need: each must pick the kernel its model has (qemu64:
# SSE2 only; core2duo: SSSE3 without POPCNT; Westmere: SSSE3 and POPCNT
# without AVX; Haswell: AVX2 but no AVX-512) and write the same bytes as
# `tr -s '\r\n' '\n'`, which states the rule independently.
#
#   cpu_models_test.sh LFSQUEEZE KERNEL_CHOICE
set -euo pipefail
filter=$1
kernel_choice=$2
qemu=$(command -v qemu-x86_64) || { echo "skipped: no qemu-x86_64 (Debian: qemu-user)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Any bytes; CRLF lines with blank lines between; dense runs of breaks.
head -c 300000 /dev/urandom >"$work/input"
for i in $(seq 1 8000); do printf 'line %d of text\r\n\r\n\n' "$i"; done >>"$work/input"
head -c 20000000 /dev/urandom | tr -dc 'ab \r\n' >>"$work/input"
tr -s '\r\n' '\n' <"$work/input" >"$work/expected"

status=0
for model_kernel in qemu64:sse2 core2duo:ssse3 Westmere:ssse3 Haswell:avx2; do
    model=${model_kernel%%:*}
    want=${model_kernel#*:}
    got=$("$qemu" -cpu "$model" "$kernel_choice" 2>"$work/qemu.err") || cat "$work/qemu.err"
    if [[ $got != "$want" ]]; then
        echo "FAIL: -cpu $model picked $got, not $want"
        status=1
    fi
    if "$qemu" -cpu "$model" "$filter" <"$work/input" >"$work/output" 2>"$work/qemu.err" &&
        cmp "$work/output" "$work/expected"; then
        echo "ok: -cpu $model picks $got; $(wc -c <"$work/input") bytes filtered as tr does"
    else
        grep -v "TCG doesn't support" "$work/qemu.err" || true
        echo "FAIL: -cpu $model: output differs from tr -s '\\r\\n' '\\n' (or the filter failed)"
        status=1
    fi
done
exit $status
