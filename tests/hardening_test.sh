#!/usr/bin/env bash
# Checks the binary carries the hardening Debian builds with: PIE, full
# RELRO, stack protector and fortified libc calls.
set -euo pipefail
bin=$1
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "MISSING: $1"; fail=1; fi; }
check "PIE" "readelf -h '$bin' | grep -q 'Type:.*DYN'"
check "RELRO" "readelf -lW '$bin' | grep -q GNU_RELRO"
check "BIND_NOW" "readelf -dW '$bin' | grep -Eq 'BIND_NOW|FLAGS.*NOW'"
check "stack protector" "readelf -sW --dyn-syms '$bin' | grep -q __stack_chk_fail"
check "fortified calls" "readelf -sW --dyn-syms '$bin' | grep -q '__[a-z]*_chk'"
exit $fail
