#!/usr/bin/env bash
# The block loop's concept at work: an instruction set with a member missing
# or of the wrong type is refused at compile time, with the requirement it
# fails named in the compiler's message; the same type without the fault
# compiles.
#
#   block_isa_test.sh SOURCE_DIR GENERATED_DIR CXX [FLAG...]
set -uo pipefail
source_dir=$1 generated=$2
shift 2
compile=("$@" -std=c++20 -fsyntax-only -I "$source_dir/src" -I "$generated"
         "$source_dir/tests/compile/block_isa_plants.cpp")

# plant: what the message must name
plants=(
    "1:Isa::pack(k, keep, out)"      # no pack
    "2:k.breaks"                     # breaks of 32 bits
    "3:Isa::pack(k, keep, out)"      # pack returning int
    "4:Isa::pack_dense_text"         # no pack_dense_text
    "5:Isa::loads_ahead"             # loads_ahead an int
)
status=0
if out=$("${compile[@]}" -DPLANT=0 2>&1); then
    echo "ok: the sound instruction set compiles"
else
    echo "FAIL: the sound instruction set does not compile:"; echo "$out"; status=1
fi
for plant in "${plants[@]}"; do
    n=${plant%%:*} named=${plant#*:}
    if out=$("${compile[@]}" -DPLANT="$n" 2>&1); then
        echo "FAIL: plant $n compiles"; status=1
    elif ! grep -q 'block_isa' <<<"$out" || ! grep -qF "$named" <<<"$out"; then
        echo "FAIL: plant $n refused without naming block_isa and $named:"; echo "$out"; status=1
    else
        echo "ok: plant $n refused, naming $named"
    fi
done
exit $status
