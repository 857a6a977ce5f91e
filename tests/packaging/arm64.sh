#!/bin/sh
# The tools for 64-bit ARM: cross-built with Debian's cross compiler, the arm64 kalvo-poll
# reading the arm64 kalvo-sim under qemu-user prints the bytes the native pair prints and
# serves the module's metrics, and the arm64 package passes lintian with the native tools
# package's dependencies.
# Usage: arm64.sh SOURCE_DIR BUILD_DIR VERSION (the cross build goes to BUILD_DIR/arm64)
set -eu
src=$1
build=$2
version=$3
cross=$build/arm64
work=$(mktemp -d)
sim=
poll=
# What is still running when the script ends, passed or not, must end with it: a leftover
# holds the test runner's output open.
trap 'kill $sim $poll 2>/dev/null || true; rm -rf "$work"' EXIT

cmake -S "$src" -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux-gnu.cmake" \
    -DKALVO_BUILD_GUI=OFF -DKALVO_BUILD_TESTS=OFF -DKALVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$cross" >/dev/null

. "$src/tests/packaging/tools_peers.sh"
image=$src/tests/e2e/data/fixed_image.txt
native_tools=$build/tools
arm64_tools=$cross/tools
emulator="qemu-aarch64 -L /"

start_sim native "$image" "$native_tools/kalvo-sim/kalvo-sim"
poll_formats native "$native_tools/kalvo-poll/kalvo-poll"
stop_sim
start_sim arm64 "$image" $emulator "$arm64_tools/kalvo-sim/kalvo-sim"
poll_formats arm64 $emulator "$arm64_tools/kalvo-poll/kalvo-poll"
stop_sim
same_outputs native arm64
file "$cross/tools/kalvo-poll/kalvo-poll" | grep -q "ARM aarch64"

# The metrics endpoint of the arm64 kalvo-poll, polling the native kalvo-sim.
start_sim endpoint "$image" "$native_tools/kalvo-sim/kalvo-sim"
$emulator "$arm64_tools/kalvo-poll/kalvo-poll" --tcp "127.0.0.1:$port" \
    --interval 200 --metrics-listen 127.0.0.1:0 2>"$work/endpoint.poll" &
poll=$!
wait_metrics_up "$work/endpoint.poll" arm64
kill -TERM $poll
wait $poll
stop_sim

(cd "$cross" && cpack --config CPackConfig.cmake -B "$work/arm64-package" >/dev/null)
(cd "$build" && cpack --config CPackConfig.cmake -D CPACK_COMPONENTS_ALL=tools \
    -B "$work/native-package" >/dev/null)
arm64=$work/arm64-package/kalvo-tools_${version}_arm64.deb
lintian --fail-on error,warning "$arm64"
native=$(dpkg-deb -f "$work/native-package/kalvo-tools_${version}_amd64.deb" Depends)
if [ "$(dpkg-deb -f "$arm64" Depends)" != "$native" ]; then
    echo "arm64 tools depend on '$(dpkg-deb -f "$arm64" Depends)', amd64 ones on '$native'" >&2
    exit 1
fi
echo "arm64 tools: same output under qemu, package clean"
