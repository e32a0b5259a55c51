#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a build tree with `cmake --install` into a scratch root and checks that every file lands
# where the freedesktop conventions put it, under the one application id, the keyboard library
# and its development files beside it, and nothing else does.
# Usage: [KEYBOARD_BACKENDS='X11 ...'] [KEYBOARD_MODULES='wayland ...'] check-installed-tree.sh BUILD_DIR SCRATCH_DIR APP_ID ICON_SIZE...
set -euo pipefail

build=$1 scratch=$2 id=$3
shift 3
sizes=("$@")

source "$(dirname "${BASH_SOURCE[0]}")/fail.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >"$scratch/install.log"
root=$scratch/root/usr

expected=(
    bin/glowdance
    share/man/man1/glowdance.1
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/$id.svg
    share/doc/glowdance/LICENSE
)
# The light watcher, with its manual page, where the X11 backend is built.
if [[ " ${KEYBOARD_BACKENDS:-} " == *" X11 "* ]]; then
    expected+=(bin/glowdance-lights share/man/man1/glowdance-lights.1)
fi
for size in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
# The keyboard library beside the program, with what building against it needs.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
libdir=$(cached CMAKE_INSTALL_LIBDIR)
config=$(cached CMAKE_BUILD_TYPE | tr '[:upper:]' '[:lower:]')
# The public headers, with the factory of each backend built in (KEYBOARD_BACKENDS, such as "X11").
headers=(keyboard_io keyboard_platform keyboard_backend keyboard_session keyboard_chooser
    simulated_keyboard stored_key_tables keyboard_export)
for backend in ${KEYBOARD_BACKENDS:-}; do
    headers+=("$(tr '[:upper:]' '[:lower:]' <<<"$backend")_keyboard")
done
for header in "${headers[@]}"; do
    expected+=("include/glowdance/$header.h")
done
shared=$(cached GLOWDANCE_SHARED_KEYBOARD)
if [[ $shared == ON ]]; then
    libraries=(libglowdance-keyboard.so libglowdance-keyboard.so.1 libglowdance-keyboard.so.1.0.0.1)
else
    libraries=(libglowdance-keyboard.a)
fi
# The backends that the library loads when first asked (KEYBOARD_MODULES, such as "wayland"), and
# the program's own Wayland calls, each a module beside what loads it.
modules=("$libdir/glowdance/libglowdance-qt-wayland.so")
for module in ${KEYBOARD_MODULES:-}; do
    modules+=("$libdir/glowdance-keyboard-1/libglowdance-keyboard-$module.so")
done
expected+=("${modules[@]}")
for name in "${libraries[@]}" pkgconfig/glowdance-keyboard.pc cmake/Glowdance/GlowdanceConfig.cmake \
    cmake/Glowdance/GlowdanceConfigVersion.cmake cmake/Glowdance/GlowdanceKeyboardTargets.cmake \
    "cmake/Glowdance/GlowdanceKeyboardTargets-${config:-noconfig}.cmake"; do
    expected+=("$libdir/$name")
done
diff -u <(printf '%s\n' "${expected[@]}" | sort) \
    <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
    fail "the installed files are not the expected ones"

[[ -x $root/bin/glowdance ]] || fail "the program is not executable"
if [[ $shared == ON ]]; then
    # The program loads the keyboard library by its soname, which the name links lead to.
    grep -q 'Shared library: \[libglowdance-keyboard\.so\.1\]' <<<"$(readelf -d "$root/bin/glowdance")" ||
        fail "the program does not load libglowdance-keyboard.so.1"
    [[ $(readlink "$root/$libdir/libglowdance-keyboard.so") == libglowdance-keyboard.so.1 &&
        $(readlink "$root/$libdir/libglowdance-keyboard.so.1") == libglowdance-keyboard.so.1.0.0.1 ]] ||
        fail "the library's name links are wrong"
fi

# A run path only where it serves: none under /usr, where the loader finds the library by itself;
# under /usr/local, the library's place as seen from the program's, which the loader follows
# before ldconfig has run.
run_path() { readelf -d "$1" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p'; }
for program in "$root"/bin/* "${modules[@]/#/$root/}"; do
    [[ -z $(run_path "$program") ]] ||
        fail "$(basename "$program") installed under /usr keeps the run path $(run_path "$program")"
done
if [[ $shared == ON ]]; then
    local_root=$scratch/local-root
    DESTDIR="$local_root" cmake --install "$build" --prefix /usr/local >"$scratch/install-local.log"
    program=$local_root/usr/local/bin/glowdance
    [[ $(run_path "$program") == "\$ORIGIN/../$libdir" ]] ||
        fail "the program installed under /usr/local has the run path '$(run_path "$program")'"
    found=$(ldd "$program" 2>&1 | grep 'libglowdance-keyboard' || true)
    [[ $found == *"libglowdance-keyboard.so.1 => $local_root/usr/local/bin/../$libdir/"* ]] ||
        fail "the program under /usr/local does not find the keyboard library by its run path: ${found:-not listed by ldd}"
fi

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() {
    local bytes
    read -ra bytes < <(od -An -tu1 -j16 -N8 "$1")
    echo "$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]))x$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))"
}
for size in "${sizes[@]}"; do
    png=$root/share/icons/hicolor/${size}x${size}/apps/$id.png
    [[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$png is no PNG"
    [[ $(png_size "$png") == "${size}x${size}" ]] || fail "$png is $(png_size "$png"), not ${size}x${size}"
done
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"

# The three names that tie the menu entry, the software centre and the icon together.
desktop=$root/share/applications/$id.desktop
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
grep -qx 'Exec=glowdance' "$desktop" || fail "the desktop entry does not start the installed program"
metainfo=$root/share/metainfo/$id.metainfo.xml
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
grep -q 'Permission is hereby granted' "$root/share/doc/glowdance/LICENSE" ||
    fail "the licence text is missing"

# The installed program's window carries the class that the installed entry names. The
# program finds the installed keyboard library where the loader is told to look.
LD_LIBRARY_PATH="$root/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    python3 "$(dirname "$0")/check-window-class.py" "$root/bin/glowdance" "$desktop"

# The tree as a whole, as a software centre reads it: metainfo, desktop entry and icons together.
appstreamcli validate-tree --no-net --strict --pedantic "$scratch/root"
echo "installed tree is complete"
