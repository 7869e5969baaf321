#!/bin/sh
# Prints cmake/machine-presets.json, which CMakePresets.json includes: for
# each machine of cmake/machines.txt but this one (amd64: release and
# static), its cross build PRESET and its static binary static-PRESET, each
# as configure, build, test and workflow presets; and for each machine with
# an MCA triple, the configure presets of the cost model (tools/costs/),
# costs-PRESET (amd64: costs) and costs-PRESET-dense. tools/made-files.sh
# --check (the suite) checks that the committed file is what this prints.
#
#   tools/machine-presets.sh > cmake/machine-presets.json
"$(dirname "$0")/machines.sh" --all ARCH PRESET TRIPLET QEMU DEBIAN MCA | awk '
{
    n++
    arch[n] = $1; preset[n] = $2; triplet[n] = $3; qemu[n] = $4; debian[n] = $5; mca[n] = $6
}
function toolchain(m) { return "${sourceDir}/cmake/" triplet[m] ".cmake" }
function cross(kind, m, static,    name, what) {
    name = (static ? "static-" : "") preset[m]
    if (kind == "configurePresets") {
        what = static ? "Static binary for " arch[m] " (release archive), checked under " qemu[m] \
                      : arch[m] " cross build, tests under " qemu[m]
        return sprintf("{\"name\": \"%s\", \"displayName\": \"%s (Debian %s and later)\", \"inherits\": \"%s\", \"toolchainFile\": \"%s\"}",
                       name, what, debian[m], static ? "static-cross" : "cross", toolchain(m))
    }
    if (kind == "buildPresets") return sprintf("{\"name\": \"%s\", \"configurePreset\": \"%s\"}", name, name)
    if (kind == "testPresets")
        return sprintf("{\"name\": \"%s\", \"inherits\": \"test-base\", \"configurePreset\": \"%s\"}", name, name)
    return sprintf("{\"name\": \"%s\", \"steps\": [{\"type\": \"configure\", \"name\": \"%s\"}, {\"type\": \"build\", \"name\": \"%s\"}, {\"type\": \"test\", \"name\": \"%s\"}]}",
                   name, name, name, name)
}
function costs(m, dense,    name) {
    name = preset[m] == "release" ? "costs" : "costs-" preset[m]
    if (dense)
        return sprintf("{\"name\": \"%s-dense\", \"displayName\": \"As %s, every kernel packing dense text (tools/costs)\", \"inherits\": [\"dense-text\", \"%s\"]}",
                       name, name, name)
    if (preset[m] == "release")
        return sprintf("{\"name\": \"%s\", \"displayName\": \"Release build with line tables, for tools/costs\", \"inherits\": \"costs-native\"}", name)
    return sprintf("{\"name\": \"%s\", \"displayName\": \"%s release build with line tables, for tools/costs\", \"inherits\": \"costs-cross\", \"toolchainFile\": \"%s\"}",
                   name, arch[m], toolchain(m))
}
function list(kind,    m, sep) {
    printf "  \"%s\": [\n", kind
    for (m = 1; m <= n; m++) {
        if (arch[m] == "amd64") continue
        printf "%s    %s,\n    %s", sep, cross(kind, m, 0), cross(kind, m, 1)
        sep = ",\n"
    }
    if (kind == "configurePresets")
        for (m = 1; m <= n; m++)
            if (mca[m] != "-") printf ",\n    %s,\n    %s", costs(m, 0), costs(m, 1)
    printf "\n  ]"
}
END {
    print "{"
    print "  \"version\": 6,"
    print "  \"include\": [\"common-presets.json\"],"
    print "  \"vendor\": {\"lfsqueeze\": \"made by tools/machine-presets.sh from cmake/machines.txt; do not edit\"},"
    list("configurePresets"); print ","
    list("buildPresets"); print ","
    list("testPresets"); print ","
    list("workflowPresets"); print ""
    print "}"
}'
