#!/bin/sh
# Cache builds over HTTPS with HTTP/2: nginx with TLS (a test CA made here)
# in front of a server that answers each tile after 50 ms. --build-cache at
# 2, 16 and 64 tiles in flight beside curl --http2 --parallel --parallel-max N
# on the same list, rounds interleaved, medians. Also counts the connections
# each build opened, and compares 64 in flight with 2 (what two connections
# gave before tiles shared them).
#   bench/http2.sh [TILES] [ROUNDS] [--check]   (--check: exit 1 below an aim)
# HTTP=1.1 bench/http2.sh … runs the same over HTTP/1.1 with TLS (one
# connection per tile in flight; the builder opens at most 16, so the figures
# stop at 16).
set -eu
cd "$(dirname "$0")/.."
. bench/gemeinsam.sh
HTTP=${HTTP:-2}
if [ "$HTTP" = 2 ]; then LISTEN_HTTP2=' http2'; IN_FLIGHT='2 16 64'; else LISTEN_HTTP2=; IN_FLIGHT='2 16'; fi
COUNT=${1:-1000}
ROUNDS=${2:-3}
CHECK=${3:-}
bauen orbana_bench_transfer orbana-konfiguration

WORK=$(mktemp -d)
chmod 755 "$WORK"
SERVER=
trap 'kill $SERVER 2>/dev/null || true; kill $(cat "$WORK/nginx.pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$WORK"' EXIT

# A test CA and a certificate for 127.0.0.1 signed by it.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Orbana Bench CA" \
    -keyout "$WORK/ca.key" -out "$WORK/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$WORK/server.key" -out "$WORK/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' > "$WORK/san.ext"
openssl x509 -req -in "$WORK/server.csr" -CA "$WORK/ca.pem" -CAkey "$WORK/ca.key" -CAcreateserial -days 2 \
    -extfile "$WORK/san.ext" -out "$WORK/server.pem" 2>/dev/null

python3 bench/slow_tile_server.py --delay-ms 50 > "$WORK/port.tmp" &
SERVER=$!
until grep -q '^[0-9][0-9]*$' "$WORK/port.tmp" 2>/dev/null; do sleep 0.1; done
BACKEND=$(cat "$WORK/port.tmp")
PORT=$(free_port)
BASE="https://127.0.0.1:$PORT/"
cat > "$WORK/nginx.conf" <<CONF
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/error.log;
events { worker_connections 1024; }
http {
  log_format conn '\$connection';
  access_log $WORK/access.log conn;
  client_body_temp_path $WORK/body;
  proxy_temp_path $WORK/proxy;
  fastcgi_temp_path $WORK/fastcgi;
  uwsgi_temp_path $WORK/uwsgi;
  scgi_temp_path $WORK/scgi;
  upstream slow { server 127.0.0.1:$BACKEND; keepalive 128; }
  server {
    listen 127.0.0.1:$PORT ssl$LISTEN_HTTP2;
    ssl_certificate $WORK/server.pem;
    ssl_certificate_key $WORK/server.key;
    http2_max_concurrent_streams 128;
    keepalive_requests 1000000;
    location / {
      proxy_pass http://slow;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
    }
  }
}
CONF
nginx -c "$WORK/nginx.conf"
sleep 0.5

AREA=$($BENCH area "$BASE" "$COUNT")
$BENCH list "$BASE" "$COUNT" > "$WORK/list.txt"
TILES=$(wc -l < "$WORK/list.txt")
sed "s|^\(.*\)$|url = \"$BASE\1\"\noutput = \"$WORK/curl/\1\"|" "$WORK/list.txt" > "$WORK/curl.conf"
mkdir -p "$WORK/prog"
cat > "$WORK/prog/orbana.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<Orbana version="4.7"><konfiguration><quonserver/></konfiguration><maps>
<map id="0"><name>Bench</name><osmserver>$BASE</osmserver><cache><lokal>$WORK/cache/</lokal></cache></map>
</maps></Orbana>
XML


curl_round() { # in flight -> seconds
    rm -rf "$WORK/curl"
    S=$(now)
    curl -s --no-progress-meter --http$HTTP --cacert "$WORK/ca.pem" --create-dirs --parallel --parallel-max "$1" -K "$WORK/curl.conf"
    E=$(now)
    echo "$E - $S" | bc -l
}

build_round() { # in flight -> seconds; the connections it opened go to $WORK/conns.N
    rm -rf "$WORK/cache"
    : > "$WORK/access.log"
    S=$(now)
    ORBANA_PROGRAM_DIR="$WORK/prog" $PROGRAM --build-cache Bench --area "$AREA" --zoom 16 --local-from-internet \
        --yes --connections "$1" --ca-file "$WORK/ca.pem" > "$WORK/build.log" 2>&1 || { cat "$WORK/build.log"; exit 1; }
    E=$(now)
    sort -u "$WORK/access.log" | wc -l > "$WORK/conns.$1"
    echo "$E - $S" | bc -l
}

echo "HTTPS with HTTP/$HTTP, server answering after 50 ms, $TILES tiles; median of $ROUNDS interleaved rounds:"
BELOW=0
for N in $IN_FLIGHT; do
    : > "$WORK/curl.t"
    : > "$WORK/build.t"
    R=0
    while [ "$R" -lt "$ROUNDS" ]; do
        curl_round "$N" >> "$WORK/curl.t"
        build_round "$N" >> "$WORK/build.t"
        R=$((R + 1))
    done
    CURL=$(echo "$TILES / $(median < "$WORK/curl.t")" | bc -l)
    RATE=$(echo "$TILES / $(median < "$WORK/build.t")" | bc -l)
    RATIO=$(echo "$RATE / $CURL" | bc -l)
    OK=$(echo "$RATIO >= 0.9" | bc -l)
    [ "$OK" = 1 ] || BELOW=1
    [ "$N" = 2 ] && TWO=$RATE
    [ "$N" = 64 ] && SIXTYFOUR=$RATE
    printf '  %2d in flight: --build-cache %6.1f tiles/s over %s connection(s), curl --http%s --parallel-max %d %6.1f tiles/s, ratio %.2f (aim 0.9%s)\n' \
        "$N" "$RATE" "$(cat "$WORK/conns.$N")" "$HTTP" "$N" "$CURL" "$RATIO" "$([ "$OK" = 1 ] && echo ', reached' || echo ', below aim')"
done
[ "$HTTP" = 2 ] || { [ "$CHECK" != --check ] || [ "$BELOW" = 0 ]; exit; }
GAIN=$(echo "$SIXTYFOUR / $TWO" | bc -l)
OK=$(echo "$GAIN >= 10" | bc -l)
[ "$OK" = 1 ] || BELOW=1
printf '  64 in flight against 2 (the rate two connections gave before): %.1fx (aim 10%s)\n' "$GAIN" \
    "$([ "$OK" = 1 ] && echo ', reached' || echo ', below aim')"
[ "$CHECK" != --check ] || [ "$BELOW" = 0 ]
