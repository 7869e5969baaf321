// Whether this IBM Z CPU has the vector facility and the kernel lets the
// process use it (HWCAP's VXRS bit). Compiled for the baseline, unlike
// zvector.cpp: it runs on every CPU.
#include "kernels/kernels.h"

#include <sys/auxv.h>

namespace lfsqueeze::detail {

bool zvector_supported() noexcept { return (getauxval(AT_HWCAP) & HWCAP_S390_VXRS) != 0; }

}  // namespace lfsqueeze::detail
