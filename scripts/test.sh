#!/bin/sh
# Installs what is missing, checks that every source compiles for Windows,
# builds the editor with its tests and runs every test: the normal build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and every fuzz target over its seed corpus.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

echo "== Every source compiles for Windows (syntax only)"
./scripts/check-windows.sh

echo "== Build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBANA_WERROR=ON >/dev/null
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBANA_SANITIZE=ON -DORBANA_WERROR=ON >/dev/null
cmake --build build-asan -j2
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j2

echo "== Fuzz targets over their seed corpus"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBANA_FUZZ=ON -DORBANA_WERROR=ON \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j2
for target in config_load map_element ini_import numbers tiles; do
    ./build-fuzz/fuzz/fuzz_$target -runs=0 fuzz/corpus/$target
done
echo "Alle Tests bestanden."
