// AVX2 kernel: 64 bytes a step as two 32-byte vectors. A nibble-table
// lookup (pshufb) and a compare find the CR and LF bytes, a blend makes them
// all LF, and movemask gives a 64-bit break mask; a byte is dropped when the
// byte before it was a break too. Blocks with drops are left-packed 16 bytes
// at a time with pshufb, from tables of 8-byte shuffles indexed by 8-bit keep
// masks and a second shuffle that closes the gap between the two halves.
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
// the rest of the entry selects zeros. `offset` is added to every index, so
// that a table serves the upper half of a 16-byte vector.
constexpr std::array<std::uint64_t, 256> make_pack_table(unsigned offset) {
    std::array<std::uint64_t, 256> table{};
    for (unsigned k = 0; k < 256; ++k) {
        std::uint64_t entry = 0;
        int out = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (k & (1u << i)) entry |= std::uint64_t{i + offset} << (8 * out++);
        }
        for (; out < 8; ++out) entry |= std::uint64_t{0x80} << (8 * out);
        table[k] = entry;
    }
    return table;
}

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

// One 64-byte block with its CRs already turned into LFs.
struct block {
    __m256i low;
    __m256i high;
    std::uint64_t breaks;  // bit i: byte i was CR or LF
};

// A byte is a break when the table entry its low nibble picks equals it:
// entries 10 and 13 hold themselves, every other entry a byte of another low
// nibble, and bytes from 0x80 up pick zero.
LFSQUEEZE_AVX2 inline __m256i find_breaks(__m256i bytes) noexcept {
    const __m256i table = _mm256_setr_epi8(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 13, 0, 0,  //
                                           1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 13, 0, 0);
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes);
}

LFSQUEEZE_AVX2 inline block load_block(const unsigned char* p) noexcept {
    const __m256i lf = _mm256_set1_epi8(10);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i a_break = find_breaks(a);
    const __m256i b_break = find_breaks(b);
    return {_mm256_blendv_epi8(a, lf, a_break), _mm256_blendv_epi8(b, lf, b_break), mask64(a_break, b_break)};
}

LFSQUEEZE_AVX2 inline void store_block(const block& k, unsigned char* out) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), k.low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), k.high);
}

// Writes the kept bytes of the block to out; every store ends at or before
// the block's own end, so out may trail the block in the same buffer.
LFSQUEEZE_AVX2 inline void pack_block(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
    // Each quarter's place in the output comes straight from the keep mask,
    // so the quarters do not wait on one another.
    pack16(_mm256_castsi256_si128(k.low), keep, out);
    pack16(_mm256_extracti128_si256(k.low, 1), keep >> 16, out + kept_before(keep, 16));
    pack16(_mm256_castsi256_si128(k.high), keep >> 32, out + kept_before(keep, 32));
    pack16(_mm256_extracti128_si256(k.high, 1), keep >> 48, out + kept_before(keep, 48));
}

}  // namespace

bool avx2_supported() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

LFSQUEEZE_AVX2 std::size_t squeeze_avx2(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    std::uint64_t carry = last_was_break ? 1 : 0;  // was the byte before the block a break?
    std::size_t r = 0;  // next byte to read

    // Until the first dropped byte, output and input coincide. Each block
    // is written back whether or not it had a CR: a store costs less than
    // the mispredicted branch that would skip it.
    for (; size - r >= 64; r += 64) {
        const block k = load_block(data + r);
        if ((k.breaks & ((k.breaks << 1) | carry)) != 0) break;
        carry = k.breaks >> 63;
        store_block(k, data + r);
    }

    // From there on the output trails the input. The next block is loaded
    // before this one is stored, so its loads never wait on these stores.
    // Whether a block has drops is as good as random in most text, and a
    // mispredicted branch costs about what packing does; so every block is
    // packed, except in stretches where drops are rare (binary data, long
    // lines), where a block without drops is simply stored.
    std::size_t w = r;  // next byte to write
    constexpr unsigned rare_after = 8;  // blocks in a row without drops
    if (size - r >= 64) {
        block k = load_block(data + r);
        unsigned without_drops = 0;
        for (;;) {
            const bool more = size - r >= 128;
            block next{};
            if (more) next = load_block(data + r + 64);
            const std::uint64_t drop = k.breaks & ((k.breaks << 1) | carry);
            carry = k.breaks >> 63;
            if (without_drops >= rare_after && drop == 0) {  // drops are rare: store the block whole
                store_block(k, data + w);
                w += 64;
            } else {
                pack_block(k, ~drop, data + w);
                w += static_cast<std::size_t>(std::popcount(~drop));
                without_drops = drop == 0 ? without_drops + 1 : 0;
            }
            r += 64;
            if (!more) break;
            k = next;
        }
    }

    bool flag = carry != 0;
    w += squeeze_tail(data + r, size - r, data + w, flag);
    last_was_break = flag;
    return w;
}

}  // namespace lfsqueeze::detail

#endif
