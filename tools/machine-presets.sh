#!/bin/sh
# Prints cmake/machine-presets.json, which CMakePresets.json includes: for
# each machine of cmake/machines.txt but this one (amd64: release and
# static), its cross build PRESET and its static binary static-PRESET, each
# as configure, build, test and workflow presets. tests/made_files_test.sh
# checks that the committed file is what this prints.
#
#   tools/machine-presets.sh > cmake/machine-presets.json
"$(dirname "$0")/machines.sh" --all ARCH PRESET TRIPLET QEMU DEBIAN | awk '
$1 != "amd64" {
    n++
    arch[n] = $1; preset[n] = $2; triplet[n] = $3; qemu[n] = $4; debian[n] = $5
}
function list(kind, body,    i, sep) {
    printf "  \"%s\": [\n", kind
    for (i = 1; i <= 2 * n; i++) {
        printf "%s    %s", sep, entry(kind, int((i + 1) / 2), i % 2 == 0)
        sep = ",\n"
    }
    printf "\n  ]"
}
function entry(kind, m, static,    name, toolchain, what) {
    name = (static ? "static-" : "") preset[m]
    if (kind == "configurePresets") {
        toolchain = "${sourceDir}/cmake/" triplet[m] ".cmake"
        what = static ? "Static binary for " arch[m] " (release archive), checked under " qemu[m] \
                      : arch[m] " cross build, tests under " qemu[m]
        return sprintf("{\"name\": \"%s\", \"displayName\": \"%s (Debian %s and later)\", \"inherits\": \"%s\", \"toolchainFile\": \"%s\"}",
                       name, what, debian[m], static ? "static-cross" : "cross", toolchain)
    }
    if (kind == "buildPresets") return sprintf("{\"name\": \"%s\", \"configurePreset\": \"%s\"}", name, name)
    if (kind == "testPresets")
        return sprintf("{\"name\": \"%s\", \"inherits\": \"test-base\", \"configurePreset\": \"%s\"}", name, name)
    return sprintf("{\"name\": \"%s\", \"steps\": [{\"type\": \"configure\", \"name\": \"%s\"}, {\"type\": \"build\", \"name\": \"%s\"}, {\"type\": \"test\", \"name\": \"%s\"}]}",
                   name, name, name, name)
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
