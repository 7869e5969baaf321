// The block loop that every SIMD kernel shares; each instruction set supplies
// only its primitives, as a type `Isa` with:
//
//   Isa::block                 one 64-byte block, its CRs already turned into
//                              LFs, with `breaks` (bit i: byte i was CR or LF)
//   Isa::load(p)               the block at p
//   Isa::store(k, out)         writes the block whole at out
//   Isa::pack(k, keep, out)    writes the bytes whose bits are set in keep to
//                              out, in order, and returns how many; every
//                              store ends at or before the block's own end,
//                              so out may trail the block in the same buffer
//   Isa::policy                state kept over one call, with `bool
//                              whole(drop)`: store this block whole instead
//                              of packing it? (true only when drop is 0)
//
// Each ISA's file instantiates squeeze_blocks<Isa> inside a function that
// carries the ISA's target attribute and is flattened, so that the loop and
// the primitives are compiled together for that ISA and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/kernels.h"

namespace lfsqueeze::detail {

// Store-whole policies an ISA may pick from.
// Stores a block without drops whole: right where packing costs much more
// than the branch, whose outcome is close to random in text.
struct store_whole_without_drops {
    bool whole(std::uint64_t drop) noexcept { return drop == 0; }
};

template <class Isa>
[[gnu::always_inline]] inline std::size_t squeeze_blocks(unsigned char* data, std::size_t size,
                                                         bool& last_was_break) noexcept {
    using block = typename Isa::block;
    std::uint64_t carry = last_was_break ? 1 : 0;  // was the byte before the block a break?
    unsigned char* r = data;                       // next byte to read
    unsigned char* const blocks_end = data + (size & ~std::size_t{63});

    // Until the first dropped byte, output and input coincide. Each block
    // is written back whether or not it had a CR: a store costs less than
    // the mispredicted branch that would skip it.
    for (; r != blocks_end; r += 64) {
        const block k = Isa::load(r);
        if ((k.breaks & ((k.breaks << 1) | carry)) != 0) break;
        carry = k.breaks >> 63;
        Isa::store(k, r);
    }

    // From there on the output trails the input. The next block is loaded
    // before this one is stored, so its loads never wait on these stores.
    unsigned char* w = r;  // next byte to write
    if (r != blocks_end) {
        typename Isa::policy policy{};
        block k = Isa::load(r);
        for (;;) {
            const bool more = blocks_end - r > 64;
            block next{};
            if (more) next = Isa::load(r + 64);
            const std::uint64_t drop = k.breaks & ((k.breaks << 1) | carry);
            carry = k.breaks >> 63;
            if (policy.whole(drop)) {
                Isa::store(k, w);
                w += 64;
            } else {
                w += Isa::pack(k, ~drop, w);
            }
            r += 64;
            if (!more) break;
            k = next;
        }
    }

    bool flag = carry != 0;
    w += squeeze_tail(r, static_cast<std::size_t>(data + size - r), w, flag);
    last_was_break = flag;
    return static_cast<std::size_t>(w - data);
}

}  // namespace lfsqueeze::detail
