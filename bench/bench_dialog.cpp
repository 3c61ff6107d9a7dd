// The cache build as a user runs it: the real dialog and its progress window
// on screen (offscreen without a display), "Aktionen starten" clicked, timed
// until the run has ended.
//   orbana_bench_dialog TILE_SERVER LAT1,LON1,LAT2,LON2 ZOOM CACHE_FOLDER CONNECTIONS
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/mdlKartensatz.h"
#include "ui/Edits.h"
#include "ui/Prompt.h"
#include "ui/UfrmMapCacheConfig.h"
#include "ui/UfrmProgress.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {
// Answers every box with its default and prints it, so nothing waits.
class TBenchPrompt : public TConsolePrompt {};
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "Aufruf: %s TILESERVER LAT1,LON1,LAT2,LON2 ZOOM CACHE VERBINDUNGEN\n", argv[0]);
        return 2;
    }
    TBenchPrompt prompt;
    SetPrompt(&prompt);
    const QStringList area = QString::fromLocal8Bit(argv[2]).split(',');
    const int zoom = std::atoi(argv[3]);
    TMapKonfiguration konfig;
    konfig.DownloadDefault.Min = {area[0].toDouble(), area[1].toDouble(), zoom};
    konfig.DownloadDefault.Max = {area[2].toDouble(), area[3].toDouble(), zoom};
    TMorlanMapKartensatz k;
    k.SetID(1);
    k.SetNAME(QStringLiteral("Bench"));
    k.SetOSMServer(QString::fromLocal8Bit(argv[1]));
    k.SetCacheLokal(QString::fromLocal8Bit(argv[4]));

    TfrmMapCacheConfig frm;
    QElapsedTimer t;
    qint64 ms = 0;
    QTimer::singleShot(0, [&] {
        for (QCheckBox* c : frm.findChildren<QCheckBox*>())
            c->setChecked(c->objectName() == QLatin1String("chkLokalCacheBuildInternet"));
        frm.findChild<TIntEdit*>(QStringLiteral("txtParallel"))->setValue(std::atoi(argv[5]));
        t.start();
        frm.findChild<QPushButton*>(QStringLiteral("cmdStart"))->click();
    });
    QObject::connect(&frm, &QDialog::finished, [&] {
        ms = t.elapsed();
        QCoreApplication::quit();
    });
    frm.Oeffnen(konfig, k);
    QApplication::exec();
    std::printf("%.3f\n", static_cast<double>(ms) / 1000.0);
    return 0;
}
