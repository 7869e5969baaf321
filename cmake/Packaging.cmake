# Install rules and the Debian package (CPack).
include(GNUInstallDirs)

# The manual carries the project's version; it is installed gzipped, with no
# timestamp in the gzip header so that the same source makes the same package.
configure_file(man/lfsqueeze.1.in lfsqueeze.1 @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT lfsqueeze.1.gz
    COMMAND ${GZIP} -9n -c lfsqueeze.1 > lfsqueeze.1.gz
    DEPENDS ${PROJECT_BINARY_DIR}/lfsqueeze.1
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    VERBATIM)
file(READ packaging/changelog changelog)
if(NOT changelog MATCHES "^lfsqueeze \\(${PROJECT_VERSION}\\)")
    message(FATAL_ERROR "packaging/changelog does not begin with version ${PROJECT_VERSION}")
endif()
add_custom_command(OUTPUT changelog.gz
    COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    VERBATIM)
add_custom_target(lfsqueeze_docs ALL DEPENDS lfsqueeze.1.gz changelog.gz)
# Building the binary builds what installing it installs with it.
add_dependencies(lfsqueeze lfsqueeze_docs)

install(TARGETS lfsqueeze RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/lfsqueeze.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The README as installed: the same text, but its links into the source tree
# (the chart, the benchmark records), which no package or archive carries,
# are plain text, and a line says where the files it names are.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(REGEX REPLACE "!\\[[^]]*\\]\\([^):]*\\)\n\n?" "" readme "${readme}")
string(REGEX REPLACE "\\[([^]]*)\\]\\([^):]*\\)" "\\1" readme "${readme}")
string(REGEX REPLACE "^(# lfsqueeze\n)" "\\1\nThe files under doc/, bench/, tests/ and tools/ that this names are in the\nsource tarball, lfsqueeze-${PROJECT_VERSION}.tar.gz.\n" readme "${readme}")
file(WRITE ${PROJECT_BINARY_DIR}/README.md "${readme}")
install(FILES ${PROJECT_BINARY_DIR}/README.md packaging/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lfsqueeze)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package's maintainer, section, priority and description are the Debian
# package's, from its control file: the description's summary after
# "Description:", then the lines indented below it, " ." for an empty line.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/control control_lines)
set(in_description FALSE)
set(description "")
foreach(line IN LISTS control_lines)
    if(line MATCHES "^Maintainer: (.*)$")
        set(LFSQUEEZE_MAINTAINER "${CMAKE_MATCH_1}" CACHE STRING "Maintainer field of the Debian package")
    elseif(line MATCHES "^Section: (.*)$")
        set(CPACK_DEBIAN_PACKAGE_SECTION "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Priority: (.*)$")
        set(CPACK_DEBIAN_PACKAGE_PRIORITY "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Description: (.*)$")
        set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_MATCH_1}")
        set(in_description TRUE)
    elseif(in_description AND line MATCHES "^ (.*)$")
        if(CMAKE_MATCH_1 STREQUAL ".")
            string(APPEND description "\n")
        else()
            string(APPEND description "${CMAKE_MATCH_1}\n")
        endif()
    else()
        set(in_description FALSE)
    endif()
endforeach()
set(CPACK_PACKAGE_DESCRIPTION "${description}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/control)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LFSQUEEZE_MAINTAINER}")
if(CMAKE_CROSSCOMPILING)
    # The package of a cross build is of its target's architecture, and its
    # dependencies are what dpkg-shlibdeps computes for that architecture
    # from the libraries of the cross compiler's sysroot (the shlibs files of
    # Debian's libc6-<arch>-cross), less their ":<arch>" qualifier, which
    # is the cross packages' own and means nothing on the target. It runs
    # once the files are staged (cmake/deb-cross-depends.cmake).
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${LFSQUEEZE_DEB_ARCH})
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(LFSQUEEZE_DEB_SYSROOT_LIB ${LFSQUEEZE_SYSROOT}/lib)
    if(IS_DIRECTORY ${LFSQUEEZE_SYSROOT}/lib64)  # mips64el's loader is there
        list(APPEND LFSQUEEZE_DEB_SYSROOT_LIB ${LFSQUEEZE_SYSROOT}/lib64)
    endif()
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-cross-depends.cmake)
else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# cpack builds what it ships and nothing else: installing no longer builds
# every target first (tests, benchmarks), and cpack builds the binary and
# its documents itself.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_INSTALL_COMMANDS
    "${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target lfsqueeze lfsqueeze_docs")
# For cmake/deb-cross-depends.cmake, which runs inside cpack.
set(CPACK_LFSQUEEZE_DEB_ARCH "${LFSQUEEZE_DEB_ARCH}")
set(CPACK_LFSQUEEZE_DEB_SYSROOT_LIB "${LFSQUEEZE_DEB_SYSROOT_LIB}")
# The release's source tarball is packaging/dist's git archive; CMake's
# package_source, for a tree that is no checkout, packs the tree less what
# building and releasing leave in it.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "^${PROJECT_SOURCE_DIR}/([.]git|build|dist|debian|obj-[^/]*)/")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-source.cmake)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
