// Prints the time and peak memory of counting and walking tiles.
//   orbana_bench_tiles count          the whole world, levels 1 to 18
//   orbana_bench_tiles walk N         about N tiles of one level, one at a time
#include "mapsets/TileDownloadList.h"
#include "mapsets/mdlKartensatz.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

static long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "count") == 0) {
        const long before = PeakKiB();
        QElapsedTimer t;
        t.start();
        std::uint64_t n = 0;
        const int runs = 1000;
        for (int i = 0; i < runs; ++i)
            n += CountTiles({-90, -180}, {90, 180}, 1, 18);
        const double us = double(t.nsecsElapsed()) / 1e3 / runs;
        std::printf("count, whole world, levels 1-18: %llu tiles in %.2f us (mean of %d); peak memory %ld KiB "
                    "(%+ld KiB during the count)\n",
                    static_cast<unsigned long long>(n / runs), us, runs, PeakKiB(), PeakKiB() - before);
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "walk") == 0) {
        const double wanted = std::atof(argv[2]);
        TMorlanMapKartensatz k;
        k.SetCacheLokal("/var/cache/orbana/lokal");
        k.SetCacheServer("/srv/kartencache");
        // A square area of about `wanted` tiles at level 18 around Frankfurt.
        const int side = static_cast<int>(std::sqrt(wanted));
        const double size = 1 << 18;
        const TMapPosition a{50.1, 8.65};
        std::int32_t x0, y0;
        PositionToTile(18, a.lat, a.lon, x0, y0);
        // centre of the tile side-1 columns east and rows south of the first
        const auto latOfRow = [size](double y) { return std::atan(std::sinh(M_PI * (1 - 2 * y / size))) * 180 / M_PI; };
        const TMapPosition b{latOfRow(y0 + side - 0.5), (x0 + side - 0.5) / size * 360 - 180};
        TTileWalk walk(k, a, b, 18);
        const long before = PeakKiB();
        QElapsedTimer t;
        t.start();
        TDateinamenMapTile tile;
        std::uint64_t n = 0, chars = 0;
        while (walk.Next(tile)) {
            ++n;
            chars += std::uint64_t(tile.DateiLokal.size());
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        std::printf("walk, level 18: %llu tiles in %.2f s (%.1f M tiles/s, %llu chars); peak memory %ld KiB "
                    "(%+ld KiB during the walk)\n",
                    static_cast<unsigned long long>(n), s, double(n) / s / 1e6, static_cast<unsigned long long>(chars),
                    PeakKiB(), PeakKiB() - before);
        return 0;
    }
    std::fprintf(stderr, "Aufruf: %s count | walk ANZAHL\n", argv[0]);
    return 2;
}
