#!/bin/sh
# A build a packager may make: Release (-O3) with warnings as errors, the client without its
# web view, where Qt WebEngine and Qt Quick cannot even be found. It builds, would package no
# kalvo-client-web (nor recommend it), and the window's tests of the Web tab and of the report
# pass with what needs the browser engine skipped.
# Usage: switches.sh SOURCE_DIR BUILD_DIR (the build goes to BUILD_DIR/switches)
set -eu
src=$1
root=$2/switches
rm -rf "$root"
trap 'rm -rf "$root"' EXIT

cmake -S "$src" -B "$root" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVO_WERROR=ON \
    -DKALVO_BUILD_WEB=OFF -DKALVO_BUILD_BENCH=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6WebEngineCore=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Quick=ON \
    >"$root.log" 2>&1 &&
    cmake --build "$root" --target kalvo-client kalvo-poll kalvo-sim rtu_web_test report_test \
        >>"$root.log" 2>&1 || {
    tail -n 60 "$root.log" >&2
    exit 1
}
rm -f "$root.log"
if find "$root" -name 'kalvo_web_view*.so' | grep -q .; then
    echo "a web view plugin was built with KALVO_BUILD_WEB=OFF" >&2
    exit 1
fi
grep -q 'set(CPACK_COMPONENTS_ALL "tools;client")' "$root/CPackConfig.cmake"
if grep -q 'CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS.*kalvo-client-web' "$root/CPackConfig.cmake"; then
    echo "the client still recommends kalvo-client-web" >&2
    exit 1
fi
QT_QPA_PLATFORM=offscreen ctest --test-dir "$root" -R '^(rtu_web_test|report_test)$' \
    --output-on-failure
echo "switches: Release with -Werror builds; the client without the web view builds and works"
