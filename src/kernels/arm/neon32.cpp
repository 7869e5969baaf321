// NEON kernel for 32-bit ARM (AArch32): 64 bytes a step as four 16-byte
// vectors. A compare finds the CRs and a bit select makes them LF; the
// breaks are then the LFs, and one compare finds them. The compare results
// become the 64-bit break mask by weighting each byte's bit and three rounds
// of pairwise adds on 8-byte halves (AArch32's vpadd has no 16-byte form). A
// byte is dropped when the byte before it was a break too. Blocks with drops
// are left-packed 8 bytes at a time: a vtbl on the half, from a table of
// 8-byte shuffles indexed by the half's 8-bit drop mask, stored at the
// half's offset; all eight offsets come from one vector popcount of the drop
// mask's bytes, turned into prefix sums by one multiply-subtract, as in the
// aarch64 kernel.
//
// This file alone is compiled for NEON: Debian's armhf baseline (ARMv7-A
// with VFPv3-D16) and armel's (ARMv5TE) have none, so the kernel runs only
// where the kernel's HWCAP says the CPU has it (neon32_support.cpp, compiled
// for the baseline: compiled here, the check itself took ARMv7 instructions).
// Each step writes its block before it loads the next (loads_ahead false, as
// on i386): loading ahead spilled, which cost instructions under qemu-arm
// and cycles in LLVM's Cortex-A9 and A57 models.
#include "kernels/kernels.h"

#include <arm_neon.h>

#include <cstdint>

#include "kernels/arm/neon_common.h"
#include "kernels/block_loop.h"
#include "kernels/pack_tables.h"

namespace lfsqueeze::detail {
namespace {

// One table serves both halves of a vector: vtbl looks up in the half alone.
alignas(64) constexpr auto pack_by_drop = make_pack_table_by_drop(0);

struct neon32 : neon_common {
    static uint8x16_t cr_to_lf(uint8x16_t bytes) noexcept {
        return vbslq_u8(vceqq_u8(bytes, vdupq_n_u8(13)), vdupq_n_u8(10), bytes);
    }

    // Bit i of the result is set when byte i of the four vectors (0xff or 0) is.
    static std::uint64_t mask64(uint8x16_t is0, uint8x16_t is1, uint8x16_t is2, uint8x16_t is3) noexcept {
        const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const auto pair = [&bit](uint8x16_t is) {
            const uint8x16_t weighted = vandq_u8(is, bit);
            return vpadd_u8(vget_low_u8(weighted), vget_high_u8(weighted));
        };
        const uint8x8_t quads01 = vpadd_u8(pair(is0), pair(is1));
        const uint8x8_t quads23 = vpadd_u8(pair(is2), pair(is3));
        return vget_lane_u64(vreinterpret_u64_u8(vpadd_u8(quads01, quads23)), 0);
    }

    // After CR became LF, the breaks are the LFs.
    static block load(const unsigned char* p) noexcept {
        const uint8x16_t lf = vdupq_n_u8(10);
        const uint8x16_t v0 = cr_to_lf(vld1q_u8(p)), v1 = cr_to_lf(vld1q_u8(p + 16));
        const uint8x16_t v2 = cr_to_lf(vld1q_u8(p + 32)), v3 = cr_to_lf(vld1q_u8(p + 48));
        return {v0, v1, v2, v3, mask64(vceqq_u8(v0, lf), vceqq_u8(v1, lf), vceqq_u8(v2, lf), vceqq_u8(v3, lf))};
    }

    static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        const std::uint64_t drop = ~keep;
        const std::uint64_t ends = half_ends(drop);
        const uint8x8_t halves[8] = {vget_low_u8(k.v0), vget_high_u8(k.v0), vget_low_u8(k.v1), vget_high_u8(k.v1),
                                     vget_low_u8(k.v2), vget_high_u8(k.v2), vget_low_u8(k.v3), vget_high_u8(k.v3)};
        for (int j = 0; j < 8; ++j) {
            const unsigned index = (drop >> (8 * j)) & 0xff;
            const uint8x8_t shuffle = vld1_u8(reinterpret_cast<const std::uint8_t*>(&pack_by_drop[index]));
            const std::size_t at = j == 0 ? 0 : (ends >> (8 * (j - 1))) & 0xff;
            vst1_u8(out + at, vtbl1_u8(halves[j], shuffle));
        }
        return ends >> 56;
    }

    static constexpr bool pack_dense_text = false;
    // AArch32 has sixteen 16-byte registers: two blocks and the constants
    // do not fit, and loading ahead spilled.
    static constexpr bool loads_ahead = false;
};

}  // namespace

LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_neon32(unsigned char* data, std::size_t size,
                                                  bool& last_was_break) noexcept {
    return squeeze_blocks<neon32>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
