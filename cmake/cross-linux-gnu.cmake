# Cross build for Linux with Debian's g++-<triplet>. The file that includes
# this one sets:
#
#   LFSQUEEZE_CROSS_TRIPLET    the GNU triplet: compiler prefix and sysroot
#   LFSQUEEZE_CROSS_PROCESSOR  CMAKE_SYSTEM_PROCESSOR
#   LFSQUEEZE_QEMU             the qemu-user program that runs its binaries
#   LFSQUEEZE_DEB_ARCH         the Debian architecture of its package
#   LFSQUEEZE_ARCHIVE_ARCH     the machine named in its release archive
#
# Programs built here run under cmake/qemu-user.sh with the target's
# libraries (no binfmt handler is assumed); LFSQUEEZE_QEMU_CPU in the
# environment picks the emulated CPU, else LFSQUEEZE_QEMU_DEFAULT_CPU, else
# qemu's own default.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LFSQUEEZE_CROSS_PROCESSOR})
set(CMAKE_CXX_COMPILER ${LFSQUEEZE_CROSS_TRIPLET}-g++)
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
if(NOT DEFINED LFSQUEEZE_QEMU_DEFAULT_CPU)
    set(LFSQUEEZE_QEMU_DEFAULT_CPU default)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-user.sh ${LFSQUEEZE_QEMU} ${LFSQUEEZE_SYSROOT}
    ${LFSQUEEZE_QEMU_DEFAULT_CPU})
