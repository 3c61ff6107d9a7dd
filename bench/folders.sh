#!/bin/sh
# Copying the server cache into the local cache and clearing a cache, as
# --build-cache --local-from-server and --clear-local do, on small tiles
# (10^5 by default), beside cp -a, rsync -a (where installed) and rm -rf on
# the same files. Rounds interleaved, medians; ratio = reference time / ours.
#   bench/folders.sh [FILES] [ROUNDS] [--check]   (--check: exit 1 below 0.9)
set -eu
cd "$(dirname "$0")/.."
. bench/gemeinsam.sh
COUNT=${1:-100000}
ROUNDS=${2:-3}
CHECK=${3:-}
bauen orbana-konfiguration

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# A server cache of small whole PNGs in z/x/y folders, 250 rows per column.
convert -size 16x16 xc:red -depth 8 "$WORK/tile.png"
python3 - "$WORK/server" "$COUNT" "$WORK/tile.png" <<'PY'
import os, sys
root, count, tile = sys.argv[1], int(sys.argv[2]), open(sys.argv[3], "rb").read()
for i in range(count):
    folder = os.path.join(root, "16", str(34000 + i // 250))
    if i % 250 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "%d.png" % (22000 + i % 250)), "wb") as f:
        f.write(tile)
PY
mkdir -p "$WORK/prog"
cat > "$WORK/prog/orbana.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<Orbana version="4.7"><konfiguration><quonserver/></konfiguration><maps>
<map id="0"><name>Bench</name><osmserver>http://127.0.0.1:9/</osmserver><cache><server>$WORK/server/</server><lokal>$WORK/lokal/</lokal></cache></map>
</maps></Orbana>
XML
run() { # options -> seconds
    S=$(now)
    ORBANA_PROGRAM_DIR="$WORK/prog" $PROGRAM --build-cache Bench --area 50,8,50,8 --zoom 0 --yes "$@" \
        > "$WORK/run.log" 2>&1 || { cat "$WORK/run.log"; exit 1; }
    E=$(now)
    echo "$E - $S" | bc -l
}
timed() { S=$(now); "$@"; E=$(now); echo "$E - $S" | bc -l; }

RSYNC=$(command -v rsync || true)
for f in copy cp rsync clear rm; do : > "$WORK/$f.t"; done
R=0
while [ "$R" -lt "$ROUNDS" ]; do
    rm -rf "$WORK/lokal"
    run --local-from-server >> "$WORK/copy.t"
    [ "$(find "$WORK/lokal" -type f | wc -l)" = "$COUNT" ] || { echo "copy incomplete"; exit 1; }
    run --clear-local >> "$WORK/clear.t"
    rm -rf "$WORK/lokal"
    timed cp -a "$WORK/server" "$WORK/lokal" >> "$WORK/cp.t"
    timed rm -rf "$WORK/lokal" >> "$WORK/rm.t"
    if [ -n "$RSYNC" ]; then
        timed rsync -a "$WORK/server/" "$WORK/lokal/" >> "$WORK/rsync.t"
        rm -rf "$WORK/lokal"
    fi
    R=$((R + 1))
done
BELOW=0
line() { # label, ours, reference label, reference
    RATIO=$(echo "$4 / $2" | bc -l)
    OK=$(echo "$RATIO >= 0.9" | bc -l)
    [ "$OK" = 1 ] || BELOW=1
    printf '  %-26s %6.2f s   %-10s %6.2f s   ratio %.2f (aim 0.9%s)\n' "$1" "$2" "$3" "$4" "$RATIO" \
        "$([ "$OK" = 1 ] && echo ', reached' || echo ', below aim')"
}
echo "$COUNT small tiles; median of $ROUNDS interleaved rounds (ratio = reference time / ours):"
COPY=$(median < "$WORK/copy.t")
line "--local-from-server" "$COPY" "cp -a" "$(median < "$WORK/cp.t")"
[ -z "$RSYNC" ] || line "--local-from-server" "$COPY" "rsync -a" "$(median < "$WORK/rsync.t")"
line "--clear-local" "$(median < "$WORK/clear.t")" "rm -rf" "$(median < "$WORK/rm.t")"
[ "$CHECK" != --check ] || [ "$BELOW" = 0 ]
