#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from a configured and built tree, checks its dependencies and files,
# unpacks it into a throw-away root and starts the unpacked program on a private X server until
# its window shows, then ends it.
# Usage: test-package.sh [BUILD_DIR]   (default build/test)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh scripts/packages/package.txt

build=${1:-build/test}
id=org.example.Glowdance

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >"$build/cpack.log" 2>&1 ||
    { cat "$build/cpack.log"; fail "cpack did not make the package"; }
debs=("$build"/package/glowdance_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
echo "package: $deb"

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# Worked out from the binary: the C library and Qt's widgets are linked, so both must be there.
for needed in libc6 libqt6widgets6 libqt6gui6; do
    [[ ",$depends," =~ [,\ ]$needed[\ ,\(] ]] || fail "Depends lacks $needed"
done

contents=$(dpkg-deb --contents "$deb")
for file in usr/bin/glowdance "usr/share/applications/$id.desktop" \
    "usr/share/metainfo/$id.metainfo.xml" "usr/share/icons/hicolor/48x48/apps/$id.png" \
    "usr/share/icons/hicolor/scalable/apps/$id.svg" usr/share/doc/glowdance/copyright; do
    grep -q " \./$file\$" <<<"$contents" || fail "the package lacks /$file"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

dpkg -x "$deb" "$scratch/root"
program=$scratch/root/usr/bin/glowdance
if ldd "$program" | grep 'not found'; then
    fail "the unpacked program misses libraries"
fi

# On a private X server until its window shows, then asked to end, which it must do at once.
PYTHONPATH=$PWD/scripts${PYTHONPATH:+:$PYTHONPATH} python3 -m session window "$program" ||
    fail "the unpacked program did not show its window and end when asked"
echo "package test passed"
