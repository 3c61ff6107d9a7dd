#!/bin/sh
# Compiles every source of the program for Windows, syntax only, with the
# MinGW-w64 cross compiler against the same Qt, pugixml, PCRE2 and libcurl
# headers: a call that exists only on POSIX fails here. Stops at the first
# file with an error.
set -eu
cd "$(dirname "$0")/.."
CXX=${CXX_WINDOWS:-x86_64-w64-mingw32-g++-posix}
command -v "$CXX" >/dev/null || { echo "$CXX fehlt (Paket g++-mingw-w64-x86-64-posix)" >&2; exit 1; }
QT=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
# Only the library headers, never the Linux system headers around them.
INC=$(mktemp -d)
trap 'rm -rf "$INC"' EXIT
for h in pugixml.hpp pugiconfig.hpp pcre2.h zip.h zipconf.h; do
    ln -s "$(find /usr/include -maxdepth 2 -name "$h" | head -1)" "$INC/$h"
done
ln -s "$(dirname "$(find /usr/include -maxdepth 3 -name curl.h -path '*curl/*' | head -1)")" "$INC/curl"
N=0
# Given files alone when named, e.g. scripts/check-windows.sh src/app/Konsole.cpp
FILES=${*:-$(git ls-files 'src/*.cpp' 'tools/*.cpp')}
for f in $FILES; do
    if ! "$CXX" -std=c++17 -fsyntax-only -w -DORBANA_VERSION='"windows"' \
        -Isrc -I"$INC" -I"$QT" -I"$QT/QtCore" -I"$QT/QtGui" -I"$QT/QtWidgets" -I"$QT/QtNetwork" "$f"; then
        echo "Für Windows nicht übersetzbar: $f" >&2
        exit 1
    fi
    N=$((N + 1))
done
echo "Windows: $N Quelldateien übersetzbar (nur Syntax)."
