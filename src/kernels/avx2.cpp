// AVX2 kernel: 64 bytes a step as two 32-byte vectors. Compare and movemask
// give 64-bit CR and break masks; a byte is dropped when the byte before it
// was a break too; CRs become LFs by an xor. A block with drops is left-packed
// 16 bytes at a time with pshufb, using a 256-entry table of 8-byte shuffles
// indexed by each 8-bit keep mask.
#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#include "kernels/kernels.h"

#define LFSQUEEZE_AVX2 __attribute__((target("avx2,popcnt")))

namespace lfsqueeze::detail {
namespace {

// Entry k moves the bytes whose bits are set in k to the front, in order;
// the rest of the entry selects zeros.
constexpr std::array<std::uint64_t, 256> pack_table = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned k = 0; k < 256; ++k) {
        std::uint64_t entry = 0;
        int out = 0;
        for (int i = 0; i < 8; ++i) {
            if (k & (1u << i)) entry |= std::uint64_t(i) << (8 * out++);
        }
        for (; out < 8; ++out) entry |= std::uint64_t{0x80} << (8 * out);
        table[k] = entry;
    }
    return table;
}();

// Packs the kept bytes of 16 bytes to data + w; both 8-byte stores end within
// the 16 bytes' own place in the input or before it.
LFSQUEEZE_AVX2 inline void pack16(__m128i bytes, unsigned keep16, unsigned char* data, std::size_t& w) noexcept {
    const unsigned low = keep16 & 0xff;
    const unsigned high = keep16 >> 8;
    const __m128i shuffle = _mm_set_epi64x(static_cast<long long>(pack_table[high] + 0x0808080808080808ULL),
                                           static_cast<long long>(pack_table[low]));
    const __m128i packed = _mm_shuffle_epi8(bytes, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(data + w), packed);
    w += static_cast<std::size_t>(std::popcount(low));
    _mm_storeh_pd(reinterpret_cast<double*>(data + w), _mm_castsi128_pd(packed));
    w += static_cast<std::size_t>(std::popcount(high));
}

LFSQUEEZE_AVX2 inline std::uint64_t mask64(__m256i low, __m256i high) noexcept {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
           (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
}

}  // namespace

bool avx2_supported() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

LFSQUEEZE_AVX2 std::size_t squeeze_avx2(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    const __m256i cr = _mm256_set1_epi8(13);
    const __m256i lf = _mm256_set1_epi8(10);
    const __m256i cr_to_lf = _mm256_set1_epi8(13 ^ 10);
    std::uint64_t carry = last_was_break ? 1 : 0;
    std::size_t r = 0;  // next byte to read
    std::size_t w = 0;  // next byte to write; never passes r

    for (; size - r >= 64; r += 64) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + r));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + r + 32));
        const __m256i a_cr = _mm256_cmpeq_epi8(a, cr);
        const __m256i b_cr = _mm256_cmpeq_epi8(b, cr);
        const __m256i a_break = _mm256_or_si256(a_cr, _mm256_cmpeq_epi8(a, lf));
        const __m256i b_break = _mm256_or_si256(b_cr, _mm256_cmpeq_epi8(b, lf));
        const std::uint64_t breaks = mask64(a_break, b_break);
        if (breaks == 0 && w == r) {  // plain text, nothing squeezed yet
            carry = 0;
            w += 64;
            continue;
        }
        const std::uint64_t crs = mask64(a_cr, b_cr);
        const std::uint64_t drop = breaks & ((breaks << 1) | carry);
        carry = breaks >> 63;
        if (crs != 0) {
            a = _mm256_xor_si256(a, _mm256_and_si256(a_cr, cr_to_lf));
            b = _mm256_xor_si256(b, _mm256_and_si256(b_cr, cr_to_lf));
        }
        if (drop == 0) {
            if (w != r || crs != 0) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + w), a);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + w + 32), b);
            }
            w += 64;
            continue;
        }
        const std::uint64_t keep = ~drop;
        pack16(_mm256_castsi256_si128(a), static_cast<unsigned>(keep & 0xffff), data, w);
        pack16(_mm256_extracti128_si256(a, 1), static_cast<unsigned>((keep >> 16) & 0xffff), data, w);
        pack16(_mm256_castsi256_si128(b), static_cast<unsigned>((keep >> 32) & 0xffff), data, w);
        pack16(_mm256_extracti128_si256(b, 1), static_cast<unsigned>(keep >> 48), data, w);
    }

    bool flag = carry != 0;
    w += squeeze_tail(data + r, size - r, data + w, flag);
    last_was_break = flag;
    return w;
}

}  // namespace lfsqueeze::detail

#endif
