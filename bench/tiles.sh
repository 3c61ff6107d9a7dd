#!/bin/sh
# Counting the whole world (aim: under 1 ms, no memory that grows with the
# count) and walking 10^6 and 10^7 tiles (memory must stay flat).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target orbana_bench_tiles >/dev/null
./build/bench/orbana_bench_tiles count
./build/bench/orbana_bench_tiles walk 1000000
./build/bench/orbana_bench_tiles walk 10000000
