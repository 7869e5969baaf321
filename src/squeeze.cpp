// The one dispatch point: picks the best kernel for this CPU on first use.
#include "squeeze.h"

#include <array>
#include <atomic>

#include "kernels/kernels.h"

namespace lfsqueeze {
namespace detail {
namespace {

bool always() noexcept { return true; }

constexpr std::array kernel_table{
#if defined(LFSQUEEZE_HAVE_AVX512)
    kernel{"avx512", avx512_supported, squeeze_avx512},
#endif
#if defined(LFSQUEEZE_HAVE_X86)
    kernel{"avx2", avx2_supported, squeeze_avx2},
    kernel{"ssse3", ssse3_supported, squeeze_ssse3},
    kernel{"sse2", sse2_supported, squeeze_sse2},
#endif
#if defined(LFSQUEEZE_HAVE_NEON)
    kernel{"neon", neon_supported, squeeze_neon},
#endif
#if defined(LFSQUEEZE_HAVE_RVV)
    kernel{"rvv", rvv_supported, squeeze_rvv},
#endif
#if defined(LFSQUEEZE_HAVE_VSX)
    kernel{"vsx", vsx_supported, squeeze_vsx},
#endif
#if defined(LFSQUEEZE_HAVE_ZVECTOR)
    kernel{"zvector", zvector_supported, squeeze_zvector},
#endif
    kernel{"portable", always, squeeze_portable},
};

std::size_t resolve_and_squeeze(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;

// Starts at the resolver, which replaces itself with the chosen kernel; being
// constant-initialised, it is right even for calls from other units' static
// initialisers, made before any dynamic initialisation here could run.
constinit std::atomic<kernel_fn> chosen{resolve_and_squeeze};

std::size_t resolve_and_squeeze(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    const kernel_fn k = best_kernel().squeeze;
    chosen.store(k, std::memory_order_relaxed);
    return k(data, size, last_was_break);
}

}  // namespace

std::span<const kernel> all_kernels() noexcept { return kernel_table; }

const kernel& best_kernel() noexcept {
    for (const kernel& k : kernel_table) {
        if (k.supported()) return k;
    }
    return kernel_table.back();
}

}  // namespace detail

std::size_t squeeze(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    return detail::chosen.load(std::memory_order_relaxed)(data, size, last_was_break);
}

}  // namespace lfsqueeze
