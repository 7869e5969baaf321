#!/usr/bin/env bash
# Times lfsqueeze beside cat and tr -s in the five ways a filter is run, on
# generated corpora; prints Markdown tables of medians (wall time, and CPU
# time of all the processes of the command; for the ways that end in a file,
# the time to read that file back) with lfsqueeze's peak RSS, and writes the
# same figures as a record (bench/records/README.md).
#
#   bench/compare.sh [BUILD_DIR]      (default: build/release)
#
# The ways: file -> /dev/null; file -> file (both on tmpfs where there is
# one; cat copies with copy_file_range there, one copy where a filter needs
# two); file -> pipe (to cat); pipe -> pipe (cat f | X | cat); and
# pipe -> file (cat f | X > file).
#
# Environment: RUNS (default 11), SIZE_MIB (default 128), CORPORA (default:
# every corpus make_corpus --list names), WAYS (a subset, space-separated, of
# "null file-file file-pipe pipe-pipe pipe-file"), WORK (where the corpora
# go; default: a new folder under /dev/shm, else under /tmp), LFSQUEEZE (the
# binary; default BUILD_DIR/lfsqueeze), BASELINE (a second lfsqueeze binary,
# timed beside the first for a before/after comparison), RECORDS (the folder
# of records, default the tree's bench/records; "none" writes none).
# The build of the bench-kernel preset runs one kernel of its choice
# (LFSQUEEZE_KERNEL, the preset's unless given), so that a kernel the CPU
# would not pick is timed too: bench/compare.sh build/bench-kernel.
# Runs are interleaved: every round times each command once, in turn, so that
# drift in the machine's speed hits all of them alike. What is timed is made
# the same way in every run, since the page cache keeps a file in the sizes
# it was written in and reads it back faster or slower for it: each corpus
# afresh by make_corpus in one write, the binaries copied into WORK by cp,
# each output a new file; the way is written into the record.
set -euo pipefail
. "$(dirname "$0")/run_heading.sh"

# The command as given, with the settings read from the environment, for the
# heading of the results.
invocation="bench/compare.sh${*:+ $*}"
for setting in RUNS SIZE_MIB CORPORA WAYS WORK LFSQUEEZE BASELINE RECORDS; do
    [[ -z ${!setting:-} ]] || invocation="$setting=${!setting@Q} $invocation"
done

build=${1:-build/release}
runs=${RUNS:-11}
size_mib=${SIZE_MIB:-128}
bin=${LFSQUEEZE:-$build/lfsqueeze}
baseline=${BASELINE:-}
make_corpus=$build/bench/make_corpus
for tool in "$bin" "$make_corpus" ${baseline:+"$baseline"}; do
    [[ -x $tool ]] || { echo "compare.sh: $tool not found; build the release preset first" >&2; exit 2; }
done
made="each corpus made afresh by make_corpus in one write; the binaries copied into the work folder by cp;"
made+=" each output a new file; read back: cat of the output file to /dev/null right after the run"
[[ -x /usr/bin/time ]] || { echo "compare.sh: /usr/bin/time (Debian package time) is needed for peak RSS" >&2; exit 2; }
records=${RECORDS:-$(cd "$(dirname "$0")" && pwd)/records}

if [[ -n ${WORK:-} ]]; then
    work=$WORK
    mkdir -p "$work"
else
    work=$(mktemp -d "$( [[ -d /dev/shm ]] && echo /dev/shm || echo /tmp )/lfsqueeze-bench.XXXXXX")
fi
cleanup() { [[ -n ${WORK:-} ]] || rm -rf "$work"; }
trap cleanup EXIT

declare -A about
while IFS=$'\t' read -r name text; do about[$name]=$text; all_corpora+=" $name"; done < <("$make_corpus" --list)
read -r -a corpora <<< "${CORPORA:-$all_corpora}"
for c in "${corpora[@]}"; do
    [[ -n ${about[$c]:-} ]] || { echo "compare.sh: no corpus named $c (make_corpus --list)" >&2; exit 2; }
done
read -r -a ways <<< "${WAYS:-null file-file file-pipe pipe-pipe pipe-file}"
declare -A way_title=([null]="file -> /dev/null" [file-file]="file -> file" [file-pipe]="file -> pipe"
                      [pipe-pipe]="pipe -> pipe" [pipe-file]="pipe -> file")
for k in "${ways[@]}"; do
    [[ -n ${way_title[$k]:-} ]] || { echo "compare.sh: no way named $k" >&2; exit 2; }
done
names=(cat lfsqueeze tr ${baseline:+baseline})
mkdir -p "$work/bin"
cp "$bin" "$work/bin/lfsqueeze"
[[ -z $baseline ]] || cp "$baseline" "$work/bin/baseline"
declare -A filter=([cat]=cat [lfsqueeze]="\"$work/bin/lfsqueeze\"" [tr]="tr -s '\\r\\n' '\\n'"
                   [baseline]="\"$work/bin/baseline\"")
declare -A ends_in_file=([file-file]=1 [pipe-file]=1)

command_for() {  # way name corpus-file
    local x=${filter[$2]}
    case $1 in
        null) echo "$x < \"$3\" > /dev/null" ;;
        file-file) echo "$x < \"$3\" > \"$work/out\"" ;;
        file-pipe) echo "$x < \"$3\" | cat > /dev/null" ;;
        pipe-pipe) echo "cat \"$3\" | $x | cat > /dev/null" ;;
        pipe-file) echo "cat \"$3\" | $x > \"$work/out\"" ;;
    esac
}

# Sets cpu_us to the CPU microseconds used so far by the shell's children,
# from `times`, read with builtins alone: a command substitution or a pipe
# would be a child too, and its own CPU time would land in the next run's.
children_cpu() {
    local user system
    times > "$work/times"
    { read -r _ _; read -r user system; } < "$work/times"
    cpu_us=0
    add_us "$user"
    add_us "$system"
}
# Adds a time as `times` prints it (1m2.345s) to cpu_us.
add_us() {
    local minutes=${1%%m*} seconds=${1#*m}
    seconds=${seconds%s}
    local whole=${seconds%.*} fraction=${seconds#*.}000000
    cpu_us=$(( cpu_us + (10#$minutes * 60 + 10#$whole) * 1000000 + 10#${fraction:0:6} ))
}
# Runs a shell command line once; sets run_wall_us and run_cpu_us.
time_run() {
    local t0 t1 c0
    children_cpu
    c0=$cpu_us
    t0=$EPOCHREALTIME
    eval "$1"
    t1=$EPOCHREALTIME
    children_cpu
    run_wall_us=$(( ${t1/./} - ${t0/./} ))
    run_cpu_us=$((cpu_us - c0))
}

ms() { awk -v us="$1" 'BEGIN {printf "%.1f", us / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "generating ${size_mib} MiB corpora in $work" >&2
for c in "${corpora[@]}"; do
    rm -f "$work/$c"
    "$make_corpus" "$c" "$size_mib" > "$work/$c"
    if ! cmp -s <("$bin" < "$work/$c") <(tr -s '\r\n' '\n' < "$work/$c"); then
        echo "compare.sh: lfsqueeze and tr -s disagree on $c" >&2
        exit 1
    fi
done
echo "outputs equal tr -s '\\r\\n' '\\n' on every corpus" >&2

declare -A wall cpu readback
for c in "${corpora[@]}"; do
    for k in "${ways[@]}"; do
        for n in "${names[@]}"; do eval "$(command_for "$k" "$n" "$work/$c")"; done  # warm-up
    done
    for ((i = 0; i < runs; i++)); do
        for k in "${ways[@]}"; do
            for n in "${names[@]}"; do
                # Each writes a new file: truncating the one before, at
                # the command's start, would time the freeing of another
                # command's output.
                rm -f "$work/out"
                time_run "$(command_for "$k" "$n" "$work/$c")"
                wall[$c,$k,$n]+=" $run_wall_us"
                cpu[$c,$k,$n]+=" $run_cpu_us"
                if [[ -n ${ends_in_file[$k]:-} ]]; then
                    time_run "cat \"$work/out\" > /dev/null"
                    readback[$c,$k,$n]+=" $run_wall_us"
                fi
            done
        done
    done
    echo "timed $c" >&2
done
rm -f "$work/out"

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

model=$(cpu_model)
# The kernel each binary runs, as its --version says (a binary too old to
# answer reads the empty input and says nothing).
kernel_of() { "$1" --version </dev/null 2>/dev/null | sed -n 's/^kernel: //p' | grep . || echo unknown; }
kernel=$(kernel_of "$bin")
kernels="lfsqueeze: $kernel kernel${baseline:+; baseline: $(kernel_of "$baseline") kernel}"
cpus=$(cpus_allowed)
commit=$(run_commit)
now=$(date -u +%s)
date=$(date -u -d "@$now" '+%Y-%m-%d %H:%M UTC')
echo
echo "### $date · commit $commit · $model · $kernels"
echo
echo "Command: \`$invocation\` (${size_mib} MiB per corpus, medians of $runs interleaved runs;" \
     "CPUs allowed: $cpus)."
echo "Each cell: wall ms (CPU ms, user + system, of all the command's processes);"
echo "where the output is a file, then: read back in ms (the output file read to /dev/null by cat)."
echo "Made: $made."
declare -A med_wall med_cpu med_readback
for k in "${ways[@]}"; do
    echo
    echo "${way_title[$k]} ($model; $kernels):"
    echo
    header="| corpus | cat | lfsqueeze | tr -s | lfsqueeze/cat | tr/lfsqueeze |"
    rule="|---|---:|---:|---:|---:|---:|"
    if [[ -n $baseline ]]; then
        header+=" baseline | lfsqueeze/baseline |"
        rule+="---:|---:|"
    fi
    echo "$header"
    echo "$rule"
    for c in "${corpora[@]}"; do
        row="| $c |"
        for n in "${names[@]}"; do
            # shellcheck disable=SC2086
            med_wall[$c,$k,$n]=$(median ${wall[$c,$k,$n]})
            # shellcheck disable=SC2086
            med_cpu[$c,$k,$n]=$(median ${cpu[$c,$k,$n]})
            cell="$(ms "${med_wall[$c,$k,$n]}") ($(ms "${med_cpu[$c,$k,$n]}"))"
            med_readback[$c,$k,$n]=-
            if [[ -n ${ends_in_file[$k]:-} ]]; then
                # shellcheck disable=SC2086
                med_readback[$c,$k,$n]=$(ms "$(median ${readback[$c,$k,$n]})")
                cell+="; ${med_readback[$c,$k,$n]}"
            fi
            [[ $n == baseline ]] || row+=" $cell |"
            [[ $n != baseline ]] || baseline_cell=$cell
        done
        row+=" $(ratio "${med_wall[$c,$k,lfsqueeze]}" "${med_wall[$c,$k,cat]}") |"
        row+=" $(ratio "${med_wall[$c,$k,tr]}" "${med_wall[$c,$k,lfsqueeze]}") |"
        if [[ -n $baseline ]]; then
            row+=" $baseline_cell | $(ratio "${med_wall[$c,$k,lfsqueeze]}" "${med_wall[$c,$k,baseline]}") |"
        fi
        echo "$row"
    done
done
echo
echo "Peak RSS of lfsqueeze: ${peak_kib} KiB over all runs above; ${stream_kib} KiB streaming 1 GiB through a pipe (output length checked)"
(( peak_kib <= 4096 )) || echo "WARNING: peak RSS above 4 MiB"

# The record: the same medians, one row a way, corpus and program.
if [[ $records != none ]]; then
    folder=$records/$(tr '[:upper:]' '[:lower:]' <<< "$model" | sed 's/[^a-z0-9]\{1,\}/-/g; s/^-//; s/-$//')
    record=$folder/$(date -u -d "@$now" '+%Y-%m-%dT%H%M')-filter.tsv
    mkdir -p "$folder"
    {
        echo "# record: filter"
        echo "# date: $date"
        echo "# commit: $commit"
        echo "# cpu: $model"
        echo "# kernel: $kernel"
        [[ -z $baseline ]] || echo "# baseline kernel: $(kernel_of "$baseline")"
        echo "# command: $invocation"
        echo "# cpus allowed: $cpus"
        echo "# measure: ${size_mib} MiB per corpus, median of $runs interleaved runs"
        echo "# made: $made"
        echo "# peak rss: ${peak_kib} KiB over all runs, ${stream_kib} KiB streaming 1 GiB through a pipe"
        for c in "${corpora[@]}"; do echo "# corpus $c: ${about[$c]}"; done
        printf 'way\tcorpus\tprogram\twall_ms\tcpu_ms\treadback_ms\n'
        for k in "${ways[@]}"; do
            for c in "${corpora[@]}"; do
                for n in "${names[@]}"; do
                    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$k" "$c" "$n" \
                        "$(ms "${med_wall[$c,$k,$n]}")" "$(ms "${med_cpu[$c,$k,$n]}")" "${med_readback[$c,$k,$n]}"
                done
            done
        done
    } > "$record"
    echo "record written to $record"
fi
