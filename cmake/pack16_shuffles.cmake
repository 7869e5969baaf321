# Writes OUT: the 16-byte left-packing shuffles of every 16-bit keep mask
# (65,536 entries, 1 MiB) as C string literals, one line a 256 entries, for
# src/kernels/x86/pack16_shuffles.cpp. Entry k moves the bytes whose bits are
# set in k to the front, in order, and selects zero (0x80) for the rest.
# Each entry is the set bits of its low byte, then those of its high byte
# (indices 8 to 15), then the padding.
#
#   cmake -DOUT=FILE -P cmake/pack16_shuffles.cmake
set(hex 0 1 2 3 4 5 6 7 8 9 a b c d e f)
foreach(n RANGE 255)
    set(low_${n} "")
    set(high_${n} "")
    set(count_${n} 0)
    foreach(i RANGE 7)
        math(EXPR bit "(${n} >> ${i}) & 1")
        if(bit)
            math(EXPR upper "${i} + 8")
            list(GET hex ${upper} upper)
            string(APPEND low_${n} "\\x0${i}")
            string(APPEND high_${n} "\\x0${upper}")
            math(EXPR count_${n} "${count_${n}} + 1")
        endif()
    endforeach()
endforeach()
foreach(n RANGE 16)
    string(REPEAT "\\x80" ${n} padding_${n})
endforeach()
set(text "// Written by cmake/pack16_shuffles.cmake.\n")
foreach(high RANGE 255)
    set(line "")
    foreach(low RANGE 255)
        math(EXPR pad "16 - ${count_${low}} - ${count_${high}}")
        string(APPEND line "${low_${low}}${high_${high}}${padding_${pad}}")
    endforeach()
    string(APPEND text "\"${line}\"\n")
endforeach()
file(WRITE ${OUT}.new "${text}")
file(RENAME ${OUT}.new ${OUT})
