#!/usr/bin/env bash
# Runs every test: the release build with GCC, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer (Clang, then GCC), and for
# each machine of cmake/machines.txt its build's tests (a cross build's under
# qemu, on each of its CPU models) and its static binary's (those this
# Debian release can build: tools/machines.sh); each a workflow
# preset, configured, built and tested afresh, with the time it took. Stops
# at the first that fails. Builds run as many jobs at once as the machine has
# CPUs, and tests twice as many (most wait on qemu's start or on a pipe),
# unless CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL say otherwise.
#
#   tests/all.sh              (after ./install-deps test)
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$((2 * $(nproc)))}
workflows=(release asan asan-gcc)
while read -r preset; do
    [[ $preset == release ]] && workflows+=(static) || workflows+=("$preset" "static-$preset")
done < <(tools/machines.sh PRESET)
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
