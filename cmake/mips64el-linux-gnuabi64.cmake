# 64-bit little-endian MIPS Linux, n64 ABI (Debian mips64el).
set(LFSQUEEZE_CROSS_TRIPLET mips64el-linux-gnuabi64)
set(LFSQUEEZE_CROSS_PROCESSOR mips64)
set(LFSQUEEZE_QEMU qemu-mips64el)
set(LFSQUEEZE_DEB_ARCH mips64el)
set(LFSQUEEZE_ARCHIVE_ARCH mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
