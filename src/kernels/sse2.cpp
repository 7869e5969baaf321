// SSE2 kernel: 64 bytes a step as four 16-byte vectors. Compare and movemask
// give 64-bit CR and break masks; a byte is dropped when the byte before it
// was a break too; CRs become LFs by an xor. A block with drops is squeezed an
// 8-byte group at a time, shifting the bytes above each dropped one down.
#if defined(__x86_64__)

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "kernels/kernels.h"

namespace lfsqueeze::detail {
namespace {

// Removes from word the bytes whose bits are set in drop (bit i = byte i),
// highest first so that the positions of the lower ones stay put.
inline std::uint64_t squeeze_group(std::uint64_t word, unsigned drop) noexcept {
    while (drop != 0) {
        const int i = 31 - std::countl_zero(drop);
        const std::uint64_t below = (std::uint64_t{1} << (8 * i)) - 1;
        word = (word & below) | ((word >> 8) & ~below);
        drop &= ~(1u << i);
    }
    return word;
}

}  // namespace

bool sse2_supported() noexcept { return true; }  // part of every x86-64 CPU

std::size_t squeeze_sse2(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    const __m128i cr = _mm_set1_epi8(13);
    const __m128i lf = _mm_set1_epi8(10);
    const __m128i cr_to_lf = _mm_set1_epi8(13 ^ 10);
    std::uint64_t carry = last_was_break ? 1 : 0;
    std::size_t r = 0;  // next byte to read
    std::size_t w = 0;  // next byte to write; never passes r

    for (; size - r >= 64; r += 64) {
        __m128i v[4];
        std::uint64_t crs = 0;
        std::uint64_t breaks = 0;
        for (int i = 0; i < 4; ++i) {
            v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + r + 16 * i));
            const __m128i is_cr = _mm_cmpeq_epi8(v[i], cr);
            const __m128i is_break = _mm_or_si128(is_cr, _mm_cmpeq_epi8(v[i], lf));
            crs |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(is_cr))} << (16 * i);
            breaks |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(is_break))} << (16 * i);
            v[i] = _mm_xor_si128(v[i], _mm_and_si128(is_cr, cr_to_lf));
        }
        const std::uint64_t drop = breaks & ((breaks << 1) | carry);
        carry = breaks >> 63;

        if (drop == 0) {
            if (w != r || crs != 0) {
                for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(data + w + 16 * i), v[i]);
            }
            w += 64;
            continue;
        }
        // Every store below ends at or before r + 64: the block is already in v.
        alignas(16) unsigned char block[64];
        for (int i = 0; i < 4; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(block + 16 * i), v[i]);
        for (int g = 0; g < 8; ++g) {
            const auto group_drop = static_cast<unsigned>((drop >> (8 * g)) & 0xff);
            std::uint64_t word;
            std::memcpy(&word, block + 8 * g, 8);
            word = squeeze_group(word, group_drop);
            std::memcpy(data + w, &word, 8);
            w += 8 - static_cast<std::size_t>(std::popcount(group_drop));
        }
    }

    bool flag = carry != 0;
    w += squeeze_tail(data + r, size - r, data + w, flag);
    last_was_break = flag;
    return w;
}

}  // namespace lfsqueeze::detail

#endif
