#include "ui/UfrmCheckKonfig.h"

#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "config/mdlOrbanaKonfiguration.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <unistd.h>

namespace {

struct TErgebnis {
    int result = -1;
    QStringList lines;
    int value = -1, maximum = -1;
    QString verdict;
    int bild = -1;
    bool closeEnabledAtStart = true;
};

class CheckDialog : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TMapKonfiguration konfig;
    TfrmCheckKonfig frm;

    void SetUp() override {
        frm.SetPauseMs(0);
        QDir().mkpath(dir.filePath("zeichen"));
        konfig.SetPfadTaktZeichen(dir.filePath("zeichen") + "/");
        konfig.Kartensaetze().clear();
    }
    TMorlanMapKartensatz& Add(const QString& name) {
        auto k = std::make_unique<TMorlanMapKartensatz>();
        k->SetID(static_cast<int>(konfig.Kartensaetze().size()));
        k->SetNAME(name);
        konfig.Kartensaetze().push_back(std::move(k));
        return *konfig.Kartensaetze().back();
    }
    // Runs the dialog, waits for the verdict and closes it with Escape.
    TErgebnis Run() {
        TErgebnis e;
        OnNextModal([&](QDialog* d) {
            auto* close = d->findChild<QPushButton*>("cmdClose");
            e.closeEnabledAtStart = close->isEnabled();
            WaitUntil([&] { return close->isEnabled(); });
            e.lines = d->findChild<QPlainTextEdit*>("txtErgebnis")->toPlainText().split('\n');
            e.value = d->findChild<QProgressBar*>("progress1")->value();
            e.maximum = d->findChild<QProgressBar*>("progress1")->maximum();
            e.verdict = d->findChild<QLabel*>("lblErgebnis")->text();
            e.bild = frm.Bild();
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(d, &escape);
        });
        e.result = frm.ShowModal(konfig);
        return e;
    }
};

TEST_F(CheckDialog, OneMapSetWithAnUnusableLocalCache) {
    TMorlanMapKartensatz& k = Add("Stadtplan");
    k.SetForceOfflineCacheServer(true);
    ASSERT_TRUE(WriteTextFile(dir.filePath("datei"), "x"));
    k.SetCacheLokal(dir.filePath("datei/cache"));
    const TErgebnis e = Run();
    EXPECT_FALSE(e.closeEnabledAtStart);
    const QString folder = dir.filePath("datei/cache/");
    EXPECT_EQ(e.lines, QStringList({"Grunddaten werden überprüft...", "", "Kartensatz \"Stadtplan\" wird überprüft...",
                                    " Grunddaten...", " Lokaler Cache...", "   Fehler gefunden!",
                                    "   Lokales Cache-Verzeichnis \"" + folder + "\" kann nicht angelegt werden.",
                                    "Unbekannter Fehler",
                                    "Bitte prüfen Sie, ob Sie ausreichend Rechte am Verzeichnis haben.", ""}));
    EXPECT_EQ(e.maximum, 4);
    EXPECT_EQ(e.value, 4);
    EXPECT_EQ(e.verdict, "Es sind Fehler aufgetreten, Bitte prüfen Sie die Meldungen!");
    EXPECT_EQ(e.bild, TfrmCheckKonfig::imgError);
    EXPECT_EQ(e.result, TfrmCheckKonfig::mrCancel);
}

TEST_F(CheckDialog, BothCachesInOneFolderAreAFault) {
    TMorlanMapKartensatz& k = Add("Stadtplan");
    k.SetCacheLokal(dir.filePath("cache"));
    k.SetCacheServer(dir.filePath("cache/server")); // inside the local cache
    QDir().mkpath(dir.filePath("cache/server"));
    const TErgebnis e = Run();
    EXPECT_EQ(e.lines.mid(5), QStringList({" Server-Cache...", "   Fehler gefunden!",
                                           "   Lokaler Cache und Server-Cache müssen verschiedene Ordner sein; keiner "
                                           "darf im anderen liegen (\"" +
                                               dir.filePath("cache/") + "\", \"" + dir.filePath("cache/server/") +
                                               "\").",
                                           ""}));
    EXPECT_EQ(e.bild, TfrmCheckKonfig::imgError);
}

TEST_F(CheckDialog, AnUnwritableLocalCacheAsOtherUsersSeeIt) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions; a file in the folder's place covers the fault as root";
    TMorlanMapKartensatz& k = Add("Stadtplan");
    k.SetForceOfflineCacheServer(true);
    QDir().mkpath(dir.filePath("nurlesen"));
    QFile::setPermissions(dir.filePath("nurlesen"), QFile::ReadOwner | QFile::ExeOwner);
    k.SetCacheLokal(dir.filePath("nurlesen"));
    const TErgebnis e = Run();
    QFile::setPermissions(dir.filePath("nurlesen"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(e.lines.mid(5), QStringList({"   Fehler gefunden!",
                                           "   Lokales Cache-Verzeichnis \"" + dir.filePath("nurlesen/") +
                                               "\" kann nicht geschrieben werden.",
                                           ""}));
}

TEST_F(CheckDialog, NoFaultAtAll) {
    TMorlanMapKartensatz& k = Add("Gut");
    k.SetCacheLokal(dir.filePath("lokal"));
    QDir().mkpath(dir.filePath("server"));
    k.SetCacheServer(dir.filePath("server"));
    const TErgebnis e = Run();
    EXPECT_EQ(e.lines, QStringList({"Grunddaten werden überprüft...", "", "Kartensatz \"Gut\" wird überprüft...",
                                    " Grunddaten...", " Lokaler Cache...", " Server-Cache...", ""}));
    EXPECT_EQ(e.verdict, "Es sind keine Fehler aufgetreten.");
    EXPECT_EQ(e.bild, TfrmCheckKonfig::imgOk);
    EXPECT_EQ(e.result, TfrmCheckKonfig::mrOk);
    EXPECT_TRUE(QFileInfo(dir.filePath("lokal")).isDir()); // the check creates the local cache
}

TEST_F(CheckDialog, SkippedCachesStillAdvanceTheGaugeAndFaultsDoNotStopTheRun) {
    konfig.SetPfadTaktZeichen(dir.filePath("fehlt/"));
    TMorlanMapKartensatz& first = Add("Erster");
    first.SetLatMin(-100);
    first.SetForceOfflineCacheLokal(true);
    first.SetForceOfflineCacheServer(true);
    TMorlanMapKartensatz& second = Add("Zweiter");
    second.SetForceOfflineCacheLokal(true);
    second.SetCacheServer(dir.filePath("gibtsnicht"));
    const TErgebnis e = Run();
    EXPECT_EQ(e.lines,
              QStringList({"Grunddaten werden überprüft...", "   Fehler gefunden!",
                           "   Das Verzeichnis für die Taktischen Zeichen konnte nicht gefunden werden.", "",
                           "Kartensatz \"Erster\" wird überprüft...", " Grunddaten...", "   Fehler gefunden!",
                           "   Definition LatMin fehlerhaft", "", "Kartensatz \"Zweiter\" wird überprüft...",
                           " Grunddaten...", " Server-Cache...", "   Fehler gefunden!",
                           "   Server-Cache-Verzeichnis \"" + dir.filePath("gibtsnicht/") +
                               "\" kann nicht gefunden werden.",
                           ""}));
    EXPECT_EQ(e.maximum, 7);
    EXPECT_EQ(e.value, 7);
    EXPECT_EQ(e.result, TfrmCheckKonfig::mrCancel);

    // the next showing starts from an empty text area
    konfig.SetPfadTaktZeichen(dir.filePath("zeichen/"));
    konfig.Kartensaetze().clear();
    const TErgebnis again = Run();
    EXPECT_EQ(again.lines, QStringList({"Grunddaten werden überprüft...", ""}));
    EXPECT_EQ(again.result, TfrmCheckKonfig::mrOk);
}

} // namespace
