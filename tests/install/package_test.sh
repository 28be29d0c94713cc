#!/usr/bin/env bash
# Makes the Debian package from an already built tree with CPack (nothing is rebuilt) and
# checks it with dpkg-deb: its control fields, that every library the programs load comes
# from a package it depends on, that no build tool is among them, and its file list.
# usage: package_test.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: package_test.sh BUILD_DIR}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
    cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1
fi
debs=("$out"/stickmend_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single stickmend_*.deb"; exit 1; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = stickmend ] || fail "Package is '$(field Package)'"
[ -n "$(field Version)" ] || fail "no Version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
# The package names of Depends, one a line.
depends_names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
depends_on() { grep -qxF "$1" <<<"$depends_names"; }
for p in libqt6widgets6 libqt6svg6 libblkid1 libjpeg62-turbo libpng16-16 zlib1g qt6-qpa-plugins; do
    depends_on "$p" || fail "Depends lacks $p: $depends"
done
grep -qE -- '-dev\b|build-essential|cmake|ninja|g\+\+|gcc' <<<"$depends" && fail "Depends names build tools: $depends"

# Every library the installed programs need belongs to a package named in Depends (or one
# those packages bring: Qt Widgets brings Qt Gui and Core, Qt Gui the OpenGL dispatch
# libraries that linking Qt Gui names). The sanitizer runtimes of a
# test build are not the shipped program's.
unpacked="$out/root"
dpkg-deb -x "$deb" "$unpacked"
brought="libqt6gui6 libqt6core6 libgcc-s1 libglx0 libopengl0"
for exe in "$unpacked/usr/bin/stickmend" "$unpacked/usr/bin/stickmend-cli"; do
    for lib in $(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        case "$lib" in libasan.so* | libubsan.so*) continue ;; esac
        path=$(ldconfig -p | awk -v l="$lib" '$1 == l {print $NF; exit}')
        [ -n "$path" ] || { fail "$lib of $(basename "$exe") is not on this machine"; continue; }
        pkg=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null)
        pkg=${pkg%%:*}
        [ -n "$pkg" ] || { fail "no package owns $path"; continue; }
        depends_on "$pkg" || grep -qw -- "$pkg" <<<"$brought" \
            || fail "$(basename "$exe") needs $lib from $pkg, which Depends does not name"
    done
done

# The package holds what `cmake --install` puts under /usr.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/stickmend ./usr/bin/stickmend-cli \
         ./usr/share/applications/stickmend.desktop \
         ./usr/share/metainfo/org.stickmend.Stickmend.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/stickmend.svg \
         ./usr/share/icons/hicolor/48x48/apps/stickmend.png \
         ./usr/share/man/man1/stickmend.1.gz ./usr/share/man/man1/stickmend-cli.1.gz \
         ./usr/share/bash-completion/completions/stickmend-cli \
         ./usr/share/stickmend/help/Stickmendhelp.html; do
    grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
grep -v '^\./usr/' <<<"$contents" | grep -v '^\./$' && fail "the package has files outside /usr"
grep -E '^\./usr/share/man/.*\.[0-9]$' <<<"$contents" && fail "the package has uncompressed man pages"
grep -q 'svg_to_png' <<<"$contents" && fail "the package holds the build's icon tool"

[ $failures -eq 0 ] && echo "package OK: $(basename "$deb")"
exit $((failures > 0))
