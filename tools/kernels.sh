#!/bin/sh
# The one reader of src/kernels/kernels.txt: prints a line for each row of
# the kind asked for, with the fields named on the command line, in that
# order, separated by tabs. The names are those of the kind's header line
# in the table ("# KIND NAME..."); a name written there with "..." is the
# rest of the row, its words separated by single spaces. A name that is not
# there is an error.
#
#   tools/kernels.sh KIND [FIELD...]
#   tools/kernels.sh KIND --for PROCESSOR [FIELD...]
#       only the rows whose PROCESSORS match PROCESSOR (a CMake system
#       processor) whole; of kernel rows, the first of each NAME that does,
#       as the build takes it
#
# KIND is a kind of row of the table; with no FIELD, every field.
kind=$1
shift
processor=
if [ "$1" = --for ]; then
    processor=$2
    shift 2
fi
awk -v reader=tools/kernels.sh -v kind="$kind" -v processor="$processor" -v wanted="$*" \
    "$(cat "$(dirname "$0")/table.awk")"'
$1 == "#" && $2 == kind && !(kind in column) { header(); next }
$1 == kind {
    if (processor != "") {
        if (!("PROCESSORS" in column) || processor !~ ("^(" $column["PROCESSORS"] ")$")) next
        if (kind == "kernel" && ($column["NAME"] in seen)) next
        seen[$column["NAME"]] = 1
    }
    print fields("\t")
}
END { if (!(kind in column) && !failed) fail("no " kind " rows in kernels.txt") }' "$(dirname "$0")/../src/kernels/kernels.txt"
