// Whether this POWER CPU implements ISA 3.1 (POWER10 and later), as the
// kernel says in HWCAP2. Compiled for the baseline, without the kernel's
// flags (kernels.txt).
#include "kernels/kernels.h"

#include <sys/auxv.h>

namespace lfsqueeze::detail {

bool vsx_power10_supported() noexcept { return (getauxval(AT_HWCAP2) & PPC_FEATURE2_ARCH_3_1) != 0; }

}  // namespace lfsqueeze::detail
