#!/usr/bin/env bash
# Start-up: each binary run on an empty input (and on 4 KiB of CRLF text),
# the binaries rotated run by run, so that drift in the machine's speed hits
# them alike; prints a Markdown table of the median wall time of a run and
# the median peak RSS, with the date, commit, CPU and command.
#
#   bench/startup.sh [-n RUNS] BINARY...        (default 301 runs each)
#
# Wall time is taken around fork and exec by the shell (EPOCHREALTIME), so
# it includes what the shell spends to start a process, alike for all.
set -euo pipefail
. "$(dirname "$0")/run_heading.sh"
runs=301
if [[ ${1:-} == -n ]]; then runs=$2; shift 2; fi
(($#)) || { echo "usage: bench/startup.sh [-n RUNS] BINARY..." >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "startup.sh: /usr/bin/time (Debian package time) is needed for peak RSS" >&2; exit 2; }
invocation="bench/startup.sh -n $runs $*"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/empty"
for ((i = 0; i < 256; i++)); do printf 'a line of text\r\n'; done > "$work/small"

declare -A wall rss
binaries=("$@")
for ((r = 0; r < runs; r++)); do
    for input in empty small; do
        for ((b = 0; b < $#; b++)); do
            # Rotated: each round starts with the next binary.
            bin=${binaries[(b + r) % $#]}
            t0=$EPOCHREALTIME
            "$bin" < "$work/$input" > /dev/null
            t1=$EPOCHREALTIME
            wall[$bin,$input]+=" $(( ${t1/./} - ${t0/./} ))"
        done
    done
done
for bin in "$@"; do
    for input in empty small; do
        for ((r = 0; r < 21; r++)); do
            rss[$bin,$input]+=" $( { /usr/bin/time -f %M "$bin" < "$work/$input" > /dev/null; } 2>&1 )"
        done
    done
done
run_heading "start-up"
echo
echo "Command: \`$invocation\` (medians of $runs rotated runs; peak RSS: medians of 21; CPUs allowed:" \
     "$(cpus_allowed))."
echo
echo "| binary | empty input: us | 4 KiB of CRLF: us | empty: peak RSS KiB | 4 KiB: peak RSS KiB |"
echo "|---|---:|---:|---:|---:|"
for bin in "$@"; do
    # shellcheck disable=SC2086
    echo "| $bin | $(median ${wall[$bin,empty]}) | $(median ${wall[$bin,small]}) | $(median ${rss[$bin,empty]}) | $(median ${rss[$bin,small]}) |"
done
