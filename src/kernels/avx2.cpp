// AVX2 kernel: 64 bytes a step as two 32-byte vectors. A nibble-table
// lookup (pshufb) and a compare find the CR and LF bytes, a blend makes them
// all LF, and movemask gives a 64-bit break mask; a byte is dropped when the
// byte before it was a break too. Blocks with drops are left-packed 16 bytes
// at a time with pshufb, from tables of 8-byte shuffles indexed by 8-bit keep
// masks and a second shuffle that closes the gap between the two halves.
#if defined(__x86_64__)

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/pack_tables.h"

#define LFSQUEEZE_AVX2 __attribute__((target("avx2,popcnt")))

namespace lfsqueeze::detail {
namespace {

alignas(64) constexpr std::array<std::uint64_t, 256> pack_low = make_pack_table(0);
alignas(64) constexpr std::array<std::uint64_t, 256> pack_high = make_pack_table(8);

// Entry n closes the gap between n packed bytes at the front and the packed
// upper half at byte 8: bytes 0..n-1 stay, bytes 8.. follow them.
constexpr std::array<std::array<std::uint8_t, 16>, 9> make_join_table() {
    std::array<std::array<std::uint8_t, 16>, 9> table{};
    for (unsigned n = 0; n <= 8; ++n) {
        for (unsigned j = 0; j < 16; ++j) {
            table[n][j] = static_cast<std::uint8_t>(j < n ? j : (j - n + 8 < 16 ? j - n + 8 : 0x80));
        }
    }
    return table;
}

alignas(64) constexpr auto join_table = make_join_table();

// Packs the kept bytes of 16 bytes (keep's low 16 bits) to out with one
// 16-byte store, which ends within the 16 bytes' own place in the input or
// before it.
LFSQUEEZE_AVX2 inline void pack16(__m128i bytes, std::uint64_t keep, unsigned char* out) noexcept {
    const unsigned low = keep & 0xff;
    const unsigned high = (keep >> 8) & 0xff;
    const __m128i shuffle = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pack_low[low])),
                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pack_high[high])));
    const __m128i halves = _mm_shuffle_epi8(bytes, shuffle);
    const __m128i join = _mm_load_si128(reinterpret_cast<const __m128i*>(join_table[std::popcount(low)].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(halves, join));
}

// Kept bytes among the first `bytes` of the block.
LFSQUEEZE_AVX2 inline int kept_before(std::uint64_t keep, int bytes) noexcept {
    return std::popcount(keep << (64 - bytes));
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
    // so the quarters do not wait on one another.
    LFSQUEEZE_AVX2 static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        pack16(_mm256_castsi256_si128(k.low), keep, out);
        pack16(_mm256_extracti128_si256(k.low, 1), keep >> 16, out + kept_before(keep, 16));
        pack16(_mm256_castsi256_si128(k.high), keep >> 32, out + kept_before(keep, 32));
        pack16(_mm256_extracti128_si256(k.high, 1), keep >> 48, out + kept_before(keep, 48));
        return static_cast<std::size_t>(std::popcount(keep));
    }

    // Whether a block has drops is as good as random in most text, and a
    // mispredicted branch costs about what packing does; so every block is
    // packed, except in stretches where drops are rare (binary data, long
    // lines), where a block without drops is simply stored.
    struct policy {
        unsigned without_drops = 0;  // blocks in a row
        bool whole(std::uint64_t drop) noexcept {
            if (without_drops >= 8 && drop == 0) return true;
            without_drops = drop == 0 ? without_drops + 1 : 0;
            return false;
        }
    };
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
