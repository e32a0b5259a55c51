# SPDX-License-Identifier: MIT
# Debian packages made by CPack from the install rules, one per install component: the program
# (glowdance), the keyboard library (libglowdance-keyboard1) and what building against it needs
# (libglowdance-keyboard-dev). Each package's dependencies on the libraries of the system are
# worked out from its binaries (dpkg-shlibdeps); those between the three are exact versions.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME glowdance)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${GLOWDANCE_COMPANY})
set(CPACK_PACKAGE_CONTACT "${GLOWDANCE_COMPANY} <developers@glowdance.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${GLOWDANCE_WEB_ADDRESS})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The program needs the library of its sibling package, which no installed package describes
# yet: dpkg-shlibdeps looks for it where that package is staged, and the dependency on it comes
# from the components' own (exact version) instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ../runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

# Each package's description begins with its own summary line; with an empty summary for the
# whole project CPack puts none of its own before it. The rest is kept to lines of less than 80
# characters, as a package's long description wants them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_COMPONENTS_ALL development)
if(GLOWDANCE_SHARED_KEYBOARD)
    list(APPEND CPACK_COMPONENTS_ALL runtime)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${GLOWDANCE_KEYBOARD_RUNTIME_PACKAGE})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    # A shlibs file, so that packages built against it depend on it (only this package holds a
    # shared library).
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    string(JOIN "\n" CPACK_DEBIAN_RUNTIME_DESCRIPTION
        "Glowdance keyboard library: lock lights and key events"
        "KeyboardIO reads and writes the keyboard's key-state table as a text of 255"
        "characters 0 and 1 (one per virtual-key code), reads and sets single keys"
        "and synthesizes key events. On Linux it works on an X11 display through XTEST,"
        "XKB and XInput 2, and on a Wayland desktop whose portal offers remote desktop."
        "This package holds the shared library.")
    # The desktop portal presses the keys on Wayland.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "xdg-desktop-portal")
    set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
endif()

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${GLOWDANCE_KEYBOARD_DEV_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
string(JOIN "\n" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Glowdance keyboard library: development files"
    "KeyboardIO reads and writes the keyboard's key-state table as a text, reads and"
    "sets single keys and synthesizes key events."
    "This package holds the headers (include/glowdance/), the CMake package"
    "(find_package(Glowdance COMPONENTS Keyboard), target Glowdance::Keyboard) and the"
    "pkg-config file glowdance-keyboard.")

if(GLOWDANCE_DESKTOP_INSTALL)
    list(APPEND CPACK_COMPONENTS_ALL program)
    set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME glowdance)
    set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
    string(JOIN "\n" CPACK_DEBIAN_PROGRAM_DESCRIPTION
        "${GLOWDANCE_FILE_DESCRIPTION}"
        "A small window with one push button. A click plays a light show of about"
        "six and a half seconds on the keyboard's Num Lock, Caps Lock and Scroll Lock"
        "lights (blink, chase, all on) by pressing and releasing the lock keys, and"
        "then puts every light back as it was. Real lights need an X11 session, or a"
        "Wayland desktop whose portal offers remote desktop (GNOME, KDE Plasma).")
    # Beside the libraries that dpkg-shlibdeps finds: Qt's Wayland platform, a plugin that
    # nothing links, so that the window opens on Wayland in a Wayland session; and the desktop
    # portal that presses the keys there.
    set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "qt6-wayland")
    set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "xdg-desktop-portal")
    if(GLOWDANCE_SHARED_KEYBOARD)
        set(CPACK_COMPONENT_PROGRAM_DEPENDS runtime)
    endif()
endif()

include(CPack)
