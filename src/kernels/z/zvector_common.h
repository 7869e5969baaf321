// What the IBM Z kernels share (zvector for z13, zvector_z14): the block
// in four 16-byte vectors, CR made LF, the packing of a block 16 bytes at a
// time, and its tables. Each kernel supplies only how the 64-bit break mask
// is made from the four compare results (Isa::mask64). Included by those
// kernels' files, each compiled for its own machine.
#pragma once

#include <vecintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "kernels/block_loop.h"
#include "kernels/pack_tables.h"
#include "kernels/power_z_common.h"

namespace lfsqueeze::detail {
namespace {

using bytes = __vector unsigned char;
using words = __vector unsigned int;
using doublewords = __vector unsigned long long;

// The tables of pack_tables.h hold output byte k's index in bits 8k..8k+7;
// a doubleword of a big-endian vector holds its first byte in its top bits.
constexpr std::array<std::uint64_t, 256> in_vector_order(std::array<std::uint64_t, 256> table) {
    for (std::uint64_t& entry : table) {
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i) swapped |= ((entry >> (8 * i)) & 0xff) << (8 * (7 - i));
        entry = swapped;
    }
    return table;
}
alignas(64) constexpr auto pack_low = in_vector_order(make_pack_table(0));
alignas(64) constexpr auto pack_high = in_vector_order(make_pack_table(8));
alignas(64) constexpr auto kept_count = make_count_table();

template <class Isa>
struct zvector_common : power_z_common {
    static bytes load16(const unsigned char* p) noexcept { return vec_xl(0, p); }

    static block load(const unsigned char* p) noexcept {
        const bytes lf = vec_splats(static_cast<unsigned char>('\n'));
        const bytes v0 = cr_to_lf(load16(p)), v1 = cr_to_lf(load16(p + 16));
        const bytes v2 = cr_to_lf(load16(p + 32)), v3 = cr_to_lf(load16(p + 48));
        const auto is = [&lf](bytes v) { return reinterpret_cast<bytes>(vec_cmpeq(v, lf)); };
        return {v0, v1, v2, v3, Isa::mask64(is(v0), is(v1), is(v2), is(v3))};
    }

    static void store(const block& k, unsigned char* out) noexcept {
        vec_xst(k.v0, 0, out);
        vec_xst(k.v1, 16, out);
        vec_xst(k.v2, 32, out);
        vec_xst(k.v3, 48, out);
    }

    // The kept bytes of 16 (keep's low 16 bits) to out; returns where they
    // end. Both stores end within the 16 bytes' own place in the input or
    // before it.
    static unsigned char* pack16(bytes v, std::uint64_t keep, unsigned char* out) noexcept {
        const unsigned low = keep & 0xff;
        const unsigned high = (keep >> 8) & 0xff;
        const doublewords shuffle = {pack_low[low], pack_high[high]};
        const bytes halves = vec_perm(v, v, reinterpret_cast<bytes>(shuffle));
        vec_xst(halves, 0, out);
        const std::uint64_t high_half = reinterpret_cast<doublewords>(halves)[1];
        std::memcpy(out + kept_count[low], &high_half, 8);
        return out + kept_count[low] + kept_count[high];
    }

    static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        return pack_quarters<Isa>(k, keep, out);
    }

    // Sparse: packing every block models fewer cycles on CRLF text on z13
    // and z15, but executes more instructions on every corpus (the cost
    // model, tools/costs), and no machine here can settle it.
    static constexpr bool pack_dense_text = false;
};

}  // namespace
}  // namespace lfsqueeze::detail
