# 32-bit x86 Linux (Debian i386: i686 without SSE in the baseline).
set(LFSQUEEZE_CROSS_TRIPLET i686-linux-gnu)
set(LFSQUEEZE_CROSS_PROCESSOR i686)
set(LFSQUEEZE_QEMU qemu-i386)
set(LFSQUEEZE_DEB_ARCH i386)
set(LFSQUEEZE_ARCHIVE_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
