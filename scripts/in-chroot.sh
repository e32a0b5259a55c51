#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on a fresh Debian machine of another release: a minimal chroot made with
# debootstrap from the registry that this machine's apt uses, with a copy of the project tree of
# its own (the files git tracks and the new ones it does not ignore, no build folders).
#
#   scripts/in-chroot.sh RELEASE [COMMAND...]     e.g. scripts/in-chroot.sh trixie
#
# COMMAND runs as root in the copy, `bash scripts/test.sh` unless given. The chroot gets /proc,
# /sys, /dev, /dev/pts, a /dev/shm of its own and this machine's resolver. However the run ends
# (the command's status, an error, Ctrl-C, SIGTERM, SIGHUP), what still runs in the chroot is
# ended, every mount is undone and the chroot is removed.
#
# GLOWDANCE_CHROOT_DIR=DIR keeps the chroot in DIR instead, to be used again by the next run
# (its packages stay, the project copy is made anew; the mounts are undone all the same).
# GLOWDANCE_CHROOT_CACHE=DIR keeps the downloaded packages in DIR between runs.
# GLOWDANCE_CHROOT_SHARE=DIR shows this machine's folder DIR in the chroot as /share, so that
# what the command writes there outlives the chroot (as the benchmarks' results do).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

if [[ $# -lt 1 || "$1" == -* ]]; then
    echo "usage: $0 RELEASE [COMMAND...]   (RELEASE: a Debian code name, such as trixie)" >&2
    exit 2
fi
release=$1
shift
command=("$@")
[[ ${#command[@]} -gt 0 ]] || command=(bash scripts/test.sh)
if [[ ! "$release" =~ ^[a-z]+$ ]]; then
    echo "in-chroot.sh: '$release' is not a Debian code name" >&2
    exit 2
fi
if [[ $(id -u) -ne 0 ]]; then
    echo "in-chroot.sh: making and entering a chroot needs root" >&2
    exit 1
fi

bash scripts/install-deps.sh scripts/packages/chroot.txt
# shellcheck source=scripts/apt-sources.sh
source scripts/apt-sources.sh

host_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(apt_sources | awk -v suite="$host_release" '$2 == suite { print $1; exit }')
if [[ -z "$host_release" || -z "$mirror" ]]; then
    echo "in-chroot.sh: no Debian archive for '$host_release' in this machine's apt sources" >&2
    exit 1
fi

root=
child=

mounts_below() {
    findmnt -rn -o TARGET | awk -v root="$root" 'index($0, root "/") == 1' | sort -r
}

# Ends every process whose root is the chroot: politely, then for good.
end_processes() {
    local signal pids pid link tries
    for signal in TERM KILL; do
        for tries in $(seq 50); do
            pids=()
            for pid in /proc/[0-9]*; do
                link=$(readlink "$pid/root" 2>/dev/null) || continue
                [[ "$link" == "$root" || "$link" == "$root"/* ]] && pids+=("${pid#/proc/}")
            done
            [[ ${#pids[@]} -eq 0 ]] && return 0
            [[ $tries -eq 1 ]] && kill -s "$signal" "${pids[@]}" 2>/dev/null || true
            sleep 0.1
        done
    done
    echo "in-chroot.sh: processes in the chroot outlived SIGKILL: ${pids[*]}" >&2
}

cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    set +e
    [[ -n "$root" ]] || exit "$status"
    [[ -n "$child" ]] && kill -s TERM -- "-$child" 2>/dev/null
    end_processes
    local target
    while read -r target; do
        [[ -n "$target" ]] || continue
        umount "$target" 2>/dev/null || umount --lazy "$target"
    done < <(mounts_below)
    local left
    left=$(mounts_below)
    if [[ -n "$left" ]]; then
        echo "in-chroot.sh: still mounted, the chroot $root is left as it is:" >&2
        echo "$left" >&2
        exit 1
    fi
    if [[ $keep -eq 0 ]]; then
        rm -rf --one-file-system "$root"
    else
        rm -rf --one-file-system "$root/src"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

started=$SECONDS
if [[ -n "${GLOWDANCE_CHROOT_DIR:-}" ]]; then
    mkdir -p "$GLOWDANCE_CHROOT_DIR"
    keep=1
    root=$(realpath "$GLOWDANCE_CHROOT_DIR")
    if [[ "$root" == / ]]; then
        root=
        echo "in-chroot.sh: GLOWDANCE_CHROOT_DIR names this machine's root" >&2
        exit 2
    fi
else
    root=$(mktemp -d "${TMPDIR:-/var/tmp}/glowdance-$release-XXXXXX")
    # The chroot's / is this folder: readable by all, as a root folder is, for apt's and the
    # tests' unprivileged users.
    chmod 755 "$root"
    keep=0
fi
cache=${GLOWDANCE_CHROOT_CACHE:+$(mkdir -p "$GLOWDANCE_CHROOT_CACHE" && realpath "$GLOWDANCE_CHROOT_CACHE")}

# Runs a command in a process group of its own, which the traps end, and waits for it: in the
# background, so that a signal reaches the traps at once rather than when the command is over.
run() {
    setsid "$@" </dev/null &
    child=$!
    local status=0
    wait "$child" || status=$?
    child=
    return "$status"
}

# Binds the host's `source` at `target` in the chroot (a file system type instead of a source
# mounts a new one).
attach() {
    local kind=$1 source=$2 target=$root/$3
    mkdir -p "$target"
    if [[ "$kind" == bind ]]; then
        mount --bind "$source" "$target"
    else
        mount -t "$kind" "$source" "$target"
    fi
}

if [[ ! -x "$root/usr/bin/apt-get" ]]; then
    echo "== making a Debian $release chroot from $mirror"
    log=$(mktemp)
    if ! run debootstrap --variant=minbase ${cache:+--cache-dir="$cache"} "$release" "$root" \
        "$mirror" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        rm -f "$log"
        echo "in-chroot.sh: debootstrap failed" >&2
        exit 1
    fi
    rm -f "$log"
fi
# The same archives as this machine's apt, for the other release.
apt_sources | awk -v from="$host_release" -v to="$release" '
    $2 == from || index($2, from "-") == 1 {
        suite = $2; sub("^" from, to, suite); $2 = suite; print "deb " $0 }' \
    >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"

attach proc proc proc
attach bind /sys sys
attach bind /dev dev
attach bind /dev/pts dev/pts
attach tmpfs tmpfs dev/shm
[[ -n "$cache" ]] && attach bind "$cache" var/cache/apt/archives
if [[ -n "${GLOWDANCE_CHROOT_SHARE:-}" ]]; then
    if [[ ! -d "$GLOWDANCE_CHROOT_SHARE" ]]; then
        echo "in-chroot.sh: GLOWDANCE_CHROOT_SHARE names no folder: $GLOWDANCE_CHROOT_SHARE" >&2
        exit 2
    fi
    attach bind "$(realpath "$GLOWDANCE_CHROOT_SHARE")" share
fi

# The project's files, as a git working tree of their own (the format check asks git for them).
rm -rf --one-file-system "$root/src"
mkdir -p "$root/src/glowdance"
git -C "$top" ls-files -z --cached --others --exclude-standard |
    (cd "$top" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
    tar -C "$top" --null -T - -cf - | tar -C "$root/src/glowdance" -xf -
git -C "$root/src/glowdance" init -q
git -C "$root/src/glowdance" add -A
echo "== the chroot was ready after $((SECONDS - started)) s"

ran=$SECONDS
echo "== in Debian $release: ${command[*]}"
status=0
run env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI="$CI"} \
    chroot "$root" /bin/sh -c 'cd /src/glowdance && exec "$@"' sh "${command[@]}" || status=$?
echo "== in Debian $release: the command ended with status $status after $((SECONDS - ran)) s"
exit "$status"
