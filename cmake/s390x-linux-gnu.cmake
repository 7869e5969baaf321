# s390x (IBM Z) Linux: big-endian (Debian s390x).
# Its machine is the s390x row of machines.txt.
set(LFSQUEEZE_CROSS_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
