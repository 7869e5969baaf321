# 32-bit x86 Linux (Debian i386: i686 without SSE in the baseline).
# Its machine is the i386 row of machines.txt.
set(LFSQUEEZE_CROSS_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
