// Byte-shuffle tables for left-packing 8 bytes at a time, for the kernels
// whose ISA has a byte shuffle (pshufb, tbl, vtbl, vperm, vshuf.b), and the
// packing of a block by quarters that the IBM Z and LSX kernels share.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace lfsqueeze::detail {

// Entry k moves the bytes whose bits are set in k to the front, in order;
// the rest of the entry selects zeros (0x80 is out of range for both
// shuffles). `offset` is added to every index, so that a table serves the
// upper half of a 16-byte vector.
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

// The same shuffles indexed by the drop mask: entry d packs the bytes whose
// bits are clear in d (the NEON kernels, whose block loop hands pack() ~drop,
// index by drop and spare inverting it back).
constexpr std::array<std::uint64_t, 256> make_pack_table_by_drop(unsigned offset) {
    const std::array<std::uint64_t, 256> by_keep = make_pack_table(offset);
    std::array<std::uint64_t, 256> table{};
    for (unsigned d = 0; d < 256; ++d) table[d] = by_keep[255 - d];
    return table;
}

// The kept bytes of each 8-bit keep mask, for the kernels that place a
// half's bytes from a table of counts.
constexpr std::array<std::uint64_t, 256> make_count_table() {
    std::array<std::uint64_t, 256> table{};
    for (unsigned k = 0; k < 256; ++k) table[k] = static_cast<std::uint64_t>(std::popcount(k));
    return table;
}

// A block of four 16-byte quarters packed one after another, each where the
// one before ends, by Isa::pack16(quarter, keep, out), which returns where
// its kept bytes end.
template <class Isa>
inline std::size_t pack_quarters(const typename Isa::block& k, std::uint64_t keep, unsigned char* out) noexcept {
    unsigned char* p = Isa::pack16(k.v0, keep, out);
    p = Isa::pack16(k.v1, keep >> 16, p);
    p = Isa::pack16(k.v2, keep >> 32, p);
    p = Isa::pack16(k.v3, keep >> 48, p);
    return static_cast<std::size_t>(p - out);
}

}  // namespace lfsqueeze::detail
