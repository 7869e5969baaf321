// The one dispatch point: picks the best kernel for this CPU once.
#include "squeeze.h"

#include <array>

#include "kernels/kernels.h"

namespace lfsqueeze {
namespace detail {
namespace {

bool always() noexcept { return true; }

constexpr std::array kernel_table{
#if defined(__x86_64__)
    kernel{"avx2", avx2_supported, squeeze_avx2},
    kernel{"sse2", sse2_supported, squeeze_sse2},
#endif
    kernel{"portable", always, squeeze_portable},
};

const kernel& pick_kernel() noexcept {
    for (const kernel& k : kernel_table) {
        if (k.supported()) return k;
    }
    return kernel_table.back();
}

// Chosen once, before main; a namespace-scope initializer needs no guard.
const kernel& chosen_kernel = pick_kernel();

}  // namespace

std::span<const kernel> all_kernels() noexcept { return kernel_table; }

const kernel& best_kernel() noexcept { return chosen_kernel; }

}  // namespace detail

std::size_t squeeze(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    return detail::chosen_kernel.squeeze(data, size, last_was_break);
}

}  // namespace lfsqueeze
