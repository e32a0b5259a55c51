# SPDX-License-Identifier: MIT
# glowdance_wayland_protocols(TARGET SCOPE XML...): each protocol's client header and code,
# written by wayland-scanner (GLOWDANCE_WAYLAND_SCANNER) into the build tree, compiled into TARGET,
# whose include path gets their folder with SCOPE (PUBLIC or PRIVATE).
function(glowdance_wayland_protocols target scope)
    set(protocols ${CMAKE_CURRENT_BINARY_DIR}/protocols)
    foreach(xml IN LISTS ARGN)
        get_filename_component(name ${xml} NAME_WE)
        set(header ${protocols}/${name}-client-protocol.h)
        set(code ${protocols}/${name}-protocol.c)
        add_custom_command(OUTPUT ${header} ${code}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${protocols}
            COMMAND ${GLOWDANCE_WAYLAND_SCANNER} client-header ${xml} ${header}
            COMMAND ${GLOWDANCE_WAYLAND_SCANNER} private-code ${xml} ${code}
            DEPENDS ${xml} VERBATIM)
        target_sources(${target} PRIVATE ${header} ${code})
    endforeach()
    target_include_directories(${target} ${scope} ${protocols})
endfunction()
