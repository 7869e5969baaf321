# Cross build for Linux on LFSQUEEZE_CROSS_ARCH with Debian's
# g++-<arch>-linux-gnu; programs built here run under qemu-<arch> (Debian
# qemu-user) with the target's libraries, as no binfmt handler is assumed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LFSQUEEZE_CROSS_ARCH})
set(CMAKE_CXX_COMPILER ${LFSQUEEZE_CROSS_ARCH}-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${LFSQUEEZE_CROSS_ARCH}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${LFSQUEEZE_CROSS_ARCH} -L /usr/${LFSQUEEZE_CROSS_ARCH}-linux-gnu)
