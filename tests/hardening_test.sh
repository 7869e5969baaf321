#!/usr/bin/env bash
# Checks the binary carries the hardening Debian builds with: PIE, full
# RELRO, stack protector and fortified libc calls.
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
check "fortified calls" "$symbols" '__[a-z]+_chk@'
exit $fail
