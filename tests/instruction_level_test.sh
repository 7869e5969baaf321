#!/usr/bin/env bash
# A kernel's object holds no instruction beyond what its support check
# vouches for, where no CPU model of the emulator can show it (qemu-s390x
# runs the vector-enhancements facilities' instructions on any model with
# vectors): each instruction of the object, as objdump gives it, is
# assembled again at LEVEL, and any that the assembler does not know there
# fails the test. Every line must assemble, so that a disassembly the
# assembler cannot read is a failure too, not a pass.
#
#   instruction_level_test.sh OBJDUMP OBJECT COMPILER LEVEL...
set -euo pipefail
objdump=$1
object=$2
shift 2
assemble=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# "addr:<TAB>mnemonic<TAB>operands", where a branch's target is an address
# and the symbol it falls in; the target is put as "." (the instruction's own).
"$objdump" -d --no-show-raw-insn "$object" | LC_ALL=C awk -F'\t' '
    $1 ~ /^ *[0-9a-f]+:$/ && NF >= 2 {
        operands = $3
        if (operands ~ / </) { sub(/ <.*/, "", operands); sub(/[0-9a-f]+$/, ".", operands) }
        print "\t" $2 "\t" operands
    }' | sort -u >"$work/instructions.s"
count=$(wc -l <"$work/instructions.s")
[[ $count -gt 0 ]] || { echo "FAIL: no instructions in $object"; exit 1; }
if "${assemble[@]}" -c -x assembler -o "$work/reassembled.o" "$work/instructions.s" 2>"$work/errors"; then
    echo "ok: the $count distinct instructions of $(basename "$object") all assemble at ${assemble[*]:1}"
    exit 0
fi
echo "FAIL: $(basename "$object") has instructions that do not assemble at ${assemble[*]:1}:"
grep -v 'Assembler messages' "$work/errors" | while IFS=: read -r _ line message; do
    echo "  $(sed -n "${line}p" "$work/instructions.s" | tr '\t' ' '):$message"
done
exit 1
