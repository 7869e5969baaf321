# 64-bit LoongArch Linux (Debian loong64: LA64 with LSX).
# Its machine is the loong64 row of machines.txt.
set(LFSQUEEZE_CROSS_ARCH loong64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
