#!/bin/sh
# The installable application as a distribution would check it: the desktop entry, the
# AppStream metadata, the installed files, each program's --version, and lintian on the
# Debian package. Usage: check.sh SOURCE_DIR BUILD_DIR VERSION
set -eu
src=$1
build=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

desktop-file-validate "$src/packaging/org.kalvo.Client.desktop"
for config in prometheus-kalvo.yml prometheus-kalvo-probe.yml; do
    promtool check config "$src/packaging/$config" >/dev/null
done
promtool check rules "$src/packaging/kalvo-alerts.yml" >/dev/null
promtool test rules "$src/tests/packaging/alerts_test.yml" >/dev/null
appstreamcli validate --no-net "$build/packaging/org.kalvo.Client.metainfo.xml"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . \( -type f -o -type l \) | sort) >"$work/files.txt"
diff -u "$src/tests/packaging/expected-files.txt" "$work/files.txt"
# Nothing installed names the folders it was built from.
if grep -rlF -e "$build" -e "$src" "$work/prefix"; then
    echo "the files above name the build or source folder" >&2
    exit 1
fi
# The service names the program where it was installed, and is hardened.
unit="$work/prefix/lib/systemd/system/kalvo-poll.service"
grep -qx "ExecStart=$work/prefix/bin/kalvo-poll .*" "$unit"
systemd-analyze verify --man=no "$unit"
systemd-analyze security --offline=yes --threshold=20 "$unit" >/dev/null

# --version and --help answer, and say nothing else, without a display or a runtime folder.
for program in kalvo-client kalvo-poll kalvo-sim; do
    said=$(env -u DISPLAY -u XDG_RUNTIME_DIR "$work/prefix/bin/$program" --version 2>"$work/err")
    if [ "$said" != "$program $version" ] || [ -s "$work/err" ]; then
        echo "$program --version said '$said' and '$(cat "$work/err")'" >&2
        exit 1
    fi
    env -u DISPLAY -u XDG_RUNTIME_DIR "$work/prefix/bin/$program" --help >/dev/null 2>"$work/err"
    if [ -s "$work/err" ]; then
        echo "$program --help also said '$(cat "$work/err")'" >&2
        exit 1
    fi
done

# -v is --version for every program; a usage error says what is wrong and where to read more,
# not the whole usage.
for program in kalvo-client kalvo-poll kalvo-sim; do
    said=$(env -u DISPLAY "$work/prefix/bin/$program" -v)
    if [ "$said" != "$program $version" ]; then
        echo "$program -v said '$said'" >&2
        exit 1
    fi
done
for program in kalvo-poll kalvo-sim; do
    status=0
    "$work/prefix/bin/$program" --no-such-option 2>"$work/err" >/dev/null || status=$?
    if [ $status -ne 2 ] || [ "$(wc -l <"$work/err")" -ne 2 ] ||
        [ "$(tail -n 1 "$work/err")" != "Try '$program --help' for more information." ]; then
        echo "$program --no-such-option: exit $status, '$(cat "$work/err")'" >&2
        exit 1
    fi
done

# The shell completes the tools' options and their values.
complete_words() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "$function";
             printf "%s\n" "${COMPREPLY[@]}"' complete "$@" 2>/dev/null | sort | tr '\n' ' '
}
completions=$work/prefix/share/bash-completion/completions
poll=$work/prefix/bin/kalvo-poll
for case in "--format|csv json table " "--baud|19200 2400 4800 9600 " \
    "--record-split|day hour " "--wiring|1p 3p3w 3p4w undeclared "; do
    said=$(function=_kalvo_poll complete_words "$completions/kalvo-poll" "$poll" \
        "${case%%|*}" "")
    if [ "$said" != "${case#*|}" ]; then
        echo "kalvo-poll ${case%%|*} completes to '$said'" >&2
        exit 1
    fi
done
function=_kalvo_poll complete_words "$completions/kalvo-poll" "$poll" --tolerance "" |
    grep -q "nominal-voltage= " || { echo "kalvo-poll --tolerance completes no names" >&2; exit 1; }
function=_kalvo_poll complete_words "$completions/kalvo-poll" "$poll" --jo |
    grep -qx -- "--job " || { echo "kalvo-poll --jo does not complete to --job" >&2; exit 1; }
function=_kalvo_sim complete_words "$completions/kalvo-sim" "$work/prefix/bin/kalvo-sim" \
    --reverse-ct "" | grep -qx "L1 L2 L3 " || { echo "kalvo-sim --reverse-ct" >&2; exit 1; }

# Every option --help names is in the manual page's SYNOPSIS.
for program in kalvo-client kalvo-poll kalvo-sim; do
    zcat "$work/prefix/share/man/man1/$program.1.gz" | sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' |
        sed -e 's/\\f[A-Z]//g' -e 's/\\[,/&]//g' -e 's/\\-/-/g' >"$work/synopsis"
    env -u DISPLAY "$work/prefix/bin/$program" --help |
        grep -oE -- '(^|[][ (|,])--?[a-zA-Z][a-zA-Z0-9-]*' | sed 's/^[][ (|,]//' | sort -u |
        while read -r option; do
            if ! grep -qE -- "(^|[^a-zA-Z-])$option([^a-zA-Z-]|\$)" "$work/synopsis"; then
                echo "$program: the manual page's SYNOPSIS lacks $option" >&2
                exit 1
            fi
        done
done

(cd "$build" && cpack --config CPackConfig.cmake -B "$work/package" >/dev/null)
for package in kalvo-tools kalvo-client kalvo-client-web; do
    deb=$(ls "$work/package/${package}_${version}_"*.deb)
    lintian --fail-on error,warning "$deb"
done
# The tools install on a machine without a display: no Qt, no browser engine; the window
# without the browser engine, which comes with the web package.
refuses() {
    depends=$(dpkg-deb -f "$work/package/$1_${version}_"*.deb Depends)
    if echo "$depends" | grep -qiE "$2"; then
        echo "$1 depends on $2: $depends" >&2
        exit 1
    fi
}
refuses kalvo-tools 'qt|webengine'
refuses kalvo-client 'webengine'
dpkg-deb -f "$work/package/kalvo-client-web_${version}_"*.deb Depends | grep -q webengine
# The maintainer scripts, where the package may be installed here (as root, not installed
# already): installing enables the service, purging leaves no trace of it.
wants=/etc/systemd/system/multi-user.target.wants/kalvo-poll.service
if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W kalvo-tools >/dev/null 2>&1; then
    dpkg -i "$work/package/kalvo-tools_${version}_"*.deb >/dev/null
    enabled=$([ -L "$wants" ] && echo yes || echo no)
    dpkg --purge kalvo-tools >/dev/null
    if [ "$enabled" != yes ] || [ -e "$wants" ] || [ -L "$wants" ]; then
        echo "kalvo-poll.service: enabled on install: $enabled; link after purge: $(ls -l "$wants" 2>&1)" >&2
        exit 1
    fi
fi
echo "packaging checks passed"
