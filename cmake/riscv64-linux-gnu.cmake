# riscv64 Linux with Debian's clang-16, which has the RVV intrinsics that GCC
# 12 lacks, against the sysroot and libstdc++ of Debian's
# g++-riscv64-linux-gnu. Everything is compiled for the baseline rv64gc; only
# the RVV kernel is compiled for rv64gcv. Programs built here run under
# qemu-riscv64 with RVV 1.0 and 256-bit vectors unless LFSQUEEZE_QEMU_CPU
# names another CPU (another vector length, or "rv64,v=false": none).
set(LFSQUEEZE_CROSS_TRIPLET riscv64-linux-gnu)
set(LFSQUEEZE_CROSS_PROCESSOR riscv64)
set(LFSQUEEZE_QEMU qemu-riscv64)
set(LFSQUEEZE_DEB_ARCH riscv64)
set(LFSQUEEZE_ARCHIVE_ARCH riscv64)
set(LFSQUEEZE_QEMU_DEFAULT_CPU rv64,v=true,vlen=256,vext_spec=v1.0)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_CXX_COMPILER_TARGET riscv64-linux-gnu)
set(CMAKE_CXX_FLAGS_INIT "-march=rv64gc")
