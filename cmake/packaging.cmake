# SPDX-License-Identifier: GPL-3.0-or-later
# Installing the nine programs with their manual pages, and its tests. The
# Debian package is built from debian/ (dpkg-buildpackage), which installs
# with these rules.
#
#   cmake --install build --prefix /usr/local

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

# Installing does not build first: build, then install.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS ${ZX_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(ZX_TESTS)
    set(ZX_PACKAGING_TESTS ${PROJECT_SOURCE_DIR}/tests/packaging)
    add_test(NAME man_pages_render_without_warnings
             COMMAND bash ${ZX_PACKAGING_TESTS}/man_lint.sh --readme ${PROJECT_SOURCE_DIR}/README.md
                     --programs $<TARGET_FILE_DIR:parfix> ${ZX_MAN_PAGES})
    set_tests_properties(man_pages_render_without_warnings PROPERTIES SKIP_RETURN_CODE 77)
    add_test(NAME install_into_a_prefix
             COMMAND bash ${ZX_PACKAGING_TESTS}/install_test.sh ${CMAKE_COMMAND}
                     ${CMAKE_BINARY_DIR} ${ZX_TOOLS})
    set_tests_properties(install_into_a_prefix PROPERTIES TIMEOUT 120)
    add_test(NAME readme_and_docs_links_resolve
             COMMAND bash ${ZX_PACKAGING_TESTS}/links_test.sh ${PROJECT_SOURCE_DIR})
endif()
