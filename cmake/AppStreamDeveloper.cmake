# SPDX-License-Identifier: MIT
# How the metainfo names the developer: AppStream 1.0 (Debian 13) wants a <developer> block and
# calls the old developer_name deprecated, which its validator reports; the AppStream before it
# (0.16, Debian 12) knows only developer_name and reports the block as an unknown tag. The form
# follows the AppStream of the machine that builds, which is the one its packages are for; without
# one, the current form. Sets GLOWDANCE_METAINFO_DEVELOPER, the element for the metainfo.
find_program(GLOWDANCE_APPSTREAMCLI appstreamcli)
set(glowdance_appstream_version "")
if(GLOWDANCE_APPSTREAMCLI)
    execute_process(COMMAND ${GLOWDANCE_APPSTREAMCLI} --version OUTPUT_VARIABLE version_text
                    RESULT_VARIABLE version_status ERROR_QUIET)
    if(version_status EQUAL 0 AND version_text MATCHES "([0-9]+\\.[0-9]+(\\.[0-9]+)?)")
        set(glowdance_appstream_version ${CMAKE_MATCH_1})
    endif()
endif()
# The developer's id is the reverse domain that the application id starts with.
string(REGEX REPLACE "\\.[^.]+$" "" glowdance_developer_id ${GLOWDANCE_APP_ID})
if(glowdance_appstream_version AND glowdance_appstream_version VERSION_LESS 1.0)
    set(GLOWDANCE_METAINFO_DEVELOPER "<developer_name>${GLOWDANCE_COMPANY}</developer_name>")
else()
    set(GLOWDANCE_METAINFO_DEVELOPER
        "<developer id=\"${glowdance_developer_id}\">\n    <name>${GLOWDANCE_COMPANY}</name>\n  </developer>")
endif()
