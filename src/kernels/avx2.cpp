// AVX2 kernel: 64 bytes a step as two 32-byte vectors. A nibble-table
// lookup (pshufb) and a compare find the CR and LF bytes, a blend makes them
// all LF, and movemask gives a 64-bit break mask; a byte is dropped when the
// byte before it was a break too. Blocks with drops are left-packed 16 bytes
// at a time: one pshufb, from two 8-byte shuffles indexed by the 8-bit keep
// masks of its halves, packs each half, and the halves are stored 8 bytes
// each, the second where the first ends.
#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/pack_tables.h"

#define LFSQUEEZE_AVX2 __attribute__((target("avx2,popcnt")))

namespace lfsqueeze::detail {
namespace {

// The kept bytes of each 8-bit keep mask. Where the count becomes a store's
// address, a load from this table measured faster than a popcnt.
constexpr std::array<std::uint64_t, 256> make_count_table() {
    std::array<std::uint64_t, 256> table{};
    for (unsigned k = 0; k < 256; ++k) table[k] = static_cast<std::uint64_t>(std::popcount(k));
    return table;
}

// The tables in one object, so that one base register reaches them.
struct pack_tables {
    std::array<std::uint64_t, 256> low;    // for the low 8 bytes of 16
    std::array<std::uint64_t, 256> high;   // for the high 8, whose indices start at 8
    std::array<std::uint64_t, 256> count;  // kept bytes of the low 8
};
alignas(64) constexpr pack_tables pack = {make_pack_table(0), make_pack_table(8), make_count_table()};

// Packs the kept bytes of 16 bytes (keep's low 16 bits) to out: one shuffle
// packs each half in place, and the halves are stored 8 bytes each, the
// second where the first ends. Both stores end within the 16 bytes' own
// place in the input or before it.
LFSQUEEZE_AVX2 inline void pack16(__m128i bytes, std::uint64_t keep, unsigned char* out) noexcept {
    const unsigned low = keep & 0xff;
    const unsigned high = (keep >> 8) & 0xff;
    const __m128i shuffle = _mm_castps_si128(
        _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pack.low[low]))),
                     reinterpret_cast<const __m64*>(&pack.high[high])));
    const __m128i halves = _mm_shuffle_epi8(bytes, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), halves);
    _mm_storeh_pd(reinterpret_cast<double*>(out + pack.count[low]), _mm_castsi128_pd(halves));
}

LFSQUEEZE_AVX2 inline std::uint64_t mask64(__m256i low, __m256i high) noexcept {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
           (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
}

// A byte is a break when the table entry its low nibble picks equals it:
// entries 10 and 13 hold themselves, every other entry a byte of another low
// nibble, and bytes from 0x80 up pick zero.
LFSQUEEZE_AVX2 inline __m256i find_breaks(__m256i bytes) noexcept {
    const __m256i table = _mm256_setr_epi8(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 13, 0, 0,  //
                                           1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 13, 0, 0);
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes);
}

struct avx2 {
    struct block {
        __m256i low;
        __m256i high;
        std::uint64_t breaks;
    };

    LFSQUEEZE_AVX2 static block load(const unsigned char* p) noexcept {
        const __m256i lf = _mm256_set1_epi8(10);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i a_break = find_breaks(a);
        const __m256i b_break = find_breaks(b);
        return {_mm256_blendv_epi8(a, lf, a_break), _mm256_blendv_epi8(b, lf, b_break), mask64(a_break, b_break)};
    }

    LFSQUEEZE_AVX2 static void store(const block& k, unsigned char* out) noexcept {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), k.low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), k.high);
    }

    // Each quarter's place in the output comes straight from the keep mask,
    // so the quarters do not wait on one another: popcnt of the mask's low 16
    // and 32 bits, and of the whole less its top 16, needs no shifts.
    LFSQUEEZE_AVX2 static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        const unsigned all = static_cast<unsigned>(std::popcount(keep));
        const unsigned at16 = static_cast<unsigned>(std::popcount(static_cast<std::uint16_t>(keep)));
        const unsigned at32 = static_cast<unsigned>(std::popcount(static_cast<std::uint32_t>(keep)));
        const unsigned at48 = all - static_cast<unsigned>(std::popcount(keep >> 48));
        pack16(_mm256_castsi256_si128(k.low), keep, out);
        pack16(_mm256_extracti128_si256(k.low, 1), keep >> 16, out + at16);
        pack16(_mm256_castsi256_si128(k.high), keep >> 32, out + at32);
        pack16(_mm256_extracti128_si256(k.high, 1), keep >> 48, out + at48);
        return all;
    }

    // A block is packed in about the time a mispredicted branch costs.
    static constexpr bool pack_dense_text = true;
};

}  // namespace

bool avx2_supported() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

LFSQUEEZE_AVX2 __attribute__((flatten)) std::size_t squeeze_avx2(unsigned char* data, std::size_t size,
                                                                 bool& last_was_break) noexcept {
    return squeeze_blocks<avx2>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail

#endif
