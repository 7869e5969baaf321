# riscv64 Linux with Debian's clang-16, which has the RVV intrinsics that GCC
# 12 lacks, against the sysroot and libstdc++ of Debian's
# g++-riscv64-linux-gnu. Everything is compiled for the baseline rv64gc; only
# the RVV kernel is compiled for rv64gcv. Programs built here run under
# qemu-riscv64 through cmake/qemu-riscv64.sh, whose CPU (vector length, or
# no vector unit) LFSQUEEZE_QEMU_CPU sets at run time.
set(LFSQUEEZE_CROSS_ARCH riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_CXX_COMPILER_TARGET riscv64-linux-gnu)
set(CMAKE_CXX_FLAGS_INIT "-march=rv64gc")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-riscv64.sh)
