// Internal interface to the squeeze kernels: every kernel built for this
// architecture, so that tests and benchmarks can drive each one directly.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace lfsqueeze::detail {

// Same contract as lfsqueeze::squeeze.
using kernel_fn = std::size_t (*)(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;

struct kernel {
    std::string_view name;
    bool (*supported)() noexcept;  // does the running CPU have what it needs?
    kernel_fn squeeze;
};

// Every kernel compiled in, best first; the portable one is always last.
std::span<const kernel> all_kernels() noexcept;

// The first entry of all_kernels() that the running CPU supports.
const kernel& best_kernel() noexcept;

// The reference kernel: correct everywhere, fast enough for tails.
std::size_t squeeze_portable(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;

// x86: the same kernels on x86-64 and on 32-bit x86, but avx512 (see its file).
#if defined(__x86_64__) || defined(__i386__)
#define LFSQUEEZE_HAVE_X86 1
bool sse2_supported() noexcept;
std::size_t squeeze_sse2(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;
bool avx2_supported() noexcept;
std::size_t squeeze_avx2(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;
bool ssse3_supported() noexcept;
std::size_t squeeze_ssse3(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;
#endif
#if defined(__x86_64__)
#define LFSQUEEZE_HAVE_AVX512 1
bool avx512_supported() noexcept;
std::size_t squeeze_avx512(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;
#endif

// NEON: on aarch64 always (neon.cpp); on 32-bit ARM where the build could
// compile neon32.cpp for NEON (LFSQUEEZE_HAVE_NEON32), chosen at run time.
#if (defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(LFSQUEEZE_HAVE_NEON32)
#define LFSQUEEZE_HAVE_NEON 1
bool neon_supported() noexcept;
std::size_t squeeze_neon(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;
#endif

// 64-bit little-endian POWER with the POWER8 vector facilities (Debian
// ppc64el's baseline).
#if defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && defined(__POWER8_VECTOR__)
#define LFSQUEEZE_HAVE_VSX 1
bool vsx_supported() noexcept;
std::size_t squeeze_vsx(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;
#endif

// IBM Z, where the build could compile zvector.cpp for z13's vectors
// (LFSQUEEZE_HAVE_ZVECTOR), chosen at run time.
#if defined(LFSQUEEZE_HAVE_ZVECTOR)
bool zvector_supported() noexcept;
std::size_t squeeze_zvector(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;
#endif

// Defined by the build where the compiler has the RVV intrinsics.
#if defined(LFSQUEEZE_HAVE_RVV)
bool rvv_supported() noexcept;
std::size_t squeeze_rvv(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;
std::size_t rvv_vector_bytes() noexcept;  // VLEN / 8; call only where rvv_supported()
#endif

// Squeezes in[0, size) to out, where out <= in (equal, or trailing behind in
// the same buffer); returns the number of bytes written. SIMD kernels finish
// their last partial block with it.
std::size_t squeeze_tail(const unsigned char* in, std::size_t size, unsigned char* out,
                         bool& last_was_break) noexcept;

}  // namespace lfsqueeze::detail
