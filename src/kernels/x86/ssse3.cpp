// SSSE3 kernel, for x86-64 CPUs without AVX2 (and on i386, where the CPU
// has SSSE3): 64 bytes a step as four 16-byte vectors. A nibble-table
// lookup (pshufb) and a compare find the CR and LF bytes, and movemask gives
// a 64-bit break mask; a byte is dropped when the byte before it was a break
// too. With no byte blend, breaks become LF as min(x, is_break ? LF : 0xff);
// the four masks are taken before that, and the mask is shifted down a
// quarter at a time. Blocks with drops are left-packed 16 bytes at a time
// as in the AVX2 kernel (one pshufb packs both halves), each half stored
// where the one before it ends, by a table of counts: early CPUs with SSSE3
// (Core 2, the first Atoms) have no popcnt, so each quarter is placed by one
// add, pack16 summing its halves' counts first. The block of four vectors
// and its store are xmm_block.h's, as in the SSE2 kernel.

#include <tmmintrin.h>

#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/x86/break_table.h"
#include "kernels/x86/pack16_x86.h"
#include "kernels/x86/xmm_block.h"

#define LFSQUEEZE_SSSE3 __attribute__((target("ssse3")))

namespace lfsqueeze::detail {
namespace {

struct ssse3 : x86::xmm_block {
    // The breaks of 16 bytes, by break_table.h's lookup.
    LFSQUEEZE_SSSE3 static __m128i breaks_in(__m128i bytes) noexcept {
        const __m128i table = _mm_load_si128(reinterpret_cast<const __m128i*>(x86::break_table<16>.data()));
        return _mm_cmpeq_epi8(_mm_shuffle_epi8(table, bytes), bytes);
    }

    // SSSE3 has no byte blend: breaks become LF as min(x, is_break ? LF : 0xff).
    LFSQUEEZE_SSSE3 static __m128i breaks_as_lf(__m128i bytes, __m128i is_break) noexcept {
        return _mm_min_epu8(bytes, _mm_or_si128(_mm_andnot_si128(is_break, _mm_set1_epi8(-1)), _mm_set1_epi8(10)));
    }

    LFSQUEEZE_SSSE3 static std::uint64_t mask16(__m128i is_break) noexcept {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(is_break));
    }

#if defined(__i386__)
    // 32-bit x86 has eight vector registers: each quarter is finished before
    // the next is loaded, and each half of the mask put together in one
    // 32-bit register, not a pair.
    LFSQUEEZE_SSSE3 static __m128i quarter(const unsigned char* p, std::uint32_t& mask) noexcept {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i is_break = breaks_in(bytes);
        mask = static_cast<std::uint32_t>(mask16(is_break));
        return breaks_as_lf(bytes, is_break);
    }

    LFSQUEEZE_SSSE3 static block load(const unsigned char* p) noexcept {
        std::uint32_t m0, m1, m2, m3;
        const __m128i v0 = quarter(p, m0), v1 = quarter(p + 16, m1), v2 = quarter(p + 32, m2), v3 = quarter(p + 48, m3);
        return {v0, v1, v2, v3, (m0 | m1 << 16) | std::uint64_t{m2 | m3 << 16} << 32};
    }
#else
    // The masks are taken before the breaks become LF, which spares GCC a
    // copy of each compare's result.
    LFSQUEEZE_SSSE3 static block load(const unsigned char* p) noexcept {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        const __m128i i0 = breaks_in(b0), i1 = breaks_in(b1), i2 = breaks_in(b2), i3 = breaks_in(b3);
        const std::uint64_t breaks = (mask16(i0) | mask16(i1) << 16) | (mask16(i2) | mask16(i3) << 16) << 32;
        return {breaks_as_lf(b0, i0), breaks_as_lf(b1, i1), breaks_as_lf(b2, i2), breaks_as_lf(b3, i3), breaks};
    }
#endif

    // Each quarter starts where the one before it ends: a chain of one add
    // a quarter (pack16 sums its halves' counts first), which runs faster
    // on text than summing each quarter's place from the counts or a chain
    // of one add a half, as measured. The mask is shifted down a
    // quarter at a time; the empty asm keeps GCC from taking each quarter
    // from the whole mask, which cost a copy and a shift more for every
    // quarter.
    LFSQUEEZE_SSSE3 static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
#if defined(__i386__)
        return x86::pack_quarters_i386(k.v0, k.v1, k.v2, k.v3, keep, out);
#else
        const auto next_quarter = [&keep] {
            keep >>= 16;
            asm("" : "+r"(keep));
        };
        unsigned char* p = x86::pack16(k.v0, keep, out);
        next_quarter();
        p = x86::pack16(k.v1, keep, p);
        next_quarter();
        p = x86::pack16(k.v2, keep, p);
        next_quarter();
        p = x86::pack16(k.v3, keep, p);
        return static_cast<std::size_t>(p - out);
#endif
    }

    // Packing every block runs faster on text with blank lines and on CRLF
    // text than the branch that stores blocks without drops, as measured.
    static constexpr bool pack_dense_text = true;
};

}  // namespace

bool ssse3_supported() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

LFSQUEEZE_SSSE3 LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_ssse3(unsigned char* data, std::size_t size,
                                                                 bool& last_was_break) noexcept {
    return squeeze_blocks<ssse3>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
