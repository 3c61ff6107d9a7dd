// The map of the cache build dialog as a user moves it: the real dialog with
// its map on screen (offscreen without a display), dragged by mouse events and
// zoomed with the wheel, over a local cache. Prints the frame times of the
// pans and zoom steps, the time until every tile in view is drawn, and a
// repaint without movement from the same run as the reference.
//   orbana_bench_mapview CACHE_FOLDER ZOOM X0 Y0
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/mdlKartensatz.h"
#include "ui/Kartenansicht.h"
#include "ui/Prompt.h"
#include "ui/UfrmMapCacheConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
class TBenchPrompt : public TConsolePrompt {};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double P95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}
double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

void Line(const char* what, const std::vector<double>& v, double reference, const char* refName) {
    std::printf("%-34s Median %7.2f ms  p95 %7.2f ms   %s %6.2f ms   Verhältnis %5.2f\n", what, Median(v), P95(v),
                refName, reference, Median(v) / reference);
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "Aufruf: %s CACHE ZOOM X0 Y0\n", argv[0]);
        return 2;
    }
    TBenchPrompt prompt;
    SetPrompt(&prompt);
    const int zoom = std::atoi(argv[2]);
    const double x0 = std::atof(argv[3]), y0 = std::atof(argv[4]);
    const double n = std::ldexp(1.0, zoom);
    const auto pos = [&](double x, double y) {
        return TMapPosition{std::atan(std::sinh(M_PI * (1 - 2 * y / n))) * 180 / M_PI, x / n * 360 - 180};
    };
    TMapKonfiguration konfig;
    const TMapPosition a = pos(x0 + 20, y0 + 20), b = pos(x0 + 60, y0 + 50);
    konfig.DownloadDefault.Min = {a.lat, a.lon, zoom};
    konfig.DownloadDefault.Max = {b.lat, b.lon, zoom};
    TMorlanMapKartensatz k;
    k.SetID(1);
    k.SetNAME(QStringLiteral("Bench"));
    k.SetOSMServer(QString()); // the cache alone
    k.SetCacheLokal(QString::fromLocal8Bit(argv[1]));

    TfrmMapCacheConfig frm;
    QTimer::singleShot(0, [&] {
        frm.resize(1280, 800);
        auto* karte = frm.findChild<TKartenansicht*>(QStringLiteral("mapKarte"));
        frm.findChild<QCheckBox*>(QStringLiteral("chkAbdeckung"))->setChecked(true);
        karte->SetZoomStufe(zoom);
        karte->Zentrieren(pos(x0 + 10, y0 + 10));
        const auto settle = [&] {
            QElapsedTimer t;
            t.start();
            while (!karte->Vollstaendig() && t.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            karte->repaint();
        };
        settle();
        std::printf("Karte %d×%d Pixel, Zoom-Level %d\n", karte->width(), karte->height(), zoom);

        // Reference: the same view painted again without movement.
        std::vector<double> still;
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer t;
            t.start();
            karte->repaint();
            still.push_back(Ms(t));
        }
        const double reference = Median(still);

        // 100 pans as a drag: each mouse move is one frame; new tiles follow.
        std::vector<double> frames, complete;
        QPointF at(karte->width() / 2.0, karte->height() / 2.0);
        const auto mouse = [&](QEvent::Type type, const QPointF& p, Qt::MouseButtons buttons) {
            QMouseEvent e(type, p, karte->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(karte, &e);
        };
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        for (int i = 0; i < 100; ++i) {
            // Westward and up and down, so new columns and rows come into view.
            const QPointF step(-48, (i / 10) % 2 ? 24 : -24);
            QElapsedTimer t;
            t.start();
            at += step;
            mouse(QEvent::MouseMove, at, Qt::LeftButton);
            karte->repaint();
            frames.push_back(Ms(t));
            settle();
            complete.push_back(Ms(t));
            if (i % 10 == 9) { // let go and take hold again in the middle
                mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
                at = QPointF(karte->width() / 2.0, karte->height() / 2.0);
                mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
            }
        }
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);

        // 20 wheel steps in and out around the cursor.
        std::vector<double> zoomFrames, zoomComplete;
        for (int i = 0; i < 20; ++i) {
            const int delta = i % 4 < 2 ? -120 : 120;
            QWheelEvent e(at, karte->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QElapsedTimer t;
            t.start();
            QApplication::sendEvent(karte, &e);
            karte->repaint();
            zoomFrames.push_back(Ms(t));
            settle();
            zoomComplete.push_back(Ms(t));
        }
        Line("Bild je Verschiebung (100)", frames, reference, "Neuzeichnen ohne Bewegung");
        Line("bis alle Tiles gezeichnet", complete, reference, "Neuzeichnen ohne Bewegung");
        Line("Bild je Zoomschritt (20)", zoomFrames, reference, "Neuzeichnen ohne Bewegung");
        Line("Zoomschritt bis alle Tiles", zoomComplete, reference, "Neuzeichnen ohne Bewegung");
        std::printf("Ziel: Median je Bild <= 16 ms (60 Bilder/s): %s\n", Median(frames) <= 16 ? "erreicht" : "verfehlt");
        frm.findChild<QPushButton*>(QStringLiteral("cmdAbbrechen"))->click();
    });
    QObject::connect(&frm, &QDialog::finished, qApp, &QCoreApplication::quit);
    frm.Oeffnen(konfig, k);
    QApplication::exec();
    SetPrompt(nullptr);
    return 0;
}
