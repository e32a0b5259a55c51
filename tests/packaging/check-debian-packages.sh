#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from debian/ as Debian builds them (dpkg-buildpackage, in a copy of
# the tree inside the build folder, where its packages land beside that copy), checks them with
# lintian (any error or warning fails), checks what each holds and depends on, unpacks the program
# with the library into a throw-away root and starts it on a private X server until its window
# is mapped, then closes it, and runs the light watcher and reads the manual pages from there;
# and builds and runs the example program against the library and its development files
# unpacked on their own.
# Usage: check-debian-packages.sh [BUILD_DIR]   (default build/test; the work goes in BUILD_DIR/debian)
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh scripts/packages/build.txt scripts/packages/package.txt

work=${1:-build/test}/debian
id=org.example.Glowdance
version=$(dpkg-parsechangelog --show-field Version)
arch=$(dpkg-architecture --query DEB_HOST_ARCH)
multiarch=$(dpkg-architecture --query DEB_HOST_MULTIARCH)

source tests/packaging/fail.sh

# The tree as git sees it, with what is not committed yet, but without anything it ignores.
rm -rf "$work"
source_dir=$work/glowdance-$version
mkdir -p "$source_dir"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    [[ -e $file || -L $file ]] && printf '%s\0' "$file"
done | xargs -0 cp --parents --no-dereference -t "$source_dir"

# The source package first, from the tree as it is, so that lintian reads debian/ too.
(cd "$work" && dpkg-source --build "$(basename "$source_dir")") >"$work/source.log" 2>&1 ||
    { cat "$work/source.log"; fail "dpkg-source did not make the source package"; }
dsc=$work/glowdance_$version.dsc
echo "building the packages in $source_dir"
(cd "$source_dir" && dpkg-buildpackage -us -uc -b -j"$(nproc)") >"$work/build.log" 2>&1 ||
    { tail -n 60 "$work/build.log"; fail "dpkg-buildpackage did not make the packages (log: $work/build.log)"; }
changes=$work/glowdance_${version}_$arch.changes
[[ -f $changes ]] || fail "no $changes"

# The source and every package of the build, its debugging symbols too.
echo "lintian $(lintian --version | sed 's/^Lintian v//'):"
lintian --fail-on error,warning --display-info "$dsc" "$changes" 2>&1 | tee "$work/lintian.log" ||
    fail "lintian finds errors or warnings"
if grep -E '^[EW]: ' "$work/lintian.log"; then
    fail "lintian finds errors or warnings"
fi

# The packages, what each must hold and what each may hold: the program with its watcher, manual
# pages, desktop files and Wayland module, the shared library with its backends' modules in the
# multiarch folder, and what building against it needs there too.
runtime=libglowdance-keyboard1 dev=libglowdance-keyboard-dev
lib=usr/lib/$multiarch
declare -A deb own needs
docs() { echo "^usr/share/doc/$1/(copyright|changelog\\.gz)\$"; }
own[glowdance]="^usr/bin/glowdance(-lights)?\$|^$lib/glowdance/libglowdance-qt-wayland\\.so\$|^usr/share/man/man1/glowdance(-lights)?\\.1\\.gz\$|^usr/share/(applications|metainfo|icons/hicolor)/.*$id\\.[a-z.]+\$|$(docs glowdance)"
needs[glowdance]="usr/bin/glowdance usr/bin/glowdance-lights $lib/glowdance/libglowdance-qt-wayland.so usr/share/man/man1/glowdance.1.gz usr/share/man/man1/glowdance-lights.1.gz usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml usr/share/doc/glowdance/copyright"
own[$runtime]="^$lib/libglowdance-keyboard\\.so\\.1(\\.0\\.0\\.1)?\$|^$lib/glowdance-keyboard-1/libglowdance-keyboard-[a-z0-9]+\\.so\$|$(docs $runtime)"
needs[$runtime]="$lib/libglowdance-keyboard.so.1 $lib/glowdance-keyboard-1/libglowdance-keyboard-wayland.so usr/share/doc/$runtime/copyright"
own[$dev]="^usr/include/glowdance/[a-z0-9_]+\\.h\$|^$lib/(libglowdance-keyboard\\.so|pkgconfig/glowdance-keyboard\\.pc|cmake/Glowdance/Glowdance[A-Za-z-]*\\.cmake)\$|$(docs $dev)"
needs[$dev]="$lib/libglowdance-keyboard.so $lib/pkgconfig/glowdance-keyboard.pc $lib/cmake/Glowdance/GlowdanceConfig.cmake usr/include/glowdance/keyboard_io.h usr/share/doc/$dev/copyright"
for name in glowdance "$runtime" "$dev"; do
    deb[$name]=$work/${name}_${version}_$arch.deb
    [[ -f ${deb[$name]} ]] || fail "no package $name: ${deb[$name]}"
done
others=$(find "$work" -maxdepth 1 -name '*.deb' |
    grep -Ev "/(glowdance|$runtime|$dev)_${version}_$arch\\.deb\$|/(glowdance|$runtime)-dbgsym_" || true)
[[ -z $others ]] || fail "unexpected packages: $others"

for name in glowdance "$runtime" "$dev"; do
    echo "package: ${deb[$name]}"
    files=$(dpkg -c "${deb[$name]}" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }')
    if strays=$(grep -Ev "${own[$name]}" <<<"$files"); then
        fail "$name holds files that are not its own:"$'\n'"$strays"
    fi
    for file in ${needs[$name]}; do
        grep -qxF "$file" <<<"$files" || fail "$name lacks $file"
    done
    echo "$(wc -l <<<"$files") files, all its own"
done

field() { dpkg-deb --field "${deb[$1]}" "$2"; }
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
    echo "$name Depends: $(field "$name" Depends)"
done
# Worked out from the binaries: the program links Qt's widgets and the keyboard library, which
# links XCB and nothing of Qt; the program's Wayland module links libwayland-client. Qt's Wayland
# platform is a plugin that nothing links: it is named by hand, and must be there.
for needed in libc6 libqt6widgets6 libqt6gui6 libxcb-xkb1 libwayland-client0 qt6-wayland; do
    dependency "$(field glowdance Depends)" "$needed" >/dev/null ||
        fail "glowdance lacks the dependency $needed"
done
# What the program needs of the library, from its symbols file: at least the version that
# brought the newest symbol it calls.
[[ $(dependency "$(field glowdance Depends)" "$runtime") == "$runtime (>= 1.0.0.1)" ]] ||
    fail "glowdance does not depend on $runtime (>= 1.0.0.1)"
runtime_needs=(libc6 libstdc++6 libxcb1 libxcb-xtest0 libxcb-xkb1 libxcb-randr0 libxcb-xinput0
    libwayland-client0 libxkbcommon0 libsystemd0)
for needed in "${runtime_needs[@]}"; do
    dependency "$(field "$runtime" Depends)" "$needed" >/dev/null || fail "$runtime lacks the dependency $needed"
done
! grep -q qt <<<"$(field "$runtime" Depends)" || fail "$runtime depends on Qt"
[[ $(field "$dev" Depends) == "$runtime (= $version)" ]] || fail "$dev depends on: $(field "$dev" Depends)"
# Several architectures' library and development files install side by side.
for name in "$runtime" "$dev"; do
    [[ $(field "$name" Multi-Arch) == same ]] || fail "$name is not Multi-Arch: same"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The program with what it depends on of ours, as a system that installed it would have it.
root=$scratch/root
dpkg -x "${deb[glowdance]}" "$root"
dpkg -x "${deb[$runtime]}" "$root"

# The library's control files: the symbols that packages built against it depend on, each that
# it exports and no other, and the loader's cache renewed by dpkg's trigger rather than by
# maintainer scripts of its own.
control=$scratch/control
dpkg-deb --control "${deb[$runtime]}" "$control"
head -n 1 "$control/symbols" | grep -qx "libglowdance-keyboard.so.1 $runtime #MINVER#" ||
    fail "$runtime describes no symbols of libglowdance-keyboard.so.1"
diff -u <(sed -n 's/^ \([^ ]*\) .*/\1/p' "$control/symbols" | LC_ALL=C sort) \
    <(nm --dynamic --defined-only "$root/$lib/libglowdance-keyboard.so.1" |
        awk '{ sub(/@@/, "@", $3); print ($3 ~ /@/ ? $3 : $3 "@" $3) }' | LC_ALL=C sort) ||
    fail "$runtime's symbols (-) are not the ones its library exports (+)"
echo "$runtime lists the $(grep -c '^ ' "$control/symbols") symbols that its library exports"
grep -qx 'activate-noawait ldconfig' "$control/triggers" || fail "$runtime does not trigger ldconfig"
if grep -l ldconfig "$control"/{preinst,postinst,prerm,postrm} 2>/dev/null; then
    fail "$runtime calls ldconfig from a maintainer script"
fi
program=$root/usr/bin/glowdance
watcher=$root/usr/bin/glowdance-lights
# Under /usr the loader finds the library by itself: a run path would serve nothing.
for binary in "$program" "$watcher"; do
    if readelf -d "$binary" | grep -E '\((RPATH|RUNPATH)\)'; then
        fail "the packaged $(basename "$binary") keeps a run path"
    fi
done
libdir=$root/$lib
export LD_LIBRARY_PATH=$libdir
# grep reads a kept copy: quitting at its first match must not cut ldd off, which pipefail would
# count as a failure.
loaded=$(ldd "$program")
if grep 'not found' <<<"$loaded"; then
    fail "the unpacked program misses libraries"
fi
grep -q "libglowdance-keyboard.so.1 => $libdir/" <<<"$loaded" ||
    fail "the unpacked program does not load the unpacked keyboard library"

# On a private X server until its window shows, then asked to end, which it must do at once.
export PYTHONPATH=$PWD/tests${PYTHONPATH:+:$PYTHONPATH}
python3 -m harness window "$program" ||
    fail "the unpacked program did not show its window and end when asked"
# The watcher reads that server's lights, all off, and stops after the time it is given.
lights=$(python3 -m harness run -- "$watcher" --duration 100) || fail "the unpacked glowdance-lights failed"
[[ $lights == "       0 ms  Num off  Caps off  Scroll off" ]] ||
    fail "the unpacked glowdance-lights printed: $lights"
echo "glowdance-lights: $lights"
# The manual pages as installed, against the programs installed with them.
bash tests/packaging/check-manual-pages.sh "$root/usr/share/man/man1/glowdance.1.gz" "$program" \
    "$root/usr/share/man/man1/glowdance-lights.1.gz" "$watcher"
unset LD_LIBRARY_PATH

# The library and its development files alone serve another program.
dpkg -x "${deb[$runtime]}" "$scratch/library-root"
dpkg -x "${deb[$dev]}" "$scratch/library-root"
bash tests/packaging/use-installed-library.sh "$scratch/library-root/usr" "$scratch/use"
echo "package test passed"
