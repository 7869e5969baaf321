# Run by cpack once the package's files are staged, in a cross build: sets
# the package's Depends to what dpkg-shlibdeps computes for the binary on the
# target's architecture against the cross sysroot's libraries, with the
# ":<arch>" qualifier of Debian's cross library packages dropped.
set(staged_binary "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/lfsqueeze")
if(NOT EXISTS "${staged_binary}")
    message(FATAL_ERROR "deb-cross-depends: no staged binary at ${staged_binary}")
endif()
set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "")  # dpkg-shlibdeps wants one; it reads nothing from it
list(TRANSFORM CPACK_LFSQUEEZE_DEB_SYSROOT_LIB PREPEND -l OUTPUT_VARIABLE library_dirs)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_LFSQUEEZE_DEB_ARCH}
            dpkg-shlibdeps -O ${library_dirs} "${staged_binary}"
    WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE substvars
    ERROR_VARIABLE shlibdeps_errors
    RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT substvars MATCHES "^shlibs:Depends=(.+)$")
    message(FATAL_ERROR "deb-cross-depends: dpkg-shlibdeps failed (${status}): ${shlibdeps_errors}${substvars}")
endif()
string(REGEX REPLACE ":${CPACK_LFSQUEEZE_DEB_ARCH}([ ,]|$)" "\\1" depends "${CMAKE_MATCH_1}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
message(STATUS "deb-cross-depends: Depends: ${depends}")
