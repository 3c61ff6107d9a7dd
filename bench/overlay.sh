#!/bin/sh
# Overlay builds: base and overlay tiles from one nginx on 127.0.0.1, laid
# over each other and stored. --build-cache at 4 tiles in flight beside a
# loop of curl + convert with 4 workers and, where it is installed (Debian
# package mapproxy), MapProxy's seeder with both sources merged at 4
# processes. Rounds interleaved, medians; rate = tiles stored per second.
#   bench/overlay.sh [TILES] [ROUNDS] [--check]   (--check: exit 1 below an aim)
set -eu
cd "$(dirname "$0")/.."
. bench/gemeinsam.sh
COUNT=${1:-400}
ROUNDS=${2:-3}
CHECK=${3:-}
bauen orbana_bench_transfer orbana-konfiguration

WORK=$(mktemp -d)
chmod 755 "$WORK"
trap 'kill $(cat "$WORK/nginx.pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$WORK"' EXIT
PORT=$(free_port)
BASE="http://127.0.0.1:$PORT/"

# Tiles as servers send them: a detailed opaque base, an overlay with
# half-transparent shapes on a transparent ground.
convert -seed 3 -size 256x256 plasma: -blur 0x2 -depth 8 "$WORK/base.png"
convert -size 256x256 xc:none -fill 'rgba(200,0,0,0.6)' -draw 'circle 128,128 128,40' \
    -fill 'rgba(0,0,160,0.8)' -draw 'rectangle 20,20 120,70' -stroke black -draw "line 0,0 255,255" -depth 8 "$WORK/overlay.png"
$BENCH list "$BASE" "$COUNT" > "$WORK/list.txt"
TILES=$(wc -l < "$WORK/list.txt")
AREA=$($BENCH area "$BASE" "$COUNT")
mkdir -p "$WORK/www"
cp "$WORK/base.png" "$WORK/overlay.png" "$WORK/www/"
cat > "$WORK/nginx.conf" <<CONF
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/error.log;
events { worker_connections 256; }
http {
  access_log off;
  keepalive_requests 1000000;
  types { image/png png; } # MapProxy takes only what is declared a picture
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/www;
    # Every tile of a layer is the same picture, also beyond the area's edge.
    location /base/ { try_files /base.png =404; }
    location /overlay/ { try_files /overlay.png =404; }
  }
}
CONF
nginx -c "$WORK/nginx.conf"
sleep 0.5

mkdir -p "$WORK/prog"
cat > "$WORK/prog/orbana.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<Orbana version="4.7"><konfiguration><quonserver/></konfiguration><maps>
<map id="0"><name>Bench</name><osmserver>${BASE}base/</osmserver><overlay>${BASE}overlay/</overlay><cache><lokal>$WORK/cache/</lokal></cache></map>
</maps></Orbana>
XML

build_round() {
    rm -rf "$WORK/cache"
    S=$(now)
    ORBANA_PROGRAM_DIR="$WORK/prog" $PROGRAM --build-cache Bench --area "$AREA" --zoom 16 --local-from-internet \
        --yes --connections 4 > "$WORK/build.log" 2>&1 || { cat "$WORK/build.log"; exit 1; }
    E=$(now)
    find "$WORK/cache" -name '*.png' | wc -l > "$WORK/build.n"
    echo "$E - $S" | bc -l
}

cat > "$WORK/one.sh" <<'SH'
#!/bin/sh
# One tile as a script would make it: both layers, then convert.
set -e
t=$(echo "$2" | tr / _)
curl -s -f -o "$3/$t.b.png" "$1base/$2"
curl -s -f -o "$3/$t.o.png" "$1overlay/$2"
convert "$3/$t.b.png" "$3/$t.o.png" -layers flatten "$3/$t.png"
rm -f "$3/$t.b.png" "$3/$t.o.png"
SH
chmod +x "$WORK/one.sh"
loop_round() {
    rm -rf "$WORK/loop" && mkdir -p "$WORK/loop"
    S=$(now)
    xargs -P 4 -I{} "$WORK/one.sh" "$BASE" {} "$WORK/loop" < "$WORK/list.txt"
    E=$(now)
    echo "$E - $S" | bc -l
}

MAPPROXY=
if command -v mapproxy-seed >/dev/null 2>&1; then
    MAPPROXY=1
    LON1=$(echo "$AREA" | cut -d, -f2); LAT1=$(echo "$AREA" | cut -d, -f1)
    LON2=$(echo "$AREA" | cut -d, -f4); LAT2=$(echo "$AREA" | cut -d, -f3)
    cat > "$WORK/mapproxy.yaml" <<YAML
services:
  demo:
layers:
  - name: merged
    title: merged
    sources: [merged]
grids:
  osm:
    base: GLOBAL_WEBMERCATOR
    origin: nw
caches:
  merged:
    grids: [osm]
    sources: [base, overlay]
    meta_size: [1, 1]
    meta_buffer: 0
    format: image/png
    cache:
      type: file
      directory_layout: tms
      directory: $WORK/mapproxy
sources:
  base:
    type: tile
    grid: osm
    url: ${BASE}base/%(z)s/%(x)s/%(y)s.png
  overlay:
    type: tile
    grid: osm
    transparent: true
    url: ${BASE}overlay/%(z)s/%(x)s/%(y)s.png
YAML
    cat > "$WORK/seed.yaml" <<YAML
seeds:
  area:
    caches: [merged]
    grids: [osm]
    coverages: [area]
    levels:
      from: 16
      to: 16
coverages:
  area:
    bbox: [$LON1, $LAT2, $LON2, $LAT1]
    srs: 'EPSG:4326'
YAML
fi
mapproxy_round() {
    rm -rf "$WORK/mapproxy"
    S=$(now)
    timeout 600 mapproxy-seed -q -f "$WORK/mapproxy.yaml" -s "$WORK/seed.yaml" -c 4 --seed area > "$WORK/mapproxy.log" 2>&1 ||
        { cat "$WORK/mapproxy.log"; exit 1; }
    E=$(now)
    find "$WORK/mapproxy" -name '*.png' | wc -l > "$WORK/mapproxy.n"
    echo "$E - $S" | bc -l
}

: > "$WORK/build.t"; : > "$WORK/loop.t"; : > "$WORK/mapproxy.t"
R=0
while [ "$R" -lt "$ROUNDS" ]; do
    build_round >> "$WORK/build.t"
    loop_round >> "$WORK/loop.t"
    [ -z "$MAPPROXY" ] || mapproxy_round >> "$WORK/mapproxy.t"
    R=$((R + 1))
done
OURS=$(echo "$(cat "$WORK/build.n") / $(median < "$WORK/build.t")" | bc -l)
LOOP=$(echo "$TILES / $(median < "$WORK/loop.t")" | bc -l)
echo "overlay tiles on loopback, 4 in flight, $TILES tiles; median of $ROUNDS interleaved rounds:"
printf '  --build-cache          %6.1f tiles/s (%s tiles stored)\n' "$OURS" "$(cat "$WORK/build.n")"
printf '  curl + convert, 4 workers %6.1f tiles/s, ratio %.2f\n' "$LOOP" "$(echo "$OURS / $LOOP" | bc -l)"
BELOW=0
if [ -n "$MAPPROXY" ]; then
    MP=$(echo "$(cat "$WORK/mapproxy.n") / $(median < "$WORK/mapproxy.t")" | bc -l)
    RATIO=$(echo "$OURS / $MP" | bc -l)
    OK=$(echo "$RATIO >= 1.0" | bc -l)
    [ "$OK" = 1 ] || BELOW=1
    printf '  mapproxy-seed -c 4     %6.1f tiles/s (%s tiles stored), ratio %.2f (aim 1.0%s)\n' "$MP" \
        "$(cat "$WORK/mapproxy.n")" "$RATIO" "$([ "$OK" = 1 ] && echo ', reached' || echo ', below aim')"
else
    echo "  mapproxy-seed: not installed (apt-get install mapproxy), no comparison"
fi
[ "$CHECK" != --check ] || [ "$BELOW" = 0 ]
