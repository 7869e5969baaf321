#!/bin/sh
# The one reader of src/kernels/kernels.txt: prints a line for each row of
# the kind asked for, with the fields named on the command line, in that
# order, separated by tabs. The names are those of the kind's header line
# in the table ("# kernel NAME PROCESSORS NEEDS FLAGS..."); a name written
# there with "..." is the rest of the row, its words separated by single
# spaces. A name that is not there is an error.
#
#   tools/kernels.sh KIND [FIELD...]
#   tools/kernels.sh KIND --for PROCESSOR [FIELD...]
#       only the rows whose PROCESSORS match PROCESSOR (a CMake system
#       processor) whole; of kernel rows, the first of each NAME that does,
#       as the build takes it
#
# KIND is kernel, table, note, place or level; with no FIELD, every field.
kind=$1
shift
processor=
if [ "$1" = --for ]; then
    processor=$2
    shift 2
fi
awk -v kind="$kind" -v processor="$processor" -v wanted="$*" '
$1 == "#" && $2 == kind && !(kind in column) {
    for (i = 2; i <= NF; i++) {
        name = $i
        if (name ~ /\.\.\.$/) { sub(/\.\.\.$/, "", name); rest = i - 1 }
        column[name] = i - 1
    }
    if (wanted == "") for (i = 3; i <= NF; i++) { name = $i; sub(/\.\.\.$/, "", name); wanted = wanted (wanted == "" ? "" : " ") name }
    n = split(wanted, names, " ")
    for (i = 1; i <= n; i++)
        if (!(names[i] in column)) {
            printf "tools/kernels.sh: no field %s in the %s rows of kernels.txt\n", names[i], kind > "/dev/stderr"
            failed = 1
            exit 2
        }
    next
}
$1 == kind {
    if (!(kind in column)) {
        print "tools/kernels.sh: kernels.txt has no header line for its " kind " rows" > "/dev/stderr"
        failed = 1
        exit 2
    }
    if (processor != "") {
        if (!("PROCESSORS" in column) || processor !~ ("^(" $column["PROCESSORS"] ")$")) next
        if (kind == "kernel" && ($column["NAME"] in seen)) next
        seen[$column["NAME"]] = 1
    }
    line = ""
    for (i = 1; i <= n; i++) {
        c = column[names[i]]
        value = $c
        if (rest && c == rest) for (j = c + 1; j <= NF; j++) value = value " " $j
        line = line (i > 1 ? "\t" : "") value
    }
    print line
}
END {
    if (failed) exit 2
    if (!(kind in column)) { print "tools/kernels.sh: no " kind " rows in kernels.txt" > "/dev/stderr"; exit 2 }
}' "$(dirname "$0")/../src/kernels/kernels.txt"
