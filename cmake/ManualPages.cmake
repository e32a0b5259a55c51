# SPDX-License-Identifier: MIT
# The manual pages glowdance(1) and glowdance-lights(1), made with scdoc from their sources in
# docs/man/ (filled in with the product record) at build time, and installed in share/man/man1
# with the program they describe. scdoc, a small C program packaged alike in Debian 12 and 13,
# rather than help2man: a page says more than --help does (the keyboard access, the files, the
# exit statuses), and making it runs none of the programs, so a cross build makes it too. The test
# install.manual_pages_match_the_programs keeps each page's options those of its program.
include(GNUInstallDirs)

set(GLOWDANCE_MANUAL_PAGES)
if(GLOWDANCE_DESKTOP_INSTALL)
    list(APPEND GLOWDANCE_MANUAL_PAGES glowdance.1)
endif()
if(TARGET glowdance-lights)
    list(APPEND GLOWDANCE_MANUAL_PAGES glowdance-lights.1)
endif()

if(GLOWDANCE_MANUAL_PAGES)
    find_program(GLOWDANCE_SCDOC scdoc REQUIRED)
endif()
set(glowdance_man_dir ${PROJECT_BINARY_DIR}/man)
set(glowdance_man_outputs)
foreach(page IN LISTS GLOWDANCE_MANUAL_PAGES)
    set(source ${glowdance_man_dir}/${page}.scd)
    set(output ${glowdance_man_dir}/${page})
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.scd.in ${source} @ONLY)
    # scdoc reads the page on its standard input and writes roff; a page it refuses leaves no
    # output behind.
    add_custom_command(
        OUTPUT ${output}
        COMMAND sh -c "\"$1\" <\"$2\" >\"$3.new\" && mv \"$3.new\" \"$3\"" scdoc
                ${GLOWDANCE_SCDOC} ${source} ${output}
        DEPENDS ${source}
        COMMENT "Making the manual page ${page}"
        VERBATIM)
    list(APPEND glowdance_man_outputs ${output})
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endforeach()
add_custom_target(glowdance_manual_pages ALL DEPENDS ${glowdance_man_outputs})
