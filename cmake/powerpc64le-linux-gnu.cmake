# 64-bit little-endian POWER Linux (Debian ppc64el: POWER8 and later).
# Its machine is the ppc64el row of machines.txt.
set(LFSQUEEZE_CROSS_ARCH ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
