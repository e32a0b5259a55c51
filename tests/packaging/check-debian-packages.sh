#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a configured and built tree (the program, the keyboard library
# and its development files), checks their dependencies and that each holds only its own files,
# unpacks the program with the library into a throw-away root and starts it on a private X
# server until its window is mapped, then closes it; and builds and runs the example program
# against the library and its development files unpacked on their own.
# Usage: check-debian-packages.sh [BUILD_DIR]   (default build/test, from the source tree)
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh scripts/packages/package.txt

build=${1:-build/test}
id=org.example.Glowdance

source tests/packaging/fail.sh

rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >"$build/cpack.log" 2>&1 ||
    { cat "$build/cpack.log"; fail "cpack did not make the packages"; }

# The packages, and what each may hold: the program with its desktop files, the shared library
# alone, and what building against it needs.
runtime=libglowdance-keyboard1 dev=libglowdance-keyboard-dev
declare -A deb own
own[glowdance]="^usr/bin/glowdance$|^usr/share/(applications|metainfo|icons/hicolor)/.*$id\\.[a-z.]+$|^usr/share/doc/glowdance/copyright$"
own[$runtime]="^usr/lib/(.*/)?libglowdance-keyboard\\.so\\.1(\\.0\\.0\\.1)?$|^usr/share/doc/$runtime/copyright$"
own[$dev]="^usr/include/glowdance/[a-z0-9_]+\\.h$|^usr/lib/(.*/)?(libglowdance-keyboard\\.so|pkgconfig/glowdance-keyboard\\.pc|cmake/Glowdance/Glowdance[A-Za-z-]*\\.cmake)$|^usr/share/doc/$dev/copyright$"
for name in glowdance "$runtime" "$dev"; do
    found=("$build/package/${name}_"*.deb)
    [[ ${#found[@]} -eq 1 && -f ${found[0]} ]] || fail "expected one package $name, found: ${found[*]}"
    deb[$name]=${found[0]}
done
others=$(find "$build/package" -maxdepth 1 -name '*.deb' | grep -Ev "/(glowdance|$runtime|$dev)_" || true)
[[ -z $others ]] || fail "unexpected packages: $others"

for name in glowdance "$runtime" "$dev"; do
    echo "package: ${deb[$name]}"
    files=$(dpkg -c "${deb[$name]}" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }')
    if strays=$(grep -Ev "${own[$name]}" <<<"$files"); then
        fail "$name holds files that are not its own:"$'\n'"$strays"
    fi
    echo "$(wc -l <<<"$files") files, all its own"
done

depends_of() { dpkg-deb --field "${deb[$1]}" Depends; }
# The item of a Depends list that names a package, such as "libc6 (>= 2.34)".
dependency() {
    local item first
    IFS=',' read -ra items <<<"$1"
    for item in "${items[@]}"; do
        read -r first _ <<<"$item"
        [[ $first == "$2" ]] && { echo "${item# }"; return 0; }
    done
    return 1
}
for name in glowdance "$runtime" "$dev"; do
    echo "$name Depends: $(depends_of "$name")"
done
# Worked out from the binaries: the program links Qt's widgets and the keyboard library, which
# links XCB and nothing of Qt; between our packages the versions are exact.
# Qt's Wayland platform is a plugin that nothing links: it is named by hand, and must be there.
for needed in libc6 libqt6widgets6 libqt6gui6 qt6-wayland; do
    dependency "$(depends_of glowdance)" "$needed" >/dev/null || fail "glowdance lacks the dependency $needed"
done
[[ $(dependency "$(depends_of glowdance)" "$runtime") == "$runtime (= 1.0.0.1)" ]] ||
    fail "glowdance does not depend on $runtime of its own version"
runtime_needs=(libc6 libstdc++6 libxcb1 libxcb-xtest0 libxcb-xkb1 libxcb-randr0)
# XInput 2 is used where the build found it, and so is the Wayland backend.
grep -q '^GLOWDANCE_XCB_XINPUT_FOUND:INTERNAL=1$' "$build/CMakeCache.txt" && runtime_needs+=(libxcb-xinput0)
grep -q '^GLOWDANCE_WAYLAND_LIBS_FOUND:INTERNAL=1$' "$build/CMakeCache.txt" &&
    runtime_needs+=(libwayland-client0 libxkbcommon0 libsystemd0)
for needed in "${runtime_needs[@]}"; do
    dependency "$(depends_of "$runtime")" "$needed" >/dev/null || fail "$runtime lacks the dependency $needed"
done
! grep -q qt <<<"$(depends_of "$runtime")" || fail "$runtime depends on Qt"
[[ $(depends_of "$dev") == "$runtime (= 1.0.0.1)" ]] || fail "$dev depends on: $(depends_of "$dev")"
dpkg-deb --ctrl-tarfile "${deb[$runtime]}" | tar -xO ./shlibs | grep -qx "libglowdance-keyboard 1 $runtime (>= 1.0.0.1)" ||
    fail "$runtime describes no shared library for packages built against it"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The program with what it depends on of ours, as a system that installed it would have it.
root=$scratch/root
dpkg -x "${deb[glowdance]}" "$root"
dpkg -x "${deb[$runtime]}" "$root"
program=$root/usr/bin/glowdance
# Under /usr the loader finds the library by itself: a run path would serve nothing.
if readelf -d "$program" | grep -E '\((RPATH|RUNPATH)\)'; then
    fail "the packaged program keeps a run path"
fi
libdir=$(dirname "$(find "$root/usr/lib" -name libglowdance-keyboard.so.1)")
export LD_LIBRARY_PATH=$libdir
if ldd "$program" | grep 'not found'; then
    fail "the unpacked program misses libraries"
fi
ldd "$program" | grep -q "libglowdance-keyboard.so.1 => $libdir/" ||
    fail "the unpacked program does not load the unpacked keyboard library"

# On a private X server until its window shows, then asked to end, which it must do at once.
PYTHONPATH=$PWD/tests${PYTHONPATH:+:$PYTHONPATH} python3 -m harness window "$program" ||
    fail "the unpacked program did not show its window and end when asked"
unset LD_LIBRARY_PATH

# The library and its development files alone serve another program.
dpkg -x "${deb[$runtime]}" "$scratch/library-root"
dpkg -x "${deb[$dev]}" "$scratch/library-root"
bash tests/packaging/use-installed-library.sh "$scratch/library-root/usr" "$scratch/use"
echo "package test passed"
