// Whether this IBM Z CPU has the vector facility with its enhancements 1
// (z14 and later) and the kernel lets the process use them (HWCAP's VXRS
// and VXRS_EXT bits). Compiled for the baseline, unlike zvector_z14.cpp.
#include "kernels/kernels.h"

#include <sys/auxv.h>

namespace lfsqueeze::detail {

bool zvector_z14_supported() noexcept {
    const unsigned long both = HWCAP_S390_VXRS | HWCAP_S390_VXRS_EXT;
    return (getauxval(AT_HWCAP) & both) == both;
}

}  // namespace lfsqueeze::detail
