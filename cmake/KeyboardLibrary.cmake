# SPDX-License-Identifier: MIT
# The keyboard library as other programs use it: libglowdance-keyboard with a versioned soname,
# exporting only what its public headers declare; its headers in include/glowdance/; the CMake
# package Glowdance (component Keyboard, target Glowdance::Keyboard) and the pkg-config file
# glowdance-keyboard, both relocatable; and its API reference, made from the headers' comments.
include(GNUInstallDirs)
include(GenerateExportHeader)
include(CMakePackageConfigHelpers)

# What other programs may include: KeyboardIO, the operations and their backends' interface, the
# chooser, the stored tables, and each backend's factory (keyboard/<name>/<name>_keyboard.h, the
# simulated keyboard's too). They install side by side in include/glowdance/, so they name each
# other by file name alone. The rest of keyboard/ is the library's own (the backends' insides,
# the XCB helpers) and never installs.
set(GLOWDANCE_KEYBOARD_PUBLIC_HEADERS
    ${PROJECT_SOURCE_DIR}/keyboard/keyboard_io.h
    ${PROJECT_SOURCE_DIR}/keyboard/keyboard_platform.h
    ${PROJECT_SOURCE_DIR}/keyboard/keyboard_backend.h
    ${PROJECT_SOURCE_DIR}/keyboard/keyboard_session.h
    ${PROJECT_SOURCE_DIR}/keyboard/keyboard_chooser.h
    ${PROJECT_SOURCE_DIR}/keyboard/stored_key_tables.h
    ${GLOWDANCE_KEYBOARD_BACKEND_HEADERS}
)

# GLOWDANCE_KEYBOARD_EXPORT marks what the library exports; everything else is hidden.
set(glowdance_export_dir ${PROJECT_BINARY_DIR}/generated/keyboard)
generate_export_header(glowdance_keyboard
    BASE_NAME GLOWDANCE_KEYBOARD
    EXPORT_FILE_NAME ${glowdance_export_dir}/keyboard_export.h)
target_include_directories(glowdance_keyboard PUBLIC $<BUILD_INTERFACE:${glowdance_export_dir}>)
if(NOT GLOWDANCE_SHARED_KEYBOARD)
    target_compile_definitions(glowdance_keyboard PUBLIC GLOWDANCE_KEYBOARD_STATIC_DEFINE)
endif()
set_target_properties(glowdance_keyboard PROPERTIES
    OUTPUT_NAME glowdance-keyboard
    EXPORT_NAME Keyboard
    VERSION ${PROJECT_VERSION}
    SOVERSION ${GLOWDANCE_KEYBOARD_SOVERSION}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    # It needs no run path of its own wherever it lies, whatever the program's is.
    INSTALL_RPATH ""
)
add_library(Glowdance::Keyboard ALIAS glowdance_keyboard)

# The project's own libraries that the library links (the backends' OBJECT libraries, and the
# XKB lights that the X11 backend shares with the watcher) go inside this one, hidden like the
# rest; what they link of the system is gathered by library name, for a static library's users.
set(glowdance_helpers)
set(GLOWDANCE_KEYBOARD_SYSTEM_LIBRARIES)
function(glowdance_gather_links target)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(link STREQUAL "" OR link MATCHES "^\\$<" OR link MATCHES "-NOTFOUND$")
            continue()
        endif()
        if(link MATCHES "^PkgConfig::(.+)$")
            # pkg_check_modules keeps the libraries by name, seen from every directory.
            list(APPEND GLOWDANCE_KEYBOARD_SYSTEM_LIBRARIES ${${CMAKE_MATCH_1}_LIBRARIES})
        elseif(TARGET ${link})
            get_target_property(imported ${link} IMPORTED)
            if(imported)
                glowdance_gather_links(${link})
            elseif(NOT link IN_LIST glowdance_helpers)
                list(APPEND glowdance_helpers ${link})
                glowdance_gather_links(${link})
            endif()
        elseif(link MATCHES "/lib([^/]+)\\.(so|a)(\\.[0-9.]*)?$")
            list(APPEND GLOWDANCE_KEYBOARD_SYSTEM_LIBRARIES ${CMAKE_MATCH_1})
        elseif(link MATCHES "^[A-Za-z0-9_.+-]+$")
            list(APPEND GLOWDANCE_KEYBOARD_SYSTEM_LIBRARIES ${link})
        else()
            message(FATAL_ERROR "The keyboard library links ${link}, which it cannot name to its users")
        endif()
    endforeach()
    set(glowdance_helpers ${glowdance_helpers} PARENT_SCOPE)
    set(GLOWDANCE_KEYBOARD_SYSTEM_LIBRARIES ${GLOWDANCE_KEYBOARD_SYSTEM_LIBRARIES} PARENT_SCOPE)
endfunction()
glowdance_gather_links(glowdance_keyboard)
list(REMOVE_DUPLICATES GLOWDANCE_KEYBOARD_SYSTEM_LIBRARIES)
foreach(helper IN LISTS glowdance_helpers)
    set_target_properties(${helper} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endforeach()
if(NOT GLOWDANCE_SHARED_KEYBOARD)
    # A static library holds the helpers' objects itself; its users link the system libraries by
    # name, as the installed package and pkg-config file say.
    get_target_property(links glowdance_keyboard LINK_LIBRARIES)
    set(build_links)
    foreach(link IN LISTS links)
        list(APPEND build_links "$<BUILD_INTERFACE:${link}>")
    endforeach()
    set_property(TARGET glowdance_keyboard PROPERTY LINK_LIBRARIES ${build_links})
    set(interface_links)
    foreach(link IN LISTS build_links)
        list(APPEND interface_links "$<LINK_ONLY:${link}>")
    endforeach()
    foreach(library IN LISTS GLOWDANCE_KEYBOARD_SYSTEM_LIBRARIES)
        list(APPEND interface_links "$<LINK_ONLY:$<INSTALL_INTERFACE:${library}>>")
    endforeach()
    set_property(TARGET glowdance_keyboard PROPERTY INTERFACE_LINK_LIBRARIES ${interface_links})
    foreach(helper IN LISTS glowdance_helpers)
        # The backends' OBJECT libraries, linked directly, are in it already.
        get_target_property(type ${helper} TYPE)
        if(NOT type STREQUAL "OBJECT_LIBRARY")
            target_sources(glowdance_keyboard PRIVATE $<TARGET_OBJECTS:${helper}>)
        endif()
    endforeach()
endif()

# On ELF systems a version script is the second net: whatever escapes the visibility (a template
# instantiation of a standard container over an exported type) stays local unless it is in the
# project's namespace, and every exported symbol carries the library's version node.
set(GLOWDANCE_KEYBOARD_ELF_SHARED OFF)
if(GLOWDANCE_SHARED_KEYBOARD AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(GLOWDANCE_KEYBOARD_ELF_SHARED ON)
    set(glowdance_version_script ${PROJECT_SOURCE_DIR}/keyboard/glowdance-keyboard.map)
    target_link_options(glowdance_keyboard PRIVATE
        "LINKER:--version-script=${glowdance_version_script}")
    set_property(TARGET glowdance_keyboard APPEND PROPERTY LINK_DEPENDS ${glowdance_version_script})
    if(NOT GLOWDANCE_FUZZ)
        # Every library the backends call is named, so that a program linking this one alone
        # finds them (the fuzz build leaves its sanitizer runtime to the program).
        target_link_options(glowdance_keyboard PRIVATE "LINKER:--no-undefined")
    endif()
endif()

set(glowdance_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Glowdance)
install(TARGETS glowdance_keyboard EXPORT GlowdanceKeyboardTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT runtime NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
)
install(FILES ${GLOWDANCE_KEYBOARD_PUBLIC_HEADERS} ${glowdance_export_dir}/keyboard_export.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/glowdance COMPONENT development)
install(EXPORT GlowdanceKeyboardTargets
        NAMESPACE Glowdance::
        DESTINATION ${glowdance_cmake_dir}
        COMPONENT development)

set(glowdance_package_dir ${PROJECT_BINARY_DIR}/package-config)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/GlowdanceConfig.cmake.in
    ${glowdance_package_dir}/GlowdanceConfig.cmake
    INSTALL_DESTINATION ${glowdance_cmake_dir})
# The package answers requests of the same major version, as the soname does.
write_basic_package_version_file(${glowdance_package_dir}/GlowdanceConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${glowdance_package_dir}/GlowdanceConfig.cmake
              ${glowdance_package_dir}/GlowdanceConfigVersion.cmake
        DESTINATION ${glowdance_cmake_dir} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so the tree can move.
file(RELATIVE_PATH glowdance_pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" GLOWDANCE_PC_PREFIX "\${pcfiledir}/${glowdance_pc_to_prefix}")
# A static library leaves the system libraries it calls to the program.
set(GLOWDANCE_PC_EXTRA)
if(NOT GLOWDANCE_SHARED_KEYBOARD AND GLOWDANCE_KEYBOARD_SYSTEM_LIBRARIES)
    list(TRANSFORM GLOWDANCE_KEYBOARD_SYSTEM_LIBRARIES PREPEND -l OUTPUT_VARIABLE glowdance_pc_libs)
    list(JOIN glowdance_pc_libs " " glowdance_pc_libs)
    string(APPEND GLOWDANCE_PC_EXTRA "Libs.private: ${glowdance_pc_libs}\n")
endif()
set(GLOWDANCE_PC_CFLAGS "-I\${includedir}")
if(NOT GLOWDANCE_SHARED_KEYBOARD)
    string(APPEND GLOWDANCE_PC_CFLAGS " -DGLOWDANCE_KEYBOARD_STATIC_DEFINE")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/glowdance-keyboard.pc.in
               ${glowdance_package_dir}/glowdance-keyboard.pc @ONLY)
install(FILES ${glowdance_package_dir}/glowdance-keyboard.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The API reference: the public headers' comments, with docs/library.md as its front page. A
# warning (an undocumented member or parameter, a broken reference) fails the build.
if(GLOWDANCE_BUILD_API_DOCS)
    find_package(Doxygen 1.9 REQUIRED)
    set(DOXYGEN_PROJECT_NAME "Glowdance keyboard library")
    set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
    set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/api-reference)
    set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/docs/library.md)
    # Each header under the name it is installed by.
    set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR}/keyboard)
    foreach(header IN LISTS GLOWDANCE_KEYBOARD_BACKEND_HEADERS)
        get_filename_component(folder ${header} DIRECTORY)
        list(APPEND DOXYGEN_STRIP_FROM_PATH ${folder})
    endforeach()
    set(DOXYGEN_EXTRACT_ALL NO)
    set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
    set(DOXYGEN_WARN_IF_DOC_ERROR YES)
    set(DOXYGEN_WARN_NO_PARAMDOC YES)
    set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
    set(DOXYGEN_QUIET YES)
    set(DOXYGEN_GENERATE_HTML YES)
    set(DOXYGEN_GENERATE_LATEX NO)
    set(DOXYGEN_GENERATE_TREEVIEW YES)
    set(DOXYGEN_ENABLE_PREPROCESSING YES)
    set(DOXYGEN_MACRO_EXPANSION YES)
    set(DOXYGEN_EXPAND_ONLY_PREDEF YES)
    set(DOXYGEN_PREDEFINED GLOWDANCE_KEYBOARD_EXPORT= GLOWDANCE_KEYBOARD_NO_EXPORT=)
    doxygen_add_docs(glowdance_keyboard_api_reference
        ${GLOWDANCE_KEYBOARD_PUBLIC_HEADERS} ${PROJECT_SOURCE_DIR}/docs/library.md
        ALL
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        COMMENT "API reference of the keyboard library")
endif()
