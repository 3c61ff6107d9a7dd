// The tile transfer against a local tile server.
//   orbana_bench_transfer list BASE COUNT        tile paths of the benchmark area
//   orbana_bench_transfer area BASE COUNT        the area as --area takes it
//   orbana_bench_transfer run BASE COUNT OUTDIR  fill a local cache, print tiles/s
#include "transfer/TileTransfer.h"
#include "mapsets/mdlKartensatz.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

// Runs an operation of the engine on the event loop until it ends.
template <typename Start> void Run(Start&& start) {
    QEventLoop loop;
    bool done = false;
    start([&](std::exception_ptr error) {
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "Fehler: %s\n", e.what());
            }
        }
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
}

long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// An area of about `count` tiles at level 16, 50 rows high.
void Area(int count, TMapPosition& a, TMapPosition& b) {
    const double n = 1 << 16;
    const int columns = std::max(1, count / 50);
    const auto lat = [n](double y) { return std::atan(std::sinh(M_PI * (1 - 2 * y / n))) * 180 / M_PI; };
    const int x0 = 34000, y0 = 22000;
    a = {lat(y0 + 0.5), (x0 + 0.5) / n * 360 - 180};
    b = {lat(y0 + 49.5), (x0 + columns - 0.5) / n * 360 - 180};
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "Aufruf: %s list|run BASIS ANZAHL [ZIEL]\n", argv[0]);
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    TStillerFortschritt progress;
    TStatus status = stDownloading;
    TMorlanMapKartensatz k;
    k.SetID(1);
    k.SetOSMServer(base);
    TMapPosition a, b;
    Area(count, a, b);

    if (std::strcmp(argv[1], "area") == 0) {
        std::printf("%.10f,%.10f,%.10f,%.10f\n", a.lat, a.lon, b.lat, b.lon);
        return 0;
    }
    if (std::strcmp(argv[1], "list") == 0) {
        TTileWalk walk(k, a, b, 16);
        TDateinamenMapTile t;
        while (walk.Next(t))
            std::printf("%s\n", qPrintable(t.DateiInternet.mid(base.size())));
        return 0;
    }
    TTileTransfer transfer(progress, status);
    transfer.SetKartensatz(&k);
    if (std::strcmp(argv[1], "run") == 0 && argc > 4) {
        k.SetCacheLokal(QString::fromLocal8Bit(argv[4]));
        const long before = PeakKiB();
        QElapsedTimer t;
        t.start();
        Run([&](TFertig f) { transfer.BuildCacheLokal(16, 16, a, b, f); });
        const double s = double(t.nsecsElapsed()) / 1e9;
        std::printf("engine: %llu tiles in %.2f s = %.0f tiles/s; peak memory %ld KiB (%+ld KiB during the run)\n",
                    static_cast<unsigned long long>(TTileWalk(k, a, b, 16).Count()), s,
                    double(TTileWalk(k, a, b, 16).Count()) / s, PeakKiB(), PeakKiB() - before);
        return 0;
    }
    return 2;
}
