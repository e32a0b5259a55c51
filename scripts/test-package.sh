#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from a configured and built tree, checks its dependencies and files,
# unpacks it into a throw-away root and starts the unpacked program on a private X server until
# its window is mapped, then closes it.
# Usage: test-package.sh [BUILD_DIR]   (default build/test)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh scripts/packages/package.txt

build=${1:-build/test}
id=org.example.Glowdance
deadline_seconds=30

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
# Qt's Wayland platform is a plugin that nothing links: it is named by hand, and must be there.
for needed in libc6 libqt6widgets6 libqt6gui6 libwayland-client0 libxkbcommon0 libsystemd0 \
    qt6-wayland; do
    [[ ",$depends," =~ [,\ ]$needed[\ ,\(] ]] || fail "Depends lacks $needed"
done

contents=$(dpkg-deb --contents "$deb")
for file in usr/bin/glowdance "usr/share/applications/$id.desktop" \
    "usr/share/metainfo/$id.metainfo.xml" "usr/share/icons/hicolor/48x48/apps/$id.png" \
    "usr/share/icons/hicolor/scalable/apps/$id.svg" usr/share/doc/glowdance/copyright; do
    grep -q " \./$file\$" <<<"$contents" || fail "the package lacks /$file"
done

scratch=$(mktemp -d)
xvfb_pid='' program_pid=''
cleanup() {
    [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

dpkg -x "$deb" "$scratch/root"
program=$scratch/root/usr/bin/glowdance
if ldd "$program" | grep 'not found'; then
    fail "the unpacked program misses libraries"
fi

# Polls a condition once every 0.1 s until it holds or the deadline passes; a condition that
# returns 2 says it can no longer come true.
wait_for() {
    local end=$((SECONDS + deadline_seconds)) status
    while true; do
        status=0
        "$@" || status=$?
        ((status == 0)) && return 0
        ((status != 2 && SECONDS < end)) || return 1
        sleep 0.1
    done
}

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
wait_for test -s "$scratch/display" || { cat "$scratch/xvfb.log"; fail "Xvfb did not start"; }
display=:$(<"$scratch/display")

env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb "$program" \
    >"$scratch/program.log" 2>&1 &
program_pid=$!

# The window is up when the X server has a viewable top-level window with the caption.
window_mapped() {
    kill -0 "$program_pid" 2>/dev/null || return 2
    local window
    window=$(xwininfo -display "$display" -name Keyboard 2>/dev/null) || return 1
    grep -q 'Map State: IsViewable' <<<"$window"
}
if ! wait_for window_mapped; then
    cat "$scratch/program.log"
    kill -0 "$program_pid" 2>/dev/null || fail "the unpacked program ended before its window showed"
    fail "the unpacked program's window did not show within ${deadline_seconds} s"
fi
echo "the unpacked program maps its window \"Keyboard\" on $display"

kill -TERM "$program_pid"
has_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for has_ended || fail "the unpacked program did not end when asked to"
status=0
wait "$program_pid" || status=$?
program_pid=''
# 128 + SIGTERM: it ended because it was asked to, not of its own failure.
((status == 143)) || { cat "$scratch/program.log"; fail "the unpacked program ended with $status"; }
echo "package test passed"
