// What the POWER kernels share (vsx for POWER8 and POWER9, vsx_power10):
// the block in four 16-byte vectors as POWER8's loads leave them, CR made
// LF, the break mask, and each packed quarter's place. Each kernel supplies
// only how 16 bytes are packed (Isa::pack16). Included by those kernels'
// files, each compiled for its own machine.
#pragma once

#include <altivec.h>

#include <bit>
#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/power_z_common.h"

namespace lfsqueeze::detail {
namespace {

using bytes = __vector unsigned char;
using doublewords = __vector unsigned long long;

// POWER8 in little-endian mode loads a vector (lxvd2x) with its two
// doublewords in big-endian order, and GCC follows every load and precedes
// every store with a doubleword swap (xxswapd) to give C's element order:
// eight swaps a block here. The kernel loads and stores as the instructions
// do, and works on the block in that order: compares and selects do not
// care, and the constants of the lane-sensitive steps, the bit gather and
// the byte shuffle, are written for it. In register byte b (big-endian
// numbering) is memory byte b ^ 7.
// (vec_xl_be and vec_xst_be of doublewords are the bare lxvd2x and stxvd2x.)
// The offset is a register of its own: these instructions address register
// plus register, and with the offset in the pointer GCC adds it anew for
// each load and store.
inline bytes load16(const unsigned char* p, long offset = 0) noexcept {
    return reinterpret_cast<bytes>(vec_xl_be(offset, reinterpret_cast<const unsigned long long*>(p)));
}
inline void store16(bytes v, unsigned char* p, long offset = 0) noexcept {
    vec_xst_be(reinterpret_cast<doublewords>(v), offset, reinterpret_cast<unsigned long long*>(p));
}

template <class Isa>
struct vsx_common : power_z_common {
    // The 16 bits of compare result `is`, bit j set when memory byte j is a
    // break: vbpermq takes, for result bit j, register bit 8 (j ^ 7)
    // (big-endian bit numbers: the top bit of register byte j ^ 7), and
    // leaves the 16 bits in bytes 6 and 7 of the register, zeros before.
    static bytes gather16(bytes is) noexcept {
        const bytes top_bits = {56, 48, 40, 32, 24, 16, 8, 0, 120, 112, 104, 96, 88, 80, 72, 64};
        return reinterpret_cast<bytes>(vec_vbpermq(is, top_bits));
    }

    // The four gathers put together in the register's first doubleword by
    // two vperms (register bytes 0-3 from the second pair, 4-7 from the first,
    // the rest a zero byte) and an or, and moved out once: C's element 1.
    static std::uint64_t mask64(bytes i0, bytes i1, bytes i2, bytes i3) noexcept {
        const bytes first = {0, 0, 0, 0, 0, 0, 0, 0, 7, 6, 23, 22, 0, 0, 0, 0};
        const bytes second = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 6, 23, 22};
        bytes low, high;
        asm("vperm %0,%1,%2,%3" : "=v"(low) : "v"(gather16(i0)), "v"(gather16(i1)), "v"(first));
        asm("vperm %0,%1,%2,%3" : "=v"(high) : "v"(gather16(i2)), "v"(gather16(i3)), "v"(second));
        return reinterpret_cast<doublewords>(vec_or(low, high))[1];
    }

    static block load(const unsigned char* p) noexcept {
        const bytes lf = vec_splats(static_cast<unsigned char>('\n'));
        const bytes v0 = cr_to_lf(load16(p)), v1 = cr_to_lf(load16(p, 16));
        const bytes v2 = cr_to_lf(load16(p, 32)), v3 = cr_to_lf(load16(p, 48));
        const auto is = [&lf](bytes v) { return reinterpret_cast<bytes>(vec_cmpeq(v, lf)); };
        return {v0, v1, v2, v3, mask64(is(v0), is(v1), is(v2), is(v3))};
    }

    static void store(const block& k, unsigned char* out) noexcept {
        store16(k.v0, out);
        store16(k.v1, out, 16);
        store16(k.v2, out, 32);
        store16(k.v3, out, 48);
    }

    // Each quarter packed by Isa::pack16(v, keep, out) at the place the
    // popcount of the mask's bits before it gives.
    static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        const unsigned all = static_cast<unsigned>(std::popcount(keep));
        const unsigned at16 = static_cast<unsigned>(std::popcount(keep & 0xffff));
        const unsigned at32 = static_cast<unsigned>(std::popcount(keep & 0xffffffff));
        const unsigned at48 = all - static_cast<unsigned>(std::popcount(keep >> 48));
        Isa::pack16(k.v0, keep, out);
        Isa::pack16(k.v1, keep >> 16, out + at16);
        Isa::pack16(k.v2, keep >> 32, out + at32);
        Isa::pack16(k.v3, keep >> 48, out + at48);
        return all;
    }

    static constexpr bool pack_dense_text = false;
};

}  // namespace
}  // namespace lfsqueeze::detail
