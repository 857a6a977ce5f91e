#!/bin/sh
# Installs the Debian packages of deps/debian-packages.txt that are missing, on Debian 12 or 13.
# Idempotent: with everything present it touches neither apt's lists nor the system.
set -eu

list="$(dirname "$0")/debian-packages.txt"

installed() {
    case "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" in
        *" installed") return 0 ;;
        *) return 1 ;;
    esac
}

known() {
    apt-cache show "$1" >/dev/null 2>&1
}

# An entry A|B is present when the first of its names that is installed or that this
# release's registry has is installed: B installed does not stand for an A this release has.
missing=""
for entry in $(sed -e 's/#.*//' "$list"); do
    present=no
    for pkg in $(echo "$entry" | tr '|' ' '); do
        if installed "$pkg"; then
            present=yes
            break
        fi
        if known "$pkg"; then
            break
        fi
    done
    if [ $present = no ]; then
        missing="$missing $entry"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    run=""
else
    run="sudo"
fi

echo "deps: installing$missing" >&2
# Packages of another architecture (name:arch) need that architecture in dpkg's list.
for arch in $(printf '%s\n' $missing | tr '|' '\n' | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        $run dpkg --add-architecture "$arch"
    fi
done
$run apt-get update -q

# Of an entry's names, the first this release's registry has.
chosen=""
for entry in $missing; do
    pick=""
    for pkg in $(echo "$entry" | tr '|' ' '); do
        if [ -z "$pick" ] && apt-cache show "$pkg" >/dev/null 2>&1; then
            pick=$pkg
        fi
    done
    if [ -z "$pick" ]; then
        echo "deps: this release has none of $entry" >&2
        exit 1
    fi
    chosen="$chosen $pick"
done
$run env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $chosen
