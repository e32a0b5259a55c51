#!/usr/bin/env bash
# Installs the Debian packages listed in the given files (one name a line, # for comments),
# skipping those already installed. Uses sudo when not run as root.
#
# A name that only some releases want is followed by their Debian version numbers in brackets:
#     libkf5service-bin [12]
#     libkf6service-bin [13]
# Such a package is installed only on those releases; a line without brackets is for every one.
set -euo pipefail

release=$(. /etc/os-release && echo "${VERSION_ID:-}")
release=${release%%.*}

wanted=()
for list in "$@"; do
    while read -r line; do
        line=${line%%#*}
        read -r name qualifier <<<"$line" || true
        [[ -z "$name" ]] && continue
        if [[ -n "$qualifier" ]]; then
            if [[ ! "$qualifier" =~ ^\[[0-9\ ]+\]$ ]]; then
                echo "install-deps.sh: $list: '$qualifier' after $name is no list of releases" >&2
                exit 1
            fi
            [[ " ${qualifier:1:-1} " == *" $release "* ]] || continue
        fi
        wanted+=("$name")
    done <"$list"
done
[[ ${#wanted[@]} -eq 0 ]] && exit 0

missing=()
for name in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$name")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "install-deps.sh: these packages are missing: ${missing[*]}" >&2
        echo "Install them as root (apt-get install ...), or install sudo, then run again." >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
