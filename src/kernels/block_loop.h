// The block loop that every SIMD kernel shares; each instruction set supplies
// only its primitives, as a type `Isa` with (the concept block_isa below):
//
//   Isa::block                 one 64-byte block, its CRs already turned into
//                              LFs, with `breaks` (bit i: byte i was CR or LF)
//   Isa::load(p)               the block at p
//   Isa::store(k, out)         writes the block whole at out
//   Isa::pack(k, keep, out)    writes the bytes whose bits are set in keep to
//                              out, in order, and returns how many; every
//                              store ends at or before the block's own end,
//                              so out may trail the block in the same buffer
//   Isa::pack_dense_text       true where packing a block costs less than a
//                              mispredicted branch: then stretches with
//                              many drops are packed block after block
//   Isa::loads_ahead           optional: false where a step must write its
//                              block before it loads the next (see below)
//   Isa::dense_group           optional: the blocks of a group of dense
//                              packing (see below), where not 16
//
// Each ISA's file instantiates squeeze_blocks<Isa> inside a function that
// carries the ISA's target attribute and LFSQUEEZE_BLOCK_KERNEL: flattened,
// so that the loop and the primitives are compiled together for that ISA and
// nowhere else, and aligned to a cache line, so that where its loops fall
// does not change with the kernels linked before it (where a loop falls
// changes its speed measurably).
//
// The lines tagged "cost:" are where tools/costs/costs.sh finds each loop's paths
// in the compiled code, by the line tables of a build with -g.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "kernels/kernels.h"

#define LFSQUEEZE_BLOCK_KERNEL __attribute__((flatten, aligned(64)))

namespace lfsqueeze::detail {

// When an ISA that packs dense text packs every block (see the loop): a
// stretch of dense packing goes on while each group of `dense_group<Isa>`
// blocks has a block with drops, and one starts again where a block with
// drops comes `dense_again_within` blocks or less after the one before.
// Entering asks for denser drops than staying does, so that text whose
// drops are about as dense as the two paths' costs are equal does not
// switch between them every few lines, paying the switch each time. The
// group is 16 blocks unless the ISA says otherwise (Isa::dense_group): a
// kernel whose packing costs little beside a store stays dense through
// sparser drops in longer groups.
inline constexpr unsigned dense_again_within = 8;

// Bytes to drop: breaks that follow a break (carry: the byte before the
// block was one).
inline std::uint64_t drops_of(std::uint64_t breaks, std::uint64_t carry) noexcept {
    return breaks & ((breaks << 1) | carry);
}

// Whether Isa packs dense text. A cost build may set the other choice for
// every kernel (LFSQUEEZE_PACK_DENSE_TEXT=0 or 1), to model both.
template <class Isa>
inline constexpr bool packs_dense_text =
#if defined(LFSQUEEZE_PACK_DENSE_TEXT)
    LFSQUEEZE_PACK_DENSE_TEXT;
#else
    Isa::pack_dense_text;
#endif

// Whether a step loads its next block before it writes the one it has, so
// that those loads never wait on its stores. That needs registers for two
// blocks at once. Not on 32-bit x86, whose eight vector registers hold one
// block of the x86 kernels but not two: there GCC spills both blocks of
// every step. An ISA may say otherwise (Isa::loads_ahead). (Writing first is
// sound: every store ends at or before the end of the block written, so
// before the next.)
template <class Isa>
inline constexpr bool loads_ahead = [] {
    if constexpr (requires { Isa::loads_ahead; }) {
        return Isa::loads_ahead;
    } else {
#if defined(__i386__)
        return false;
#else
        return true;
#endif
    }
}();

template <class Isa>
inline constexpr unsigned dense_group = [] {
    if constexpr (requires { Isa::dense_group; }) {
        static_assert(Isa::dense_group % 2 == 0, "dense packing takes two blocks a step");
        return Isa::dense_group;
    } else {
        return 16u;
    }
}();

// The primitives above, as the compiler checks them where a kernel
// instantiates the loop: a member missing, or of another type, is an error
// that names it.
// (clang-format 14 breaks a requires-expression apart.)
// clang-format off
template <class Isa>
concept block_isa =
    requires(const unsigned char* in, unsigned char* out, const typename Isa::block& k, std::uint64_t keep) {
        { Isa::load(in) } -> std::same_as<typename Isa::block>;
        { k.breaks } -> std::same_as<const std::uint64_t&>;
        { Isa::store(k, out) } -> std::same_as<void>;
        { Isa::pack(k, keep, out) } -> std::same_as<std::size_t>;
        { Isa::pack_dense_text } -> std::same_as<const bool&>;
    } && (!requires { Isa::loads_ahead; } || requires {
        { Isa::loads_ahead } -> std::same_as<const bool&>;
    }) && (!requires { Isa::dense_group; } || requires {
        { Isa::dense_group } -> std::same_as<const unsigned&>;
    });
// clang-format on

template <block_isa Isa>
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
        if (drops_of(k.breaks, carry) != 0) break;
        carry = k.breaks >> 63;
        Isa::store(k, r);  // cost: first
    }

    // From there on the output trails the input. The next block is loaded
    // before this one is written, so its loads never wait on these stores.
    // A block without drops is stored whole, behind a branch that is cheap
    // where drops are rare (binary data, long lines). In text, whether a
    // block has drops is close to random and that branch mispredicts often;
    // an ISA whose packing costs less than those mispredictions packs every
    // block instead while drops are common, in groups of `dense_group<Isa>`
    // blocks, and goes back to the branch after a group without any. Both
    // loops take two blocks a step, which spares copying a block's registers
    // and half the loop control; each loads its next step's block straight
    // into k (through a copy, GCC 12 keeps that block on the stack for IBM Z
    // and copies it there every step).
    unsigned char* w = r;  // next byte to write
    if (r != blocks_end) {
        const auto drop_of = [&carry](std::uint64_t breaks) __attribute__((always_inline)) {
            const std::uint64_t drop = drops_of(breaks, carry);
            carry = breaks >> 63;
            return drop;
        };
        bool dense = packs_dense_text<Isa>;
        unsigned char* steps_end = r;  // where the current run of two-block steps ends
        // Where the last block with drops is, for an ISA that packs dense
        // text; sparse steps start as if more than `dense_again_within`
        // blocks without drops came before them. A block without drops
        // does no bookkeeping.
        const auto address = [](const unsigned char* p) { return reinterpret_cast<std::uintptr_t>(p); };
        std::uintptr_t last_drop = address(r) - 64 * (dense_again_within + 1);
        // Takes the block at r + at; the last block of all is taken after the
        // loop (in_loop false), where there is no step for dense packing to
        // end, and r + 128 would point past the buffer.
        const auto sparse_step = [&](const block& b, [[maybe_unused]] unsigned at, [[maybe_unused]] bool in_loop)
            __attribute__((always_inline)) {
            const std::uint64_t drop = drop_of(b.breaks);
            if (drop == 0) {
                Isa::store(b, w);  // cost: no-drop
                w += 64;
            } else {
                w += Isa::pack(b, ~drop, w);  // cost: drop
                if constexpr (packs_dense_text<Isa>) {
                    const std::uintptr_t here = address(r) + at;
                    if (in_loop && here - last_drop <= 64 * dense_again_within) {
                        dense = true;
                        steps_end = r + 128;  // the sparse steps end with this one
                    }
                    last_drop = here;
                } else {
                    // False already. Saying so, and testing it where the
                    // sparse steps end, keeps GCC 12 from lengthening the
                    // drop path of the kernels that do not pack dense text,
                    // and from spilling there.
                    dense = false;
                }
            }
        };
        block k = Isa::load(r);
        while (blocks_end - r > 64) {
            // A two-block step loads the two blocks after k; the last block
            // of all is left for after the loop.
            steps_end = r + 128 * ((blocks_end - r - 64) / 128);
            if (steps_end == r) {
                const block next = Isa::load(r + 64);
                sparse_step(k, 0, true);
                k = next;
                r += 64;
            } else if (packs_dense_text<Isa> && dense) {
                std::uint64_t drops_seen;  // in this group
                do {
                    unsigned char* const group_end = r + std::min<std::ptrdiff_t>(steps_end - r, 64 * dense_group<Isa>);
                    drops_seen = 0;
                    if constexpr (loads_ahead<Isa>) {
                        do {
                            const block k1 = Isa::load(r + 64);
                            const std::uint64_t drop = drop_of(k.breaks);
                            w += Isa::pack(k, ~drop, w);  // cost: dense 1
                            k = Isa::load(r + 128);
                            const std::uint64_t drop1 = drop_of(k1.breaks);
                            w += Isa::pack(k1, ~drop1, w);  // cost: dense 2
                            drops_seen |= drop | drop1;
                            r += 128;
                        } while (r != group_end);
                    } else {
                        do {
                            const std::uint64_t drop = drop_of(k.breaks);
                            w += Isa::pack(k, ~drop, w);  // cost: dense 1
                            const block k1 = Isa::load(r + 64);
                            const std::uint64_t drop1 = drop_of(k1.breaks);
                            w += Isa::pack(k1, ~drop1, w);  // cost: dense 2
                            drops_seen |= drop | drop1;
                            k = Isa::load(r + 128);
                            r += 128;
                        } while (r != group_end);
                    }
                } while (drops_seen != 0 && r != steps_end);
                dense = drops_seen != 0;
                last_drop = address(r) - 64 * (dense_again_within + 1);
            } else {
                // A kernel that packs dense text leaves the sparse steps only
                // where they end; others when a drop has set `dense`. (An
                // arithmetic or, not a logical one: the condition is the same,
                // and no branch on `dense` is left where it is a constant.)
                constexpr unsigned dense_kernel = packs_dense_text<Isa>;
                if constexpr (loads_ahead<Isa>) {
                    do {
                        const block k1 = Isa::load(r + 64);
                        sparse_step(k, 0, true);  // cost: step 1
                        k = Isa::load(r + 128);
                        sparse_step(k1, 64, true);  // cost: step 2
                        r += 128;
                    } while (r != steps_end && (dense_kernel | !dense));
                } else {
                    do {
                        sparse_step(k, 0, true);  // cost: step 1
                        const block k1 = Isa::load(r + 64);
                        sparse_step(k1, 64, true);  // cost: step 2
                        k = Isa::load(r + 128);
                        r += 128;
                    } while (r != steps_end && (dense_kernel | !dense));
                }
            }
        }
        sparse_step(k, 0, false);
        r += 64;
    }

    bool flag = carry != 0;
    w += squeeze_bytes(r, static_cast<std::size_t>(data + size - r), w, flag);
    last_was_break = flag;
    return static_cast<std::size_t>(w - data);
}

}  // namespace lfsqueeze::detail
