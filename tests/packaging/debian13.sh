#!/bin/sh
# The tools on Debian 13: built there (in a chroot that debootstrap makes from this machine's
# package registry) with warnings as errors, packaged, installed with apt, then the installed
# kalvo-poll reads this machine's kalvo-sim and prints the bytes this machine's kalvo-poll
# prints, this machine's kalvo-poll reads the installed kalvo-sim alike, and the installed
# kalvo-poll serves the module's metrics through Debian 13's HTTP library.
# Usage: debian13.sh SOURCE_DIR BUILD_DIR VERSION (the chroot is kept in BUILD_DIR/debian13 for
# the next run). Exits 77 (skipped) only when the registry cannot be reached.
set -eu
src=$1
build=$2
version=$3
root=$build/debian13
work=$(mktemp -d)
sim=
poll=
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
else
    as_root="sudo -n"
fi
cleanup() {
    kill $sim $poll 2>/dev/null || true
    if mountpoint -q "$root/proc"; then
        $as_root umount "$root/proc"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The registry this machine installs from (its Debian archive, not the security one).
mirror=${KALVO_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' |
    grep -v security | head -n 1)}
mirror=${mirror:-http://deb.debian.org/debian/}
if ! python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=20)' \
    "${mirror%/}/dists/trixie/Release" 2>/dev/null; then
    echo "SKIPPED: the package registry $mirror cannot be reached to make a Debian 13 chroot"
    exit 77
fi

packages=cmake,ninja-build,g++,pkg-config,libmicrohttpd-dev,help2man,dpkg-dev,file
if [ ! -e "$root/.complete" ]; then
    $as_root rm -rf "$root"
    $as_root debootstrap --variant=minbase --include=$packages trixie "$root" "$mirror" \
        >"$work/debootstrap.log" 2>&1 || {
        tail -n 30 "$work/debootstrap.log" >&2
        exit 1
    }
    $as_root touch "$root/.complete"
fi
$as_root mount -t proc proc "$root/proc"
# Word-split where used: a process started through it is the program itself (chroot execs).
in_root="$as_root chroot $root"

# The source as the working tree has it, without build folders or anything git ignores.
$as_root rm -rf "$root/src" "$root/build"
$as_root mkdir "$root/src"
git -C "$src" ls-files -z --cached --others --exclude-standard |
    (cd "$src" && xargs -0 tar -c -f - --no-recursion) | $as_root tar -x -f - -C "$root/src"
$in_root cmake -S /src -B /build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVO_WERROR=ON \
    -DKALVO_BUILD_GUI=OFF -DKALVO_BUILD_TESTS=OFF -DKALVO_BUILD_BENCH=OFF >"$work/build.log" 2>&1 &&
    $in_root cmake --build /build >>"$work/build.log" 2>&1 &&
    $in_root sh -c 'cd /build && cpack --config CPackConfig.cmake' >>"$work/build.log" 2>&1 || {
    tail -n 60 "$work/build.log" >&2
    exit 1
}
deb=/build/kalvo-tools_${version}_amd64.deb
$in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log" >&2
    exit 1
}
depends=$($in_root dpkg-deb -f "$deb" Depends)
case "$depends" in
    *libmicrohttpd12t64*) ;;
    *)
        echo "the Debian 13 package depends on '$depends', not on libmicrohttpd12t64" >&2
        exit 1
        ;;
esac

. "$src/tests/packaging/tools_peers.sh"
$as_root cp "$src/tests/e2e/data/fixed_image.txt" "$root/fixed_image.txt"
start_sim here "$src/tests/e2e/data/fixed_image.txt" "$build/tools/kalvo-sim/kalvo-sim"
poll_formats here "$build/tools/kalvo-poll/kalvo-poll"
poll_formats trixie-poll $in_root /usr/bin/kalvo-poll
stop_sim
same_outputs here trixie-poll
start_sim trixie-sim /fixed_image.txt $in_root /usr/bin/kalvo-sim
poll_formats trixie-sim "$build/tools/kalvo-poll/kalvo-poll"
same_outputs here trixie-sim

$in_root /usr/bin/kalvo-poll --tcp "127.0.0.1:$port" --interval 200 \
    --metrics-listen 127.0.0.1:0 2>"$work/endpoint.poll" &
poll=$!
wait_metrics_up "$work/endpoint.poll" "Debian 13"
kill -TERM $poll
wait $poll
poll=
stop_sim
echo "Debian 13: the tools build with -Werror, install with apt ($depends) and poll alike"
