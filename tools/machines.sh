#!/bin/sh
# The one reader of cmake/machines.txt: prints a line for each row asked
# for, with the fields named on the command line, in that order, separated
# by single spaces. The names are those of the table's own header lines
# ("# machine ARCH ...", "# cpu ARCH ...", "# model ARCH ..."; a name
# written NAME... is the rest of the row); a name that is not there is an
# error.
#
#   tools/machines.sh [FIELD...]        the machine rows this Debian release
#                                       can build for (their DEBIAN field at
#                                       most its version; testing and
#                                       unstable have none and build for
#                                       all); says on standard error which
#                                       it leaves out and why
#   tools/machines.sh --all [FIELD...]  every machine row
#   tools/machines.sh --cpus [FIELD...] every cpu row
#   tools/machines.sh --models [FIELD...] every model row
#
# With no FIELD, every field of the row.
kind=machine
buildable=yes
case $1 in
    --all) buildable=; shift ;;
    --cpus) kind=cpu buildable=; shift ;;
    --models) kind=model buildable=; shift ;;
esac
release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_ID:-99}")
awk -v reader=tools/machines.sh -v kind="$kind" -v buildable="$buildable" -v release="${release%%.*}" \
    -v wanted="$*" "$(cat "$(dirname "$0")/table.awk")"'
$1 == "#" && $2 == kind && !(kind in column) { header(); next }
$1 == kind {
    if (buildable && $column["DEBIAN"] + 0 > release + 0) {
        printf "lfsqueeze: no %s build on Debian %s, which has no cross compiler for it (Debian %s has)\n",
            $column["ARCH"], release, $column["DEBIAN"] > "/dev/stderr"
        next
    }
    print fields(" ")
}' "$(dirname "$0")/../cmake/machines.txt"
