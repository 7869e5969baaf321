#!/bin/sh
# The one reader of cmake/machines.txt: prints a line for each row asked
# for, with the fields named on the command line, in that order, separated
# by single spaces. The names are those of the table's own header lines
# ("# machine ARCH ..." and "# cpu ARCH ..."); a name that is not there is
# an error.
#
#   tools/machines.sh [FIELD...]        the machine rows this Debian release
#                                       can build for (their DEBIAN field at
#                                       most its version; testing and
#                                       unstable have none and build for
#                                       all); says on standard error which
#                                       it leaves out and why
#   tools/machines.sh --all [FIELD...]  every machine row
#   tools/machines.sh --cpus [FIELD...] every cpu row
#
# With no FIELD, every field of the row.
kind=machine
buildable=yes
case $1 in
    --all) buildable=; shift ;;
    --cpus) kind=cpu buildable=; shift ;;
esac
release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_ID:-99}")
awk -v kind="$kind" -v buildable="$buildable" -v release="${release%%.*}" -v wanted="$*" '
# The header line of the kind names its fields, the first being the kind.
$1 == "#" && $2 == kind && !(kind in column) {
    for (i = 2; i <= NF; i++) column[$i] = i - 1
    if (wanted == "") for (i = 3; i <= NF; i++) wanted = wanted (wanted == "" ? "" : " ") $i
    n = split(wanted, names, " ")
    for (i = 1; i <= n; i++)
        if (!(names[i] in column)) {
            printf "tools/machines.sh: no field %s in the %s rows of machines.txt\n", names[i], kind > "/dev/stderr"
            failed = 1
            exit 2
        }
    next
}
$1 == kind {
    if (!(kind in column)) {
        print "tools/machines.sh: machines.txt has no header line for its " kind " rows" > "/dev/stderr"
        failed = 1
        exit 2
    }
    if (buildable && $column["DEBIAN"] + 0 > release + 0) {
        printf "lfsqueeze: no %s build on Debian %s, which has no cross compiler for it (Debian %s has)\n",
            $column["ARCH"], release, $column["DEBIAN"] > "/dev/stderr"
        next
    }
    line = ""
    for (i = 1; i <= n; i++) line = line (i > 1 ? " " : "") $column[names[i]]
    print line
}
END { if (failed) exit 2 }' "$(dirname "$0")/../cmake/machines.txt"
