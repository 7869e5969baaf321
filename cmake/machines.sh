#!/bin/sh
# Prints the machine rows of cmake/machines.txt that this Debian release can
# build for (their DEBIAN field at most its version; testing and unstable
# have no version, and build for all), and says on standard error which it
# leaves out and why.
#
#   cmake/machines.sh
release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_ID:-99}")
awk -v release="${release%%.*}" '$1 == "machine" {
    if ($10 + 0 <= release + 0) print
    else printf "lfsqueeze: no %s build on Debian %s, which has no cross compiler for it (Debian %s has)\n", $2, release, $10 > "/dev/stderr"
}' "$(dirname "$0")/machines.txt"
