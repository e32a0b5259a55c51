#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A program's manual page as man shows it and against the program itself: groff finds nothing
# to warn of, its NAME line is the one that whatis and apropos read, every option that --help
# names is documented, and every option documented is one the program takes (a usage error ends
# it with status 2).
# Usage: check-manual-pages.sh PAGE PROGRAM [PAGE PROGRAM ...]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/fail.sh"

# A value for an option's argument, by the name the page gives it. The display is one that no
# server takes, so that the watcher fails at once for want of it instead of watching a server
# that happens to run on this machine.
declare -A sample=([NAME]=:65534 [MS]=100)

(($# >= 2 && $# % 2 == 0)) || fail "usage: check-manual-pages.sh PAGE PROGRAM [PAGE PROGRAM ...]"
while (($#)); do
    page=$1 program=$2
    shift 2
    name=$(basename "$program")
    [[ -f $page ]] || fail "no manual page $page"

    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$page: man warns:"$'\n'"$warnings"
    whatis=$(lexgrog "$page") || fail "$page: lexgrog finds no NAME line"
    [[ $whatis == *": \"$name - "* ]] || fail "$page: the NAME line does not name $name: $whatis"

    shown=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)
    # The OPTIONS section: each option's line, indented by 7, such as "-h, --help" or
    # "--display NAME".
    documented=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$shown" | grep -E '^ {7}-' | sed 's/^ *//')
    [[ -n $documented ]] || fail "$page documents no options"

    helped=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help) ||
        fail "$name --help failed"
    for option in $(grep -oE '(^|[][ |])--?[a-z][a-z-]*' <<<"$helped" | tr -d '[]| ' | sort -u); do
        grep -qE "(^|, )$option( |,|$)" <<<"$documented" ||
            fail "$page does not document $option, which $name --help names"
    done

    while IFS= read -r line; do
        read -ra words <<<"${line//,/ }"
        argument=()
        last=${words[-1]}
        if [[ $last != -* ]]; then
            [[ -n ${sample[$last]:-} ]] || fail "$page: no sample value for the argument $last"
            argument=("${sample[$last]}")
            unset 'words[-1]'
        fi
        for option in "${words[@]}"; do
            status=0
            # Without a display, on Qt's offscreen platform for the window: a known option
            # either answers or fails for want of the display, never with a usage error.
            env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
                timeout 20 "$program" "$option" "${argument[@]}" >/dev/null 2>&1 || status=$?
            ((status != 2 && status != 124)) ||
                fail "$name refuses $option ${argument[*]}, which $page documents (status $status)"
        done
    done <<<"$documented"
    echo "$page: no warnings, NAME names $name, options as $name takes them:" \
        "$(tr '\n' ' ' <<<"$documented")"
done
