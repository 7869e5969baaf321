// SSSE3 kernel, for x86-64 CPUs without AVX2: the kernel of
// xmm_shuffle_kernel.h compiled for SSSE3.
#define LFSQUEEZE_XMM_KERNEL ssse3
#define LFSQUEEZE_XMM_TARGET "ssse3"
#include "kernels/x86/xmm_shuffle_kernel.h"
