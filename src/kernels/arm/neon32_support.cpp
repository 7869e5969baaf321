// Whether this 32-bit ARM CPU has NEON, as the kernel says in HWCAP.
// Compiled for the baseline, unlike neon32.cpp: it runs on every CPU.
#include "kernels/kernels.h"

#include <sys/auxv.h>

namespace lfsqueeze::detail {

bool neon32_supported() noexcept { return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0; }

}  // namespace lfsqueeze::detail
