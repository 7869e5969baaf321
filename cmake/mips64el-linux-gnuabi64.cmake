# 64-bit little-endian MIPS Linux, n64 ABI (Debian mips64el).
# Its machine is the mips64el row of machines.txt.
set(LFSQUEEZE_CROSS_ARCH mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
