#!/bin/sh
# The cache build dialog on a share that answers each file call 2 s late
# (or after the given milliseconds): the longest pause of the window's event
# loop while it counts, loads the map's tiles, pans and clears the local
# cache (aim: under 50 ms), beside the same steps without delay.
#   bench/slowshare.sh [DELAY_MS] [--check]   (--check: exit 1 when an aim is missed)
set -eu
cd "$(dirname "$0")/.."
DELAY=2000
for arg in "$@"; do
    case $arg in
    --check) export ORBANA_BENCH_CHECK=1 ;;
    *) DELAY=$arg ;;
    esac
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target orbana_bench_slowshare >/dev/null
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1400x900x24" ./build/bench/orbana_bench_slowshare "$DELAY"
else
    ./build/bench/orbana_bench_slowshare "$DELAY"
fi
