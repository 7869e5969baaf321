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

// Every kernel built for this machine (kernel_list.h, written by the build
// from kernels.txt): squeeze_NAME has the contract of lfsqueeze::squeeze,
// NAME_supported says whether the running CPU has what it needs.
#define LFSQUEEZE_KERNEL_ROW(name, needs) \
    bool name##_supported() noexcept;     \
    std::size_t squeeze_##name(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;
#include "kernels/kernel_list.h"
#undef LFSQUEEZE_KERNEL_ROW

#if defined(LFSQUEEZE_HAVE_RVV)
std::size_t rvv_vector_bytes() noexcept;  // VLEN / 8; call only where rvv_supported()
#endif

// Squeezes in[0, size) to out a byte at a time (a word at a time over runs
// without breaks), where out <= in (equal, or trailing behind in the same
// buffer); returns the number of bytes written. It is the portable kernel,
// and the SIMD kernels finish their last partial block with it.
std::size_t squeeze_bytes(const unsigned char* in, std::size_t size, unsigned char* out, bool& last_was_break) noexcept;

}  // namespace lfsqueeze::detail
