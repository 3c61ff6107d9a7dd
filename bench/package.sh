#!/bin/sh
# Map set packages through the command line (--export-package, then
# --import-package into a fresh folder) beside `zip -0 -r -q` and `unzip -q`
# on the same tiles in the same run: 10^5 small tiles and 2,000 tiles of
# 60 KB. Rounds interleaved (program, reference, program, …), medians
# printed; a ratio is the reference's time over the program's (>= 1.0: at
# least as fast). Then peak memory of both commands at 10^4 and 10^5 tiles.
#   bench/package.sh [ROUNDS] [--check]   (--check: exit 1 when a ratio is below 1.0)
set -eu
cd "$(dirname "$0")/.."
. bench/gemeinsam.sh
ROUNDS=3
CHECK=0
for a in "$@"; do
    case "$a" in
    --check) CHECK=1 ;;
    *) ROUNDS=$a ;;
    esac
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target orbana_bench_transfer orbana-konfiguration >/dev/null
BENCH=./build/bench/orbana_bench_transfer
PROGRAM=$(pwd)/build/orbana-konfiguration

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
BASE=http://127.0.0.1:9/
BELOW=0


# A program folder whose map set "Bench" has its local cache in $1.
program_folder() {
    mkdir -p "$WORK/prog"
    cat > "$WORK/prog/orbana.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<Orbana version="4.7"><konfiguration><quonserver/></konfiguration><maps>
<map id="0"><name>Bench</name><osmserver>$BASE</osmserver><cache><lokal>$1/</lokal></cache></map>
</maps></Orbana>
XML
}

# COUNT tiles of level 16 under $WORK/src/$NAME, hard links of a few pictures
# made by `make_pictures` (a file takes at most 65,000 links).
make_tiles() { # name count
    AREA=$($BENCH area "$BASE" "$2")
    $BENCH list "$BASE" "$2" > "$WORK/list.txt"
    python3 - "$WORK/src/$1" "$WORK/list.txt" "$WORK"/pic*.png <<'PY'
import os, sys
root, lst, pics = sys.argv[1], sys.argv[2], sys.argv[3:]
for i, p in enumerate(open(lst).read().split()):
    path = os.path.join(root, p)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.link(pics[i % len(pics)], path)
PY
    TILES=$(wc -l < "$WORK/list.txt")
    # (du counts a hard-linked picture once)
    BYTES=$(find "$WORK/src/$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
}

export_round() { # name -> seconds
    rm -f "$WORK/out.orbana.zip"
    S=$(now)
    ORBANA_PROGRAM_DIR="$WORK/prog" $PROGRAM --export-package Bench "$WORK/out.orbana.zip" --area "$AREA" \
        --zoom 16 > "$WORK/run.log" 2>&1 || { cat "$WORK/run.log"; exit 1; }
    E=$(now)
    echo "$E - $S" | bc -l
}
zip_round() {
    rm -f "$WORK/ref.zip"
    S=$(now)
    (cd "$WORK/src/$1" && zip -0 -r -q "$WORK/ref.zip" .)
    E=$(now)
    echo "$E - $S" | bc -l
}
import_round() {
    rm -rf "$WORK/imp"
    cp "$WORK/prog.xml" "$WORK/prog/orbana.xml"
    S=$(now)
    ORBANA_PROGRAM_DIR="$WORK/prog" $PROGRAM --import-package "$WORK/out.orbana.zip" --local-cache "$WORK/imp" \
        --yes > "$WORK/run.log" 2>&1 || { cat "$WORK/run.log"; exit 1; }
    E=$(now)
    echo "$E - $S" | bc -l
}
unzip_round() {
    rm -rf "$WORK/unz"
    S=$(now)
    unzip -q "$WORK/ref.zip" -d "$WORK/unz"
    E=$(now)
    echo "$E - $S" | bc -l
}

compare() { # label, ours, reference, name, reference's label
    : > "$WORK/a"
    : > "$WORK/b"
    i=0
    while [ $i -lt "$ROUNDS" ]; do
        $2 "$4" >> "$WORK/a"
        $3 "$4" >> "$WORK/b"
        i=$((i + 1))
    done
    A=$(median < "$WORK/a")
    B=$(median < "$WORK/b")
    R=$(echo "$B / $A" | bc -l)
    VERDICT="reached"
    if [ "$(echo "$R < 1.0" | bc -l)" = 1 ]; then
        VERDICT="below aim"
        BELOW=1
    fi
    printf '  %-16s %6.2f s   %-12s %6.2f s  ratio %.2f (aim 1.0, %s)\n' "$1" "$A" "$5" "$B" "$R" "$VERDICT"
}

run_set() { # name count label
    make_tiles "$1" "$2"
    program_folder "$WORK/src/$1"
    cp "$WORK/prog/orbana.xml" "$WORK/prog.xml"
    printf '%s: %d tiles, %d bytes; median of %d interleaved rounds\n' "$3" "$TILES" "$BYTES" "$ROUNDS"
    compare --export-package export_round zip_round "$1" "zip -0 -r -q"
    compare --import-package import_round unzip_round "$1" "unzip -q"
    # Same tiles in, same tiles out.
    diff -r "$WORK/src/$1" "$WORK/imp" > /dev/null || { echo "  imported tiles differ from the exported ones"; exit 1; }
}

# 10^5 small tiles: four plain 256x256 PNGs.
for c in red green blue yellow; do convert -size 256x256 "xc:$c" "$WORK/pic-$c.png"; done
run_set small 100000 "10^5 small tiles"
rm -f "$WORK"/pic*.png

# 2,000 tiles of about 60 KB: noise does not compress.
for i in 1 2 3 4 5 6 7 8; do convert -size 141x141 xc: +noise Random -seed "$i" "PNG24:$WORK/pic-$i.png"; done
run_set big 2000 "2,000 tiles of $(($(stat -c %s "$WORK/pic-1.png") / 1000)) KB"

# Peak memory must stay flat as the tile count grows.
for c in red green blue yellow; do convert -size 256x256 "xc:$c" "$WORK/pic-$c.png"; done
echo "peak memory (resident):"
for N in 10000 100000; do
    rm -rf "$WORK/src/mem"
    make_tiles mem "$N"
    program_folder "$WORK/src/mem"
    cp "$WORK/prog/orbana.xml" "$WORK/prog.xml"
    rm -f "$WORK/out.orbana.zip"
    E=$(ORBANA_PROGRAM_DIR="$WORK/prog" /usr/bin/time -f '%M' $PROGRAM --export-package Bench \
        "$WORK/out.orbana.zip" --area "$AREA" --zoom 16 2>&1 >/dev/null | tail -1)
    rm -rf "$WORK/imp"
    I=$(ORBANA_PROGRAM_DIR="$WORK/prog" /usr/bin/time -f '%M' $PROGRAM --import-package "$WORK/out.orbana.zip" \
        --local-cache "$WORK/imp" --yes 2>&1 >/dev/null | tail -1)
    printf '  %6d tiles: export %d KiB, import %d KiB\n' "$TILES" "$E" "$I"
done
if [ "$CHECK" = 1 ] && [ "$BELOW" = 1 ]; then
    exit 1
fi
