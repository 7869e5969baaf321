#!/usr/bin/env bash
# The built filter under qemu-user with CPU models that lack what the faster
# kernels need: on each, `lfsqueeze --version` must name the kernel named for
# it and the filter must write the same bytes as `tr -s '\r\n' '\n'`, which
# states the rule independently.
#
#   cpu_models_test.sh LFSQUEEZE MODEL KERNEL [MODEL KERNEL ...] -- RUNNER...
#
# RUNNER is tools/qemu-user.sh with its QEMU, SYSROOT and DEFAULT_CPU; each
# model is given to it in LFSQUEEZE_QEMU_CPU. The input is random bytes, CRLF
# lines with blank lines between and dense runs of breaks, drawn from the seed
# in LFSQUEEZE_TEST_SEED (printed; a fixed one by default).
set -euo pipefail
filter=$1
shift
models=()  # model, kernel, model, kernel...
while [[ $1 != -- ]]; do
    models+=("$1" "$2")
    shift 2
done
shift
runner=("$@")
command -v "${runner[1]}" >/dev/null || { echo "skipped: no ${runner[1]} (Debian: qemu-user)"; exit 77; }

seed=${LFSQUEEZE_TEST_SEED:-20261224}
echo "input from seed $seed (LFSQUEEZE_TEST_SEED=$seed runs it again)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
LC_ALL=C awk -v seed="$seed" 'BEGIN {
    srand(seed)
    for (i = 0; i < 300000; i++) printf "%c", int(rand() * 256)
    for (i = 1; i <= 8000; i++) printf "line %d of text\r\n\r\n\n", i
    n = split("a,b, ,\r,\n", dense, ",")
    for (i = 0; i < 400000; i++) printf "%s", dense[1 + int(rand() * n)]
}' >"$work/input"
tr -s '\r\n' '\n' <"$work/input" >"$work/expected"

status=0
for ((i = 0; i < ${#models[@]}; i += 2)); do
    model=${models[i]}
    want=${models[i + 1]}
    export LFSQUEEZE_QEMU_CPU=$model
    got=$("${runner[@]}" "$filter" --version 2>"$work/qemu.err" | sed -n 's/^kernel: //p') || cat "$work/qemu.err"
    if [[ $got != "$want" ]]; then
        echo "FAIL: -cpu $model picked $got, not $want"
        status=1
    fi
    if "${runner[@]}" "$filter" <"$work/input" >"$work/output" 2>"$work/qemu.err" &&
        cmp "$work/output" "$work/expected"; then
        echo "ok: -cpu $model picks $got; $(wc -c <"$work/input") bytes filtered as tr does"
    else
        grep -v "TCG doesn't support" "$work/qemu.err" || true
        echo "FAIL: -cpu $model: output differs from tr -s '\\r\\n' '\\n' (or the filter failed)"
        status=1
    fi
done
exit $status
