# Read by cpack for each package it makes: the source tarball (package_source)
# holds the tree at its top folder, not under the binary package's /usr.
if(CPACK_GENERATOR STREQUAL "TGZ")
    set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
