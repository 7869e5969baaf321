# shellcheck shell=bash
# Sourced by the benchmark scripts: what heads each run they print, and the
# median they take.
#
#   run_commit       the commit of this tree (with -dirty where it differs)
#   cpu_model        the CPU's name, with family and model where given: a
#                    virtual machine may show a bare "AMD EPYC", and the
#                    family and model tell its generation
#   cpus_allowed     the CPUs this process may run on, as taskset left them
#   run_heading TEXT the run's heading: date, commit, CPU, then TEXT
#   median N...      the median of the numbers given

run_commit() {
    git -C "$(dirname "${BASH_SOURCE[0]}")" describe --always --dirty --abbrev=12 2>/dev/null || echo unknown
}

cpu_model() {
    awk -F'\t*: ' '
        $1 == "model name" { name = $2 } $1 == "cpu family" { family = $2 } $1 == "model" { model = $2 }
        /^$/ && name != "" { exit }
        END { printf "%s", name != "" ? name : "unknown"
              if (family != "" && model != "") printf " (family %s, model %s)", family, model }' /proc/cpuinfo
}

cpus_allowed() { awk '$1 == "Cpus_allowed_list:" { print $2 }' /proc/self/status; }

run_heading() {
    echo "### $(date -u '+%Y-%m-%d %H:%M UTC') · commit $(run_commit) · $(cpu_model) · $*"
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
