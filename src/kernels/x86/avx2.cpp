// AVX2 kernel: 64 bytes a step as two 32-byte vectors. A nibble-table
// lookup (pshufb) and a compare find the CR and LF bytes, a blend makes them
// all LF, and movemask gives a 64-bit break mask; a byte is dropped when the
// byte before it was a break too. Blocks with drops are left-packed 16 bytes
// at a time: on x86-64 one pshufb from the shuffle of the quarter's whole
// 16-bit keep mask, and one store; on 32-bit x86 one pshufb from two 8-byte
// shuffles indexed by its halves' 8-bit masks, and a store of each half.
// Each quarter is stored at its place (popcounts of the mask's low 16 and
// 32 bits and of its top 16), so that no quarter waits on another.
//
// The table of every 16-bit mask is 1 MiB of read-only data
// (pack16_shuffles.cpp, its entries written by the build,
// cmake/pack16_shuffles.cmake): text touches a few dozen of its pages,
// random CR/LF bytes most of them; it adds 1 MiB to the binary, most of it
// zeros, which the packages' compression takes away. On 32-bit x86, and in
// the SSSE3 kernel, the two 8-byte shuffles of pack16_x86.h pack instead:
// the whole-mask table was faster on text with SSSE3 too, but slower on
// random CR/LF bytes, where its places wait on the counts and its loads
// miss the cache.

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/x86/break_table.h"
#include "kernels/x86/pack16_x86.h"

#define LFSQUEEZE_AVX2 __attribute__((target("avx2,popcnt")))

namespace lfsqueeze::detail {
namespace {

LFSQUEEZE_AVX2 inline std::uint64_t mask64(__m256i low, __m256i high) noexcept {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
           (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
}

// The breaks of 32 bytes, by break_table.h's lookup.
LFSQUEEZE_AVX2 inline __m256i find_breaks(__m256i bytes) noexcept {
    const __m256i table = _mm256_load_si256(reinterpret_cast<const __m256i*>(x86::break_table<32>.data()));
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
    // and 32 bits, and of the whole less its top 16, needs no shifts. (Not
    // on 32-bit x86: see pack_quarters_i386.) Each quarter's 16-byte store ends
    // within its own place in the input, and overwrites only what the store
    // before it left past its kept bytes.
    LFSQUEEZE_AVX2 static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
#if defined(__i386__)
        return x86::pack_quarters_i386(_mm256_castsi256_si128(k.low), _mm256_extracti128_si256(k.low, 1),
                                       _mm256_castsi256_si128(k.high), _mm256_extracti128_si256(k.high, 1), keep, out);
#else
        const unsigned all = static_cast<unsigned>(std::popcount(keep));
        const unsigned at16 = static_cast<unsigned>(std::popcount(static_cast<std::uint16_t>(keep)));
        const unsigned at32 = static_cast<unsigned>(std::popcount(static_cast<std::uint32_t>(keep)));
        const unsigned at48 = all - static_cast<unsigned>(std::popcount(keep >> 48));
        x86::pack16_whole(_mm256_castsi256_si128(k.low), keep, out);
        x86::pack16_whole(_mm256_extracti128_si256(k.low, 1), keep >> 16, out + at16);
        x86::pack16_whole(_mm256_castsi256_si128(k.high), keep >> 32, out + at32);
        x86::pack16_whole(_mm256_extracti128_si256(k.high, 1), keep >> 48, out + at48);
        return all;
#endif
    }

    // A block is packed in about the time a mispredicted branch costs.
    static constexpr bool pack_dense_text = true;
};

}  // namespace

bool avx2_supported() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

LFSQUEEZE_AVX2 LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_avx2(unsigned char* data, std::size_t size,
                                                               bool& last_was_break) noexcept {
    return squeeze_blocks<avx2>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
