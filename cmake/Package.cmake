# SPDX-License-Identifier: MIT
# A Debian package made by CPack from the install rules. Its dependencies are worked out from the
# program's shared libraries (dpkg-shlibdeps), so they follow whatever the program links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glowdance)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${GLOWDANCE_COMPANY})
set(CPACK_PACKAGE_CONTACT "${GLOWDANCE_COMPANY} <developers@glowdance.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${GLOWDANCE_WEB_ADDRESS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${GLOWDANCE_FILE_DESCRIPTION})
# Kept to lines of less than 80 characters, as a package's long description wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "A small window with one push button. A click plays a light show of about"
    "six and a half seconds on the keyboard's Num Lock, Caps Lock and Scroll Lock"
    "lights (blink, chase, all on) by pressing and releasing the lock keys, and"
    "then puts every light back as it was. Real lights need an X11 session, or a"
    "Wayland desktop whose portal offers remote desktop (GNOME, KDE Plasma).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries found that way: Qt's Wayland platform, a plugin that nothing links, so
# that the window opens on Wayland in a Wayland session; and the desktop portal that presses
# the keys there.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-desktop-portal")

include(CPack)
