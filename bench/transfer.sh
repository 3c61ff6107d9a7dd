#!/bin/sh
# Small tiles from a local nginx, like for like, rounds interleaved, medians:
# --build-cache at 1 tile in flight beside curl -K (one connection), at N in
# flight beside curl --parallel --parallel-max N, and the cache dialog with
# its progress window beside the same curl figures; then peak memory at two
# tile counts.
#   bench/transfer.sh [TILES] [ROUNDS] [--check]   (--check: exit 1 below an aim)
set -eu
cd "$(dirname "$0")/.."
. bench/gemeinsam.sh
COUNT=${1:-10000}
ROUNDS=${2:-3}
CHECK=${3:-}
bauen orbana_bench_transfer orbana_bench_dialog orbana-konfiguration

WORK=$(mktemp -d)
chmod 755 "$WORK"
trap 'kill $(cat "$WORK/nginx.pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$WORK"' EXIT
PORT=$(free_port)
BASE="http://127.0.0.1:$PORT/"

# The tiles: one real 256x256 PNG under every path of the area.
convert -size 256x256 xc:red "$WORK/tile.png"
mkdir -p "$WORK/www"
$BENCH list "$BASE" "$COUNT" > "$WORK/list.txt"
TILES=$(wc -l < "$WORK/list.txt")
AREA=$($BENCH area "$BASE" "$COUNT")
while read -r p; do mkdir -p "$WORK/www/$(dirname "$p")"; done < "$WORK/list.txt"
while read -r p; do ln "$WORK/tile.png" "$WORK/www/$p"; done < "$WORK/list.txt"

cat > "$WORK/nginx.conf" <<CONF
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/error.log;
events { worker_connections 256; }
http {
  access_log off;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$PORT; root $WORK/www; }
}
CONF
nginx -c "$WORK/nginx.conf"
sleep 0.5

mkdir -p "$WORK/prog"
cat > "$WORK/prog/orbana.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<Orbana version="4.7"><konfiguration><quonserver/></konfiguration><maps>
<map id="0"><name>Bench</name><osmserver>$BASE</osmserver><cache><lokal>$WORK/cli/</lokal></cache></map>
</maps></Orbana>
XML
sed "s|^\(.*\)$|url = \"$BASE\1\"\noutput = \"$WORK/curl/\1\"|" "$WORK/list.txt" > "$WORK/curl.conf"

curl_round() { # in flight -> seconds
    rm -rf "$WORK/curl"
    S=$(now)
    if [ "$1" = 1 ]; then
        curl -s --create-dirs -K "$WORK/curl.conf"
    else
        curl -s --no-progress-meter --create-dirs --parallel --parallel-max "$1" -K "$WORK/curl.conf"
    fi
    E=$(now)
    echo "$E - $S" | bc -l
}
cli_round() { # in flight -> seconds
    rm -rf "$WORK/cli"
    S=$(now)
    ORBANA_PROGRAM_DIR="$WORK/prog" $PROGRAM --build-cache Bench --area "$AREA" --zoom 16 \
        --local-from-internet --yes --connections "$1" > "$WORK/cli.log" 2>&1 || { cat "$WORK/cli.log"; exit 1; }
    E=$(now)
    echo "$E - $S" | bc -l
}
dialog_round() { # in flight -> seconds
    rm -rf "$WORK/dialog"
    ./build/bench/orbana_bench_dialog "$BASE" "$AREA" 16 "$WORK/dialog" "$1" 2> /dev/null | tail -n 1
}

IN_FLIGHT=${IN_FLIGHT:-1 4}
for N in $IN_FLIGHT; do : > "$WORK/curl.$N"; : > "$WORK/cli.$N"; : > "$WORK/dialog.$N"; done
R=0
while [ "$R" -lt "$ROUNDS" ]; do
    for N in $IN_FLIGHT; do
        curl_round "$N" >> "$WORK/curl.$N"
        cli_round "$N" >> "$WORK/cli.$N"
        dialog_round "$N" >> "$WORK/dialog.$N"
    done
    R=$((R + 1))
done

BELOW=0
rate() { echo "$TILES / $(median < "$1")" | bc -l; }
line() { # label, rate, reference label, reference rate, aim
    RATIO=$(echo "$2 / $4" | bc -l)
    erreicht "$RATIO" "$5" || BELOW=1
    printf '  %-42s %7.0f tiles/s   %-32s %7.0f tiles/s   ratio %.2f (aim %s%s)\n' "$1" "$2" "$3" "$4" "$RATIO" "$5" \
        "$(ziel_text "$RATIO" "$5")"
}
echo "nginx on loopback, $TILES tiles of 256x256; median of $ROUNDS interleaved rounds:"
for N in $IN_FLIGHT; do
    CURL=$(rate "$WORK/curl.$N")
    if [ "$N" = 1 ]; then REF="curl -K"; AIM=0.9; else REF="curl --parallel --parallel-max $N"; AIM=1.0; fi
    line "--build-cache, $N in flight" "$(rate "$WORK/cli.$N")" "$REF" "$CURL" "$AIM"
    line "dialog with progress window, $N in flight" "$(rate "$WORK/dialog.$N")" "$REF" "$CURL" 0.9
done

echo "peak memory of --build-cache (8 in flight):"
for N in $((COUNT / 5)) "$COUNT"; do
    rm -rf "$WORK/cli"
    A=$($BENCH area "$BASE" "$N")
    /usr/bin/time -f "  $($BENCH list "$BASE" "$N" | wc -l) tiles: %M KiB" env ORBANA_PROGRAM_DIR="$WORK/prog" \
        $PROGRAM --build-cache Bench --area "$A" --zoom 16 --local-from-internet --yes --connections 8 \
        > /dev/null 2> "$WORK/mem.err" || { cat "$WORK/mem.err"; exit 1; }
    tail -n 1 "$WORK/mem.err"
done
[ "$CHECK" != --check ] || [ "$BELOW" = 0 ]
