// The table the x86 kernels find breaks with, one pshufb over each byte: a
// byte is a break when the entry its low nibble picks equals it. Entries 10
// and 13 hold themselves, entry 0 holds 1, every other entry 0, a byte of
// another low nibble; a byte from 0x80 up picks zero. Repeated for each
// 16-byte lane of a vector of `Bytes`.
#pragma once

#include <array>
#include <cstddef>

namespace lfsqueeze::detail::x86 {

template <std::size_t Bytes>
alignas(64) inline constexpr std::array<unsigned char, Bytes> break_table = [] {
    std::array<unsigned char, Bytes> table{};
    for (std::size_t i = 0; i < Bytes; ++i) {
        const std::size_t nibble = i % 16;
        table[i] = static_cast<unsigned char>(nibble == 10 || nibble == 13 ? nibble : nibble == 0 ? 1 : 0);
    }
    return table;
}();

}  // namespace lfsqueeze::detail::x86
