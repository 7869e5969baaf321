// Left-packing 16 bytes with one pshufb (SSSE3), shared by the x86 kernels
// that pack a block 16 bytes at a time (ssse3, avx2). Compiled inside each
// kernel's own target, so the AVX2 kernel gets its VEX-encoded form.
#pragma once

#include <tmmintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#include "kernels/pack_tables.h"

namespace lfsqueeze::detail::x86 {

// The kept bytes of each 8-bit keep mask. Where the count becomes a store's
// address, a load from this table measured faster than a popcnt.
constexpr std::array<std::uint64_t, 256> make_count_table() {
    std::array<std::uint64_t, 256> table{};
    for (unsigned k = 0; k < 256; ++k) table[k] = static_cast<std::uint64_t>(std::popcount(k));
    return table;
}

// The tables in one object, so that one base register reaches them. Each
// kernel's file has its own copy: with one copy shared between files, GCC 12
// allocated the AVX2 loop's registers differently, and its code changed.
// (Both the tables and pack16 are the file's own, in an unnamed namespace:
// each kernel's pack16 is compiled for its own target.)
struct pack_tables {
    std::array<std::uint64_t, 256> low;    // for the low 8 bytes of 16
    std::array<std::uint64_t, 256> high;   // for the high 8, whose indices start at 8
    std::array<std::uint64_t, 256> count;  // kept bytes of each 8
};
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
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), halves);
    const std::uint64_t low_count = tables.count[low];
    // The high half is stored as _mm_storeh_pd does (movhpd), but through a
    // double that may lie at any address: GCC's _mm_storeh_pd stores a plain
    // double, which C++ requires to be aligned to 8.
    using unaligned_double [[gnu::aligned(1), gnu::may_alias]] = double;
    *reinterpret_cast<unaligned_double*>(out + low_count) = reinterpret_cast<__v2df>(halves)[1];
    std::uint64_t count = low_count + tables.count[high];
    asm("" : "+r"(count));
    return out + count;
}

}  // namespace
}  // namespace lfsqueeze::detail::x86
