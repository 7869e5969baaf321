// Whether the RVV kernel may run: apart from rvv.cpp because this check must
// be compiled for the baseline rv64gc, to run on CPUs without vectors.
#include "kernels/kernels.h"

#include <sys/auxv.h>
#include <sys/prctl.h>

namespace lfsqueeze::detail {

bool rvv_supported() noexcept {
    // The kernel reports the V extension in HWCAP (bit 'V' - 'A').
    if ((getauxval(AT_HWCAP) & (1ul << ('V' - 'A'))) == 0) return false;
#if defined(PR_RISCV_V_GET_CONTROL)
    // Kernels from 6.5 may leave vectors off for a process: use them only
    // where they are on (an older kernel answers EINVAL; HWCAP then decides).
    const int control = prctl(PR_RISCV_V_GET_CONTROL);
    if (control >= 0 && (control & PR_RISCV_V_VSTATE_CTRL_CUR_MASK) != PR_RISCV_V_VSTATE_CTRL_ON) return false;
#endif
    return true;
}

}  // namespace lfsqueeze::detail
