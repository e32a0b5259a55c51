# SPDX-License-Identifier: MIT
# Compiles the version record into a Windows executable as its version resource.
function(glowdance_add_version_resource target)
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    set(GLOWDANCE_ORIGINAL_FILENAME "${output_name}${CMAKE_EXECUTABLE_SUFFIX}")
    set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_version.rc)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${rc_file} @ONLY)
    target_sources(${target} PRIVATE ${rc_file})
endfunction()
