// SSSE3 kernel, for x86-64 CPUs without AVX2: 64 bytes a step as four
// 16-byte vectors. A nibble-table lookup (pshufb) and a compare find the CR
// and LF bytes, and movemask gives a 64-bit break mask; a byte is dropped
// when the byte before it was a break too. Blocks with drops are left-packed
// 16 bytes at a time as in the AVX2 kernel (one pshufb packs both halves),
// each quarter's place summed from a table of counts: early CPUs with SSSE3
// (Core 2, the first Atoms) have no popcnt.
#if defined(__x86_64__)

#include <tmmintrin.h>

#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/pack16_x86.h"

#define LFSQUEEZE_SSSE3 __attribute__((target("ssse3")))

namespace lfsqueeze::detail {
namespace {

using x86::tables;

struct ssse3 {
    // Four named vectors, not an array: GCC keeps these in registers.
    struct block {
        __m128i v0, v1, v2, v3;
        std::uint64_t breaks;
    };

    // One 16-byte vector with its breaks made LF; adds its break bits at
    // `shift` to breaks. A byte is a break when the table entry its low
    // nibble picks equals it: entries 10 and 13 hold themselves, every other
    // entry a byte of another low nibble, and bytes from 0x80 up pick zero.
    // SSSE3 has no byte blend: breaks become LF as min(x, is_break ? LF : 0xff).
    LFSQUEEZE_SSSE3 static __m128i load16(const unsigned char* p, int shift, std::uint64_t& breaks) noexcept {
        const __m128i table = _mm_setr_epi8(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 13, 0, 0);
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i is_break = _mm_cmpeq_epi8(_mm_shuffle_epi8(table, bytes), bytes);
        breaks |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(is_break))} << shift;
        const __m128i limit = _mm_or_si128(_mm_andnot_si128(is_break, _mm_set1_epi8(-1)), _mm_set1_epi8(10));
        return _mm_min_epu8(bytes, limit);
    }

    LFSQUEEZE_SSSE3 static block load(const unsigned char* p) noexcept {
        block k{};
        k.v0 = load16(p, 0, k.breaks);
        k.v1 = load16(p + 16, 16, k.breaks);
        k.v2 = load16(p + 32, 32, k.breaks);
        k.v3 = load16(p + 48, 48, k.breaks);
        return k;
    }

    LFSQUEEZE_SSSE3 static void store(const block& k, unsigned char* out) noexcept {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), k.v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), k.v1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), k.v2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), k.v3);
    }

    // The quarters' places are sums of the counts of the mask's bytes, each
    // looked up once.
    LFSQUEEZE_SSSE3 static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        const auto count = [keep](int byte) { return tables.count[(keep >> (8 * byte)) & 0xff]; };
        unsigned char* const at16 = out + (count(0) + count(1));
        unsigned char* const at32 = at16 + (count(2) + count(3));
        unsigned char* const at48 = at32 + (count(4) + count(5));
        x86::pack16(k.v0, keep, out);
        x86::pack16(k.v1, keep >> 16, at16);
        x86::pack16(k.v2, keep >> 32, at32);
        x86::pack16(k.v3, keep >> 48, at48);
        return static_cast<std::size_t>(at48 + (count(6) + count(7)) - out);
    }

    // Measured on AMD EPYC family 25: packing every block ran 1-2% slower
    // on text with drops than the branch that stores blocks without any.
    static constexpr bool pack_dense_text = false;
};

}  // namespace

bool ssse3_supported() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

LFSQUEEZE_SSSE3 __attribute__((flatten)) std::size_t squeeze_ssse3(unsigned char* data, std::size_t size,
                                                                   bool& last_was_break) noexcept {
    return squeeze_blocks<ssse3>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail

#endif
