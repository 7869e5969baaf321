/*
 * Joins the output of a kernel run over successive pieces of a stream. Each piece is copied into a
 * fresh allocation, squeezed in place there, and its surroundings are checked afterwards. The
 * last_was_break flag goes by reference from one kernel call to the next, so pieces must run in
 * stream order.
 */
#include "support/squeeze_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

void lfsqueeze::detail::PrintTo(const kernel& k, std::ostream* os) { *os << k.name; }

namespace test_support {

namespace {

constexpr unsigned char guard_byte = 0xA5;

std::string squeeze_piece(lfsqueeze::detail::kernel_fn kernel, std::string_view piece, bool& last_was_break,
                          piece_layout layout) {
    const std::size_t offset = layout.offset;
    const std::size_t total = offset + piece.size() + layout.trailer;
    std::unique_ptr<unsigned char[]> storage(new unsigned char[total == 0 ? 1 : total]);
    std::memset(storage.get(), guard_byte, total);
    unsigned char* data = storage.get() + offset;
    if (!piece.empty()) std::memcpy(data, piece.data(), piece.size());

    const std::size_t kept = kernel(data, piece.size(), last_was_break);

    EXPECT_LE(kept, piece.size()) << "kernel returned a length past its input";
    // Scanning upwards, the first damaged byte is the one furthest before the piece; the loop
    // below reports the nearest one after it.
    for (std::size_t i = 0; i < offset; ++i) {
        if (storage[i] != guard_byte) {
            ADD_FAILURE() << "kernel wrote " << (offset - i) << " bytes before its buffer";
            break;
        }
    }
    for (std::size_t i = offset + piece.size(); i < total; ++i) {
        if (storage[i] != guard_byte) {
            ADD_FAILURE() << "kernel wrote " << (i - offset - piece.size() + 1) << " bytes past its buffer";
            break;
        }
    }
    // A bad length has already failed the test; the clamp keeps the string from reading past the
    // piece.
    return {reinterpret_cast<const char*>(data), std::min(kept, piece.size())};
}

}  // namespace

std::string squeeze_in_pieces(lfsqueeze::detail::kernel_fn kernel, std::string_view input,
                              std::span<const std::size_t> piece_sizes, bool& last_was_break, piece_layout layout) {
    std::string out;
    std::size_t at = 0;
    for (const std::size_t size : piece_sizes) {
        // Sizes beyond the input are cut down: 10 bytes with sizes 4, 0, 8 give pieces of 4, 0 and
        // 6.
        const std::size_t n = std::min(size, input.size() - at);
        out += squeeze_piece(kernel, input.substr(at, n), last_was_break, layout);
        at += n;
    }
    // Without sizes the kernel still runs once, even on empty input.
    if (at < input.size() || piece_sizes.empty()) {
        out += squeeze_piece(kernel, input.substr(at), last_was_break, layout);
    }
    return out;
}

std::string squeeze_whole(lfsqueeze::detail::kernel_fn kernel, std::string_view input, bool last_was_break,
                          piece_layout layout) {
    return squeeze_in_pieces(kernel, input, {}, last_was_break, layout);
}

std::string mixed_text(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    static constexpr char alphabet[] = "abc \t\r\n\r\n\r\r\n\n\x8d\xff";
    std::string s(size, ' ');
    // The 15 characters, terminating NUL excluded, hold 8 breaks; 0x8d is CR with its top bit set.
    for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    return s;
}

std::vector<lfsqueeze::detail::kernel> supported_kernels() {
    std::vector<lfsqueeze::detail::kernel> result;
    for (const auto& k : lfsqueeze::detail::all_kernels()) {
        if (k.supported()) result.push_back(k);
    }
    return result;
}

}  // namespace test_support
