// Portable kernel, for every machine, and the reference the others are tested
// against: a plain byte loop, sped up by testing eight bytes at a time (SWAR)
// for CR or LF and moving such words through untouched. The SIMD kernels
// finish their last partial block with its byte loop, squeeze_bytes.
#include <cstdint>
#include <cstring>

#include "kernels/kernels.h"

namespace lfsqueeze::detail {
namespace {

constexpr unsigned char cr = 13;
constexpr unsigned char lf = 10;

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;

// High bit set in exactly the bytes of x that are zero (no borrow between bytes).
constexpr std::uint64_t zero_bytes(std::uint64_t x) noexcept { return ~(((x & low7) + low7) | x | low7); }

constexpr bool has_break(std::uint64_t word) noexcept {
    return (zero_bytes(word ^ (ones * cr)) | zero_bytes(word ^ (ones * lf))) != 0;
}

}  // namespace

std::size_t squeeze_bytes(const unsigned char* in, std::size_t size, unsigned char* out,
                          bool& last_was_break) noexcept {
    bool in_break = last_was_break;
    std::size_t r = 0;
    std::size_t w = 0;
    while (r < size) {
        if (size - r >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in + r, 8);
            if (!has_break(word)) {
                if (out + w != in + r) std::memcpy(out + w, &word, 8);
                r += 8;
                w += 8;
                in_break = false;
                continue;
            }
        }
        const std::size_t end = size - r >= 8 ? r + 8 : size;
        for (; r < end; ++r) {
            const unsigned char byte = in[r];
            if (byte == cr || byte == lf) {
                if (!in_break) out[w++] = lf;
                in_break = true;
            } else {
                out[w++] = byte;
                in_break = false;
            }
        }
    }
    last_was_break = in_break;
    return w;
}

std::size_t squeeze_portable(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    return squeeze_bytes(data, size, data, last_was_break);
}

bool portable_supported() noexcept { return true; }  // plain C++: every CPU

}  // namespace lfsqueeze::detail
