# Cross build for Linux with Debian's cross toolchains, for the machine of
# cmake/machines.txt that the including toolchain file names in
# LFSQUEEZE_CROSS_ARCH (a Debian architecture). Its row gives the GNU
# triplet (compiler prefix and sysroot), CMAKE_SYSTEM_PROCESSOR, the
# compiler (Debian's g++-<triplet>, or Clang against that sysroot), the
# qemu-user program and the release archive's machine name.
#
# Programs built here run under tools/qemu-user.sh with the target's
# libraries (no binfmt handler is assumed); LFSQUEEZE_QEMU_CPU in the
# environment picks the emulated CPU, else the machine's first CPU model
# that runs the suite.
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)
lfsqueeze_machine(${LFSQUEEZE_CROSS_ARCH})
set(LFSQUEEZE_CROSS_TRIPLET ${LFSQUEEZE_MACHINE_TRIPLET})
set(LFSQUEEZE_QEMU ${LFSQUEEZE_MACHINE_QEMU})
set(LFSQUEEZE_DEB_ARCH ${LFSQUEEZE_CROSS_ARCH})
set(LFSQUEEZE_ARCHIVE_ARCH ${LFSQUEEZE_MACHINE_ARCHIVE})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LFSQUEEZE_MACHINE_PROCESSOR})
if(LFSQUEEZE_MACHINE_COMPILER STREQUAL "clang")
    # The Clang that ./install-deps installs for the RVV intrinsics, which
    # GCC 12 lacks: clang++ where it is 16 or later (Debian 13's), else the
    # oldest clang++-N that is (Debian 12's clang-16). Everything is compiled
    # for the baseline; only a kernel file gets more (CMakeLists.txt).
    if(NOT LFSQUEEZE_CROSS_CLANG)
        set(clang_version 0)
        execute_process(COMMAND clang++ -dumpversion OUTPUT_VARIABLE clang_version ERROR_QUIET)
        if(clang_version VERSION_GREATER_EQUAL 16)
            set(LFSQUEEZE_CROSS_CLANG clang++)
        else()
            file(GLOB versioned LIST_DIRECTORIES false /usr/bin/clang++-[0-9]*)
            list(TRANSFORM versioned REPLACE "^/usr/bin/clang\\+\\+-" "")
            list(FILTER versioned INCLUDE REGEX "^[0-9]+$")
            list(SORT versioned COMPARE NATURAL)
            foreach(version IN LISTS versioned)
                if(version GREATER_EQUAL 16)
                    set(LFSQUEEZE_CROSS_CLANG clang++-${version})
                    break()
                endif()
            endforeach()
        endif()
        if(NOT LFSQUEEZE_CROSS_CLANG)
            message(FATAL_ERROR "${LFSQUEEZE_CROSS_ARCH} needs Clang 16 or later (./install-deps test installs it)")
        endif()
        set(LFSQUEEZE_CROSS_CLANG ${LFSQUEEZE_CROSS_CLANG} CACHE STRING "Clang of the ${LFSQUEEZE_CROSS_ARCH} build")
    endif()
    set(CMAKE_CXX_COMPILER ${LFSQUEEZE_CROSS_CLANG})
    set(CMAKE_CXX_COMPILER_TARGET ${LFSQUEEZE_CROSS_TRIPLET})
else()
    set(CMAKE_CXX_COMPILER ${LFSQUEEZE_CROSS_TRIPLET}-g++)
endif()
# The package's binary is stripped by the target's binutils (those of
# Debian's g++-<triplet>), whatever the compiler: left to itself, CMake gives
# a Clang build an llvm-strip only where one of its version is installed.
set(CMAKE_STRIP /usr/bin/${LFSQUEEZE_CROSS_TRIPLET}-strip CACHE FILEPATH "Strip of the target's binutils")
set(LFSQUEEZE_SYSROOT /usr/${LFSQUEEZE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${LFSQUEEZE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
lfsqueeze_cpu_models(${LFSQUEEZE_CROSS_ARCH} qemu suite suite_models)
set(LFSQUEEZE_QEMU_DEFAULT_CPU default)
if(suite_models)
    list(GET suite_models 0 first)
    lfsqueeze_model_kernel("${first}" LFSQUEEZE_QEMU_DEFAULT_CPU first_kernel)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/qemu-user.sh ${LFSQUEEZE_QEMU} ${LFSQUEEZE_SYSROOT}
    ${LFSQUEEZE_QEMU_DEFAULT_CPU})
