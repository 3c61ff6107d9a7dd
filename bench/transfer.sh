#!/bin/sh
# Tiles per second of the transfer engine against a local nginx, beside one
# curl process fetching the same list over one kept-alive connection; peak
# memory at two tile counts; the cost of one overlay composition.
set -eu
cd "$(dirname "$0")/.."
COUNT=${1:-5000}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target orbana_bench_transfer orbana_bench_dialog orbana-konfiguration >/dev/null
BENCH=./build/bench/orbana_bench_transfer

WORK=$(mktemp -d)
chmod 755 "$WORK"
trap 'kill $(cat "$WORK/nginx.pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$WORK"' EXIT
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
BASE="http://127.0.0.1:$PORT/"

# The tiles: one real 256x256 PNG under every path of the area.
convert -size 256x256 xc:red "$WORK/tile.png"
mkdir -p "$WORK/www"
$BENCH list "$BASE" "$COUNT" > "$WORK/list.txt"
while read -r p; do mkdir -p "$WORK/www/$(dirname "$p")"; done < "$WORK/list.txt"
while read -r p; do ln "$WORK/tile.png" "$WORK/www/$p"; done < "$WORK/list.txt"
mkdir -p "$WORK/www/16/34000" && cp "$WORK/tile.png" "$WORK/www/16/34000/22000.png" 2>/dev/null || true
convert -size 256x256 xc:'rgba(0,0,255,0.5)' "$WORK/www/16/34000/22001.png"

cat > "$WORK/nginx.conf" <<CONF
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/error.log;
events { worker_connections 64; }
http {
  access_log off;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$PORT; root $WORK/www; }
}
CONF
nginx -c "$WORK/nginx.conf"
sleep 0.5

# Baseline: one curl process, one connection, the same list.
sed "s|^\(.*\)$|url = \"$BASE\1\"\noutput = \"$WORK/curl/\1\"|" "$WORK/list.txt" > "$WORK/curl.conf"
START=$(date +%s.%N)
curl -s --create-dirs -K "$WORK/curl.conf"
END=$(date +%s.%N)
TILES=$(wc -l < "$WORK/list.txt")
CURL_RATE=$(echo "$TILES / ($END - $START)" | bc -l)
printf 'curl -K: %d tiles in %.2f s = %.0f tiles/s\n' "$TILES" "$(echo "$END - $START" | bc -l)" "$CURL_RATE"

ENGINE=$($BENCH run "$BASE" "$COUNT" "$WORK/engine")
echo "$ENGINE"
ENGINE_RATE=$(echo "$ENGINE" | sed -n 's/.*= \([0-9]*\) tiles\/s.*/\1/p')
printf 'ratio engine / curl: %.2f (aim: 0.9 or better)\n' "$(echo "$ENGINE_RATE / $CURL_RATE" | bc -l)"

# What an administrator runs: the command line on a program folder of its own.
mkdir -p "$WORK/prog"
cat > "$WORK/prog/orbana.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<Orbana version="4.7"><konfiguration><quonserver/></konfiguration><maps>
<map id="0"><name>Bench</name><osmserver>$BASE</osmserver><cache><lokal>$WORK/cli/</lokal></cache></map>
</maps></Orbana>
XML
AREA=$($BENCH area "$BASE" "$COUNT")
START=$(date +%s.%N)
ORBANA_PROGRAM_DIR="$WORK/prog" ./build/orbana-konfiguration --build-cache Bench --area "$AREA" --zoom 16 \
    --local-from-internet --yes > "$WORK/cli.log"
END=$(date +%s.%N)
CLI_RATE=$(echo "$TILES / ($END - $START)" | bc -l)
printf -- '--build-cache: %d tiles in %.2f s = %.0f tiles/s\n' "$TILES" "$(echo "$END - $START" | bc -l)" "$CLI_RATE"
printf 'ratio --build-cache / curl: %.2f (aim: 0.9 or better)\n' "$(echo "$CLI_RATE / $CURL_RATE" | bc -l)"

# The dialog with its progress window on the (offscreen) screen.
for N in 1 4; do
    T=$(./build/bench/orbana_bench_dialog "$BASE" "$AREA" 16 "$WORK/dialog$N" "$N" | tail -n 1)
    RATE=$(echo "$TILES / $T" | bc -l)
    printf 'dialog with progress window, %d in flight: %.0f tiles/s, ratio to curl -K: %.2f (aim: 0.9 or better)\n' \
        "$N" "$RATE" "$(echo "$RATE / $CURL_RATE" | bc -l)"
done

echo "memory at a fifth of the tiles:"
$BENCH run "$BASE" "$((COUNT / 5))" "$WORK/engine2"
$BENCH overlay "$BASE" 20
