// Renders the main window's tabs and its dialogs into PNG files (on Qt's
// offscreen platform when there is no display) to check that every control
// and text shows. With a tile server address it also fills a local cache.
//   ORBANA_PROGRAM_DIR=… orbana_screenshots OUTPUT_FOLDER [TILE_SERVER]
#include "app/Startup.h"
#include "mapsets/mdlKartensatz.h"
#include "transfer/KachelQuelle.h"
#include "ui/Kartenansicht.h"
#include "ui/Prompt.h"
#include "ui/UfrmMapCacheConfig.h"
#include "ui/UfrmProgress.h"
#include "ui/UfrmCheckKonfig.h"
#include "ui/UfrmKartensatz.h"
#include "ui/UfrmKarteWaehlen.h"
#include "ui/UfrmMain.h"
#include "ui/UfrmPaket.h"
#include "ui/Edits.h"
#include "transfer/KartensatzPaket.h"

#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTreeWidget>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDirIterator>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <QTabWidget>
#include <QTimer>

namespace {
class TSilentPrompt : public TConsolePrompt {};

// Grabs the progress window once, in step with its own drawing: at the first
// repaint that shows downloaded tiles, or at the latest as it is hidden at
// the end of the run. A polling timer could miss a short run altogether.
class TProgressShot : public QObject {
public:
    TProgressShot(QWidget* progress, QString file) : oProgress(progress), sFile(std::move(file)) {
        progress->installEventFilter(this);
    }
    bool Done() const { return bDone; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (bDone || watched != oProgress)
            return false;
        const auto* bar = oProgress->findChild<QProgressBar*>(QStringLiteral("progressTeil"));
        const auto* tiles = oProgress->findChild<QLabel*>(QStringLiteral("lblTiles"));
        const bool working = oProgress->isVisible() && bar && bar->isVisible() && bar->value() > 0 && tiles &&
                             !tiles->text().isEmpty();
        // Before the repaint is handled, so the picture is never taken inside a paint.
        if ((event->type() == QEvent::UpdateRequest && working) || event->type() == QEvent::Hide) {
            bDone = oProgress->grab().save(sFile);
            std::printf("progress window: %s\n", working ? "while downloading" : "at the end of the run");
        }
        return false;
    }

private:
    QWidget* oProgress;
    QString sFile;
    bool bDone = false;
};
} // namespace

// Opens the cache builder and waits for its end: its result.
int BisZumEnde(TfrmMapCacheConfig* builder, const TMapKonfiguration& konfig, const TMorlanMapKartensatz& k) {
    QEventLoop loop;
    int result = 0;
    const auto verbindung = QObject::connect(builder, &QDialog::finished, &loop, [&](int r) {
        result = r;
        loop.quit();
    });
    builder->Oeffnen(konfig, k);
    loop.exec();
    QObject::disconnect(verbindung);
    return result;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Message box buttons as the program shows them: "Ja", "Nein", "Abbrechen".
    LoadQtTranslation(app);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    TSilentPrompt prompt;
    SetPrompt(&prompt);
    // Pictures for the documentation never ask a server elsewhere for tiles.
    TKachelQuelle::SetNurLokaleServer(true);
    TfrmMain frm;
    frm.show();
    QCoreApplication::processEvents();
    auto* tabs = frm.findChild<QTabWidget*>("pagectlMain");
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
        frm.grab().save(QStringLiteral("%1/main-%2.png").arg(out).arg(i));
    }
    // The map set list with a selected row.
    auto* list = frm.findChild<QTreeWidget*>("lstKarten");
    tabs->setCurrentIndex(tabs->indexOf(list->parentWidget()));
    list->setCurrentItem(list->topLevelItem(0));
    QCoreApplication::processEvents();
    frm.grab().save(out + QStringLiteral("/main-selected.png"));

    // The editor with long values, as administrators fill it.
    TMorlanMapKartensatz* k = frm.Konfig().Kartensaetze().back().get();
    TMorlanMapKartensatz lang = *k;
    lang.SetID(7);
    lang.SetNAME(QStringLiteral("Feuerwehrkarte Landkreis Darmstadt-Dieburg"));
    lang.SetOSMServer(QStringLiteral("http://kacheln.leitstelle.example.org:8080/tiles/"));
    lang.SetCacheLokal(QStringLiteral("/srv/orbana/cache/feuerwehrkarte/lokal"));
    lang.SetCacheServer(QStringLiteral("/mnt/leitstelle/orbana/cache/feuerwehrkarte"));
    lang.SetLonMin(-179.123456);
    lang.SetLatMax(47.123456);
    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        dlg->grab().save(out + QStringLiteral("/editor-long.png"));
        static_cast<QDialog*>(dlg)->reject();
    });
    frm.frmKartensatz()->ShowModal(lang);

    // A message box as the program shows it.
    {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Beenden"),
                        QStringLiteral("Sie haben die Konfiguration noch nicht gespeichert. \n"
                                       "Wollen Sie die Daten vor dem Beenden des Programms speichern?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &frm);
        box.show();
        QCoreApplication::processEvents();
        box.grab().save(out + QStringLiteral("/messagebox.png"));
    }

    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        dlg->grab().save(out + QStringLiteral("/editor.png"));
        // Its limits on the map (grid squares unless a cache or server of this machine has tiles).
        dlg->findChild<QPushButton*>("cmdLimitsKarte")->click();
        QWidget* karte = frm.frmKartensatz()->frmKarte();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        karte->grab().save(out + QStringLiteral("/editor-map.png"));
        karte->close();
        static_cast<QDialog*>(dlg)->reject();
    });
    frm.frmKartensatz()->ShowModal(*k);

    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        auto* close = dlg->findChild<QWidget*>("cmdClose");
        while (!close->isEnabled())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        dlg->grab().save(out + QStringLiteral("/check.png"));
        static_cast<QDialog*>(dlg)->reject();
    });
    frm.frmCheckKonfig()->ShowModal(frm.Konfig());

    // The package dialogs: a map set with a few tiles goes out and comes in again.
    {
        QTemporaryDir ablage;
        TMorlanMapKartensatz paketKarte;
        paketKarte.SetID(8);
        paketKarte.SetNAME(QStringLiteral("Feuerwehrkarte Landkreis"));
        paketKarte.SetOSMServer(QStringLiteral("https://kacheln.leitstelle.example.org/tiles/"));
        paketKarte.SetOverlayServer(QStringLiteral("https://kacheln.leitstelle.example.org/hydranten/"));
        paketKarte.SetCacheLokal(ablage.filePath(QStringLiteral("lokal")));
        QImage bild(256, 256, QImage::Format_RGB32);
        for (int x = 2144; x < 2150; ++x) {
            QDir().mkpath(ablage.filePath(QStringLiteral("lokal/12/%1").arg(x)));
            for (int y = 1383; y < 1391; ++y) {
                bild.fill(QColor::fromHsv((x * 40 + y * 15) % 360, 60, 230));
                bild.save(ablage.filePath(QStringLiteral("lokal/12/%1/%2.png").arg(x).arg(y)));
            }
        }
        frm.Konfig().DownloadDefault = {{49.9, 8.4, 12}, {50.3, 9.0, 12}};
        QTimer::singleShot(0, [&] {
            QWidget* dlg = QApplication::activeModalWidget();
            dlg->grab().save(out + QStringLiteral("/package-export.png"));
            static_cast<QDialog*>(dlg)->reject();
        });
        TfrmPaketExport(&frm).Zeigen(frm.Konfig(), paketKarte);
        KartensatzPaket::TAuswahl auswahl;
        auswahl.Pos1 = {49.9, 8.4};
        auswahl.Pos2 = {50.3, 9.0};
        auswahl.Zoom1 = auswahl.Zoom2 = 12;
        const QString datei = ablage.filePath(QStringLiteral("Feuerwehrkarte Landkreis.orbana.zip"));
        KartensatzPaket::Exportieren(paketKarte, auswahl, datei, nullptr);
        const KartensatzPaket::TInhalt inhalt = KartensatzPaket::Lesen(datei);
        QTimer::singleShot(0, [&] {
            QWidget* dlg = QApplication::activeModalWidget();
            // A folder as an administrator would choose it, not the temporary one.
            dlg->findChild<TFolderEdit*>(QStringLiteral("txtLokal"))
                ->setText(QStringLiteral("/srv/orbana/cache/Feuerwehrkarte Landkreis"));
            dlg->grab().save(out + QStringLiteral("/package-import.png"));
            static_cast<QDialog*>(dlg)->reject();
        });
        TfrmPaketImport(&frm).Zeigen(datei, inhalt, QStringLiteral("Feuerwehrkarte Landkreis (2)"));
    }

    // With a tile server address: fill a local cache for a small area through
    // the cache builder and catch the progress window while it works.
    int code = 0;
    if (argc > 2) {
        QTemporaryDir cache;
        auto neu = std::make_unique<TMorlanMapKartensatz>();
        neu->SetID(9);
        neu->SetNAME(QStringLiteral("Lokaler Tile-Server"));
        neu->SetOSMServer(QString::fromLocal8Bit(argv[2]));
        neu->SetCacheLokal(cache.path());
        frm.Konfig().DownloadDefault = {{50.08, 8.6, 11}, {50.14, 8.72, 13}};
        TfrmMapCacheConfig* builder = frm.frmMapCacheConfig();
        TProgressShot shot(builder->frmProgress(), out + QStringLiteral("/progress.png"));
        QTimer::singleShot(0, [&] {
            QWidget* dlg = QApplication::activeModalWidget();
            dlg->grab().save(out + QStringLiteral("/cachebuilder.png"));
            dlg->findChild<QPushButton*>("cmdStart")->click();
        });
        const int result = BisZumEnde(builder, frm.Konfig(), *neu);
        int files = 0;
        for (QDirIterator it(cache.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++files;
        std::printf("cache builder: result %d, %d tiles in the local cache\n", result, files);
        if (!shot.Done()) {
            std::printf("progress window: no picture\n");
            code = 1;
        }

        // Open again on a wider area: the map with its rectangle and what the cache now holds.
        frm.Konfig().DownloadDefault = {{50.02, 8.46, 11}, {50.20, 8.86, 13}};
        QTimer::singleShot(0, [&] {
            QWidget* dlg = QApplication::activeModalWidget();
            dlg->resize(1180, 640);
            dlg->findChild<QCheckBox*>("chkAbdeckung")->setChecked(true);
            auto* karte = dlg->findChild<TKartenansicht*>("mapKarte");
            karte->ZeigeBereich();
            QElapsedTimer clock;
            clock.start();
            while ((!karte->Vollstaendig() || clock.elapsed() < 500) && clock.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            dlg->grab().save(out + QStringLiteral("/cachebuilder-map.png"));
            dlg->findChild<QPushButton*>("cmdAbbrechen")->click();
        });
        BisZumEnde(builder, frm.Konfig(), *neu);
    }
    SetPrompt(nullptr);
    return code;
}
