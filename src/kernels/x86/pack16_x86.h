// Left-packing 16 bytes with one pshufb (SSSE3), shared by the x86 kernels
// that pack a block 16 bytes at a time (ssse3, avx2). Compiled inside each
// kernel's own target, so the AVX2 kernel gets its VEX-encoded form.
#pragma once

#include <tmmintrin.h>

#include <array>
#include <cstdint>

#include "kernels/pack_tables.h"

namespace lfsqueeze::detail::x86 {

// The tables in one object, so that one base register reaches them. Each
// kernel's file has its own copy: with one copy shared between files, GCC 12
// allocated the AVX2 loop's registers differently, and its code changed.
// (Both the tables and pack16 are the file's own, in an unnamed namespace:
// each kernel's pack16 is compiled for its own target.)
// (The counts: where a count becomes a store's address, a load from the table
// measured faster than a popcnt.)
struct pack_tables {
    std::array<std::uint64_t, 256> low;    // for the low 8 bytes of 16
    std::array<std::uint64_t, 256> high;   // for the high 8, whose indices start at 8
    std::array<std::uint64_t, 256> count;  // kept bytes of each 8
};
#if defined(__x86_64__)
// Entry k (16 bytes from 16 * k) moves the bytes whose bits are set in the
// 16-bit keep mask k to the front (pack16_shuffles.cpp).
extern const char pack16_shuffles[65536 * 16 + 1];
#endif

namespace {
alignas(64) constexpr pack_tables tables = {make_pack_table(0), make_pack_table(8), make_count_table()};

// Packs the kept bytes of 16 bytes (keep's low 16 bits) to out: one shuffle
// packs each half in place, and the halves are stored 8 bytes each, the
// second where the first ends. Both stores end within the 16 bytes' own
// place in the input or before it. Returns where the packed bytes end: the
// two counts are summed first, so that a chain of calls waits on one add a
// call (the empty asm keeps GCC from adding them to out one after the other).
__attribute__((target("ssse3"))) inline unsigned char* pack16(__m128i bytes, std::uint64_t keep,
                                                              unsigned char* out) noexcept {
    const unsigned low = keep & 0xff;
    const unsigned high = (keep >> 8) & 0xff;
    const __m128i shuffle = _mm_castps_si128(
        _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&tables.low[low]))),
                     reinterpret_cast<const __m64*>(&tables.high[high])));
    const __m128i halves = _mm_shuffle_epi8(bytes, shuffle);
    // The halves are stored as 8-byte floating-point values, through a type
    // that may lie at any address: GCC's _mm_storeh_pd stores a plain
    // double, which C++ requires to be aligned to 8. (On 32-bit x86 GCC
    // makes _mm_storel_epi64's 64-bit integer store two 32-bit stores from
    // general registers; a double is one movlpd.)
    using unaligned_double [[gnu::aligned(1), gnu::may_alias]] = double;
#if defined(__i386__)
    *reinterpret_cast<unaligned_double*>(out) = reinterpret_cast<__v2df>(halves)[0];
#else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), halves);
#endif
    const std::uint64_t low_count = tables.count[low];
    *reinterpret_cast<unaligned_double*>(out + low_count) = reinterpret_cast<__v2df>(halves)[1];
    std::uint64_t count = low_count + tables.count[high];
    asm("" : "+r"(count));
    return out + count;
}

#if defined(__x86_64__)
// Packs the kept bytes of 16 bytes (keep's low 16 bits) to out with one
// shuffle and one 16-byte store, which ends within the 16 bytes' own place
// in the input or before it. For the kernels that place each quarter by
// popcnt of the mask: the next quarter does not wait on this one's count.
__attribute__((target("ssse3"))) inline void pack16_whole(__m128i bytes, std::uint64_t keep,
                                                          unsigned char* out) noexcept {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(pack16_shuffles + 16 * (keep & 0xffff)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, shuffle));
}
#endif

#if defined(__i386__)
// 32-bit x86, where a 64-bit mask is a register pair: packs the four
// quarters of a block, each where the one before ends, taking the keep mask
// a 32-bit half at a time. (Placing all four at once from popcounts, as the
// AVX2 kernel does on x86-64, needs more registers than 32-bit x86 has.)
__attribute__((target("ssse3"))) inline std::size_t pack_quarters_i386(__m128i q0, __m128i q1, __m128i q2, __m128i q3,
                                                                       std::uint64_t keep,
                                                                       unsigned char* out) noexcept {
    const auto low = static_cast<std::uint32_t>(keep);
    const auto high = static_cast<std::uint32_t>(keep >> 32);
    unsigned char* p = pack16(q0, low, out);
    p = pack16(q1, low >> 16, p);
    p = pack16(q2, high, p);
    p = pack16(q3, high >> 16, p);
    return static_cast<std::size_t>(p - out);
}
#endif

}  // namespace
}  // namespace lfsqueeze::detail::x86
