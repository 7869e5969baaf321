// The one dispatch point: picks the best kernel for this CPU on first use.
#include "squeeze.h"

#include <array>
#include <atomic>
#include <string_view>

#include "kernels/kernels.h"

namespace lfsqueeze {
namespace detail {
namespace {

constexpr std::array kernel_table{
#define LFSQUEEZE_KERNEL_ROW(name, needs) kernel{#name, name##_supported, squeeze_##name},
#include "kernels/kernel_list.h"
#undef LFSQUEEZE_KERNEL_ROW
};
static_assert(kernel_table.back().name == "portable", "the portable kernel comes last");

// A benchmark build's one kernel (the build says which), or none.
#if defined(LFSQUEEZE_ONLY_KERNEL)
constexpr std::string_view only_kernel = LFSQUEEZE_ONLY_KERNEL;
#else
constexpr std::string_view only_kernel;
#endif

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
        if (k.supported() && (only_kernel.empty() || k.name == only_kernel)) return k;
    }
    return kernel_table.back();
}

}  // namespace detail

std::size_t squeeze(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    return detail::chosen.load(std::memory_order_relaxed)(data, size, last_was_break);
}

std::string_view kernel_name() noexcept { return detail::best_kernel().name; }

}  // namespace lfsqueeze
