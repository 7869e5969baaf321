// AVX-512 kernel (AVX-512 F, BW and VBMI2, with the OS saving the opmask and
// ZMM state: Intel Ice Lake and later, AMD Zen 4 and later): 64 bytes a step
// in one vector. A nibble-table lookup and a compare give the 64-bit break
// mask in a mask register, a masked move turns the breaks into LFs, and a
// byte is dropped when the byte before it was a break too. A block with
// drops is packed by one vpcompressb (register form; the memory form is
// microcoded on some CPUs) and stored whole, 64 bytes at the write position,
// which then advances by the number kept (the store ends at or before the
// block's own end). The block is loaded once into a register, not folded
// into its three uses.
//
// x86-64 only: no emulator here runs AVX-512 in 32-bit mode (qemu has no
// AVX-512, and the emulated test image is 64-bit), and nothing ships that
// has not been run.

#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/x86/break_table.h"

#define LFSQUEEZE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))

namespace lfsqueeze::detail {
namespace {

struct avx512 {
    struct block {
        __m512i bytes;
        std::uint64_t breaks;
    };

    // The breaks by break_table.h's lookup, made LFs.
    LFSQUEEZE_AVX512 static block load(const unsigned char* p) noexcept {
        const __m512i table = _mm512_load_si512(x86::break_table<64>.data());
        __m512i bytes = _mm512_loadu_si512(p);
        // One load into a register: left to itself, GCC reads the block from
        // memory once for each of its three uses, which cost a fifth of the
        // speed on text where most blocks are packed.
        asm("" : "+v"(bytes));
        const __mmask64 breaks = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table, bytes), bytes);
        return {_mm512_mask_mov_epi8(bytes, breaks, _mm512_set1_epi8(10)), _cvtmask64_u64(breaks)};
    }

    LFSQUEEZE_AVX512 static void store(const block& k, unsigned char* out) noexcept {
        _mm512_storeu_si512(out, k.bytes);
    }

    // The 64-byte store ends at the block's own end or before it, since out
    // never runs ahead of the block.
    LFSQUEEZE_AVX512 static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(_cvtu64_mask64(keep), k.bytes));
        return static_cast<std::size_t>(std::popcount(keep));
    }

    // One compress costs less than a mispredicted branch, and not much
    // more than a store: dense packing holds through groups of 32 blocks.
    static constexpr bool pack_dense_text = true;
    static constexpr unsigned dense_group = 32;
};

}  // namespace

// The CPU has the instructions, and the OS saves the state they use:
// XCR0 bits 1 and 2 (SSE, AVX) and 5 to 7 (opmask, upper ZMM halves, ZMM16-31).
bool avx512_supported() noexcept {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool osxsave = (ecx & bit_OSXSAVE) != 0;
    const bool popcnt = (ecx & bit_POPCNT) != 0;
    if (!osxsave || !popcnt) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const bool f = (ebx & bit_AVX512F) != 0;
    const bool bw = (ebx & bit_AVX512BW) != 0;
    const bool vbmi2 = (ecx & bit_AVX512VBMI2) != 0;
    if (!f || !bw || !vbmi2) return false;
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    constexpr unsigned needed = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
    return (xcr0_low & needed) == needed;
}

LFSQUEEZE_AVX512 LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_avx512(unsigned char* data, std::size_t size,
                                                                   bool& last_was_break) noexcept {
    return squeeze_blocks<avx512>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
