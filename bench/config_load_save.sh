#!/bin/sh
# Load and save times of a configuration file with 1,000 map sets (aim: below 50 ms each).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target orbana_bench_config >/dev/null
./build/bench/orbana_bench_config "${1:-1000}"
