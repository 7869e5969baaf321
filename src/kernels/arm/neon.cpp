// NEON kernel (aarch64): 64 bytes a step as four 16-byte vectors. One table
// lookup that leaves bytes from 16 up as they are (tbx) turns CRs into LFs
// in place; the breaks are then the LFs, and one compare finds them. NEON
// has no movemask: the compare results are narrowed to a 64-bit break mask
// by weighting each byte's bit and adding neighbours pairwise. A byte is
// dropped when the byte before it was a break too. Blocks with drops are
// left-packed 8 bytes at a time: a tbl from a table of 8-byte shuffles
// indexed by the half's 8-bit drop mask (all eight loaded first, into eight
// registers), stored at a register offset. All eight halves' offsets come
// at once from one vector popcount of the drop mask's bytes, turned into
// prefix sums by one multiply-subtract.
#include "kernels/kernels.h"

#include <arm_neon.h>

#include <cstdint>

#include "kernels/arm/neon_common.h"
#include "kernels/block_loop.h"
#include "kernels/pack_tables.h"

namespace lfsqueeze::detail {
namespace {

// Shuffles for the low and the high 8 bytes of a 16-byte vector, indexed by
// the half's drop mask.
alignas(64) constexpr auto pack_low = make_pack_table_by_drop(0);
alignas(64) constexpr auto pack_high = make_pack_table_by_drop(8);

// The bytes with CR made LF, by one table lookup that leaves bytes from 16
// up as they are (tbx): the table is the identity but for CR.
inline uint8x16_t cr_to_lf(uint8x16_t bytes) noexcept {
    const uint8x16_t table = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 10, 14, 15};
    return vqtbx1q_u8(bytes, table, bytes);
}

// Bit i of the result is set when byte i of the four vectors (0xff or 0) is.
inline std::uint64_t mask64(uint8x16_t is0, uint8x16_t is1, uint8x16_t is2, uint8x16_t is3) noexcept {
    const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t pairs01 = vpaddq_u8(vandq_u8(is0, bit), vandq_u8(is1, bit));
    const uint8x16_t pairs23 = vpaddq_u8(vandq_u8(is2, bit), vandq_u8(is3, bit));
    const uint8x16_t quads = vpaddq_u8(pairs01, pairs23);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quads, quads)), 0);
}

struct neon : neon_common {
    // After CR became LF, the breaks are the LFs.
    static block load(const unsigned char* p) noexcept {
        const uint8x16_t lf = vdupq_n_u8(10);
        const block k{cr_to_lf(vld1q_u8(p)), cr_to_lf(vld1q_u8(p + 16)), cr_to_lf(vld1q_u8(p + 32)),
                      cr_to_lf(vld1q_u8(p + 48)), 0};
        // Moved to a general register once: left to itself, GCC 12 moves it
        // once for each of its uses.
        std::uint64_t breaks = mask64(vceqq_u8(k.v0, lf), vceqq_u8(k.v1, lf), vceqq_u8(k.v2, lf), vceqq_u8(k.v3, lf));
        asm("" : "+r"(breaks));
        return {k.v0, k.v1, k.v2, k.v3, breaks};
    }

    static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        const std::uint64_t drop = ~keep;
        const std::uint64_t ends = half_ends(drop);
        const uint8x16_t v[4] = {k.v0, k.v1, k.v2, k.v3};
        // The eight shuffles are loaded first, each into its own register:
        // the empty asm takes all eight, so all eight are live at once. Left
        // to itself, GCC 12 runs every load, tbl and store through one
        // register, so that on an in-order core (Cortex-A53, A55) each half
        // waits for the one before. (Tied "+w" operands instead cost two
        // register moves a block.)
        const auto shuffle = [drop](int j) {
            const unsigned index = (drop >> (8 * j)) & 0xff;
            const std::uint64_t* entry = j % 2 == 0 ? &pack_low[index] : &pack_high[index];
            return vld1_u8(reinterpret_cast<const std::uint8_t*>(entry));
        };
        const uint8x8_t s0 = shuffle(0), s1 = shuffle(1), s2 = shuffle(2), s3 = shuffle(3);
        const uint8x8_t s4 = shuffle(4), s5 = shuffle(5), s6 = shuffle(6), s7 = shuffle(7);
        asm("" : : "w"(s0), "w"(s1), "w"(s2), "w"(s3), "w"(s4), "w"(s5), "w"(s6), "w"(s7));
        const uint8x8_t shuffles[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
        for (int j = 0; j < 8; ++j) {
            const std::size_t at = j == 0 ? 0 : (ends >> (8 * (j - 1))) & 0xff;
            vst1_u8(out + at, vqtbl1_u8(v[j / 2], shuffles[j]));
        }
        return ends >> 56;
    }

    // Packing every block costs more than the branch saves, by the pipeline
    // models (tools/costs), and more instructions on text.
    static constexpr bool pack_dense_text = false;
};

}  // namespace

bool neon_supported() noexcept { return true; }  // part of every aarch64 CPU

LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_neon(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    return squeeze_blocks<neon>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
