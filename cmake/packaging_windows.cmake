# SPDX-License-Identifier: GPL-3.0-or-later
# The ZIP of the Windows programs: the nine .exe files, the README and the
# documents it links to, the licence and each manual page as plain text,
# rendered at build time.
#
#   cpack -G ZIP --config build-windows/CPackConfig.cmake -B build-windows/packages

set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS ${ZX_TOOLS} RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/outputs.md ${PROJECT_SOURCE_DIR}/docs/performance.md
              ${PROJECT_SOURCE_DIR}/docs/windows.md DESTINATION docs)

find_program(ZX_GROFF groff REQUIRED)
set(ZX_MAN_TEXTS "")
foreach(tool ${ZX_TOOLS})
    set(page ${PROJECT_BINARY_DIR}/man/${tool}.1)
    set(text ${CMAKE_BINARY_DIR}/man/${tool}.txt)
    # Plain characters only: no escape sequences, no overstriking.
    add_custom_command(OUTPUT ${text}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${ZX_GROFF} -man -Tascii -P-cbou ${page} > ${text}
        DEPENDS ${page} VERBATIM)
    list(APPEND ZX_MAN_TEXTS ${text})
endforeach()
add_custom_target(man_texts ALL DEPENDS ${ZX_MAN_TEXTS})
install(FILES ${ZX_MAN_TEXTS} DESTINATION man)

set(CPACK_PACKAGE_NAME zx-file-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZX file tools project")
set(ZX_ZIP_NAME zx-file-tools-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_PACKAGE_FILE_NAME ${ZX_ZIP_NAME})
set(CPACK_GENERATOR ZIP)
# The programs of a release build are stripped already (the toolchain file).
set(CPACK_STRIP_FILES OFF)
# The same source makes the same ZIP (packaging_zip.cmake), its members dated
# by SOURCE_DATE_EPOCH or else by the newest entry of debian/changelog.
find_program(ZX_ZIP zip REQUIRED)
find_program(ZX_DATE date REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog)
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog ZX_CHANGELOG_DATE REGEX "^ -- .*  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*  " "" ZX_CHANGELOG_DATE "${ZX_CHANGELOG_DATE}")
execute_process(COMMAND ${ZX_DATE} -u -d "${ZX_CHANGELOG_DATE}" +%s
                OUTPUT_VARIABLE CPACK_ZX_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE ZX_DATE_STATUS)
if(ZX_DATE_STATUS OR NOT CPACK_ZX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no date in the last line of debian/changelog's newest entry")
endif()
set(CPACK_ZX_ZIP ${ZX_ZIP})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/packaging_zip.cmake)
include(CPack)

if(ZX_TESTS)
    add_test(NAME windows_zip
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/zip_test.sh ${CMAKE_CPACK_COMMAND}
                     ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_OBJDUMP}
                     ${CMAKE_CROSSCOMPILING_EMULATOR} ${ZX_ZIP_NAME} ${PROJECT_VERSION} ${ZX_TOOLS})
    set_tests_properties(windows_zip PROPERTIES TIMEOUT 120)
endif()
