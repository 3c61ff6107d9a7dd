#!/bin/sh
# Cache builds through --build-cache against a server that answers each tile
# after 50 ms, at 1, 4 and 8 parallel downloads, each beside curl --parallel
# with the same list in the same run; then the same server with one fault in
# 50 first requests; the overlay map set at 1 and 4 tiles in flight;
# peak memory of a small and a huge (cancelled) build.
#   bench/parallel.sh [TILES] [--check]   (ROUNDS=3, CONNECTIONS="1 4 8"; --check: exit 1 below an aim)
set -eu
cd "$(dirname "$0")/.."
. bench/gemeinsam.sh
COUNT=${1:-2000}
CHECK=${2:-}
bauen orbana_bench_transfer orbana-konfiguration

WORK=$(mktemp -d)
trap 'kill $SERVER 2>/dev/null || true; rm -rf "$WORK"' EXIT

start_server() { # delay, fault-every, further options
    rm -f "$WORK/port.tmp"
    python3 bench/slow_tile_server.py --delay-ms "$1" --fault-every "$2" ${3:-} > "$WORK/port.tmp" &
    SERVER=$!
    until grep -q '^[0-9][0-9]*$' "$WORK/port.tmp" 2>/dev/null; do sleep 0.1; done
    BASE="http://127.0.0.1:$(cat "$WORK/port.tmp")/"
}


# A program folder whose map set "Bench" uses the server; local cache in $1.
program_folder() {
    mkdir -p "$WORK/prog"
    cat > "$WORK/prog/orbana.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<Orbana version="4.7"><konfiguration><quonserver/></konfiguration><maps>
<map id="0"><name>Bench</name><osmserver>$BASE</osmserver>${2:-}<cache><lokal>$1/</lokal></cache></map>
</maps></Orbana>
XML
}

build() { # cache folder, connections, extra xml -> seconds
    rm -rf "$1"
    program_folder "$1" "${3:-}"
    S=$(now)
    ORBANA_PROGRAM_DIR="$WORK/prog" $PROGRAM --build-cache Bench --area "$AREA" --zoom 16 --local-from-internet \
        --yes --connections "$2" > "$WORK/build.log" 2>&1 || { cat "$WORK/build.log"; exit 1; }
    E=$(now)
    echo "$E - $S" | bc -l
}

ROUNDS=${ROUNDS:-3}
start_server 50 0
AREA=$($BENCH area "$BASE" "$COUNT")
$BENCH list "$BASE" "$COUNT" > "$WORK/list.txt"
TILES=$(wc -l < "$WORK/list.txt")
sed "s|^\(.*\)$|url = \"$BASE\1\"\noutput = \"$WORK/curl/\1\"|" "$WORK/list.txt" > "$WORK/curl.conf"
# What one answer takes on a kept-alive connection, the first (with the
# connection's set-up) left out: it should be the delay and no more.
head -n 6 "$WORK/list.txt" | sed "s|^\(.*\)$|url = \"$BASE\1\"\noutput = \"/dev/null\"|" > "$WORK/six.conf"
ANSWER=$(curl -s -K "$WORK/six.conf" -w '%{time_total}\n' | tail -n 5 | median)
printf 'server answering after 50 ms (measured: %.1f ms per answer on one connection), %d tiles, median of %d interleaved rounds:\n' \
    "$(echo "$ANSWER * 1000" | bc -l)" "$TILES" "$ROUNDS"
CONNECTIONS=${CONNECTIONS:-1 4 8}
for N in $CONNECTIONS; do : > "$WORK/curl.$N"; : > "$WORK/ours.$N"; done
R=0
while [ "$R" -lt "$ROUNDS" ]; do
    for N in $CONNECTIONS; do
        rm -rf "$WORK/curl"
        S=$(now)
        curl -s --no-progress-meter --create-dirs --parallel --parallel-max "$N" -K "$WORK/curl.conf"
        E=$(now)
        echo "$E - $S" | bc -l >> "$WORK/curl.$N"
        build "$WORK/cache$N" "$N" >> "$WORK/ours.$N"
    done
    R=$((R + 1))
done
BELOW=0
SEQ=
for N in $CONNECTIONS; do
    CURL=$(echo "$TILES / $(median < "$WORK/curl.$N")" | bc -l)
    RATE=$(echo "$TILES / $(median < "$WORK/ours.$N")" | bc -l)
    RATIO=$(echo "$RATE / $CURL" | bc -l)
    erreicht "$RATIO" 0.9 || BELOW=1
    [ -n "$SEQ" ] || SEQ=$RATE
    printf '  %d in flight: --build-cache %.1f tiles/s, curl --parallel-max %d %.1f tiles/s, ratio %.2f (aim 0.9%s); %.1fx the rate at %s in flight\n' \
        "$N" "$RATE" "$N" "$CURL" "$RATIO" "$(ziel_text "$RATIO" 0.9)" "$(echo "$RATE / $SEQ" | bc -l)" \
        "$(echo "$CONNECTIONS" | cut -d' ' -f1)"
done
kill $SERVER

start_server 50 50
T=$(build "$WORK/faults" 8)
BAD=$(python3 -c '
import sys
bad = 0
for p in open(sys.argv[1]).read().split():
    try:
        data = open(sys.argv[2] + "/" + p, "rb").read()
        # the server sends each tile as a whole PNG that carries its path
        ok = (data.startswith(b"\x89PNG\r\n\x1a\n") and data.endswith(b"IEND\xaeB`\x82")
              and b"Kachel\0/" + p.encode() + b"." * 300 in data)
    except OSError:
        ok = False
    bad += not ok
print(bad)' "$WORK/list.txt" "$WORK/faults")
printf 'one fault in 50 first requests, N=8: completed in %.1f s, %d of %d tiles wrong; %s\n' "$T" "$BAD" "$TILES" \
    "$(grep -h 'erneut' "$WORK/build.log" || echo 'no retry reported')"
kill $SERVER

# Overlay: two requests and one composition per tile.
convert -size 256x256 xc:red "$WORK/red.png"
start_server 0 0 "--png $WORK/red.png"
OVERLAY="<overlay>$BASE</overlay>"
COUNT_OV=500
AREA=$($BENCH area "$BASE" "$COUNT_OV")
OV_TILES=$($BENCH list "$BASE" "$COUNT_OV" | wc -l)
T1=$(build "$WORK/ov1" 1 "$OVERLAY")
T4=$(build "$WORK/ov4" 4 "$OVERLAY")
printf 'overlay map set, %d tiles: 1 in flight %.1f tiles/s, 4 in flight %.1f tiles/s (%.1fx)\n' \
    "$OV_TILES" "$(echo "$OV_TILES / $T1" | bc -l)" "$(echo "$OV_TILES / $T4" | bc -l)" "$(echo "$T1 / $T4" | bc -l)"

# Memory: a small build, and a world-sized one cancelled after 20,000 tiles.
AREA=$($BENCH area "$BASE" 10000)
program_folder "$WORK/mem1"
/usr/bin/time -f '10^4 tiles: peak memory %M KiB' env ORBANA_PROGRAM_DIR="$WORK/prog" $PROGRAM --build-cache Bench \
    --area "$AREA" --zoom 16 --local-from-internet --yes --connections 8 > /dev/null
program_folder "$WORK/mem2"
AREA=$($BENCH area "$BASE" 1000000)
ORBANA_PROGRAM_DIR="$WORK/prog" /usr/bin/time -o "$WORK/mem2.time" \
    -f '10^6 tiles (cancelled after 20,000): peak memory %M KiB' \
    $PROGRAM --build-cache Bench --area "$AREA" --zoom 16 --local-from-internet --yes --connections 8 \
    > /dev/null 2> "$WORK/mem2.err" &
TIMER=$!
while [ "$(find "$WORK/mem2" -name '*.png' 2>/dev/null | wc -l)" -lt 20000 ]; do sleep 0.2; done
# The cancel goes to the program this script started (the child of its
# time) and to nothing else on the machine. SIGTERM, as a service manager
# would send it: a program started in the background ignores SIGINT.
kill -TERM $(pgrep -P "$TIMER") 2>/dev/null || true
wait $TIMER || true
grep 'peak memory' "$WORK/mem2.time"
[ "${CHECK:-}" != --check ] || [ "$BELOW" = 0 ]
