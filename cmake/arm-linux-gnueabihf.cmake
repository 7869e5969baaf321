# 32-bit ARM Linux with hardware floating point (Debian armhf: ARMv7-A
# with VFPv3-D16, no NEON in the baseline).
# Its machine is the armhf row of machines.txt.
set(LFSQUEEZE_CROSS_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
