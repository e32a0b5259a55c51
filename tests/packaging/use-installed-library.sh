#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Uses an installed keyboard library the way another program would: asks its CMake package and
# its pkg-config file for versions and components, builds examples/lock_keys through each, and
# runs both builds on a private X server of the harness's, whose lights are set from outside and
# read with xset, and without any display, where they must report error 12345 and end with
# status 1.
# Usage: use-installed-library.sh PREFIX WORK_DIR [--static] [CXXFLAGS]
set -euo pipefail

# The part that needs an X server, on one that the harness started: with the lights set from
# outside as a user would, each program (the arguments) prints them as xset reads them.
if [[ ${1:-} == --on-this-display ]]; then
    shift
    source "$(dirname "$0")/fail.sh"
    names=("Num Lock" "Caps Lock" "Scroll Lock")
    for state in 000 010 101 110 111 001; do
        shown=$(python3 -m harness lights "$state") || fail "the lights did not become $state"
        [[ $shown == "$state" ]] || fail "xset reads the lights $state as $shown"
        expected=''
        for i in 0 1 2; do
            expected+="${names[i]}: $([[ ${state:i:1} == 1 ]] && echo on || echo off)"$'\n'
        done
        for program in "$@"; do
            output=$("$program") || fail "$program failed on $DISPLAY with lights $state"
            [[ "$output"$'\n' == "$expected" ]] ||
                fail "$program printed, with lights $state:"$'\n'"$output"
        done
        echo "lights $state (xset): both print $(tr '\n' ' ' <<<"$expected")"
    done
    exit 0
fi

prefix=$(realpath "$1")
work=$2
static=no
if [[ ${3:-} == --static ]]; then
    static=yes
    shift
fi
cxxflags=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
example=$source_dir/examples/lock_keys

source "$here/fail.sh"

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

pc_file=$(find "$prefix" -name glowdance-keyboard.pc -path '*/pkgconfig/*')
[[ -n $pc_file ]] || fail "no glowdance-keyboard.pc under $prefix"
config_file=$(find "$prefix" -name GlowdanceConfig.cmake -path '*/cmake/Glowdance/*')
[[ -n $config_file ]] || fail "no GlowdanceConfig.cmake under $prefix"
# Only this copy: no pkg-config file or CMake package of the system may stand in for it.
export PKG_CONFIG_LIBDIR=$(dirname "$pc_file")
unset PKG_CONFIG_PATH

echo "== what the CMake package answers"
# A request (a version or "-" for none, then components or "-" for none) | the answer | what
# the log must say besides.
cmake_cases=(
    "1.0 Keyboard|found 1.0.0.1|"
    "1.0.0.1 Keyboard|found 1.0.0.1|"
    "- Keyboard|found 1.0.0.1|"
    "1 -|found 1.0.0.1|"
    "2.0 Keyboard|not found|version: 1.0.0.1"
    "0.9 Keyboard|not found|version: 1.0.0.1"
    "1.0.0.2 Keyboard|not found|version: 1.0.0.1"
    "1.0 Window|not found|no component Window"
    "1.0 Keyboard;Window|not found|no component Window"
)
probe_count=0
for case in "${cmake_cases[@]}"; do
    IFS='|' read -r request expected said <<<"$case"
    read -r version components <<<"$request"
    probe=$work/probe-$((++probe_count))
    cmake -S "$here/find-package-probe" -B "$probe" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DPROBE_VERSION="$version" -DPROBE_COMPONENTS="$components" >"$probe.log" 2>&1 ||
        { cat "$probe.log"; fail "the probe for '$request' did not configure"; }
    answer=$(sed -n 's/^-- probe: //p' "$probe.log")
    [[ $answer == "$expected"* ]] || { cat "$probe.log"; fail "find_package($request): '$answer', not '$expected'"; }
    if [[ $answer == found* ]]; then
        # The package found is this one, not another installed elsewhere.
        [[ $answer == "found 1.0.0.1 from $(dirname "$config_file")" ]] ||
            fail "find_package($request) found another package: $answer"
    fi
    [[ -z $said ]] || grep -q "$said" "$probe.log" ||
        { cat "$probe.log"; fail "find_package($request) does not say '$said'"; }
    echo "find_package(Glowdance $request): $answer"
done

echo "== what the pkg-config file answers"
[[ $(pkg-config --modversion glowdance-keyboard) == 1.0.0.1 ]] || fail "pkg-config version"
pkg-config --exists 'glowdance-keyboard >= 1.0' || fail "pkg-config denies version 1.0"
! pkg-config --exists 'glowdance-keyboard >= 2' || fail "pkg-config claims version 2"
pkg_flags=(--cflags --libs)
[[ $static == yes ]] && pkg_flags=(--static --cflags --libs)
read -ra flags < <(pkg-config "${pkg_flags[@]}" glowdance-keyboard)
echo "pkg-config ${pkg_flags[*]}: ${flags[*]}"

echo "== the installed headers"
includedir=$(pkg-config --variable=includedir glowdance-keyboard)
headers=("$includedir"/glowdance/*.h)
[[ -f ${headers[0]} ]] || fail "no headers in $includedir/glowdance"
for header in "${headers[@]}"; do
    # Nothing of the platform leaks to the program: no XCB, X11, Windows or Wayland header.
    if grep -En '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](xcb/|X11/|windows\.h|wayland)' "$header"; then
        fail "$header includes a platform header"
    fi
    # Each compiles on its own, with nothing but what pkg-config names.
    echo "#include <glowdance/$(basename "$header")>" |
        g++ -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror \
            $(pkg-config --cflags glowdance-keyboard) -x c++ - ||
        fail "$(basename "$header") does not compile on its own"
done
echo "$(printf '%s ' "${headers[@]##*/}")each compile alone and include no platform header"

echo "== the example, built through each"
cmake -S "$example" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$cxxflags" >"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log"; fail "the example does not configure"; }
cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log"; fail "the example does not build through the CMake package"; }
mkdir -p "$work/pkg-config"
read -ra extra <<<"$cxxflags"
g++ -std=c++20 "${extra[@]}" -o "$work/pkg-config/lock_keys" "$example/lock_keys.cpp" \
    "${flags[@]}" || fail "the example does not build through pkg-config"
programs=("$work/cmake/lock_keys" "$work/pkg-config/lock_keys")

libdir=$(pkg-config --variable=libdir glowdance-keyboard)
for program in "${programs[@]}"; do
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    if [[ $static == yes ]]; then
        ! grep -q glowdance <<<"$needed" || fail "$program needs a shared keyboard library"
    else
        grep -qx libglowdance-keyboard.so.1 <<<"$needed" ||
            fail "$program does not load libglowdance-keyboard.so.1: $needed"
        # It must load this copy (the CMake build finds it by its run path, the other by
        # LD_LIBRARY_PATH as a program in a prefix not known to the loader would).
        resolved=$(LD_LIBRARY_PATH=$libdir ldd "$program" | sed -n 's/.*libglowdance-keyboard\.so\.1 => \([^ ]*\).*/\1/p')
        [[ $(realpath "$resolved") == $(realpath "$libdir")/* ]] ||
            fail "$program loads the keyboard library from '$resolved', not from $libdir"
    fi
done
export LD_LIBRARY_PATH=$libdir

echo "== without a display"
for program in "${programs[@]}"; do
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY "$program" >"$work/out" 2>"$work/err" || status=$?
    ((status == 1)) || fail "$program ended with $status without a display, not 1"
    [[ ! -s $work/out ]] || fail "$program printed lights without a display: $(<"$work/out")"
    [[ $(<"$work/err") == "Error 12345: Could not read key states! (Keyboard)" ]] ||
        fail "$program reported: $(<"$work/err")"
done
echo "both report: $(<"$work/err")"

echo "== on a private X server"
# -noreset, as the harness starts it: the server keeps its lights when its last client leaves.
PYTHONPATH=$source_dir/tests${PYTHONPATH:+:$PYTHONPATH} python3 -m harness run \
    --screen 320x240x24 -- bash "$0" --on-this-display "${programs[@]}"
echo "the installed library serves other programs"
