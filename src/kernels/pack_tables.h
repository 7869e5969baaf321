// Byte-shuffle tables for left-packing 8 bytes at a time, for the kernels
// whose ISA has a byte shuffle (pshufb, tbl).
#pragma once

#include <array>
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

}  // namespace lfsqueeze::detail
