// Instruction sets for the block loop, each with one fault planted (PLANT=N),
// and a sound one (PLANT=0): tests/compile/block_isa_test.sh compiles each
// and wants the sound one taken and every other refused, by name.
#include <cstddef>
#include <cstdint>

#include "kernels/block_loop.h"

namespace lfsqueeze::detail {
namespace {

struct planted {
    struct block {
#if PLANT == 2
        std::uint32_t breaks;  // too narrow for 64 bytes
#else
        std::uint64_t breaks;
#endif
    };
    static block load(const unsigned char*) noexcept { return {}; }
    static void store(const block&, unsigned char*) noexcept {}
#if PLANT == 3
    static int pack(const block&, std::uint64_t, unsigned char*) noexcept { return 0; }
#elif PLANT != 1
    static std::size_t pack(const block&, std::uint64_t, unsigned char*) noexcept { return 0; }
#endif
#if PLANT != 4
    static constexpr bool pack_dense_text = false;
#endif
#if PLANT == 5
    static constexpr int loads_ahead = 0;
#endif
};

}  // namespace

std::size_t squeeze_planted(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    return squeeze_blocks<planted>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
