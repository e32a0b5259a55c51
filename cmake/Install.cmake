# SPDX-License-Identifier: MIT
# Install rules for a Linux desktop, after the freedesktop conventions: the program, its desktop
# entry, its AppStream metainfo and the keyboard icon in the hicolor theme, all three named by the
# one application id so that menus, software centres and the running window find each other.
# They make the component "program"; the keyboard library's own rules are in KeyboardLibrary.cmake.
include(GNUInstallDirs)

set(GLOWDANCE_DIST_DIR ${PROJECT_BINARY_DIR}/dist/linux)
set(GLOWDANCE_DESKTOP_ENTRY ${GLOWDANCE_DIST_DIR}/${GLOWDANCE_APP_ID}.desktop)
set(GLOWDANCE_METAINFO ${GLOWDANCE_DIST_DIR}/${GLOWDANCE_APP_ID}.metainfo.xml)
# The same drawing that the window's own icon is made from; at 24 pixels and less its redrawing
# on a 16-pixel grid, whose keys stay apart there.
set(GLOWDANCE_ICON_SOURCE ${PROJECT_SOURCE_DIR}/window/resources/keyboard.svg)
set(GLOWDANCE_SMALL_ICON_SOURCE ${PROJECT_SOURCE_DIR}/window/resources/keyboard-16.svg)
set(GLOWDANCE_ICON_SIZES 16 22 24 32 48 64 128 256)

# The names, the comment and the addresses come from the publisher's entries, as in the version
# record, so the menu and the software centre say what the program says about itself.
configure_file(${PROJECT_SOURCE_DIR}/dist/linux/${GLOWDANCE_APP_ID}.desktop.in
               ${GLOWDANCE_DESKTOP_ENTRY} @ONLY)
include(AppStreamDeveloper)
configure_file(${PROJECT_SOURCE_DIR}/dist/linux/${GLOWDANCE_APP_ID}.metainfo.xml.in
               ${GLOWDANCE_METAINFO} @ONLY)

# The bitmaps are rendered from the drawings at build time rather than kept in the repository, so
# they cannot drift from it.
find_program(GLOWDANCE_RSVG_CONVERT rsvg-convert REQUIRED)
set(glowdance_icon_pngs)
foreach(size IN LISTS GLOWDANCE_ICON_SIZES)
    if(size LESS_EQUAL 24)
        set(source ${GLOWDANCE_SMALL_ICON_SOURCE})
    else()
        set(source ${GLOWDANCE_ICON_SOURCE})
    endif()
    set(png ${GLOWDANCE_DIST_DIR}/icons/${size}x${size}/${GLOWDANCE_APP_ID}.png)
    add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${GLOWDANCE_DIST_DIR}/icons/${size}x${size}
        COMMAND ${GLOWDANCE_RSVG_CONVERT} --width ${size} --height ${size} --format png
                --output ${png} ${source}
        DEPENDS ${source}
        COMMENT "Rendering the ${size}x${size} icon"
        VERBATIM)
    list(APPEND glowdance_icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT program)
endforeach()
add_custom_target(glowdance_icons ALL DEPENDS ${glowdance_icon_pngs})

# No run path that serves nothing (Qt's project set-up gives every program $ORIGIN and
# $ORIGIN/../lib): only a shared keyboard library needs one, to be found from the program's own
# place, and the install step drops even that where the loader finds the library by itself.
if(GLOWDANCE_SHARED_KEYBOARD)
    file(RELATIVE_PATH glowdance_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(glowdance PROPERTIES INSTALL_RPATH "$ORIGIN/${glowdance_bin_to_lib}")
else()
    set_target_properties(glowdance PROPERTIES INSTALL_RPATH "")
endif()
install(TARGETS glowdance RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
if(GLOWDANCE_SHARED_KEYBOARD)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/ProgramRunPath.cmake.in
                   ${PROJECT_BINARY_DIR}/cmake/ProgramRunPath.cmake @ONLY)
    install(SCRIPT ${PROJECT_BINARY_DIR}/cmake/ProgramRunPath.cmake COMPONENT program)
endif()
install(FILES ${GLOWDANCE_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT program)
install(FILES ${GLOWDANCE_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT program)
install(FILES ${GLOWDANCE_ICON_SOURCE}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${GLOWDANCE_APP_ID}.svg COMPONENT program)
# The Debian packages carry it as debian/copyright instead.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/glowdance
        COMPONENT program)
