# riscv64 Linux with Debian's Clang, which has the RVV intrinsics that GCC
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
# The Clang that ./install-deps installs: clang++ where it is 16 or later
# (Debian 13's), else the oldest clang++-N that is (Debian 12's clang-16).
if(NOT LFSQUEEZE_RVV_CLANG)
    set(clang_version 0)
    execute_process(COMMAND clang++ -dumpversion OUTPUT_VARIABLE clang_version ERROR_QUIET)
    if(clang_version VERSION_GREATER_EQUAL 16)
        set(LFSQUEEZE_RVV_CLANG clang++)
    else()
        file(GLOB versioned LIST_DIRECTORIES false /usr/bin/clang++-[0-9]*)
        list(TRANSFORM versioned REPLACE "^/usr/bin/clang\\+\\+-" "")
        list(FILTER versioned INCLUDE REGEX "^[0-9]+$")
        list(SORT versioned COMPARE NATURAL)
        foreach(version IN LISTS versioned)
            if(version GREATER_EQUAL 16)
                set(LFSQUEEZE_RVV_CLANG clang++-${version})
                break()
            endif()
        endforeach()
    endif()
    if(NOT LFSQUEEZE_RVV_CLANG)
        message(FATAL_ERROR "riscv64 needs Clang 16 or later (./install-deps test installs it)")
    endif()
    set(LFSQUEEZE_RVV_CLANG ${LFSQUEEZE_RVV_CLANG} CACHE STRING "Clang of the riscv64 build")
endif()
set(CMAKE_CXX_COMPILER ${LFSQUEEZE_RVV_CLANG})
set(CMAKE_CXX_COMPILER_TARGET riscv64-linux-gnu)
set(CMAKE_CXX_FLAGS_INIT "-march=rv64gc")
