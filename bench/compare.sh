#!/usr/bin/env bash
# Times lfsqueeze beside cat and tr -s in the four ways a filter is run, on
# generated corpora, and prints Markdown tables of medians (wall time, and
# CPU time of all the processes of the command), with lfsqueeze's peak RSS.
#
#   bench/compare.sh [--plot FILE.svg] [BUILD_DIR]      (default: build/release)
#
# The ways: file -> /dev/null; file -> file (both on tmpfs where there is
# one; cat copies with copy_file_range there, one copy where a filter needs
# two); file -> pipe -> reader; and cat f | X | cat.
#
# Environment: RUNS (default 11), SIZE_MIB (default 128), CORPORA (by
# default "lf lf-blank crlf cr binary"; random-breaks, random CR, LF and
# other bytes, drops bytes in every block), CASES (a subset, space-separated,
# of "null file pipe pipeline"), WORK (where the
# corpora go; default: a new folder under /dev/shm, else under /tmp),
# LFSQUEEZE (the binary; default BUILD_DIR/lfsqueeze), BASELINE (a second
# lfsqueeze binary, timed beside the first for a before/after comparison).
# The build of the bench-kernel preset runs one kernel of its choice
# (LFSQUEEZE_KERNEL, the preset's unless given), so that a kernel the CPU
# would not pick is timed too: bench/compare.sh build/bench-kernel.
# Runs are interleaved: every round times each command once, in turn, so that
# drift in the machine's speed hits all of them alike. --plot draws the GB/s
# of each command as grouped bars with gnuplot (Debian gnuplot-nox).
set -euo pipefail
. "$(dirname "$0")/run_heading.sh"

# The command as given, with the settings read from the environment, for the
# heading of the results.
invocation="bench/compare.sh${*:+ $*}"
for setting in RUNS SIZE_MIB CORPORA CASES WORK LFSQUEEZE BASELINE; do
    [[ -z ${!setting:-} ]] || invocation="$setting=${!setting@Q} $invocation"
done

plot=
build=build/release
while (($#)); do
    case $1 in
        --plot) plot=${2:?--plot needs a file name}; shift 2 ;;
        *) build=$1; shift ;;
    esac
done
runs=${RUNS:-11}
size_mib=${SIZE_MIB:-128}
bin=${LFSQUEEZE:-$build/lfsqueeze}
baseline=${BASELINE:-}
make_corpus=$build/bench/make_corpus
for tool in "$bin" "$make_corpus" ${baseline:+"$baseline"}; do
    [[ -x $tool ]] || { echo "compare.sh: $tool not found; build the release preset first" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "compare.sh: /usr/bin/time (Debian package time) is needed for peak RSS" >&2; exit 2; }
[[ -z $plot ]] || command -v gnuplot >/dev/null || { echo "compare.sh: --plot needs gnuplot (Debian gnuplot-nox)" >&2; exit 2; }

if [[ -n ${WORK:-} ]]; then
    work=$WORK
    mkdir -p "$work"
else
    work=$(mktemp -d "$( [[ -d /dev/shm ]] && echo /dev/shm || echo /tmp )/lfsqueeze-bench.XXXXXX")
fi
cleanup() { [[ -n ${WORK:-} ]] || rm -rf "$work"; }
trap cleanup EXIT

read -r -a corpora <<< "${CORPORA:-lf lf-blank crlf cr binary}"
read -r -a cases <<< "${CASES:-null file pipe pipeline}"
declare -A case_title=([null]="file -> /dev/null" [file]="file -> file" [pipe]="file -> pipe -> cat"
                       [pipeline]="cat f | X | cat")
names=(cat lfsqueeze tr ${baseline:+baseline})
declare -A filter=([cat]=cat [lfsqueeze]="\"$bin\"" [tr]="tr -s '\\r\\n' '\\n'" [baseline]="\"$baseline\"")

command_for() {  # case name corpus-file
    local x=${filter[$2]}
    case $1 in
        null) echo "$x < \"$3\" > /dev/null" ;;
        file) echo "$x < \"$3\" > \"$work/out\"" ;;
        pipe) echo "$x < \"$3\" | cat > /dev/null" ;;
        pipeline) echo "cat \"$3\" | $x | cat > /dev/null" ;;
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
    [[ -s $work/$c ]] || "$make_corpus" "$c" "$size_mib" > "$work/$c"
    if ! cmp -s <("$bin" < "$work/$c") <(tr -s '\r\n' '\n' < "$work/$c"); then
        echo "compare.sh: lfsqueeze and tr -s disagree on $c" >&2
        exit 1
    fi
done
echo "outputs equal tr -s '\\r\\n' '\\n' on every corpus" >&2

declare -A wall cpu
for c in "${corpora[@]}"; do
    for k in "${cases[@]}"; do
        for n in "${names[@]}"; do eval "$(command_for "$k" "$n" "$work/$c")"; done  # warm-up
    done
    for ((i = 0; i < runs; i++)); do
        for k in "${cases[@]}"; do
            for n in "${names[@]}"; do
                # Each writes a new file: truncating the one before, at
                # the command's start, would time the freeing of another
                # command's output.
                rm -f "$work/out"
                time_run "$(command_for "$k" "$n" "$work/$c")"
                wall[$c,$k,$n]+=" $run_wall_us"
                cpu[$c,$k,$n]+=" $run_cpu_us"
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
kernels="lfsqueeze: $(kernel_of "$bin") kernel${baseline:+; baseline: $(kernel_of "$baseline") kernel}"
echo
run_heading "$kernels"
echo
echo "Command: \`$invocation\` (${size_mib} MiB per corpus, medians of $runs interleaved runs;" \
     "CPUs allowed: $(awk '$1 == "Cpus_allowed_list:" {print $2}' /proc/self/status))."
echo "Each cell: wall ms (CPU ms, user + system, of all the command's processes)."
declare -A med_wall
for k in "${cases[@]}"; do
    echo
    echo "${case_title[$k]} ($model; $kernels):"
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
            cell="$(ms "${med_wall[$c,$k,$n]}") ($(ms "$(median ${cpu[$c,$k,$n]})"))"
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

if [[ -n $plot ]]; then
    data=$work/plot.dat
    : > "$data"
    for k in "${cases[@]}"; do
        echo "# ${case_title[$k]}" >> "$data"
        for c in "${corpora[@]}"; do
            printf '%s' "$c" >> "$data"
            for n in cat lfsqueeze tr; do
                awk -v mib="$size_mib" -v us="${med_wall[$c,$k,$n]}" \
                    'BEGIN {printf " %.3f", mib * 1048576 / (us / 1e6) / 1e9}' >> "$data"
            done
            echo >> "$data"
        done
        printf '\n\n' >> "$data"
    done
    {
        echo "set terminal svg size 1000,700 dynamic font 'sans,11' background '#ffffff'"
        echo "set output '$plot'"
        echo "set multiplot layout 2,2 title 'lfsqueeze, cat and tr -s: GB/s (${size_mib} MiB, median of $runs), $model'"
        echo "set style data histogram"
        echo "set style histogram clustered gap 1"
        echo "set style fill solid 0.85 border -1"
        echo "set boxwidth 0.9"
        echo "set ylabel 'GB/s'"
        echo "set yrange [0:*]"
        echo "set grid ytics"
        echo "set key top right"
        i=0
        for k in "${cases[@]}"; do
            echo "set title '${case_title[$k]}'"
            echo "plot '$data' index $i using 2:xtic(1) title 'cat' lc rgb '#8c8c8c', '' index $i using 3 title 'lfsqueeze' lc rgb '#1f77b4', '' index $i using 4 title 'tr -s' lc rgb '#d62728'"
            i=$((i + 1))
        done
        echo "unset multiplot"
    } > "$work/plot.gp"
    gnuplot "$work/plot.gp"
    echo "chart written to $plot"
fi
