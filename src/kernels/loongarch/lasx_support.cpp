// Whether this LoongArch CPU has LASX, as the kernel says in HWCAP.
// Compiled for the baseline, unlike lasx.cpp: it runs on every CPU.
#include "kernels/kernels.h"

#include <sys/auxv.h>

namespace lfsqueeze::detail {

bool lasx_supported() noexcept { return (getauxval(AT_HWCAP) & HWCAP_LOONGARCH_LASX) != 0; }

}  // namespace lfsqueeze::detail
