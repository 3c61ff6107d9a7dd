# What the benchmark scripts share; sourced, not run.
now() { date +%s.%N; }
# The median of the numbers on standard input, one per line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# Builds the given targets in build/ as the user gets them.
bauen() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j2 --target "$@" >/dev/null
}
BENCH=./build/bench/orbana_bench_transfer
PROGRAM=./build/orbana-konfiguration
# True when ratio $1 reaches aim $2.
erreicht() { [ "$(echo "$1 >= $2" | bc -l)" = 1 ]; }
# ", reached" or ", below aim", for the figure's line.
ziel_text() { if erreicht "$1" "$2"; then echo ', reached'; else echo ', below aim'; fi; }
