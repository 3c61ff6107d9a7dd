#!/bin/sh
# Installs every Debian package the editor and its tests need. Safe to run again:
# it only calls apt-get when something is missing, and stays quiet otherwise.
set -eu

PACKAGES="
build-essential cmake pkg-config bc python3
qt6-base-dev qt6-translations-l10n
libpugixml-dev libzip-dev zip unzip libpcre2-dev libcurl4-openssl-dev libssl-dev openssl
imagemagick
googletest libgtest-dev
libcpp-httplib-dev nginx-light tinyproxy curl
xvfb clang libclang-rt-14-dev
acl
g++-mingw-w64-x86-64-posix
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "Installiere fehlende Pakete:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
