# 32-bit ARM Linux with software floating point (Debian armel: ARMv5TE).
set(LFSQUEEZE_CROSS_TRIPLET arm-linux-gnueabi)
set(LFSQUEEZE_CROSS_PROCESSOR armv5tel)
set(LFSQUEEZE_QEMU qemu-arm)
set(LFSQUEEZE_DEB_ARCH armel)
set(LFSQUEEZE_ARCHIVE_ARCH armel)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
