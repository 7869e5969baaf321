#!/usr/bin/env bash
# Times lfsqueeze beside cat and tr on generated corpora and prints a Markdown
# table of medians and ratios, with lfsqueeze's peak RSS.
#
#   bench/compare.sh [BUILD_DIR]        (default: build/release)
#
# Environment: RUNS (default 11), SIZE_MIB (default 128), WORK (default: a
# temporary folder), LFSQUEEZE (binary to time; default BUILD_DIR/lfsqueeze).
# Runs are interleaved: every round times each command once, in turn, so that
# drift in the machine's speed hits all of them alike.
set -euo pipefail

build=${1:-build/release}
runs=${RUNS:-11}
size_mib=${SIZE_MIB:-128}
bin=${LFSQUEEZE:-$build/lfsqueeze}
make_corpus=$build/bench/make_corpus
for tool in "$bin" "$make_corpus"; do
    [[ -x $tool ]] || { echo "compare.sh: $tool not found; build the release preset first" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "compare.sh: /usr/bin/time (Debian package time) is needed for peak RSS" >&2; exit 2; }

work=${WORK:-$(mktemp -d)}
cleanup() { [[ -n ${WORK:-} ]] || rm -rf "$work"; }
trap cleanup EXIT

corpora=(lf lf-blank crlf cr binary)

# Microseconds taken by one run of a shell command line.
time_us() {
    local t0 t1
    t0=$EPOCHREALTIME
    eval "$1"
    t1=$EPOCHREALTIME
    echo $(( ${t1/./} - ${t0/./} ))
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.1f", us / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "generating ${size_mib} MiB corpora in $work" >&2
for c in "${corpora[@]}"; do
    [[ -s $work/$c ]] || "$make_corpus" "$c" "$size_mib" > "$work/$c"
    if ! cmp -s <("$bin" < "$work/$c") <(tr -s '\r\n' '\n' < "$work/$c"); then
        echo "compare.sh: lfsqueeze and tr -s disagree on $c" >&2
        exit 1
    fi
done
echo "outputs equal tr -s '\\r\\n' '\\n' on every corpus" >&2

names=(lfsqueeze cat tr pipe_lfsqueeze pipe_cat)
command_for() {  # name corpus-file
    case $1 in
        lfsqueeze) echo "\"$bin\" < \"$2\" > /dev/null" ;;
        cat) echo "cat < \"$2\" > /dev/null" ;;
        tr) echo "tr -s '\\r\\n' '\\n' < \"$2\" > /dev/null" ;;
        pipe_lfsqueeze) echo "cat \"$2\" | \"$bin\" | cat > /dev/null" ;;
        pipe_cat) echo "cat \"$2\" | cat | cat > /dev/null" ;;
    esac
}

declare -A samples
for c in "${corpora[@]}"; do
    for n in "${names[@]}"; do eval "$(command_for "$n" "$work/$c")"; done  # warm-up
    for ((i = 0; i < runs; i++)); do
        for n in "${names[@]}"; do
            samples[$c,$n]+=" $(time_us "$(command_for "$n" "$work/$c")")"
        done
    done
    echo "timed $c" >&2
done

peak_kib=0
note_peak() { (( $1 > peak_kib )) && peak_kib=$1 || true; }
for c in "${corpora[@]}"; do
    note_peak "$( { /usr/bin/time -f %M "$bin" < "$work/$c" > /dev/null; } 2>&1 )"
    note_peak "$( { cat "$work/$c" | /usr/bin/time -f %M "$bin" | cat > /dev/null; } 2>&1 )"
done

# Endless input in fixed memory: 1 GiB of CRLF text streamed through a pipe.
stream_bytes=$((1 << 30))
stream() { { yes $'a line of text\r' || true; } | head -c "$stream_bytes"; }
stream_out=$work/stream.count
stream_kib=$( { stream | /usr/bin/time -f %M "$bin" | wc -c > "$stream_out"; } 2>&1 )
expected_count=$(stream | tr -s '\r\n' '\n' | wc -c)
if [[ $(cat "$stream_out") != "$expected_count" ]]; then
    echo "compare.sh: 1 GiB stream gave $(cat "$stream_out") bytes, expected $expected_count" >&2
    exit 1
fi
note_peak "$stream_kib"

cpu=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
echo
echo "CPU: $cpu; ${size_mib} MiB per corpus; median of $runs interleaved runs (ms)"
echo
echo "| corpus | lfsqueeze | cat | lfsqueeze/cat | tr -s | tr/lfsqueeze | cat\\|lfsqueeze\\|cat | cat\\|cat\\|cat | ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for c in "${corpora[@]}"; do
    declare -A m=()
    for n in "${names[@]}"; do
        # shellcheck disable=SC2086
        m[$n]=$(median ${samples[$c,$n]})
    done
    echo "| $c | $(ms "${m[lfsqueeze]}") | $(ms "${m[cat]}") | $(ratio "${m[lfsqueeze]}" "${m[cat]}") |" \
         "$(ms "${m[tr]}") | $(ratio "${m[tr]}" "${m[lfsqueeze]}") |" \
         "$(ms "${m[pipe_lfsqueeze]}") | $(ms "${m[pipe_cat]}") | $(ratio "${m[pipe_lfsqueeze]}" "${m[pipe_cat]}") |"
done
echo
echo "Peak RSS of lfsqueeze: ${peak_kib} KiB over all runs above; ${stream_kib} KiB streaming 1 GiB through a pipe (output length checked)"
(( peak_kib <= 4096 )) || echo "WARNING: peak RSS above 4 MiB"
