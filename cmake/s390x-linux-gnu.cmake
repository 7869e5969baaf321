# s390x (IBM Z) Linux: big-endian, where the portable kernel runs.
set(LFSQUEEZE_CROSS_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
