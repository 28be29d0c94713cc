#!/usr/bin/env bash
# Installs an already built tree into a DESTDIR (nothing is rebuilt) and checks what a
# desktop expects there: programs, help, icons, desktop entry, AppStream data, man pages
# and the bash completion, with the validators of those formats.
# usage: install_test.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: install_test.sh BUILD_DIR}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! DESTDIR="$dest" cmake --install "$build" --prefix /usr >"$dest.log" 2>&1; then
    cat "$dest.log"; rm -f "$dest.log"
    echo "FAIL: cmake --install"; exit 1
fi
rm -f "$dest.log"
root="$dest/usr"

for f in bin/stickmend bin/stickmend-cli; do
    [ -x "$root/$f" ] || fail "$f is missing or not executable"
done
for f in share/applications/stickmend.desktop \
         share/metainfo/org.stickmend.Stickmend.metainfo.xml \
         share/icons/hicolor/scalable/apps/stickmend.svg \
         share/man/man1/stickmend.1.gz share/man/man1/stickmend-cli.1.gz \
         share/bash-completion/completions/stickmend-cli \
         share/stickmend/help/Stickmendhelp.html \
         share/stickmend/screenshots/main-deleted-files.png; do
    [ -s "$root/$f" ] || fail "$f is missing or empty"
done

# PNG icons: the size in the folder name is the size in the picture's header.
for size in 16 22 24 32 48 64 128 256; do
    png="$root/share/icons/hicolor/${size}x${size}/apps/stickmend.png"
    if [ ! -s "$png" ]; then fail "${size}x${size} icon is missing"; continue; fi
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    w=$(od -An -tu1 -j16 -N4 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
    h=$(od -An -tu1 -j20 -N4 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
    [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "${size}x${size} icon is ${w}x${h}"
done

# The desktop entry and the AppStream data pass their validators (hints and infos allowed).
out=$(desktop-file-validate "$root/share/applications/stickmend.desktop" 2>&1) \
    || fail "desktop-file-validate: $out"
grep -E '(error|warning):' <<<"$out" && fail "desktop-file-validate warns"
out=$(appstreamcli validate --no-net "$root/share/metainfo/org.stickmend.Stickmend.metainfo.xml" 2>&1) \
    || fail "appstreamcli validate: $out"
grep -E '^[EW]:' <<<"$out" && fail "appstreamcli validate warns"
# Every screenshot the metainfo names is one of the program's pictures.
for shot in $(grep -o 'screenshots/[a-z-]*\.png' "$root/share/metainfo/org.stickmend.Stickmend.metainfo.xml"); do
    [ -s "$root/share/stickmend/$shot" ] || fail "metainfo names $shot, which is not installed"
done

# The man pages render without a single warning (checked on the sources), and are installed
# compressed as Debian does: gzip -9n, so no file name and no time stamp in the header (flags
# byte 0, time 0), holding exactly the source.
for page in stickmend stickmend-cli; do
    out=$(LC_ALL=C.UTF-8 groff -ww -man -z "$source_dir/dist/$page.1" 2>&1)
    [ -z "$out" ] || fail "groff warns on $page.1: $out"
    gz="$root/share/man/man1/$page.1.gz"
    [ -e "$root/share/man/man1/$page.1" ] && fail "$page.1 is installed uncompressed too"
    [ -s "$gz" ] || continue
    [ "$(od -An -tx1 -N8 "$gz" | tr -d ' \n')" = 1f8b080000000000 ] \
        || fail "$page.1.gz is not gzip -n (header $(od -An -tx1 -N8 "$gz"))"
    gzip -dc "$gz" | cmp -s - "$source_dir/dist/$page.1" || fail "$page.1.gz does not hold dist/$page.1"
    out=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$gz" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man -l warns on $page.1.gz: $out"
    MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$gz" 2>/dev/null | grep -q '^NAME' || fail "man -l does not render $page.1.gz"
done
# Every command the CLI knows has its place in the man page and the completion.
commands=$("$root/bin/stickmend-cli" --help | awk '/^  [a-z]+ /{print $1}')
[ -n "$commands" ] || fail "stickmend-cli --help lists no commands"
for c in $commands; do
    grep -q "^\.BI\? $c\b" "$source_dir/dist/stickmend-cli.1" || fail "man page lacks the command $c"
    grep -qw "$c" "$root/share/bash-completion/completions/stickmend-cli" || fail "completion lacks $c"
done

# The completion completes commands and options.
if [ -r /usr/share/bash-completion/bash_completion ]; then
    got=$(bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_WORDS=(stickmend-cli sa); COMP_CWORD=1; COMP_LINE="stickmend-cli sa"; COMP_POINT=${#COMP_LINE}
        _stickmend_cli stickmend-cli sa stickmend-cli; echo "${COMPREPLY[*]}"
        COMP_WORDS=(stickmend-cli save --rep); COMP_CWORD=2; COMP_LINE="stickmend-cli save --rep"; COMP_POINT=${#COMP_LINE}
        _stickmend_cli stickmend-cli --rep save; echo "${COMPREPLY[*]}"
    ' _ "$root/share/bash-completion/completions/stickmend-cli" 2>&1)
    [ "$got" = $'save\n--replace' ] || fail "completion gave: $got"
else
    bash -n "$root/share/bash-completion/completions/stickmend-cli" || fail "completion does not parse"
fi

# The installed programs answer --version.
"$root/bin/stickmend-cli" --version | grep -q '^stickmend-cli [0-9]' || fail "stickmend-cli --version"
QT_QPA_PLATFORM=offscreen "$root/bin/stickmend" --version | grep -q '^Stickmend [0-9]' || fail "stickmend --version"

[ $failures -eq 0 ] && echo "install tree OK"
exit $((failures > 0))
