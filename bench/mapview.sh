#!/bin/sh
# Panning and zooming the cache build dialog's map over a local cache of
# 10^5 tiles (aim: a median frame of at most 16 ms). The tiles are 16 distinct
# PNGs, hard-linked into one area at levels 13, 14 and 15 (102,900 tiles).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target orbana_bench_mapview >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import os, subprocess, sys
work = sys.argv[1]
samples = []
for i in range(16):
    path = f"{work}/sample{i}.png"
    subprocess.run(["convert", "-size", "256x256", "-seed", str(i), "plasma:wheat-olivedrab", "-blur", "0x2",
                    "-colors", "48", path], check=True)
    samples.append(path)
count = 0
for z, side in ((15, 280), (14, 140), (13, 70)):
    shift = 15 - z
    for x in range(17100 >> shift, (17100 >> shift) + side):
        folder = f"{work}/cache/{z}/{x}"
        os.makedirs(folder)
        for y in range(11000 >> shift, (11000 >> shift) + side):
            os.link(samples[(x * 7 + y * 13) % 16], f"{folder}/{y}.png")
            count += 1
size = sum(os.path.getsize(s) for s in samples) // len(samples)
print(f"Lokaler Cache: {count} Tiles, im Mittel {size} Bytes")
PY
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1400x900x24" ./build/bench/orbana_bench_mapview "$work/cache" 15 17200 11100
else
    ./build/bench/orbana_bench_mapview "$work/cache" 15 17200 11100
fi
