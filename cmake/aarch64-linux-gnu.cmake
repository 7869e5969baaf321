# aarch64 Linux, little-endian, with NEON (Debian arm64).
set(LFSQUEEZE_CROSS_TRIPLET aarch64-linux-gnu)
set(LFSQUEEZE_CROSS_PROCESSOR aarch64)
set(LFSQUEEZE_QEMU qemu-aarch64)
set(LFSQUEEZE_DEB_ARCH arm64)
set(LFSQUEEZE_ARCHIVE_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
