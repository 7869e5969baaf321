# 32-bit ARM Linux with hardware floating point (Debian armhf: ARMv7-A with VFPv3-D16, no NEON in the baseline).
set(LFSQUEEZE_CROSS_TRIPLET arm-linux-gnueabihf)
set(LFSQUEEZE_CROSS_PROCESSOR armv7l)
set(LFSQUEEZE_QEMU qemu-arm)
set(LFSQUEEZE_DEB_ARCH armhf)
set(LFSQUEEZE_ARCHIVE_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
