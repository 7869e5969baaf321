# riscv64 Linux (Debian riscv64), built by Clang for its RVV intrinsics,
# against the sysroot and libstdc++ of Debian's g++-riscv64-linux-gnu:
# everything for the baseline rv64gc, only the RVV kernel for rv64gcv.
# Its machine is the riscv64 row of machines.txt.
set(LFSQUEEZE_CROSS_ARCH riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
set(CMAKE_CXX_FLAGS_INIT "-march=rv64gc")
