// IBM Z vector kernel for z14 and later (the vector-enhancements facility
// 1): the z13 kernel (zvector.cpp) with the break mask gathered by vbperm,
// which takes 16 chosen bits of a vector, here each byte's top bit, to a
// 16-bit mask in one instruction. Two vperms and an or put the four masks
// in one doubleword, in memory order (bit i, byte i): a fifth fewer
// instructions a drop-free block. The vector-enhancements facility 2 (z15)
// adds byte- and element-reversed loads and stores, bit shifts across two
// vectors and a string search, none of which does a step of this kernel, so
// there is no z15 kernel. qemu runs vbperm even where its CPU model has no
// VXRS_EXT, so only the HWCAP check keeps a z13 from this kernel.
//
// This file alone is compiled for z14 (-march=z14 -mzvector); the check
// that the CPU has the facility is in zvector_z14_support.cpp, compiled for
// the baseline.
#include "kernels/kernels.h"

#include "kernels/z/zvector_common.h"

namespace lfsqueeze::detail {
namespace {

struct zvector_z14 : zvector_common<zvector_z14> {
    // vbperm puts the bit that index byte k names in bit 48 + k of
    // doubleword 0, counting from the top, and clears the rest: index byte k
    // names byte 15 - k's top bit, so that bit j of the doubleword's value
    // is byte j's.
    static bytes mask16(bytes is) noexcept {
        const bytes top_bits = {120, 112, 104, 96, 88, 80, 72, 64, 56, 48, 40, 32, 24, 16, 8, 0};
        return reinterpret_cast<bytes>(vec_bperm_u128(is, top_bits));
    }

    // Each mask is in bytes 6 and 7 of its vector, byte 0 is zero: bytes
    // 0-7 become masks 3, 2, 1 and 0, the most significant first.
    static std::uint64_t mask64(bytes i0, bytes i1, bytes i2, bytes i3) noexcept {
        const bytes low = {0, 0, 0, 0, 22, 23, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0};
        const bytes high = {22, 23, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const bytes m01 = vec_perm(mask16(i0), mask16(i1), low);
        const bytes m23 = vec_perm(mask16(i2), mask16(i3), high);
        return reinterpret_cast<doublewords>(vec_or(m01, m23))[0];
    }
};

}  // namespace

LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_zvector_z14(unsigned char* data, std::size_t size,
                                                       bool& last_was_break) noexcept {
    return squeeze_blocks<zvector_z14>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
