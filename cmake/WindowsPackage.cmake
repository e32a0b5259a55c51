# SPDX-License-Identifier: MIT
# The Windows program's two packages, made in package/ with the rest of the build: a portable
# zip (a folder with the program and its licence) and an installer built with NSIS from
# dist/windows/glowdance.nsi.in. Both hold the program without its debugging sections.
#
# The installer needs makensis (Debian's nsis), and rsvg-convert and ImageMagick for its finish
# page's picture; without makensis only the zip is made, unless the Windows tests are built,
# which test the installer and so need it.
if(GLOWDANCE_BUILD_WINDOWS_TESTS)
    find_program(GLOWDANCE_MAKENSIS makensis REQUIRED)
else()
    find_program(GLOWDANCE_MAKENSIS makensis)
endif()

set(package_dir ${PROJECT_BINARY_DIR}/package)
set(portable_name glowdance-${PROJECT_VERSION}-win64)
set(GLOWDANCE_PORTABLE_ZIP ${package_dir}/${portable_name}.zip)
set(GLOWDANCE_INSTALLER ${package_dir}/glowdance-${PROJECT_VERSION}-win64-installer.exe)
set(GLOWDANCE_PACKAGED_PROGRAM ${package_dir}/stripped/glowdance.exe)
set(portable_dir ${package_dir}/${portable_name})
set(nsi ${package_dir}/glowdance.nsi)
set(license ${PROJECT_SOURCE_DIR}/LICENSE)
set(icon ${PROJECT_SOURCE_DIR}/window/resources/keyboard.ico)

configure_file(${PROJECT_SOURCE_DIR}/dist/windows/glowdance.nsi.in ${nsi} @ONLY)

add_custom_command(OUTPUT ${GLOWDANCE_PACKAGED_PROGRAM}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/stripped
    COMMAND ${CMAKE_STRIP} --strip-debug -o ${GLOWDANCE_PACKAGED_PROGRAM} $<TARGET_FILE:glowdance>
    DEPENDS glowdance
    COMMENT "Stripping glowdance.exe for the packages")

add_custom_command(OUTPUT ${GLOWDANCE_PORTABLE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${portable_dir} ${GLOWDANCE_PORTABLE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${portable_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${GLOWDANCE_PACKAGED_PROGRAM} ${portable_dir}/glowdance.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${license} ${portable_dir}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E tar cf ${GLOWDANCE_PORTABLE_ZIP} --format=zip ${portable_name}
    WORKING_DIRECTORY ${package_dir}
    DEPENDS ${GLOWDANCE_PACKAGED_PROGRAM} ${license}
    COMMENT "Making ${portable_name}.zip")
add_custom_target(glowdance-portable-zip ALL DEPENDS ${GLOWDANCE_PORTABLE_ZIP})

if(GLOWDANCE_MAKENSIS)
    # The finish page's picture, made from the window's drawings at build time.
    set(GLOWDANCE_FINISH_BITMAP ${package_dir}/finish.bmp)
    set(resources ${PROJECT_SOURCE_DIR}/window/resources)
    set(make_bitmap ${PROJECT_SOURCE_DIR}/dist/windows/make-finish-bitmap.sh)
    add_custom_command(OUTPUT ${GLOWDANCE_FINISH_BITMAP}
        COMMAND bash ${make_bitmap} ${resources} ${GLOWDANCE_FINISH_BITMAP}
        DEPENDS ${make_bitmap} ${resources}/banner.svg ${resources}/keyboard.svg
        COMMENT "Drawing the installer's finish page picture")
    add_custom_command(OUTPUT ${GLOWDANCE_INSTALLER}
        COMMAND ${GLOWDANCE_MAKENSIS} -V2 -WX -DPROGRAM=${GLOWDANCE_PACKAGED_PROGRAM} -DLICENSE=${license}
                -DICON=${icon} -DFINISH_BITMAP=${GLOWDANCE_FINISH_BITMAP}
                -DOUTFILE=${GLOWDANCE_INSTALLER} ${nsi}
        DEPENDS ${GLOWDANCE_PACKAGED_PROGRAM} ${license} ${icon} ${GLOWDANCE_FINISH_BITMAP} ${nsi}
                ${PROJECT_SOURCE_DIR}/dist/windows/glowdance.nsi.in
        COMMENT "Making the installer with NSIS")
    add_custom_target(glowdance-installer ALL DEPENDS ${GLOWDANCE_INSTALLER})
endif()
