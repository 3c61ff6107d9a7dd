// The cache build dialog on a share that answers each file call late: the
// real dialog with its map, its count and a clear of the local cache, while a
// timer on the window's loop notes the longest pause between its ticks. Prints
// that pause per step beside the delay of one file call, and beside the same
// steps without delay from the same run.
//   orbana_bench_slowshare [DELAY_MS]
#include "base/DateiArbeiter.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/mdlKartensatz.h"
#include "ui/Kartenansicht.h"
#include "ui/Prompt.h"
#include "ui/UfrmMapCacheConfig.h"
#include "ui/UfrmProgress.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {
class TBenchPrompt : public TConsolePrompt {};

// The longest time the loop took between two ticks of a 2 ms timer.
class TPausen {
public:
    TPausen() {
        oTakt.setInterval(2);
        QObject::connect(&oTakt, &QTimer::timeout,
                         [this] { iLaengste = std::max(iLaengste, oUhr.restart()); });
    }
    // Runs `los` from the loop, then the loop until `fertig` or `grenzeMs`;
    // returns the longest pause in ms.
    qint64 Messen(std::function<void()> los, const std::function<bool()>& fertig, int grenzeMs) {
        iLaengste = 0;
        oUhr.start();
        oTakt.start();
        QTimer::singleShot(0, std::move(los));
        QElapsedTimer gesamt;
        gesamt.start();
        while (!(fertig && fertig()) && gesamt.elapsed() < grenzeMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        oTakt.stop();
        return std::max(iLaengste, oUhr.elapsed());
    }

private:
    QTimer oTakt;
    QElapsedTimer oUhr;
    qint64 iLaengste = 0;
};

struct TErgebnis {
    qint64 Oeffnen = 0, Schwenken = 0, Leeren = 0;
    bool Geleert = false;
};

void Kachel(const QString& datei, const QColor& farbe) {
    QDir().mkpath(QFileInfo(datei).path());
    QImage bild(256, 256, QImage::Format_RGB32);
    bild.fill(farbe);
    bild.save(datei, "PNG");
}

TErgebnis Lauf(int verzoegerungMs, int zeitMs) {
    TDateiArbeiter::SetVorZugriff(verzoegerungMs > 0 ? std::function<void()>([verzoegerungMs] {
        QThread::msleep(static_cast<unsigned long>(verzoegerungMs));
    })
                                                     : nullptr);
    QTemporaryDir dir;
    // 12 tiles of level 12 around Frankfurt in the local cache.
    for (int x = 2144; x < 2148; ++x)
        for (int y = 1385; y < 1388; ++y)
            Kachel(dir.filePath(QString("lokal/12/%1/%2.png").arg(x).arg(y)),
                   QColor(40 * (x - 2144), 120, 60));
    TMapKonfiguration konfig;
    konfig.DownloadDefault.Min = {50.2, 8.5, 12};
    konfig.DownloadDefault.Max = {50.0, 8.9, 12};
    TMorlanMapKartensatz k;
    k.SetID(1);
    k.SetNAME(QStringLiteral("Bench"));
    k.SetOSMServer(QString()); // the cache alone
    k.SetCacheLokal(dir.filePath("lokal"));

    TErgebnis e;
    TPausen pausen;
    TfrmMapCacheConfig frm;
    frm.resize(1280, 800);
    TKartenansicht* karte = nullptr;
    // The count and the map's tiles, as far as they come in the time.
    e.Oeffnen = pausen.Messen(
        [&] {
            frm.Oeffnen(konfig, k);
            karte = frm.findChild<TKartenansicht*>(QStringLiteral("mapKarte"));
            karte->SetZoomStufe(12);
            karte->Zentrieren({50.1, 8.7});
        },
        [&] { return karte && karte->Vollstaendig() && verzoegerungMs == 0; }, zeitMs);
    // Panning brings new tiles to read.
    int schritt = 0;
    QTimer schwenken;
    schwenken.setInterval(100);
    QObject::connect(&schwenken, &QTimer::timeout,
                     [&] { karte->Verschieben(QPointF(++schritt % 8 < 4 ? 64 : -64, 0)); });
    e.Schwenken = pausen.Messen([&] { schwenken.start(); }, nullptr, zeitMs / 2);
    schwenken.stop();
    // A clear of the local cache through the progress window.
    for (QCheckBox* c : frm.findChildren<QCheckBox*>())
        if (c->objectName() != QLatin1String("chkAbdeckung"))
            c->setChecked(c->objectName() == QLatin1String("chkLokalCacheClear"));
    bool gestartet = false;
    e.Leeren = pausen.Messen(
        [&] {
            frm.findChild<QPushButton*>(QStringLiteral("cmdStart"))->click();
            gestartet = true;
        },
        [&] { return gestartet && !frm.frmProgress()->isVisible(); }, 10 * zeitMs);
    e.Geleert = QDir(dir.filePath("lokal")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    TDateiArbeiter::SetVorZugriff(nullptr);
    return e;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TBenchPrompt prompt;
    SetPrompt(&prompt);
    const int verzoegerung = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int zeit = std::max(3000, 3 * verzoegerung);
    const TErgebnis ohne = Lauf(0, zeit);
    const TErgebnis mit = Lauf(verzoegerung, zeit);
    std::printf("Verzögerung je Dateizugriff: %d ms; Ziel: längste Pause der Ereignisschleife unter 50 ms\n",
                verzoegerung);
    const auto zeile = [&](const char* was, qint64 m, qint64 o) {
        std::printf("%-34s längste Pause %5lld ms   ohne Verzögerung %5lld ms   Anteil an der Verzögerung "
                    "%5.3f   %s\n",
                    was, static_cast<long long>(m), static_cast<long long>(o),
                    static_cast<double>(m) / verzoegerung, m < 50 ? "erreicht" : "verfehlt");
    };
    zeile("Öffnen, Zählen, Karte laden", mit.Oeffnen, ohne.Oeffnen);
    zeile("Karte schwenken", mit.Schwenken, ohne.Schwenken);
    zeile("Lokalen Cache leeren", mit.Leeren, ohne.Leeren);
    std::printf("Lokaler Cache geleert: %s (ohne Verzögerung: %s)\n", mit.Geleert ? "ja" : "nein",
                ohne.Geleert ? "ja" : "nein");
    const bool erreicht = mit.Oeffnen < 50 && mit.Schwenken < 50 && mit.Leeren < 50 && mit.Geleert;
    return erreicht || !qEnvironmentVariableIsSet("ORBANA_BENCH_CHECK") ? 0 : 1;
}
