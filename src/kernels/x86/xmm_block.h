// A block as four 16-byte vectors, the form of the SSE2 and SSSE3 kernels:
// each of their Isa types takes the block and its store from xmm_block and
// brings its own load and pack.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// SSE2 is part of every x86-64 CPU, but not of 32-bit x86's baseline (i686):
// there the code is compiled for it (or more) and runs only where CPUID has it.
#if defined(__i386__)
#define LFSQUEEZE_SSE2 __attribute__((target("sse2")))
#else
#define LFSQUEEZE_SSE2
#endif

namespace lfsqueeze::detail::x86 {
namespace {

struct xmm_block {
    // Four named vectors, not an array: GCC keeps these in registers.
    struct block {
        __m128i v0, v1, v2, v3;
        std::uint64_t breaks;
    };

    LFSQUEEZE_SSE2 static void store(const block& k, unsigned char* out) noexcept {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), k.v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), k.v1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), k.v2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), k.v3);
    }
};

}  // namespace
}  // namespace lfsqueeze::detail::x86
