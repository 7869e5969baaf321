# What the two tables' readers (tools/machines.sh, tools/kernels.sh) share:
# the fields of a row by the names its kind's header line gives them. The
# reader sets `reader` (its name), `kind` (the kind of row) and `wanted`
# (the names asked for, separated by spaces; empty for all), and calls
# header() on the kind's header line ("# KIND NAME NAME..."; a name written
# NAME... is the rest of the row) and fields(SEP) on each row of the kind.
function header(    i, name) {
    for (i = 2; i <= NF; i++) {
        name = $i
        if (name ~ /\.\.\.$/) { sub(/\.\.\.$/, "", name); rest = i - 1 }
        column[name] = i - 1
        if (i > 2 && all_fields) wanted = wanted (wanted == "" ? "" : " ") name
    }
    n = split(wanted, names, " ")
    for (i = 1; i <= n; i++)
        if (!(names[i] in column)) fail("no field " names[i] " in the " kind " rows")
}
function fields(sep,    i, j, c, value, line) {
    if (!(kind in column)) fail("no header line for the " kind " rows")
    line = ""
    for (i = 1; i <= n; i++) {
        c = column[names[i]]
        value = $c
        if (rest && c == rest) for (j = c + 1; j <= NF; j++) value = value " " $j
        line = line (i > 1 ? sep : "") value
    }
    return line
}
function fail(message) {
    print reader ": " message > "/dev/stderr"
    failed = 1
    exit 2
}
BEGIN { all_fields = wanted == "" }
END { if (failed) exit 2 }
