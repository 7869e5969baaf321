#!/usr/bin/env bash
# How much of the kernels' shared block loop the fuzzer reaches: fuzzes as CI
# does (FUZZ_SECONDS, default 60, from fuzz/corpus, one worker), then replays
# the corpus it grew in a build with Clang's source coverage and prints, for
# each kernel, the code regions and branch sides of squeeze_blocks that ran
# and the places of those that did not (Markdown).
#
#   fuzz/coverage.sh              (needs ./install-deps test bench)
#   CORPUS=DIR fuzz/coverage.sh   replays DIR instead, without fuzzing
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=${CORPUS:-}
if [[ -z $corpus ]]; then
    cmake --workflow --preset fuzz >/dev/null
    corpus=$work/corpus
    mkdir "$corpus"
    cp fuzz/corpus/* "$corpus/"
    build/fuzz/fuzz/squeeze_fuzzer -max_total_time="$seconds" -max_len=8192 "$corpus" >"$work/fuzz.log" 2>&1 ||
        { tail -n 40 "$work/fuzz.log"; exit 1; }
    grep -E '^Done' "$work/fuzz.log"
fi
cmake --preset fuzz-coverage >/dev/null
# The profile tools of the LLVM that compiled the fuzzer (the release's clang++).
LFSQUEEZE_LLVM_VERSION=$(clang++ -dumpversion | cut -d. -f1)
export LFSQUEEZE_LLVM_VERSION
llvm=$LFSQUEEZE_LLVM_VERSION
cmake --build --preset fuzz-coverage >/dev/null
LLVM_PROFILE_FILE=$work/replay.profraw build/fuzz-coverage/fuzz/squeeze_fuzzer -runs=0 "$corpus" >"$work/replay.log" 2>&1 ||
    { tail -n 40 "$work/replay.log"; exit 1; }
llvm-profdata-$llvm merge -o "$work/replay.profdata" "$work/replay.profraw"
echo "$(find "$corpus" -type f | wc -l) inputs replayed; commit $(git describe --always --dirty --abbrev=12)"
llvm-cov-$llvm export build/fuzz-coverage/fuzz/squeeze_fuzzer -instr-profile="$work/replay.profdata" |
    python3 fuzz/coverage_table.py
