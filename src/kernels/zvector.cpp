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

#include <vecintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "kernels/block_loop.h"
#include "kernels/pack_tables.h"
#include "kernels/vec_common.h"

namespace lfsqueeze::detail {
namespace {

using bytes = __vector unsigned char;
using words = __vector unsigned int;
using doublewords = __vector unsigned long long;

// The tables of pack_tables.h hold output byte k's index in bits 8k..8k+7;
// a doubleword of a big-endian vector holds its first byte in its top bits.
constexpr std::array<std::uint64_t, 256> in_vector_order(std::array<std::uint64_t, 256> table) {
    for (std::uint64_t& entry : table) {
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i) swapped |= ((entry >> (8 * i)) & 0xff) << (8 * (7 - i));
        entry = swapped;
    }
    return table;
}
alignas(64) constexpr auto pack_low = in_vector_order(make_pack_table(0));
alignas(64) constexpr auto pack_high = in_vector_order(make_pack_table(8));
alignas(64) constexpr auto kept_count = make_count_table();

struct zvector : vec_common {
    // Byte i of a compare result weighted by bit i mod 8 and summed within
    // each doubleword: the mask of bytes 0-7 in element 7 (doubleword 0's
    // low byte), of bytes 8-15 in element 15.
    static bytes sums(bytes is) noexcept {
        const bytes bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const bytes zero = vec_splats(static_cast<unsigned char>(0));
        return reinterpret_cast<bytes>(
            vec_sum2(vec_sum4(vec_and(is, bit), zero), reinterpret_cast<words>(zero)));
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

    static bytes load16(const unsigned char* p) noexcept { return vec_xl(0, p); }

    static block load(const unsigned char* p) noexcept {
        const bytes lf = vec_splats(static_cast<unsigned char>('\n'));
        const bytes v0 = cr_to_lf(load16(p)), v1 = cr_to_lf(load16(p + 16));
        const bytes v2 = cr_to_lf(load16(p + 32)), v3 = cr_to_lf(load16(p + 48));
        const auto is = [&lf](bytes v) { return reinterpret_cast<bytes>(vec_cmpeq(v, lf)); };
        return {v0, v1, v2, v3, mask64(is(v0), is(v1), is(v2), is(v3))};
    }

    static void store(const block& k, unsigned char* out) noexcept {
        vec_xst(k.v0, 0, out);
        vec_xst(k.v1, 16, out);
        vec_xst(k.v2, 32, out);
        vec_xst(k.v3, 48, out);
    }

    // The kept bytes of 16 (keep's low 16 bits) to out; returns where they
    // end. Both stores end within the 16 bytes' own place in the input or
    // before it.
    static unsigned char* pack16(bytes v, std::uint64_t keep, unsigned char* out) noexcept {
        const unsigned low = keep & 0xff;
        const unsigned high = (keep >> 8) & 0xff;
        const doublewords shuffle = {pack_low[low], pack_high[high]};
        const bytes halves = vec_perm(v, v, reinterpret_cast<bytes>(shuffle));
        vec_xst(halves, 0, out);
        const std::uint64_t high_half = reinterpret_cast<doublewords>(halves)[1];
        std::memcpy(out + kept_count[low], &high_half, 8);
        return out + kept_count[low] + kept_count[high];
    }

    static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        return pack_quarters<zvector>(k, keep, out);
    }

    // Sparse: packing every block models 12-19% fewer cycles on CRLF text
    // on z13 and z15 and the same with blank lines, but executes 6% more
    // instructions on CRLF text, 41% more with blank lines and 6% more on
    // random bytes (doc/design.md), and no machine here can settle it.
    static constexpr bool pack_dense_text = false;
};

}  // namespace

LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_zvector(unsigned char* data, std::size_t size,
                                                   bool& last_was_break) noexcept {
    return squeeze_blocks<zvector>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
