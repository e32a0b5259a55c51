# SPDX-License-Identifier: MIT
# The Windows program's two packages, made by the target glowdance-packages in package/:
# a portable zip (a folder with the program and its licence) and an installer built with NSIS
# from dist/windows/glowdance.nsi.in. Both hold the program stripped of its debugging sections.
find_program(GLOWDANCE_MAKENSIS makensis)

set(package_dir ${PROJECT_BINARY_DIR}/package)
set(portable_name glowdance-${PROJECT_VERSION}-win64)
set(GLOWDANCE_PORTABLE_ZIP ${package_dir}/${portable_name}.zip)
set(GLOWDANCE_INSTALLER ${package_dir}/glowdance-${PROJECT_VERSION}-setup.exe)
set(stripped ${package_dir}/stripped/glowdance.exe)
set(portable_dir ${package_dir}/${portable_name})
set(nsi ${package_dir}/glowdance.nsi)
set(license ${PROJECT_SOURCE_DIR}/LICENSE)
set(icon ${PROJECT_SOURCE_DIR}/window/resources/keyboard.ico)

configure_file(${PROJECT_SOURCE_DIR}/dist/windows/glowdance.nsi.in ${nsi} @ONLY)

add_custom_command(OUTPUT ${stripped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/stripped
    COMMAND ${CMAKE_STRIP} --strip-debug -o ${stripped} $<TARGET_FILE:glowdance>
    DEPENDS glowdance
    COMMENT "Stripping glowdance.exe for the packages")

add_custom_command(OUTPUT ${GLOWDANCE_PORTABLE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${portable_dir} ${GLOWDANCE_PORTABLE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${portable_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${stripped} ${portable_dir}/glowdance.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${license} ${portable_dir}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E tar cf ${GLOWDANCE_PORTABLE_ZIP} --format=zip ${portable_name}
    WORKING_DIRECTORY ${package_dir}
    DEPENDS ${stripped} ${license}
    COMMENT "Making ${portable_name}.zip")

if(GLOWDANCE_MAKENSIS)
    add_custom_command(OUTPUT ${GLOWDANCE_INSTALLER}
        COMMAND ${GLOWDANCE_MAKENSIS} -V2 -DPROGRAM=${stripped} -DLICENSE=${license}
                -DICON=${icon} -DOUTFILE=${GLOWDANCE_INSTALLER} ${nsi}
        DEPENDS ${stripped} ${license} ${icon} ${nsi}
                ${PROJECT_SOURCE_DIR}/dist/windows/glowdance.nsi.in
        COMMENT "Making the installer with NSIS")
    add_custom_target(glowdance-packages DEPENDS ${GLOWDANCE_PORTABLE_ZIP} ${GLOWDANCE_INSTALLER})
else()
    add_custom_target(glowdance-packages
        COMMAND ${CMAKE_COMMAND} -E echo "makensis (Debian package nsis) is needed for the installer"
        COMMAND ${CMAKE_COMMAND} -E false
        DEPENDS ${GLOWDANCE_PORTABLE_ZIP})
endif()
