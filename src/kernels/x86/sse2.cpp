// SSE2 kernel: 64 bytes a step as four 16-byte vectors. Compare and movemask
// give a 64-bit break mask; a byte is dropped when the byte before it
// was a break too; CRs become LFs by an xor. SSE2 has no byte shuffle, so a
// block with drops is squeezed an 8-byte group at a time in a register,
// shifting the bytes above each dropped one down. The block of four vectors
// and its store are xmm_block.h's, as in the SSSE3 kernel.

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "kernels/block_loop.h"
#include "kernels/x86/xmm_block.h"

namespace lfsqueeze::detail {
namespace {

// Removes from word the bytes whose bits are set in drop (bit i = byte i),
// highest first so that the positions of the lower ones stay put; returns
// how many bytes are left.
inline std::size_t squeeze_group(std::uint64_t& word, unsigned drop) noexcept {
    std::size_t left = 8;
    while (drop != 0) {
        const int i = 31 - std::countl_zero(drop);
        const std::uint64_t below = (std::uint64_t{1} << (8 * i)) - 1;
        word = (word & below) | ((word >> 8) & ~below);
        drop &= ~(1u << i);
        --left;
    }
    return left;
}

struct sse2 : x86::xmm_block {
    // One 16-byte vector with its CRs turned into LFs; adds its break bits
    // at `shift` to breaks.
    LFSQUEEZE_SSE2 static __m128i load16(const unsigned char* p, int shift, std::uint64_t& breaks) noexcept {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i is_cr = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(13));
        const __m128i is_break = _mm_or_si128(is_cr, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(10)));
        breaks |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(is_break))} << shift;
        return _mm_xor_si128(bytes, _mm_and_si128(is_cr, _mm_set1_epi8(13 ^ 10)));
    }

    LFSQUEEZE_SSE2 static block load(const unsigned char* p) noexcept {
        block k{};
        k.v0 = load16(p, 0, k.breaks);
        k.v1 = load16(p + 16, 16, k.breaks);
        k.v2 = load16(p + 32, 32, k.breaks);
        k.v3 = load16(p + 48, 48, k.breaks);
        return k;
    }

    // One 8-byte store per group.
    LFSQUEEZE_SSE2 static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        alignas(16) unsigned char bytes[64];
        store(k, bytes);
        std::size_t w = 0;
        for (int g = 0; g < 8; ++g) {
            std::uint64_t word;
            std::memcpy(&word, bytes + 8 * g, 8);
            const std::size_t left = squeeze_group(word, static_cast<unsigned>((~keep >> (8 * g)) & 0xff));
            std::memcpy(out + w, &word, 8);
            w += left;
        }
        return w;
    }

    // Packing shifts once per dropped byte: a block without drops is worth
    // the branch that stores it whole.
    static constexpr bool pack_dense_text = false;
};

}  // namespace

#if defined(__i386__)
bool sse2_supported() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
}
#else
bool sse2_supported() noexcept { return true; }  // part of every x86-64 CPU
#endif

LFSQUEEZE_SSE2 LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_sse2(unsigned char* data, std::size_t size,
                                                               bool& last_was_break) noexcept {
    return squeeze_blocks<sse2>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
