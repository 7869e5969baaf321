// IBM Z vector kernel (s390x with the vector facility, z13 and later):
// 64 bytes a step as four 16-byte vectors. A compare finds the CRs and a
// select makes them LF; the breaks are then the LFs, and one compare finds
// them. The mask has no gather instruction on z13: each compare result is
// weighted by its bit within 8 bytes and summed, bytes to words to
// doublewords (vsumb, vsumgf), and three vperms put the eight sums into
// one doubleword, the 64-bit break mask. A byte is dropped when the byte
// before it was a break too. Blocks with drops are left-packed 16 bytes at a
// time as the x86 kernels do with pshufb: one vperm, from two 8-byte
// shuffles indexed by the 8-bit keep masks of the quarter's halves, packs
// each half in place; the quarter is stored whole, and its high half again
// where the low half's kept bytes end, each quarter where the one before
// ends. s390x is big-endian: the mask is in memory order (bit i, byte i),
// and the shuffle tables are written for the vector's byte order.
//
// This file alone is compiled for z13 with the vector language extension
// (-march=z13 -mzvector): Debian's s390x baseline is z196, which has no
// vectors; the check that the CPU has them is in zvector_support.cpp,
// compiled for the baseline.
#include "kernels/kernels.h"

#include "kernels/z/zvector_common.h"

namespace lfsqueeze::detail {
namespace {

struct zvector : zvector_common<zvector> {
    // Byte i of a compare result weighted by bit i mod 8 and summed within
    // each doubleword: the mask of bytes 0-7 in element 7 (doubleword 0's
    // low byte), of bytes 8-15 in element 15.
    static bytes sums(bytes is) noexcept {
        const bytes bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const bytes zero = vec_splats(static_cast<unsigned char>(0));
        return reinterpret_cast<bytes>(vec_sum2(vec_sum4(vec_and(is, bit), zero), reinterpret_cast<words>(zero)));
    }

    // Bit i set when byte i of the four compare results (0xff or 0) is: mask
    // byte k (bytes 8k to 8k+7) goes to element 7 - k, so that doubleword 0
    // is the 64-bit mask.
    static std::uint64_t mask64(bytes i0, bytes i1, bytes i2, bytes i3) noexcept {
        const bytes first = {0, 0, 0, 0, 31, 23, 15, 7, 0, 0, 0, 0, 0, 0, 0, 0};
        const bytes second = {31, 23, 15, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const bytes both = {0, 1, 2, 3, 20, 21, 22, 23, 0, 0, 0, 0, 0, 0, 0, 0};
        const bytes s01 = vec_perm(sums(i0), sums(i1), first);
        const bytes s23 = vec_perm(sums(i2), sums(i3), second);
        return reinterpret_cast<doublewords>(vec_perm(s23, s01, both))[0];
    }
};

}  // namespace

LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_zvector(unsigned char* data, std::size_t size,
                                                   bool& last_was_break) noexcept {
    return squeeze_blocks<zvector>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
