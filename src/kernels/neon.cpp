// NEON kernel (aarch64): 64 bytes a step as four 16-byte vectors. Compares
// find the CR and LF bytes and a bit select makes them all LF; NEON has no
// movemask, so the compare results are narrowed to a 64-bit break mask by
// keeping one bit per byte and adding neighbours pairwise. A byte is dropped
// when the byte before it was a break too. Blocks with drops are left-packed
// 16 bytes at a time with tbl, from tables of 8-byte shuffles indexed by
// 8-bit keep masks; the two packed halves are stored apart, the second
// where the first ends.
#include "kernels/kernels.h"

#if defined(LFSQUEEZE_HAVE_NEON)

#include <arm_neon.h>

#include <bit>
#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/pack_tables.h"

namespace lfsqueeze::detail {
namespace {

alignas(64) constexpr auto pack_low = make_pack_table(0);
alignas(64) constexpr auto pack_high = make_pack_table(8);

// Bit i of the result is set when byte i of the four vectors (0xff or 0) is.
inline std::uint64_t mask64(const uint8x16_t (&is)[4]) noexcept {
    const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t pairs01 = vpaddq_u8(vandq_u8(is[0], bit), vandq_u8(is[1], bit));
    const uint8x16_t pairs23 = vpaddq_u8(vandq_u8(is[2], bit), vandq_u8(is[3], bit));
    const uint8x16_t quads = vpaddq_u8(pairs01, pairs23);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quads, quads)), 0);
}

struct neon {
    // Four named vectors, not an array, so that they stay in registers.
    struct block {
        uint8x16_t v0, v1, v2, v3;
        std::uint64_t breaks;
    };

    static block load(const unsigned char* p) noexcept {
        const uint8x16_t lf = vdupq_n_u8(10);
        uint8x16_t bytes[4], is_break[4];
        for (int i = 0; i < 4; ++i) {
            bytes[i] = vld1q_u8(p + 16 * i);
            is_break[i] = vorrq_u8(vceqq_u8(bytes[i], vdupq_n_u8(13)), vceqq_u8(bytes[i], lf));
        }
        return {vbslq_u8(is_break[0], lf, bytes[0]), vbslq_u8(is_break[1], lf, bytes[1]),
                vbslq_u8(is_break[2], lf, bytes[2]), vbslq_u8(is_break[3], lf, bytes[3]), mask64(is_break)};
    }

    static void store(const block& k, unsigned char* out) noexcept {
        vst1q_u8(out, k.v0);
        vst1q_u8(out + 16, k.v1);
        vst1q_u8(out + 32, k.v2);
        vst1q_u8(out + 48, k.v3);
    }

    static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        const uint8x16_t v[4] = {k.v0, k.v1, k.v2, k.v3};
        for (int i = 0; i < 4; ++i) {
            const unsigned low = (keep >> (16 * i)) & 0xff;
            const unsigned high = (keep >> (16 * i + 8)) & 0xff;
            const uint8x16_t shuffle = vcombine_u8(vcreate_u8(pack_low[low]), vcreate_u8(pack_high[high]));
            const uint8x16_t packed = vqtbl1q_u8(v[i], shuffle);
            unsigned char* const at = i == 0 ? out : out + kept_before(keep, 16 * i);
            vst1_u8(at, vget_low_u8(packed));
            vst1_u8(at + std::popcount(low), vget_high_u8(packed));
        }
        return static_cast<std::size_t>(std::popcount(keep));
    }

    // Not measured on hardware yet (only emulated): the simpler choice.
    static constexpr bool pack_dense_text = false;
};

}  // namespace

bool neon_supported() noexcept { return true; }  // part of every aarch64 CPU

__attribute__((flatten)) std::size_t squeeze_neon(unsigned char* data, std::size_t size,
                                                 bool& last_was_break) noexcept {
    return squeeze_blocks<neon>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail

#endif
