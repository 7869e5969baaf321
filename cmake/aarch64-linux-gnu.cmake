# aarch64 Linux, little-endian, with NEON.
set(LFSQUEEZE_CROSS_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
