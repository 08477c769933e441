# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack once it has made the ZIP of the Windows programs: makes it
# again from the same staged files so that the same source gives the same
# bytes, wherever and whenever and by whomever it is built. The members go in
# in the C locale's order of their names, each with the time
# SOURCE_DATE_EPOCH gives (the date of the newest debian/changelog entry when
# it is not set, CPACK_ZX_SOURCE_DATE_EPOCH), no owner and no time fields but
# the DOS one, written in UTC.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
    set(epoch ${CPACK_ZX_SOURCE_DATE_EPOCH})
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a number of seconds")
endif()

# The staged tree, one folder named after the package.
get_filename_component(stage ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY)
get_filename_component(top ${CPACK_TEMPORARY_DIRECTORY} NAME)

foreach(zip ${CPACK_PACKAGE_FILES})
    if(NOT zip MATCHES "\\.zip$")
        continue()
    endif()
    file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/${top}/*)
    list(SORT members)
    if(NOT members)
        message(FATAL_ERROR "no files staged in ${stage}/${top}")
    endif()
    execute_process(COMMAND touch -h -d @${epoch} ${members}
                    WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
    if(status)
        message(FATAL_ERROR "could not set the times of the files in ${stage}/${top}")
    endif()
    file(REMOVE ${zip})
    # -X: no owner, no extra time fields; -D: no folder entries.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C
                            ${CPACK_ZX_ZIP} -q -X -D ${zip} ${members}
                    WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
    if(status)
        message(FATAL_ERROR "${CPACK_ZX_ZIP} could not make ${zip}")
    endif()
endforeach()
