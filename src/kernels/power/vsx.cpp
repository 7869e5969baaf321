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
// mask's bits before it. The block stays in the doubleword order of the
// bare lxvd2x/stxvd2x, with the constants and shuffles written for it
// (vsx_common.h, which the POWER10 kernel shares), so that GCC adds no
// doubleword swaps.
#include "kernels/kernels.h"

#include <sys/auxv.h>

#include <array>
#include <cstdint>

#include "kernels/pack_tables.h"
#include "kernels/power/vsx_common.h"

namespace lfsqueeze::detail {
namespace {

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
// half's and count's address takes adds of its own).
alignas(64) constexpr auto pack_low = in_register_order(make_pack_table(0));
alignas(64) constexpr auto pack_high = in_register_order(make_pack_table(8));
alignas(64) constexpr auto kept_count = make_count_table();

struct vsx : vsx_common<vsx> {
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
