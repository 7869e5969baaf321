#!/usr/bin/env bash
# Plants each fault of tests/plants.txt, one at a time, in a scratch copy
# of this tree (as it is in the working tree, uncommitted changes too), and
# says whether the release preset's tests catch it: built, then ctest, with
# strace as it is and with strace hidden (/bin/false bound over it in a
# mount namespace of its own, as on a machine that lacks it or refuses
# ptrace). A plant whose NEEDS is "strace" is expected to be missed with
# strace hidden. Prints a line a plant and mode, "caught" or "missed";
# exits 1 where a plant that must be caught was missed, or does not apply.
#
#   tools/plants.sh [PATTERN]     (as root, or where unshare -rm works;
#                                  PATTERN picks plants by FAULT, grep -E)
#
# Needs ./install-deps test. Run it after changing src/main.cpp,
# src/copy.cpp or src/io.cpp, or the tests of what they do.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
pattern=${1:-.}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The tree as it is now, twice: one copy to plant in and build, one kept as
# it was, from which each planted file is put back and the table is read.
mkdir "$scratch/tree" "$scratch/as-it-was"
(cd "$top" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - 2>/dev/null) >"$scratch/tree.tar"
tar -xf "$scratch/tree.tar" -C "$scratch/tree"
tar -xf "$scratch/tree.tar" -C "$scratch/as-it-was"
cd "$scratch/tree"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
jobs=$((2 * $(nproc)))
cmake --preset release >"$scratch/configure.log" 2>&1 || { tail -n 20 "$scratch/configure.log"; exit 1; }
strace_binary=$(command -v strace) || { echo "tools/plants.sh: needs strace (./install-deps test)" >&2; exit 1; }

# The suite, with strace as it is or hidden; status 0 when every test passed.
suite() {
    # The kernel checks on emulated CPUs run none of the planted files.
    local tests=(ctest --preset release -j "$jobs" --timeout 120 --stop-on-failure -E '^emulated_kernels_')
    if [[ $1 == hidden ]]; then
        # Root needs no user namespace, which a chroot refuses to make.
        unshare "$( ((EUID == 0)) && echo -m || echo -rm)" \
            sh -c 'mount --bind /bin/false "$1" && shift && exec "$@"' sh "$strace_binary" "${tests[@]}"
    else
        "${tests[@]}"
    fi
}

cmake --build --preset release >"$scratch/build.log" 2>&1 || { tail -n 20 "$scratch/build.log"; exit 1; }
for mode in traced hidden; do
    suite "$mode" >"$scratch/suite.log" 2>&1 ||
        { tail -n 20 "$scratch/suite.log"; echo "tools/plants.sh: the suite fails unplanted ($mode)" >&2; exit 1; }
done

status=0
while IFS=$'\t' read -r -u 3 file needs fault code replacement; do
    [[ -z $file || $file == \#* ]] && continue
    [[ $fault =~ $pattern ]] || continue
    [[ $replacement == '""' ]] && replacement=
    cp "$scratch/as-it-was/$file" "$file"
    if ! CODE=$code REPLACEMENT=$replacement perl -0777 -i -ne '
            my ($code, $replacement) = ($ENV{CODE}, $ENV{REPLACEMENT});
            s/\\n/\n/g for $code, $replacement;
            my $at = index($_, $code);
            exit 3 if $at < 0 || index($_, $code, $at + 1) >= 0;
            substr($_, $at, length $code) = $replacement;
            print' "$file"; then
        echo "does not apply: $fault ($file holds the code not exactly once)"
        status=1
        cp "$scratch/as-it-was/$file" "$file"
        continue
    fi
    if ! cmake --build --preset release >"$scratch/build.log" 2>&1; then
        echo "does not build: $fault"
        status=1
    else
        for mode in traced hidden; do
            expected=caught
            [[ $mode == hidden && $needs == strace ]] && expected=missed
            if suite "$mode" >"$scratch/suite.log" 2>&1; then result=missed; else result=caught; fi
            failed=$(grep -oE '[0-9]+ - [A-Za-z0-9_.]+ \((Failed|Timeout|SEGFAULT|Subprocess)' "$scratch/suite.log" |
                head -n 1 | cut -d' ' -f3 || true)
            echo "$result, strace $mode: $fault${failed:+ (first: $failed)}"
            [[ $result == caught || $expected == missed ]] || status=1
        done
    fi
    cp "$scratch/as-it-was/$file" "$file"
done 3<"$scratch/as-it-was/tests/plants.txt"
exit "$status"
