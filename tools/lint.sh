#!/usr/bin/env bash
# The checks of form that CI's lint stage runs, each over the whole tree
# (what git tracks, but third_party/):
#   - clang-format (.clang-format): every C++ file as it would format it
#   - clang-tidy (.clang-tidy): the files of src/ that the lint preset
#     (Clang) builds on this machine (its own architecture's kernels and
#     what they share; another architecture's kernels are not seen)
#   - shellcheck, warnings and errors: every shell script (a .sh file, or a
#     file whose first line runs sh or bash)
# Prints what each finds; fails where any finds something.
#
#   tools/lint.sh                       all three
#   tools/lint.sh format|tidy|shell     one
#
# Needs ./install-deps lint (clang-format, clang-tidy, shellcheck: Debian
# 12's, whose clang-format CI's layout is).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
what=${1:-all}
case $what in all|format|tidy|shell) ;; *) echo "usage: tools/lint.sh [format|tidy|shell]" >&2; exit 2 ;; esac
status=0

tracked() { git ls-files -- "$@" | grep -v '^third_party/' || true; }

if [[ $what == all || $what == format ]]; then
    mapfile -t sources < <(tracked '*.cpp' '*.h')
    if clang-format --dry-run --Werror "${sources[@]}"; then
        echo "clang-format: ${#sources[@]} files as it formats them"
    else
        echo "clang-format: the files above are not as it formats them (clang-format -i FILE)"
        status=1
    fi
fi

if [[ $what == all || $what == tidy ]]; then
    # The compile commands of a Clang build: the kernels' files with their
    # own target flags, and the tables the build writes for them (built
    # with the rule library; the other files need nothing built).
    cmake --preset lint >/dev/null
    cmake --build build/lint --target lfsqueeze_rule >/dev/null
    # The files of src/ this machine builds (another machine's kernels have
    # no compile command here).
    mapfile -t sources < <(sed -n 's|^ *"file": "'"$top"'/\(src/[^"]*\.cpp\)",*$|\1|p' build/lint/compile_commands.json |
        sort -u)
    tidy_status=0
    clang-tidy --quiet -p build/lint "${sources[@]}" >build/lint/tidy.txt 2>build/lint/tidy.err || tidy_status=$?
    if [[ $tidy_status != 0 || -s build/lint/tidy.txt ]]; then
        cat build/lint/tidy.txt
        grep -v 'warnings\{0,1\} generated\.$' build/lint/tidy.err || true
        echo "clang-tidy: the findings above (status $tidy_status)"
        status=1
    else
        echo "clang-tidy: nothing in ${#sources[@]} files"
    fi
fi

if [[ $what == all || $what == shell ]]; then
    mapfile -t scripts < <(tracked | while read -r file; do
        if [[ $file == *.sh ]] || head -n 1 "$file" | grep -q '^#!.*\b\(sh\|bash\)\b'; then echo "$file"; fi
    done)
    if shellcheck --severity=warning --external-sources "${scripts[@]}"; then
        echo "shellcheck: ${#scripts[@]} scripts without a warning"
    else
        echo "shellcheck: the warnings above"
        status=1
    fi
fi
exit $status
