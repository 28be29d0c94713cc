#!/usr/bin/env bash
# Installs the Debian package into a clean Debian 12 (bookworm) made with debootstrap, as a
# user would on a fresh machine (`apt-get install ./stickmend_*.deb`, which fetches the
# Depends from the mirror), and runs the programs there.
#
# The base system and the packages apt fetched are kept outside the repository, in
# $STICKMEND_TEST_CACHE (default /var/cache/stickmend-test): bookworm-base.tar and archives/.
# A run with both in place needs no network and takes seconds; the first run downloads the
# base system and the run-time libraries.
#
# usage: chroot_test.sh [DEB]   (without DEB, scripts/package.sh makes the package)
# Exit status 77 (skipped): not root, no network when something has to be fetched, no
# debootstrap, or debootstrap failed.
set -uo pipefail
skip() { echo "SKIP: $*"; exit 77; }
# How long each step took, for the log (nothing depends on it).
mark=$SECONDS
step() { echo "$1: $((SECONDS - mark)) s"; mark=$SECONDS; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cache=${STICKMEND_TEST_CACHE:-/var/cache/stickmend-test}
base_tar="$cache/bookworm-base.tar"
suite=bookworm

[ "$(id -u)" -eq 0 ] || skip "needs root for debootstrap and chroot"

# The Debian mirror of this machine's apt sources (deb822 or one-line form), else the default.
host_mirror() {
    local uri
    uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
          awk '/^URIs:/{u=$2} /^Suites:/{for(i=2;i<=NF;i++) if($i=="'$suite'") {print u; exit}}')
    [ -n "$uri" ] || uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
          awk '$1=="deb" && $0 ~ / '$suite' /{for(i=2;i<=NF;i++) if($i ~ /^[a-z]+:\/\//) {print $i; exit}}')
    echo "${uri:-http://deb.debian.org/debian}"
}
mirror=$(host_mirror)
mirror_host=$(sed -E 's|^[a-z]+://([^/:]+).*|\1|' <<<"$mirror")
# Whether the mirror answers; asked only when something has to be fetched.
network=
reachable() {
    if [ -z "$network" ]; then
        network=no
        timeout 10 bash -c "exec 3<>/dev/tcp/$mirror_host/80" 2>/dev/null && network=yes
    fi
    [ "$network" = yes ]
}

# Unmounts what is mounted below the folder $1, and removes the folder only when nothing is
# mounted there any more (never follow a mount into the host).
mounts_under() { awk -v w="$1/" 'index($2, w) == 1 {print $2}' /proc/self/mounts | sort -r; }
remove_chroot() {
    for m in $(mounts_under "$1"); do
        umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null
    done
    if [ -n "$(mounts_under "$1")" ]; then
        echo "left $1 in place: something is still mounted there"
    else
        rm -rf --one-file-system "$1"
    fi
}
# What a killed run (SIGKILL, a power cut) left behind goes first.
for old in /var/tmp/stickmend-chroot.*; do
    [ -d "$old" ] || continue
    pid=$(cat "$old/pid" 2>/dev/null)
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && continue
    remove_chroot "$old"
done
work=$(mktemp -d /var/tmp/stickmend-chroot.XXXXXX)
echo $$ >"$work/pid"
root="$work/root"
# On every way out: /proc of the chroot unmounted, the chroot removed.
trap 'remove_chroot "$work"' EXIT
trap 'exit 130' INT TERM

# The base system: made once with debootstrap, then unpacked from the cache.
mkdir -p "$cache/archives"
exec 9>"$cache/lock"
flock 9
if [ ! -s "$base_tar" ]; then
    reachable || skip "no base system cached and $mirror_host cannot be reached"
    if ! dpkg -s debootstrap >/dev/null 2>&1; then
        { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap; } \
            >"$work/apt-host.log" 2>&1 || skip "debootstrap could not be installed"
    fi
    fresh="$work/fresh"
    # man-db belongs to every Debian system a user reads man pages on; it is not our Depends.
    if ! debootstrap --variant=minbase --include=man-db "$suite" "$fresh" "$mirror" >"$work/debootstrap.log" 2>&1; then
        tail -5 "$work/debootstrap.log"
        skip "debootstrap failed"
    fi
    # The host's apt sources, and apt's lists fetched once, go into the cached base.
    rm -f "$fresh"/etc/apt/sources.list "$fresh"/etc/apt/sources.list.d/*
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && grep -q 'debian' "$f" && cp "$f" "$fresh/etc/apt/${f#/etc/apt/}"
    done
    mount -t proc proc "$fresh/proc"
    chroot "$fresh" apt-get update >"$work/apt-update.log" 2>&1
    updated=$?
    umount "$fresh/proc"
    [ $updated -eq 0 ] || { tail -5 "$work/apt-update.log"; skip "apt-get update failed in the new system"; }
    chroot "$fresh" apt-get clean
    tar -C "$fresh" -cf "$base_tar.part" . && mv "$base_tar.part" "$base_tar"
    rm -rf --one-file-system "$fresh"
    step "debootstrap"
fi
flock -u 9

# The package, made by the release script unless one is given.
deb=${1:-}
if [ -z "$deb" ]; then
    "$source_dir/scripts/package.sh" "$work/out" >"$work/package.log" 2>&1 \
        || { tail -20 "$work/package.log"; echo "FAIL: scripts/package.sh"; exit 1; }
    deb=$(ls "$work"/out/stickmend_*.deb)
    step "scripts/package.sh"
fi
[ -f "$deb" ] || { echo "FAIL: no package $deb"; exit 1; }
deb_name=$(basename "$deb")

# The system to install into: the base, or the base with what apt installed for the same
# Depends on an earlier run (the package itself removed again). apt resolves the Depends the
# same way every time, so that system holds exactly what a clean install would bring, and the
# run takes seconds instead of a minute of unpacking libraries. A new Depends line or a new
# base starts from the base again.
key=$( { dpkg-deb -f "$deb" Depends; stat -c '%s %Y' "$base_tar"; } | sha256sum | cut -c1-16)
deps_tar="$cache/bookworm-deps-$key.tar"
start_tar=$base_tar
[ -s "$deps_tar" ] && start_tar=$deps_tar
mkdir "$root"
tar -C "$root" -xf "$start_tar" || { echo "FAIL: cannot unpack $start_tar"; exit 1; }
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/stickmend-test-unsafe-io"
cp "$deb" "$root/tmp/"
step "unpacking $(basename "$start_tar")"

mount -t proc proc "$root/proc" || { echo "FAIL: cannot mount /proc in the chroot"; exit 1; }
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }

# The packages fetched by earlier runs are offered to apt (hard links, same file system when
# possible), and those this run fetches are kept for the next.
if [ "$start_tar" = "$base_tar" ]; then
    cp -l "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null ||
        cp "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null
fi
install_package() {
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "/tmp/$deb_name" \
        >"$work/apt-install.log" 2>&1
}
if ! install_package; then
    # The cached lists may name versions the mirror no longer has.
    grep -qE 'Failed to fetch|Unable to fetch|404' "$work/apt-install.log" || {
        tail -20 "$work/apt-install.log"; echo "FAIL: apt-get install ./$deb_name"; exit 1; }
    reachable || skip "run-time packages not cached and $mirror_host cannot be reached"
    in_root apt-get update >"$work/apt-update.log" 2>&1 || skip "apt-get update failed"
    install_package || { tail -20 "$work/apt-install.log"; echo "FAIL: apt-get install ./$deb_name"; exit 1; }
fi
step "apt-get install ./$deb_name"
for f in "$root"/var/cache/apt/archives/*.deb; do
    [ -e "$f" ] && [ ! -e "$cache/archives/${f##*/}" ] && { cp -l "$f" "$cache/archives/" 2>/dev/null || cp "$f" "$cache/archives/"; }
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # DESCRIPTION PATTERN COMMAND...: COMMAND succeeds and prints a line matching PATTERN
    local what=$1 pattern=$2 out
    shift 2
    out=$(in_root "$@" 2>&1) || { fail "$what: exit status $?: $out"; return; }
    grep -qE "$pattern" <<<"$out" || fail "$what printed: $out"
}
version=$(dpkg-deb -f "$deb" Version)
check "stickmend-cli --version" "^stickmend-cli $version\$" stickmend-cli --version
check "stickmend --version" "^Stickmend $version" env QT_QPA_PLATFORM=offscreen stickmend --version
check "man -w stickmend-cli" '^/usr/share/man/man1/stickmend-cli\.1\.gz$' man -w stickmend-cli
check "man stickmend" '^NAME' env MANWIDTH=80 man stickmend

# A small FAT volume, made on the host, read by the installed CLI.
if command -v mkfs.fat >/dev/null; then
    mkfs.fat -C -F 12 -n CHROOTTEST "$root/tmp/stick.img" 1440 >/dev/null
    check "stickmend-cli info" '^label: CHROOTTEST' stickmend-cli info /tmp/stick.img
    check "stickmend-cli info --json" '"fat_type":"FAT12"' stickmend-cli info --json /tmp/stick.img
else
    echo "mkfs.fat missing: stickmend-cli info not run"
fi

step "running the programs"
[ $failures -eq 0 ] || exit 1
echo "package installs and runs in a clean Debian 12: $deb_name (from $(basename "$start_tar"))"

# Keep the system with the Depends installed for the next run: the package purged, /proc
# unmounted, apt's downloads left out.
if [ "$start_tar" = "$base_tar" ]; then
    in_root apt-get purge -y stickmend >/dev/null 2>&1 &&
        in_root apt-get clean &&
        rm -f "$root/tmp/$deb_name" "$root/tmp/stick.img" "$root/etc/dpkg/dpkg.cfg.d/stickmend-test-unsafe-io" &&
        umount "$root/proc" &&
        flock 9 &&
        tar -C "$root" -cf "$deps_tar.part" . &&
        mv "$deps_tar.part" "$deps_tar" &&
        find "$cache" -maxdepth 1 -name 'bookworm-deps-*.tar' ! -name "${deps_tar##*/}" -delete
    rm -f "$deps_tar.part"
    step "keeping the system with the Depends installed"
fi
exit 0
