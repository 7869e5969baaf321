#!/usr/bin/env bash
# Checks the binary carries the hardening Debian builds with: PIE, full
# RELRO, stack protector, fortified libc calls where the build optimizes
# (FORTIFIED 1), and on x86 Intel CET's properties where the code was built
# with -fcf-protection (CET 1) and the C library's start file has them too
# (the linker keeps a property only where every object has it; Debian 12's
# glibc has none), as the compiler COMPILER finds it.
#
#   hardening_test.sh BINARY COMPILER_ID FORTIFIED CET COMPILER
set -euo pipefail
bin=$1
header=$(readelf -hW "$bin")
segments=$(readelf -lW "$bin")
dynamic=$(readelf -dW "$bin")
symbols=$(readelf -sW --dyn-syms "$bin")
notes=$(readelf -nW "$bin")
fortified=${3:-1} cet=${4:-0}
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
if [[ $fortified != 1 ]]; then
    echo "not looked for: fortified calls (the build does not optimize, or is told not to fortify)"
elif [[ ${2:-} == Clang ]]; then
    echo "not looked for: fortified calls (Clang: glibc fortifies no call of this program in C++)"
else
    check "fortified calls" "$symbols" '__[a-z]+_chk@'
fi
if [[ $cet == 1 ]]; then
    start_file=$("${5:-cc}" -print-file-name=Scrt1.o)
    if readelf -nW "$start_file" 2>/dev/null | grep -q 'x86 feature:.*IBT.*SHSTK'; then
        check "CET: indirect branch tracking" "$notes" 'x86 feature:.*IBT'
        check "CET: shadow stack" "$notes" 'x86 feature:.*SHSTK'
    else
        echo "not looked for: CET (the C library's start file $start_file has no CET properties)"
    fi
fi
exit $fail
