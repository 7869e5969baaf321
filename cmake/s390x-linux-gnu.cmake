# s390x (IBM Z) Linux: big-endian (Debian s390x).
set(LFSQUEEZE_CROSS_TRIPLET s390x-linux-gnu)
set(LFSQUEEZE_CROSS_PROCESSOR s390x)
set(LFSQUEEZE_QEMU qemu-s390x)
set(LFSQUEEZE_DEB_ARCH s390x)
set(LFSQUEEZE_ARCHIVE_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
