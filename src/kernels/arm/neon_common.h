// What the aarch64 and the 32-bit ARM NEON kernels do alike: the block in
// four 16-byte vectors, its store, and the output offsets of its eight
// packed halves. Included only by those kernels' files, each compiled for
// NEON.
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace lfsqueeze::detail {
namespace {

struct neon_common {
    // Four named vectors, not an array or an x4 structure: GCC 12 keeps
    // these in registers, and an x4 structure in memory.
    struct block {
        uint8x16_t v0, v1, v2, v3;
        std::uint64_t breaks;
    };

    static void store(const block& k, unsigned char* out) noexcept {
        vst1q_u8(out, k.v0);
        vst1q_u8(out + 16, k.v1);
        vst1q_u8(out + 32, k.v2);
        vst1q_u8(out + 48, k.v3);
    }

    // Byte j of the result is where packed half j + 1 starts, and the last
    // byte is the total kept: the prefix sums of the kept bytes' counts, that
    // is 8 (j + 1) less the prefix sums of the drop mask's byte counts (one
    // vector popcount, times 0x0101010101010101). Half 0 starts at 0.
    static std::uint64_t half_ends(std::uint64_t drop) noexcept {
        const std::uint64_t counts = vget_lane_u64(vreinterpret_u64_u8(vcnt_u8(vcreate_u8(drop))), 0);
        return 0x4038302820181008 - counts * 0x0101010101010101;
    }
};

}  // namespace
}  // namespace lfsqueeze::detail
