#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those that are missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libblkid-dev libjpeg62-turbo-dev libpng-dev libexif-dev zlib1g-dev libgtest-dev libgmock-dev
          dosfstools mtools sleuthkit fdisk gdisk util-linux mount e2fsprogs ccache
          qt6-base-dev qt6-svg-dev libqt6svg6 qt6-l10n-tools xvfb xauth fonts-noto-cjk
          desktop-file-utils appstream groff-base man-db bash-completion
          dbus-daemon dbus-bin python3-dbusmock libheif-examples)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
