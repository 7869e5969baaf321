// VSX kernel (64-bit little-endian POWER, POWER8 and later): 64 bytes a step
// as four 16-byte vectors. A compare finds the CRs and a select makes them
// LF; the breaks are then the LFs, and one compare finds them. vbpermq
// gathers each compare result's 16 byte-MSBs into a doubleword, and four of
// those make the 64-bit break mask. A byte is dropped when the byte before
// it was a break too. Blocks with drops are left-packed 16 bytes at a time
// as the x86 kernels do with pshufb: one vperm, from two 8-byte shuffles
// indexed by the 8-bit keep masks of the quarter's halves, packs each half
// in place; the quarter is stored whole, and its high half again where the
// low half's kept bytes end. Each quarter's place is a popcount of the
// mask's bits before it.
#include "kernels/kernels.h"

#include <altivec.h>
#include <sys/auxv.h>

#include <array>
#include <bit>
#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/pack_tables.h"
#include "kernels/vec_common.h"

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
// each load and store, six adds a block.
inline bytes load16(const unsigned char* p, long offset = 0) noexcept {
    return reinterpret_cast<bytes>(vec_xl_be(offset, reinterpret_cast<const unsigned long long*>(p)));
}
inline void store16(bytes v, unsigned char* p, long offset = 0) noexcept {
    vec_xst_be(reinterpret_cast<doublewords>(v), offset, reinterpret_cast<unsigned long long*>(p));
}

// Shuffle entries for vperm in the register order above: a byte that the
// tables of pack_tables.h take from byte s takes it from register byte s ^ 7.
constexpr std::array<std::uint64_t, 256> in_register_order(std::array<std::uint64_t, 256> table) {
    for (std::uint64_t& entry : table) {
        std::uint64_t out = 0;
        for (int i = 0; i < 8; ++i) {
            const std::uint64_t index = (entry >> (8 * i)) & 0xff;
            out |= (index < 16 ? index ^ 7 : index) << (8 * i);
        }
        entry = out;
    }
    return table;
}
// The shuffles for the low and the high half of 16 bytes, and the kept bytes
// of each 8-bit keep mask: three arrays, each reached by its own base
// register and indexed register plus register (in one object, every high
// half's and count's address took two adds more).
alignas(64) constexpr auto pack_low = in_register_order(make_pack_table(0));
alignas(64) constexpr auto pack_high = in_register_order(make_pack_table(8));
alignas(64) constexpr auto kept_count = make_count_table();

struct vsx : vec_common {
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

    // The kept bytes of 16 (keep's low 16 bits) to out: one vperm packs each
    // half in place (the low half's shuffle in the register's first
    // doubleword, C's element 1); the 16 bytes are stored whole, then the
    // high half (C's element 0) where the low half's kept bytes end. Both
    // stores end within the 16 bytes' own place in the input or before it.
    static void pack16(bytes v, std::uint64_t keep, unsigned char* out) noexcept {
        const unsigned low = keep & 0xff;
        const unsigned high = (keep >> 8) & 0xff;
        const doublewords shuffle = {pack_high[high], pack_low[low]};
        bytes halves;
        asm("vperm %0,%1,%1,%2" : "=v"(halves) : "v"(v), "v"(shuffle));
        store16(halves, out);
        const std::uint64_t high_half = reinterpret_cast<doublewords>(halves)[0];
        __builtin_memcpy(out + kept_count[low], &high_half, 8);
    }

    static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        const unsigned all = static_cast<unsigned>(std::popcount(keep));
        const unsigned at16 = static_cast<unsigned>(std::popcount(keep & 0xffff));
        const unsigned at32 = static_cast<unsigned>(std::popcount(keep & 0xffffffff));
        const unsigned at48 = all - static_cast<unsigned>(std::popcount(keep >> 48));
        pack16(k.v0, keep, out);
        pack16(k.v1, keep >> 16, out + at16);
        pack16(k.v2, keep >> 32, out + at32);
        pack16(k.v3, keep >> 48, out + at48);
        return all;
    }

    static constexpr bool pack_dense_text = false;
};

}  // namespace

// VSX and vbpermq (ISA 2.07, POWER8): Debian's ppc64el baseline, checked
// all the same, as the kernel says in HWCAP.
bool vsx_supported() noexcept {
    return (getauxval(AT_HWCAP) & PPC_FEATURE_HAS_VSX) != 0 && (getauxval(AT_HWCAP2) & PPC_FEATURE2_ARCH_2_07) != 0;
}

LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_vsx(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    return squeeze_blocks<vsx>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
