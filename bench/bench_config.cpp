// Prints load and save times of an "orbana.xml" with many map sets.
#include "config/mdlOrbanaKonfiguration.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = 15;
    QTemporaryDir dir;
    const QString file = dir.filePath("orbana.xml");

    TMapKonfiguration k;
    k.Kartensaetze().clear();
    for (int i = 0; i < count; ++i) {
        auto ks = std::make_unique<TMorlanMapKartensatz>();
        ks->SetNAME(QStringLiteral("Kartensatz %1").arg(i));
        ks->SetOSMServer(QStringLiteral("http://tiles%1.example.org:8080/osm").arg(i % 7));
        ks->SetCacheLokal(QStringLiteral("/var/cache/orbana/%1").arg(i));
        ks->SetCacheServer(QStringLiteral("/srv/karten/%1").arg(i));
        if (i % 3 == 0) {
            ks->SetOverlayServer(QStringLiteral("http://overlay.example.org/%1").arg(i));
            ks->SetLatMin(47.25 + i % 5);
            ks->SetZoomMax(17);
        }
        k.Kartensaetze().push_back(std::move(ks));
    }
    k.SpeicherKonfiguration(file); // the file to load, and a warm-up

    std::vector<double> load, save;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        TMapKonfiguration l;
        l.LadeKonfiguration(file);
        load.push_back(double(t.nsecsElapsed()) / 1e6);
        if (l.Kartensaetze().size() != size_t(count)) {
            std::fprintf(stderr, "geladen: %zu Kartensätze statt %d\n", l.Kartensaetze().size(), count);
            return 1;
        }
        t.restart();
        l.SpeicherKonfiguration(file);
        save.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("map sets:            %d\n", count);
    std::printf("file size:           %lld bytes\n", static_cast<long long>(QFileInfo(file).size()));
    std::printf("load (median of %d): %.1f ms   (min %.1f ms)\n", runs, Median(load),
                *std::min_element(load.begin(), load.end()));
    std::printf("save (median of %d): %.1f ms   (min %.1f ms)\n", runs, Median(save),
                *std::min_element(save.begin(), save.end()));
    return 0;
}
