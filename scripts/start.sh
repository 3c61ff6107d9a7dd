#!/bin/sh
# Installs what is missing, builds the editor and starts it.
# Extra arguments go to the program (for example -convert).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2
exec ./build/orbana-konfiguration "$@"
