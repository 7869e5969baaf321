#!/usr/bin/env bash
# Checks the binary carries the hardening Debian builds with: PIE, full
# RELRO, stack protector and fortified libc calls.
#
#   hardening_test.sh BINARY [COMPILER_ID]
set -euo pipefail
bin=$1
header=$(readelf -hW "$bin")
segments=$(readelf -lW "$bin")
dynamic=$(readelf -dW "$bin")
symbols=$(readelf -sW --dyn-syms "$bin")
fail=0
check() {  # what, text, pattern
    if grep -Eq "$3" <<<"$2"; then echo "ok: $1"; else echo "MISSING: $1"; fail=1; fi
}
check "PIE" "$header" 'Type:.*DYN'
check "RELRO" "$segments" 'GNU_RELRO'
check "BIND_NOW" "$dynamic" 'BIND_NOW|FLAGS.*NOW'
check "stack protector" "$symbols" '__stack_chk_fail'
# The filter's one call that needs a check is snprintf, which glibc's
# headers fortify for GCC only in C++ (Clang has no __va_arg_pack); the
# flag is given either way.
if [[ ${2:-} == Clang ]]; then
    echo "not looked for: fortified calls (Clang: glibc fortifies no call of this program in C++)"
else
    check "fortified calls" "$symbols" '__[a-z]+_chk@'
fi
exit $fail
