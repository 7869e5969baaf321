# 32-bit ARM Linux with software floating point (Debian armel: ARMv5TE).
# Its machine is the armel row of machines.txt.
set(LFSQUEEZE_CROSS_ARCH armel)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
