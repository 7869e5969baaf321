#!/usr/bin/env bash
# The static binary needs nothing from the machine it runs on and keeps its
# hardening: no NEEDED entry and no interpreter; PIE, full RELRO, stack
# protector and fortified calls. It filters a sample as tr -s does inside an
# otherwise empty root (natively: chroot, as root or in a user namespace;
# skipped with the reason where neither is allowed, failing where every test
# is required: REQUIRE_ALL=1), or under qemu with no sysroot (cross built:
# the emulator is given).
#
#   static_binary_test.sh BINARY SAMPLE [EMULATOR]
set -euo pipefail
binary=$1 sample=$2 emulator=${3:-}
fail=0
check() {  # what, command...
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
check "no NEEDED entry" bash -c "! readelf -dW '$binary' | grep -q NEEDED"
check "no interpreter" bash -c "! readelf -lW '$binary' | grep -q INTERP"
# (STATIC_PIE=0: the build's C library cannot link a static PIE, and the
# binary is static and position-dependent, with no dynamic section.)
if [[ ${STATIC_PIE:-1} == 0 ]]; then
    echo "not looked for: PIE, full RELRO (this C library links no static PIE)"
    check "statically linked, position-dependent" bash -c "readelf -hW '$binary' | grep -q 'Type:.*EXEC'"
else
    check "PIE" bash -c "readelf -hW '$binary' | grep -q 'Type:.*DYN' && readelf -dW '$binary' | grep -q 'FLAGS_1.*PIE'"
    check "full RELRO" bash -c "readelf -lW '$binary' | grep -q GNU_RELRO && readelf -dW '$binary' | grep -q 'FLAGS.*BIND_NOW'"
fi
# libc's messages are linked in only with the checks that print them.
check "stack protector" grep -qa 'stack smashing detected' "$binary"
# (glibc fortifies no call of this program for Clang in C++: see
# tests/hardening_test.sh)
if [[ ${COMPILER_ID:-} == Clang ]]; then
    echo "not looked for: fortified calls (Clang)"
else
    check "fortified calls" grep -qa 'buffer overflow detected' "$binary"
fi

expected=$(tr -s '\r\n' '\n' <"$sample" | od -An -tx1)
if [[ -n $emulator ]]; then
    got=$(env -u QEMU_LD_PREFIX "$emulator" "$binary" <"$sample" | od -An -tx1) || true
    where="under $emulator with no sysroot"
else
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    cp "$binary" "$root/lfsqueeze"
    # As root, chroot; otherwise chroot in a user namespace where this
    # system allows one. chroot exits 125 when it cannot change root;
    # anything else is the binary's own doing (127: it could not start).
    runner=()
    if [[ $(id -u) -eq 0 ]]; then
        runner=(chroot "$root")
    elif unshare --user --map-root-user true 2>/dev/null; then
        runner=(unshare --user --map-root-user chroot "$root")
    fi
    if ((${#runner[@]})); then
        rc=0
        "${runner[@]}" /lfsqueeze </dev/null >/dev/null 2>&1 || rc=$?
        ((rc != 125)) || runner=()
    fi
    if ((${#runner[@]} == 0)); then
        if [[ ${REQUIRE_ALL:-0} == 1 ]]; then
            echo "FAIL: cannot chroot here (not root, and no user namespaces)"
            exit 1
        fi
        echo "skipped: cannot chroot here (not root, and no user namespaces)"
        exit $((fail ? 1 : 77))
    fi
    got=$("${runner[@]}" /lfsqueeze <"$sample" | od -An -tx1) || true
    where="in an empty root ($(find "$root" | wc -l) entries: the root and the binary)"
fi
if [[ $got == "$expected" ]]; then
    echo "ok: filters the sample as tr -s does, $where"
else
    echo "FAIL: output differs from tr -s, $where"
    fail=1
fi
exit $fail
