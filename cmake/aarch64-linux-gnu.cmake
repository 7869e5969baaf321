# aarch64 Linux, little-endian, with NEON (Debian arm64).
# Its machine is the arm64 row of machines.txt.
set(LFSQUEEZE_CROSS_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
