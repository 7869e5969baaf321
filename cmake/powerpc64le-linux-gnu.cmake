# 64-bit little-endian POWER Linux (Debian ppc64el: POWER8 and later).
set(LFSQUEEZE_CROSS_TRIPLET powerpc64le-linux-gnu)
set(LFSQUEEZE_CROSS_PROCESSOR ppc64le)
set(LFSQUEEZE_QEMU qemu-ppc64le)
set(LFSQUEEZE_DEB_ARCH ppc64el)
set(LFSQUEEZE_ARCHIVE_ARCH ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
