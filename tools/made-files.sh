#!/usr/bin/env bash
# Writes the files and the parts of docs that are made from the two tables
# (cmake/machines.txt, read through tools/machines.sh, and
# src/kernels/kernels.txt, read through tools/kernels.sh), so that no list
# of machines, kernels, presets or CPU models is typed twice:
#   cmake/machine-presets.json   the presets of each machine (machine-presets.sh)
#   README.md                    the table of architectures
#   doc/testing.md               the table of CPU models the tests run on
#   doc/design.md                the index of the kernels and their files
# With --check it also checks the figures bench/figures.py makes from the
# benchmark records, holds each CPU model's kernel to what its HAS field and
# kernels.txt's NEEDS make the dispatcher pick, and the docs to naming only
# kernels, presets and files that exist.
# A part of a doc lies between the lines "<!-- made by tools/made-files.sh:
# NAME -->" and "<!-- end of NAME -->".
#
#   tools/made-files.sh           writes them
#   tools/made-files.sh --check   writes nothing; fails, naming each file
#                                 that differs, where one does (the suite)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
check=
[[ ${1:-} == --check ]] && check=yes

# The kernels built for each machine, best first, each with what its support
# check needs: an "ARCH NAME NEEDS" line for each (kernels.txt's rows whose
# PROCESSORS match the machine's PROCESSOR, the first row of a name).
machine_kernels() {
    local arch processor
    "$here/machines.sh" --all ARCH PROCESSOR | while read -r arch processor; do
        "$here/kernels.sh" kernel --for "$processor" NAME NEEDS | sed "s/^/$arch /; s/\t/ /g"
    done
}

architectures() {
    echo "| machine | kernels, best first (the first the CPU has runs) | CPU models the tests run on, with the kernel each must pick | release files |"
    echo "|---|---|---|---|"
    awk -v kernels="$(machine_kernels | tr '\n' ';')" \
        -v cpus="$("$here/machines.sh" --cpus ARCH EMULATOR MODEL KERNEL RUNS | tr '\n' ';')" '
    BEGIN {
        n = split(kernels, rows, ";")
        for (r = 1; r <= n; r++) {
            split(rows[r], f, " ")
            built[f[1]] = built[f[1]] (built[f[1]] == "" ? "" : ", ") "`" f[2] "`"
        }
        n = split(cpus, rows, ";")
        for (r = 1; r <= n; r++) {
            if (split(rows[r], f, " ") < 5) continue
            tested[f[1]] = tested[f[1]] (tested[f[1]] == "" ? "" : ", ") (f[2] == "bochs" ? "bochs " : "") \
                "`" f[3] "` " f[4] (f[5] == "suite" ? " (suite)" : "")
        }
    }
    {   # ARCH PRESET QEMU ARCHIVE DEBIAN
        printf "| %s | %s | %s%s: %s | `lfsqueeze_VERSION_%s.deb`, `lfsqueeze-VERSION-%s-linux.tar.gz`; built on Debian %s and later |\n",
            $1, built[$1], $2 == "release" ? "natively, every kernel the CPU has; " : "", $3, tested[$1], $1, $4, $5
    }' <("$here/machines.sh" --all ARCH PRESET QEMU ARCHIVE DEBIAN)
}

cpu_models() {
    echo "| machine | emulator | CPU model | what it has of what the checks read | kernel it must pick | what runs there |"
    echo "|---|---|---|---|---|---|"
    "$here/machines.sh" --cpus ARCH EMULATOR MODEL HAS KERNEL RUNS | awk '
    BEGIN { what["suite"] = "the whole suite"; what["filter"] = "the filter, against tr"; what["image"] = "the kernel checks image" }
    { gsub(",", ", ", $4); printf "| %s | %s | `%s` | %s | `%s` | %s |\n", $1, $2, $3, $4, $5, what[$6] }'
}

# Prints FILE with the part NAME replaced by standard input.
replace_part() {
    local file=$1 name=$2
    awk -v name="$name" -v part=/dev/stdin '
    $0 == "<!-- made by tools/made-files.sh: " name " -->" {
        print; while ((getline line < part) > 0) print line; skipping = 1; found = 1; next
    }
    $0 == "<!-- end of " name " -->" { skipping = 0 }
    !skipping { print }
    END { if (!found) { print "made-files.sh: no part " name " in " FILENAME > "/dev/stderr"; exit 1 } }' "$file"
}

# Every kernel, preset and file that the docs name in backticks must exist:
# a kernel in kernels.txt (also as NAME_supported), a preset in the preset
# files, a file (by its name) in the tree. Prints each that does not.
unknown_names() {
    local kernels families presets files
    kernels=" $(machine_kernels | awk '{ print $2 }' | sort -u | tr '\n' ' ') "
    # A word is taken for a kernel's name where it starts as one does (up to
    # its first digit or underscore: avx, neon, zvector...), but for the
    # portable kernel's, an ordinary word.
    families=$(for k in $kernels; do [[ $k == portable ]] || echo "${k%%[0-9_]*}"; done | sort -u | paste -sd '|')
    presets=" $(cat "$top/CMakePresets.json" "$top"/cmake/*-presets.json |
        sed -n 's/^ *{\{0,1\} *"name": "\([^"]*\)".*/\1/p' | sort -u | tr '\n' ' ') "
    files=" $({ (cd "$top" && { git ls-files 2>/dev/null || find . -path ./build -prune -o -type f -print; }); grep -o -h 'generated/[A-Za-z0-9_./]*' "$top/CMakeLists.txt"; } |
        sed 's|.*/||' | sort -u | tr '\n' ' ') "  # the tree's and the build's
    for doc in README.md CONTRIBUTING.md $(cd "$top" && echo doc/*.md) bench/records/README.md \
               tools/costs/README.md man/lfsqueeze.1.in; do
        { grep -o -E '`[^`]+`' "$top/$doc" || true; } | tr -d '`' | sort -u | while read -r name; do
            case $name in
                --preset\ *|--workflow\ --preset\ *) name=preset:${name##* } ;;
            esac
            if [[ $name =~ ^($families)[a-z0-9_]*$ ]]; then
                [[ $kernels == *" ${name%_supported} "* ]] || echo "$doc: no kernel $name in src/kernels/kernels.txt"
            elif [[ $name =~ ^preset:(.*)$ || $name =~ ^(static-[a-z0-9]+)$ ]]; then
                [[ $presets == *" ${BASH_REMATCH[1]} "* ]] || echo "$doc: no preset ${BASH_REMATCH[1]}"
            elif [[ $name =~ ^[A-Za-z0-9_./-]+\.(cpp|h|cmake|sh|txt|json|py)$ && $name != *NAME* && $name != *TRIPLET* ]]; then
                [[ $files == *" ${name##*/} "* ]] || echo "$doc: no file $name in the tree"
            fi
        done
    done
}

# design.md's index of the kernels, best first: for each, its file (where
# the build finds it), which holds how it works, the processors it is built
# for and what its support check asks.
kernel_index() {
    local name processors needs file candidate
    "$here/kernels.sh" kernel NAME PROCESSORS NEEDS | awk -F'\t' '
    !($1 in procs) { order[++n] = $1; needs[$1] = $3 }
    { procs[$1] = procs[$1] (procs[$1] == "" ? "" : ", ") ($2 == ".*" ? "every machine" : $2) }
    END { for (i = 1; i <= n; i++) print order[i] "\t" procs[order[i]] "\t" needs[order[i]] }' |
        while IFS=$'\t' read -r name processors needs; do
            file=
            for candidate in "$top"/src/kernels/"$name".cpp "$top"/src/kernels/*/"$name".cpp; do
                [[ -z $file && -f $candidate ]] && file=${candidate#"$top"/}
            done
            [[ -n $file ]] || file="no file $name.cpp in src/kernels"
            [[ $needs == - ]] && needs="nothing" || needs=${needs//,/, }
            printf -- '- `%s`: `%s`; built for %s; its check asks for %s\n' "$name" "$file" "$processors" "$needs"
        done
}

# Each CPU model's kernel is the first of its machine's whose NEEDS the
# model HAS all of. Prints each row where it is not.
wrong_kernels() {
    "$here/machines.sh" --cpus ARCH MODEL KERNEL HAS | awk -v kernels="$(machine_kernels | tr '\n' ';')" '
    BEGIN {
        n = split(kernels, rows, ";")
        for (r = 1; r <= n; r++) {
            split(rows[r], f, " ")
            count[f[1]]++; name[f[1], count[f[1]]] = f[2]; needs[f[1], count[f[1]]] = f[3]
        }
    }
    {
        delete has
        k = split($4, h, ",")
        for (i = 1; i <= k; i++) has[h[i]] = 1
        picked = ""
        for (i = 1; i <= count[$1] && picked == ""; i++) {
            ok = 1
            if (needs[$1, i] != "-") {
                k = split(needs[$1, i], want, ",")
                for (j = 1; j <= k; j++) if (!(want[j] in has)) ok = 0
            }
            if (ok) picked = name[$1, i]
        }
        if (picked != $3)
            printf "cmake/machines.txt: cpu %s %s has %s, so the dispatcher picks %s, not %s\n", $1, $2, $4, picked, $3
    }'
}

status=0
if [[ -n $check ]]; then
    wrong=$(wrong_kernels)
    if [[ -n $wrong ]]; then
        echo "$wrong"
        echo "(a new kernel moves these models: give them its name, or mend HAS)"
        status=1
    fi
    names=$(unknown_names)
    if [[ -n $names ]]; then
        echo "$names"
        echo "(a doc names what the tables or the tree do not have: mend the doc, or the table)"
        status=1
    fi
fi
# The figures made from bench/records (python3; without it, not checked).
if [[ -n $check ]] && command -v python3 >/dev/null; then
    "$top/bench/figures.py" --check || status=1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each made file as it should be, then compared with or put in its place.
"$here/machine-presets.sh" >"$work/machine-presets.json"
architectures | replace_part "$top/README.md" architectures >"$work/README.md"
cpu_models | replace_part "$top/doc/testing.md" cpu-models >"$work/testing.md"
kernel_index | replace_part "$top/doc/design.md" kernels >"$work/design.md"
for pair in cmake/machine-presets.json:machine-presets.json README.md:README.md doc/testing.md:testing.md \
        doc/design.md:design.md; do
    file=${pair%%:*} made=$work/${pair#*:}
    if cmp -s "$made" "$top/$file"; then
        continue
    elif [[ -n $check ]]; then
        echo "$file is not what the tables make: run tools/made-files.sh (differences: - committed, + made)"
        diff -u "$top/$file" "$made" | head -n 40 || true
        status=1
    else
        cp "$made" "$top/$file"
        echo "made $file"
    fi
done
exit $status
