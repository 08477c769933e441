# SPDX-License-Identifier: GPL-3.0-or-later
# Installing the nine programs with their manual pages, the Debian package
# made of them by CPack, and the tests of both.
#
#   cmake --install build --prefix /usr/local
#   cpack -G DEB --config build/CPackConfig.cmake -B packages

# The manual pages are made from man/<tool>.1.in, with the version filled in.
set(ZX_MAN_PAGES "")
foreach(tool ${ZX_TOOLS})
    configure_file(${PROJECT_SOURCE_DIR}/man/${tool}.1.in ${PROJECT_BINARY_DIR}/man/${tool}.1 @ONLY)
    list(APPEND ZX_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${tool}.1)
endforeach()

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/packaging_windows.cmake)
    return()
endif()

include(GNUInstallDirs)

# Installing (and so packaging) does not build first: build, then install or
# run cpack. CPack would otherwise build every target before it packs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS ${ZX_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(ZX_PACKAGE_NAME zx-file-tools)
set(CPACK_PACKAGE_NAME ${ZX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZX file tools project")
set(CPACK_PACKAGE_CONTACT "ZX file tools developers <zx-file-tools@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tools for ZX Spectrum tape images, 000 files and Hobeta files")
set(CPACK_PACKAGE_DESCRIPTION
    "Nine small command-line programs for ZX Spectrum software kept on PC disks.
They list, test, repair, split, join and convert TAP tape images, 000 files
(one tape file each), Hobeta files (one disk file each) and raw files:
parfix tests and repairs parity bytes, caslist, hdrlist and dsklist list
the three formats, blkjoin, blksplit, rawwrap, dskwrap and rawstrip convert
between them.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies come from the programs' shared libraries when the tool
# that reads them is there (package dpkg-dev), else from this list.
find_program(ZX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZX_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()
include(CPack)

if(ZX_TESTS)
    set(ZX_PACKAGING_TESTS ${PROJECT_SOURCE_DIR}/tests/packaging)
    add_test(NAME man_pages_render_without_warnings
             COMMAND bash ${ZX_PACKAGING_TESTS}/man_lint.sh ${ZX_MAN_PAGES})
    set_tests_properties(man_pages_render_without_warnings PROPERTIES SKIP_RETURN_CODE 77)
    add_test(NAME install_into_a_prefix
             COMMAND bash ${ZX_PACKAGING_TESTS}/install_test.sh ${CMAKE_COMMAND}
                     ${CMAKE_BINARY_DIR} ${ZX_TOOLS})
    add_test(NAME debian_package
             COMMAND bash ${ZX_PACKAGING_TESTS}/deb_test.sh ${CMAKE_CPACK_COMMAND}
                     ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${ZX_PACKAGE_NAME}
                     ${CPACK_PACKAGE_VERSION} ${ZX_TOOLS})
    # Both run the install scripts, which write the install manifest into the
    # build tree.
    set_tests_properties(install_into_a_prefix debian_package
                         PROPERTIES RESOURCE_LOCK zx_install_manifest TIMEOUT 120)
endif()
