#!/bin/sh
# Builds anyone can check: the tools and the core they use, built as a Debian package is
# (optimised, with debug information, then stripped) twice from one source in two folders of
# different names, give the same kalvo-tools package byte for byte.
# Usage: reproducible.sh SOURCE_DIR BUILD_DIR VERSION (the builds go to BUILD_DIR/repro)
set -eu
src=$1
build=$2
version=$3
root=$build/repro
rm -rf "$root"
mkdir -p "$root"
trap 'rm -rf "$root"' EXIT

# $1 the folder, $2 the build type.
build_tools() {
    cmake -S "$src" -B "$root/$1" -G Ninja -DCMAKE_BUILD_TYPE="$2" -DKALVO_WERROR=ON \
        -DKALVO_BUILD_GUI=OFF -DKALVO_BUILD_TESTS=OFF -DKALVO_BUILD_BENCH=OFF >/dev/null
    cmake --build "$root/$1" >"$root/$1.log" 2>&1 || {
        cat "$root/$1.log" >&2
        exit 1
    }
}

for folder in a folder-of-another-length; do
    build_tools $folder RelWithDebInfo
    (cd "$root/$folder" && cpack --config CPackConfig.cmake >/dev/null)
done
deb=kalvo-tools_${version}_amd64.deb
first=$root/a/$deb
second=$root/folder-of-another-length/$deb
if ! cmp "$first" "$second"; then
    for package in "$first" "$second"; do
        mkdir -p "$package.d"
        dpkg-deb -R "$package" "$package.d"
    done
    diff -r "$first.d" "$second.d" >&2 || true
    echo "two builds of one source made different packages" >&2
    exit 1
fi
echo "reproducible: $deb the same from two folders"
