#include "ui/UfrmMapCacheConfig.h"

#include "base/DateiArbeiter.h"
#include <QThread>
#include <atomic>

#include "ScriptedPrompt.h"
#include "TlsFront.h"
#include "TestSupport.h"
#include "TileServer.h"
#include "ui/UfrmProgress.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/mdlKartensatz.h"
#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/Kartenansicht.h"

#include <QProcess>
#include "MapDrag.h"

#include <QSettings>

#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QPointer>
#include <QTimer>
#include <QRegularExpression>
#include <QScreen>
#include <QAbstractSpinBox>
#include <array>
#include <optional>
#include <cmath>

namespace {

// Positions at the centres of two tiles of one level, so an area holds
// exactly columns × rows tiles.
std::pair<TMapPosition, TMapPosition> TileArea(int zoom, int x0, int y0, int columns, int rows) {
    const double n = std::ldexp(1.0, zoom);
    const auto lat = [n](double y) { return std::atan(std::sinh(M_PI * (1 - 2 * y / n))) * 180 / M_PI; };
    const auto lon = [n](double x) { return x / n * 360 - 180; };
    return {{lat(y0 + 0.5), lon(x0 + 0.5)}, {lat(y0 + rows - 0.5), lon(x0 + columns - 0.5)}};
}

// Also notes each box's parent and whether that parent was on screen.
class TParentPrompt : public TScriptedPrompt {
public:
    std::vector<std::pair<QWidget*, bool>> Parents;
    int MessageBox(QWidget* parent, const TMessageRequest& request) override {
        Parents.emplace_back(parent, parent && parent->isVisible());
        return TScriptedPrompt::MessageBox(parent, request);
    }
};

class CacheBuilder : public ::testing::Test {
protected:
    TTileServer server;
    QTemporaryDir dir;
    std::unique_ptr<TEnvGuard> programDir;
    TParentPrompt prompt;
    TMapKonfiguration konfig;
    TMorlanMapKartensatz k;
    std::unique_ptr<TfrmMapCacheConfig> frm;

    void SetUp() override {
        programDir = std::make_unique<TEnvGuard>("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        EditorSettings().clear(); // each test starts as on a new machine
        k.SetID(1);
        k.SetNAME("Stadtplan");
        k.SetOSMServer(server.Url("/tiles/"));
        k.SetCacheServer(dir.filePath("server"));
        k.SetCacheLokal(dir.filePath("lokal"));
        QDir().mkpath(dir.filePath("server"));
        frm = std::make_unique<TfrmMapCacheConfig>();
    }
    template <typename T> T* W(const char* name) {
        T* w = frm->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QCheckBox* Box(const char* name) { return W<QCheckBox>(name); }
    void Check(std::initializer_list<const char*> ticked) {
        for (const char* name : {"chkLokalCacheClear", "chkLokalCacheBuildInternet", "chkLokalCacheBuildServer",
                                 "chkServerCacheClear", "chkServerCacheBuild"})
            Box(name)->setChecked(std::find_if(ticked.begin(), ticked.end(), [&](const char* t) {
                                      return QLatin1String(t) == QLatin1String(name);
                                  }) != ticked.end());
    }
    void Area(const TMapPosition& a, const TMapPosition& b, int zoomMin, int zoomMax) {
        konfig.DownloadDefault.Min = {a.lat, a.lon, zoomMin};
        konfig.DownloadDefault.Max = {b.lat, b.lon, zoomMax};
    }
    // Opens the dialog, lets `script` act in it and returns how it ended
    // (QDialog::Accepted after a run that went to its end). Opening returns at
    // once; a run started by the script goes on from the loop here, and a
    // dialog still open when it is over is left with "Abbrechen".
    int Open(std::function<void()> script) {
        std::optional<int> ende;
        const auto connection = QObject::connect(frm.get(), &QDialog::finished, [&](int r) { ende = r; });
        frm->Oeffnen(konfig, k);
        EXPECT_TRUE(frm->isVisible());
        script();
        WaitUntil([&] { return ende || (frm->isVisible() && !frm->frmProgress()->isVisible()); });
        if (!ende)
            frm->findChild<QPushButton*>("cmdAbbrechen")->click();
        QObject::disconnect(connection);
        EXPECT_TRUE(ende.has_value()) << "the dialog did not end";
        EXPECT_FALSE(frm->isVisible());
        return ende.value_or(-1);
    }
    // Waits inside a script until the run that the start began is over.
    void AwaitRun() {
        WaitUntil([&] { return !frm->frmProgress()->isVisible(); });
    }
    QStringList Captions() const {
        QStringList c;
        for (const auto& b : prompt.Boxes)
            c << b.Caption;
        return c;
    }
};

TEST_F(CacheBuilder, ShowsTheCachesAndTheArea) {
    konfig.DownloadDefault.Min = {48.5, 8.25, 10};
    konfig.DownloadDefault.Max = {49.5, 9.5, 12};
    Open([&] {
        EXPECT_EQ(frm->windowTitle(), "Cache für \"Stadtplan\" konfigurieren...");
        EXPECT_EQ(W<QLabel>("lblServerCache")->text(), "Server-Cache: " + dir.filePath("server/"));
        EXPECT_EQ(W<QLabel>("lblLokalCache")->text(), "Lokaler Cache: " + dir.filePath("lokal/"));
        EXPECT_TRUE(QFileInfo(dir.filePath("lokal")).isDir());
        EXPECT_FALSE(Box("chkServerCacheClear")->isChecked());
        EXPECT_TRUE(Box("chkServerCacheBuild")->isChecked());
        EXPECT_FALSE(Box("chkLokalCacheBuildInternet")->isChecked());
        EXPECT_TRUE(Box("chkLokalCacheBuildServer")->isChecked());
        EXPECT_TRUE(Box("chkLokalCacheBuildServer")->isEnabled());
        EXPECT_EQ(W<TRealEdit>("txtDownloadPos1Lat")->value(), 48.5);
        EXPECT_EQ(W<TRealEdit>("txtDownloadPos2Lon")->value(), 9.5);
        EXPECT_EQ(W<TIntEdit>("txtDownloadZoomMax")->value(), 12);
        EXPECT_TRUE(W<TRealEdit>("txtDownloadPos1Lat")->isEnabled());
    });
    EXPECT_TRUE(prompt.Boxes.empty());

    // only a local cache: fetched from the internet, no server source
    k.SetCacheServer("");
    Open([&] {
        EXPECT_EQ(W<QLabel>("lblServerCache")->text(), "Server-Cache: (nicht definiert)");
        EXPECT_FALSE(Box("chkServerCacheBuild")->isEnabled());
        EXPECT_TRUE(Box("chkLokalCacheBuildInternet")->isChecked());
        EXPECT_FALSE(Box("chkLokalCacheBuildServer")->isChecked());
        EXPECT_FALSE(Box("chkLokalCacheBuildServer")->isEnabled());
    });
}

TEST_F(CacheBuilder, CustomLimitsLockThePositions) {
    k.SetLatMin(50.0);
    k.SetLatMax(50.3);
    k.SetLonMin(8.4);
    k.SetLonMax(8.9);
    k.SetZoomMin(10);
    k.SetZoomMax(16);
    Open([&] {
        for (const char* name : {"txtDownloadPos1Lat", "txtDownloadPos1Lon", "txtDownloadPos2Lat", "txtDownloadPos2Lon"})
            EXPECT_FALSE(W<TRealEdit>(name)->isEnabled()) << name;
        EXPECT_EQ(W<TRealEdit>("txtDownloadPos1Lat")->value(), 50.0);
        EXPECT_EQ(W<TRealEdit>("txtDownloadPos2Lon")->value(), 8.9);
        EXPECT_TRUE(W<TIntEdit>("txtDownloadZoomMin")->isEnabled());
        EXPECT_EQ(W<TIntEdit>("txtDownloadZoomMin")->value(), 10);
        EXPECT_EQ(W<TIntEdit>("txtDownloadZoomMax")->value(), 16);
    });
}

TEST_F(CacheBuilder, AMissingServerCacheIsReportedAndItsBoxesLocked) {
    ASSERT_TRUE(WriteTextFile(dir.filePath("datei"), "x"));
    k.SetCacheServer(dir.filePath("datei/server"));
    Open([&] {
        EXPECT_FALSE(Box("chkServerCacheClear")->isEnabled());
        EXPECT_FALSE(Box("chkServerCacheBuild")->isEnabled());
        EXPECT_TRUE(Box("chkServerCacheBuild")->isChecked()); // a start would still try it
    });
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Text, "Bei der Prüfung des Server-Caches ist folgender Fehler aufgetreten:\r\n"
                                    "Server-Cache-Verzeichnis \"" + dir.filePath("datei/server/") +
                                        "\" kann nicht gefunden werden.\r\nWo der Ordner \"" + dir.filePath("datei") +
                                        "\" sein soll, liegt eine Datei.");
    EXPECT_EQ(prompt.Boxes[0].Caption, "Fehler");
    EXPECT_EQ(prompt.Boxes[0].Icon, TPromptIcon::Warning);
}

TEST_F(CacheBuilder, BothLocalSourcesAreRefusedBeforeAnythingHappens) {
    k.SetOSMServer(TMorlanMapKartensatz::DefaultOSMServer); // no usage question either
    const int result = Open([&] {
        Check({"chkLokalCacheBuildInternet", "chkLokalCacheBuildServer", "chkServerCacheClear"});
        W<QPushButton>("cmdStart")->click();
        EXPECT_TRUE(frm->isVisible());
        EXPECT_FALSE(frm->frmProgress()->isVisible());
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(Captions(), QStringList({"Fehler"}));
    EXPECT_EQ(prompt.Boxes[0].Text, "Sie können den lokalen Cache nur aus einer Quelle (Server oder Internet) laden.");
    EXPECT_EQ(frm->Status(), stIdle);
}

TEST_F(CacheBuilder, NoActionOnlyCountsAndReportsSuccess) {
    const int result = Open([&] {
        Check({});
        W<QPushButton>("cmdStart")->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Text, "Der Download wurde erfolgreich abgeschlossen.");
    EXPECT_EQ(prompt.Boxes[0].Caption, "Download abgeschlossen");
    EXPECT_EQ(prompt.Boxes[0].Icon, TPromptIcon::Information);
    EXPECT_FALSE(frm->frmProgress()->isVisible());
    EXPECT_EQ(frm->frmProgress()->ProgressGesamtMax(), 1);
    EXPECT_EQ(frm->frmProgress()->ProgressGesamtValue(), 1);
}

TEST_F(CacheBuilder, TheLongDownloadQuestionComesAboveFiftyThousandTiles) {
    k.SetOSMServer(server.Url("/html/"));
    const auto [a, b] = TileArea(16, 34000, 22000, 250, 200); // exactly 50000
    Area(a, b, 16, 16);
    int result = Open([&] {
        Check({"chkServerCacheBuild"});
        W<TIntEdit>("txtParallel")->setValue(1); // one after the other: the first tile fails first
        W<QPushButton>("cmdStart")->click();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_EQ(Captions(), QStringList({"Fehler"})); // no question, the run fails at the first tile
    EXPECT_TRUE(prompt.Boxes[0].Text.startsWith("Beim Aufbauen des Karten-Caches ist ein Fehler aufgetreten:\r\n"
                                                "Der Server hat für " +
                                                server.Url("/html/16/34000/22000.png") +
                                                " kein vollständiges Bild geliefert"))
        << prompt.Boxes[0].Text;
    EXPECT_EQ(prompt.Boxes[0].Icon, TPromptIcon::Error);

    prompt.Boxes.clear();
    const int before = server.Requests();
    const auto [c, d] = TileArea(16, 34000, 22000, 3, 16667); // 50001
    Area(c, d, 16, 16);
    prompt.Answers = {pbNo};
    result = Open([&] {
        Check({"chkServerCacheBuild"});
        W<QPushButton>("cmdStart")->click();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Caption, "Langer Download");
    EXPECT_EQ(prompt.Boxes[0].Text, "Sie wollen eine sehr große Anzahl (50001) an Tiles aus dem Internet "
                                    "herunterladen. Bitte beachten Sie, dass dies sehr lange dauern kann. Wollen Sie "
                                    "den Vorgang wirklich fortsetzen?");
    EXPECT_EQ(prompt.Boxes[0].DefaultButton, pbNo);
    EXPECT_EQ(server.Requests(), before);
    EXPECT_FALSE(frm->frmProgress()->isVisible());

    // the whole world is counted at once, and clearing alone asks nothing
    prompt.Boxes.clear();
    Area({-90, -180}, {90, 180}, 1, 18);
    prompt.Answers = {pbNo};
    Open([&] {
        Check({"chkLokalCacheBuildInternet"});
        W<QPushButton>("cmdStart")->click();
    });
    EXPECT_TRUE(prompt.Boxes[0].Text.contains("(91625968980)")) << prompt.Boxes[0].Text;
    prompt.Boxes.clear();
    result = Open([&] {
        Check({"chkServerCacheClear"});
        W<QPushButton>("cmdStart")->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(Captions(), QStringList({"Download abgeschlossen"}));
}

TEST_F(CacheBuilder, TheUsageQuestionOfThePublicServiceComesEvenForClearing) {
    k.SetOSMServer("http://a.Tile.OpenStreetMap.de/");
    ASSERT_TRUE(WriteTextFile(dir.filePath("server/bleibt.png"), "x"));
    prompt.Answers = {pbNo};
    const int result = Open([&] {
        Check({"chkServerCacheClear"});
        W<QPushButton>("cmdStart")->click();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Caption, "Tile-Download von OSM");
    EXPECT_EQ(prompt.Boxes[0].Icon, TPromptIcon::Information);
    EXPECT_TRUE(prompt.Boxes[0].Text.startsWith("Die Openstreetmap-Nutzungsbedingungen verbieten"));
    EXPECT_TRUE(QFile::exists(dir.filePath("server/bleibt.png")));
    EXPECT_EQ(frm->Status(), stIdle);
}

TEST_F(CacheBuilder, AFullRunFillsTheServerCacheAndCopiesItToTheLocalCache) {
    ASSERT_TRUE(WriteTextFile(dir.filePath("server/alt.png"), "alt"));
    QDir().mkpath(dir.filePath("lokal/9"));
    ASSERT_TRUE(WriteTextFile(dir.filePath("lokal/9/alt.png"), "alt"));
    Area({50.2, 8.5}, {50.0, 8.8}, 3, 4); // corners in either order
    const int result = Open([&] {
        Check({"chkServerCacheClear", "chkServerCacheBuild", "chkLokalCacheClear", "chkLokalCacheBuildServer"});
        W<QPushButton>("cmdStart")->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(Captions(), QStringList({"Download abgeschlossen"}));
    for (const char* tile : {"3/4/2.png", "4/8/5.png"}) {
        EXPECT_TRUE(QFile::exists(dir.filePath("server/") + tile)) << tile;
        EXPECT_TRUE(QFile::exists(dir.filePath("lokal/") + tile)) << tile;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("server/alt.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath("lokal/9/alt.png")));
    TfrmProgress& p = *frm->frmProgress();
    EXPECT_EQ(p.TitleA(), "Karten Cache aufbauen");
    EXPECT_EQ(p.ProgressGesamtMax(), 1 + 1 + 2 + 1 + 1);
    EXPECT_EQ(p.ProgressGesamtValue(), p.ProgressGesamtMax());
    EXPECT_FALSE(p.isVisible());
}

// A tile server with a certificate of the organisation's own: a CA file that
// cannot serve is named before anything happens; one chosen with "…" makes
// the run go through, and the dialog keeps it for the next time.
TEST_F(CacheBuilder, AnOwnCaFileIsCheckedUsedAndKept) {
    TTlsFront tls(server.Port());
    k.SetOSMServer(tls.Url("/tiles/"));
    Area({50.2, 8.5}, {50.0, 8.8}, 3, 4);
    const QString fehlt = dir.filePath("fehlt.pem");
    int result = Open([&] {
        EXPECT_EQ(W<QLineEdit>("txtCaDatei")->text(), "");
        W<QLineEdit>("txtCaDatei")->setText(fehlt);
        Check({"chkServerCacheBuild"});
        W<QPushButton>("cmdStart")->click();
        EXPECT_FALSE(frm->frmProgress()->isVisible());
        prompt.Choices = {tls.CaDatei()};
        W<QToolButton>("btnCaDatei")->click();
        W<QPushButton>("cmdStart")->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(Captions(), QStringList({"Fehler", "Download abgeschlossen"}));
    EXPECT_EQ(prompt.Boxes[0].Text, "Die CA-Datei \"" + fehlt + "\" gibt es nicht.");
    EXPECT_TRUE(QFile::exists(dir.filePath("server/4/8/5.png")));
    EXPECT_EQ(tls.Protokolle(), QSet<QByteArray>{"HTTP/2.0"});
    result = Open([&] { EXPECT_EQ(W<QLineEdit>("txtCaDatei")->text(), tls.CaDatei()); });
    EXPECT_EQ(result, QDialog::Rejected);
}

// A cancel while a cache is cleared or copied ends the run there: no later
// action runs, nothing says the download was done, the dialog comes back.
TEST_F(CacheBuilder, ACancelWhileClearingOrCopyingEndsTheRunThere) {
    struct TFall {
        const char* Name;
        std::initializer_list<const char*> Aktionen;
        QString Schritt; // the overall line when the cancel comes
    };
    const TFall faelle[] = {
        {"leeren", {"chkServerCacheClear", "chkLokalCacheClear"}, "Bereinige Server-Cache..."},
        {"kopieren", {"chkLokalCacheBuildServer"}, QString()},
    };
    for (const TFall& f : faelle) {
        SCOPED_TRACE(f.Name);
        prompt.Boxes.clear();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(WriteTextFile(dir.filePath(QString("server/%1.png").arg(i)), "x"));
        QDir().mkpath(dir.filePath("lokal"));
        ASSERT_TRUE(WriteTextFile(dir.filePath("lokal/bleibt.png"), "x"));
        QString schritt;
        const int result = Open([&] {
            Check(f.Aktionen);
            W<QPushButton>("cmdStart")->click();
            // Queued behind the run's first step: the click comes while it works on a folder.
            QTimer::singleShot(0, frm.get(), [&] {
                schritt = frm->frmProgress()->LabelGesamt();
                frm->frmProgress()->findChild<QPushButton*>("cmdAbbrechen")->click();
            });
            AwaitRun();
            EXPECT_TRUE(frm->isVisible());
            for (const char* name : f.Aktionen)
                EXPECT_TRUE(Box(name)->isChecked()) << name;
        });
        if (!f.Schritt.isEmpty()) {
            EXPECT_EQ(schritt, f.Schritt);
        }
        EXPECT_EQ(frm->Status(), stCancled);
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(Captions(), QStringList());
        EXPECT_TRUE(QFile::exists(dir.filePath("lokal/bleibt.png"))); // the local cache was not cleared after
        EXPECT_LT(QDir(dir.filePath("lokal")).entryList(QDir::Files).size(), 4); // nor all copied
    }
}

TEST_F(CacheBuilder, ACancelDuringTheDownloadEndsTheRunWithoutAMessage) {
    Area({50.2, 8.5}, {50.0, 8.8}, 12, 12);
    const int result = Open([&] {
        Check({"chkServerCacheBuild"});
        QTimer::singleShot(0, [&] { frm->frmProgress()->findChild<QPushButton*>("cmdAbbrechen")->click(); });
        W<QPushButton>("cmdStart")->click();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(prompt.Boxes.empty());
    EXPECT_FALSE(frm->frmProgress()->isVisible());
    EXPECT_LT(QDir(dir.filePath("server/12/2144")).entryList(QDir::Files).size(), 5);
}

TEST_F(CacheBuilder, AnOverlayNeedsImageMagick) {
    k.SetOverlayServer(server.Url("/overlay/"));
    TEnvGuard path("PATH", dir.path().toUtf8());
    konfig.Reset();
    EXPECT_EQ(ErrorOf([&] { frm->Oeffnen(konfig, k); }), "Es konnte keine ImageMagick-Installation gefunden werden.");
    EXPECT_FALSE(frm->isVisible());
}

// With both caches in one folder the default actions would copy the folder
// onto itself: the run is refused before anything changes, no tile is lost.
TEST_F(CacheBuilder, TheSameFolderForBothCachesIsRefusedBeforeAnythingChanges) {
    k.SetCacheLokal(dir.filePath("server"));
    QDir().mkpath(dir.filePath("server/3/4"));
    const QByteArray bild = PngTile(Qt::green);
    ASSERT_TRUE(WriteTextFile(dir.filePath("server/3/4/2.png"), bild));
    Area({50.2, 8.5}, {50.0, 8.8}, 3, 4);
    const int result = Open([&] {
        EXPECT_TRUE(Box("chkServerCacheBuild")->isChecked());
        EXPECT_TRUE(Box("chkLokalCacheBuildServer")->isChecked());
        W<QPushButton>("cmdStart")->click();
        AwaitRun();
        EXPECT_TRUE(frm->isVisible());
    });
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_EQ(Captions(), QStringList({"Fehler"}));
    EXPECT_TRUE(prompt.Boxes[0].Text.contains("liegen ineinander oder sind derselbe Ordner")) << prompt.Boxes[0].Text;
    QFile tile(dir.filePath("server/3/4/2.png"));
    ASSERT_TRUE(tile.open(QIODevice::ReadOnly));
    EXPECT_EQ(tile.readAll(), bild);
    EXPECT_FALSE(QFile::exists(dir.filePath("server/4/8/5.png")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
}

TEST_F(CacheBuilder, EntriesThatCouldNotBeCopiedAreNamedAtTheEnd) {
    for (const char* f : {"server/1/0/0.png", "server/1/0/1.png"}) {
        QDir().mkpath(QFileInfo(dir.filePath(f)).path());
        ASSERT_TRUE(WriteTextFile(dir.filePath(f), PngTile(Qt::red)));
    }
    for (const char* f : {"lokal/1/0/0.png/x", "lokal/1/0/1.png/x"}) // full folders in the tiles' places
        QDir().mkpath(dir.filePath(f));
    const int result = Open([&] {
        Check({"chkLokalCacheBuildServer"});
        W<QPushButton>("cmdStart")->click();
    });
    EXPECT_EQ(result, QDialog::Accepted); // the run went on to its end
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Caption, "Download abgeschlossen");
    EXPECT_EQ(prompt.Boxes[0].Icon, TPromptIcon::Warning);
    EXPECT_TRUE(prompt.Boxes[0].Text.startsWith("Der Vorgang wurde abgeschlossen, aber 2 Einträge konnten nicht "
                                                 "entfernt oder kopiert werden.\r\nDer erste: \"" +
                                                 dir.filePath("server/1/0/")))
        << prompt.Boxes[0].Text;
    EXPECT_FALSE(frm->frmProgress()->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// An entry the clear could not remove is said in the error box of a run
// that then fails, not only after a run that went to its end.
TEST_F(CacheBuilder, EntriesAClearLeftBehindAreSaidWithALaterFailure) {
    Area({50.2, 8.5}, {50.0, 8.8}, 3, 3);
    k.SetOSMServer(server.Url("/html/"));
    const QString fest = dir.filePath("lokal/fest.png");
    QDir().mkpath(dir.filePath("lokal"));
    ASSERT_TRUE(WriteTextFile(fest, "x"));
    // An immutable file stays even for root.
    if (QProcess::execute("chattr", {"+i", fest}) != 0)
        GTEST_SKIP() << "no immutable files on this file system";
    struct TFreigabe {
        QString datei;
        ~TFreigabe() { QProcess::execute("chattr", {"-i", datei}); }
    } freigabe{fest};
    const int result = Open([&] {
        Check({"chkLokalCacheClear", "chkLokalCacheBuildInternet"});
        W<QPushButton>("cmdStart")->click();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_FALSE(prompt.Boxes.empty());
    EXPECT_EQ(prompt.Boxes.back().Caption, "Fehler");
    EXPECT_TRUE(prompt.Boxes.back().Text.startsWith("Beim Aufbauen des Karten-Caches ist ein Fehler aufgetreten:\r\n"))
        << prompt.Boxes.back().Text;
    EXPECT_TRUE(prompt.Boxes.back().Text.contains(
        "\r\n\r\nEin Eintrag konnte nicht entfernt oder kopiert werden:\r\n\"" + fest + "\": "))
        << prompt.Boxes.back().Text;
}

TEST_F(CacheBuilder, ATileThatCannotBeStoredEndsTheRunWithTheFileError) {
    Area({50.2, 8.5}, {50.0, 8.8}, 3, 3);
    QDir().mkpath(dir.filePath("server/3/4/2.png"));
    const int result = Open([&] {
        Check({"chkServerCacheBuild"});
        W<QPushButton>("cmdStart")->click();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Caption, "Fehler");
    EXPECT_TRUE(prompt.Boxes[0].Text.startsWith("Beim Aufbauen des Karten-Caches ist ein Fehler aufgetreten:\r\n"
                                                 "Die Datei \"" +
                                                 dir.filePath("server/3/4/2.png")))
        << prompt.Boxes[0].Text;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
}

TEST_F(CacheBuilder, ParallelDownloadsAreRememberedAndResumeIsOffByDefault) {
    Area({50.2, 8.5}, {50.0, 8.8}, 3, 3);
    Open([&] {
        EXPECT_FALSE(Box("chkVorhandeneUeberspringen")->isChecked());
        W<TIntEdit>("txtParallel")->setValue(7);
        Check({});
        W<QPushButton>("cmdStart")->click();
    });
    Open([&] {
        EXPECT_EQ(W<TIntEdit>("txtParallel")->value(), 7); // the editor's own settings
        EXPECT_FALSE(Box("chkVorhandeneUeberspringen")->isChecked());
    });
    EXPECT_FALSE(QFile(dir.filePath("orbana.xml")).exists());
}

TEST_F(CacheBuilder, TheAreaShowsItsTilesAndHowManyTheLocalCacheHolds) {
    const auto [a, b] = TileArea(12, 2144, 1385, 2, 3); // 6 tiles
    Area(a, b, 12, 12);
    QDir().mkpath(dir.filePath("lokal/12/2144"));
    const QByteArray bild = PngTile(QColor(0, 128, 0));
    ASSERT_TRUE(WriteTextFile(dir.filePath("lokal/12/2144/1385.png"), bild));
    ASSERT_TRUE(WriteTextFile(dir.filePath("lokal/12/2144/1386.png"), "")); // empty: not held
    ASSERT_TRUE(WriteTextFile(dir.filePath("lokal/12/2144/1387.png"), "<html>")); // no image: not held
    QDir().mkpath(dir.filePath("server/12/2145"));
    ASSERT_TRUE(WriteTextFile(dir.filePath("server/12/2145/1387.png"), bild));
    Open([&] {
        auto* label = W<QLabel>("lblAnzahl");
        WaitUntil([&] { return label->text().contains("davon"); }, 10000);
        EXPECT_EQ(label->text(), "6 Tiles, davon 1 im lokalen Cache und 1 im Server-Cache");
        EXPECT_EQ(W<QLabel>("lblStufen")->text(), "Zoom-Level 12: 6");
        // a larger zoom range: counted at once, checked anew
        W<TIntEdit>("txtDownloadZoomMax")->setValue(13);
        EXPECT_TRUE(label->text().startsWith(QString::number(CountTiles(a, b, 12, 13)) + " Tiles")) << label->text();
        EXPECT_EQ(W<QLabel>("lblStufen")->text(), QString("Zoom-Level 12: 6 · 13: %1").arg(CountTiles(a, b, 13)));
    });
}

// File calls that hang, as on a share that does not answer: the count, the
// map's tiles and a clear wait on the worker's thread while the window's loop
// goes on, and each ends with the right result once the share answers.
TEST_F(CacheBuilder, AHangingShareHoldsNeitherTheWindowNorTheResults) {
    struct TTor {
        std::atomic<bool> Offen{false};
        std::atomic<int> Wartend{0};
        std::atomic<bool> AufDemFensterThread{false};
        QThread* Fenster = QThread::currentThread();
        void Warten() {
            if (QThread::currentThread() == Fenster)
                AufDemFensterThread = true;
            ++Wartend;
            // Never for ever: a fault here fails the test instead of hanging it.
            for (int i = 0; i < 5000 && !Offen; ++i)
                QThread::msleep(1);
            --Wartend;
        }
    } tor;
    TDateiArbeiter::SetVorZugriff([&tor] { tor.Warten(); });
    struct TZurueck {
        ~TZurueck() { TDateiArbeiter::SetVorZugriff(nullptr); }
    } zurueck;
    k.SetForceOfflineOSM(true); // the map's tiles come from the disk alone
    const int z = 12, x0 = 2144, y0 = 1385;
    const auto [a, b] = TileArea(z, x0, y0, 2, 3); // 6 tiles
    Area(a, b, z, z);
    QDir().mkpath(dir.filePath("lokal/12/2144"));
    ASSERT_TRUE(WriteTextFile(dir.filePath("lokal/12/2144/1385.png"), PngTile(QColor(0, 128, 0))));
    QDir().mkpath(dir.filePath("server/12/2145"));
    ASSERT_TRUE(WriteTextFile(dir.filePath("server/12/2145/1387.png"), PngTile(QColor(0, 0, 200))));
    Open([&] {
        auto* label = W<QLabel>("lblAnzahl");
        auto* karte = W<TKartenansicht>("mapKarte");
        frm->resize(1500, 1150); // room for the area's three rows
        QCoreApplication::processEvents();
        ASSERT_GE(karte->height(), 3 * 256 + 20);
        karte->SetZoomStufe(z);
        const TMapPosition centre{(a.lat + b.lat) / 2, (a.lon + b.lon) / 2};
        karte->Zentrieren(centre);
        // Seen by the window's loop while the count and the map each wait on the share.
        EXPECT_TRUE(WaitUntil([&] { return tor.Wartend >= 2; }));
        EXPECT_TRUE(label->text().endsWith("wird geprüft …")) << label->text().toStdString();
        EXPECT_FALSE(karte->Vollstaendig());
        tor.Offen = true;
        ASSERT_TRUE(WaitUntil([&] { return label->text().contains("davon") && karte->Vollstaendig(); }));
        EXPECT_EQ(label->text(), "6 Tiles, davon 1 im lokalen Cache und 1 im Server-Cache");
        const TMapGeometry g{karte->size(), z, centre};
        const QImage bild = karte->grab().toImage();
        // Outside the area: its corners sit at the tiles' centres.
        const QColor links = bild.pixelColor(g.Pixel(x0 + 0.25, y0 + 0.25).toPoint());
        const QColor rechts = bild.pixelColor(g.Pixel(x0 + 1.75, y0 + 2.75).toPoint());
        EXPECT_GT(links.green(), std::max(links.red(), links.blue()) + 60) << links.name().toStdString();
        EXPECT_GT(rechts.blue(), std::max(rechts.red(), rechts.green()) + 60) << rechts.name().toStdString();

        tor.Offen = false;
        Check({"chkLokalCacheClear"});
        W<QPushButton>("cmdStart")->click();
        EXPECT_TRUE(WaitUntil([&] { return tor.Wartend >= 1; }));
        EXPECT_TRUE(frm->frmProgress()->isVisible());
        EXPECT_TRUE(QFile::exists(dir.filePath("lokal/12/2144/1385.png")));
        tor.Offen = true;
        AwaitRun();
    });
    EXPECT_FALSE(tor.AufDemFensterThread);
    EXPECT_EQ(Captions(), QStringList({"Download abgeschlossen"}));
    EXPECT_TRUE(QDir(dir.filePath("lokal")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFile::exists(dir.filePath("server/12/2145/1387.png")));
}

// A clear whose file call hangs for good still ends on "Abbrechen", a little
// later; the hanging call is left to itself.
TEST_F(CacheBuilder, ACancelEndsAClearWhoseShareHangs) {
    auto offen = std::make_shared<std::atomic<bool>>(false);
    auto wartend = std::make_shared<std::atomic<int>>(0);
    TDateiArbeiter::SetVorZugriff([offen, wartend] {
        ++*wartend;
        for (int i = 0; i < 20000 && !*offen; ++i)
            QThread::msleep(1);
        --*wartend;
    });
    struct TZurueck {
        std::shared_ptr<std::atomic<bool>> offen;
        ~TZurueck() {
            *offen = true;
            TDateiArbeiter::SetVorZugriff(nullptr);
        }
    } zurueck{offen};
    k.SetOSMServer(""); // no question about the public service
    const auto [a, b] = TileArea(12, 2144, 1385, 2, 3);
    Area(a, b, 12, 12);
    QDir().mkpath(dir.filePath("lokal/12/2144"));
    ASSERT_TRUE(WriteTextFile(dir.filePath("lokal/12/2144/1385.png"), PngTile(Qt::red)));
    Open([&] {
        *offen = true; // the count and the map may read
        ASSERT_TRUE(WaitUntil([&] { return W<QLabel>("lblAnzahl")->text().contains("davon"); }));
        *offen = false;
        Check({"chkLokalCacheClear"});
        W<QPushButton>("cmdStart")->click();
        ASSERT_TRUE(WaitUntil([&] { return *wartend > 0; }));
        frm->frmProgress()->findChild<QPushButton*>("cmdAbbrechen")->click();
        AwaitRun();
        EXPECT_FALSE(frm->frmProgress()->isVisible());
        EXPECT_GT(*wartend, 0); // still hanging
        EXPECT_TRUE(frm->isVisible());
    });
    EXPECT_EQ(frm->Status(), stCancled);
    EXPECT_EQ(Captions(), QStringList());
    EXPECT_TRUE(QFile::exists(dir.filePath("lokal/12/2144/1385.png")));
}

// The rectangle on the map and the four fields always show one area.
TEST_F(CacheBuilder, TheMapAndTheFieldsShowTheSameArea) {
    Area({50.0, 8.5}, {50.2, 8.8}, 12, 12);
    Open([&] {
        auto* karte = W<TKartenansicht>("mapKarte");
        auto* lat1 = W<TRealEdit>("txtDownloadPos1Lat");
        auto* lon1 = W<TRealEdit>("txtDownloadPos1Lon");
        auto* lat2 = W<TRealEdit>("txtDownloadPos2Lat");
        auto* lon2 = W<TRealEdit>("txtDownloadPos2Lon");
        const auto fields = [&] { return std::array{lat1->value(), lon1->value(), lat2->value(), lon2->value()}; };
        karte->SetZoomStufe(12);
        karte->Zentrieren({50.1, 8.65});
        const TMapGeometry g{karte->size(), 12, {50.1, 8.65}};
        // A drawn area holds 6 decimals; a moved one may gather the rounding of two drags.
        const auto expectArea = [&](const QPointF& nw, const QPointF& se, const char* what) {
            EXPECT_NEAR(lat1->value(), g.At(nw).lat, 1e-6) << what;
            EXPECT_NEAR(lon1->value(), g.At(nw).lon, 1e-6) << what;
            EXPECT_NEAR(lat2->value(), g.At(se).lat, 1e-6) << what;
            EXPECT_NEAR(lon2->value(), g.At(se).lon, 1e-6) << what;
            for (double v : fields())
                EXPECT_EQ(v, std::round(v * 1e6) / 1e6) << what << ": " << QString::number(v, 'g', 17);
        };

        // Shift-drag draws; the corners become north-west and south-east whichever way it went.
        Drag(karte, {260, 190}, {60, 50}, Qt::ShiftModifier);
        expectArea({60, 50}, {260, 190}, "shift-drag");

        // A plain drag pans the map and leaves the area alone.
        const auto before = fields();
        const QRectF rect = karte->BereichRechteck();
        Drag(karte, {150, 150}, {200, 170});
        EXPECT_EQ(fields(), before);
        EXPECT_NEAR(karte->BereichRechteck().left(), rect.left() + 50, 1e-6);
        EXPECT_NEAR(karte->BereichRechteck().top(), rect.top() + 20, 1e-6);
        Drag(karte, {200, 170}, {150, 150}); // and back

        // With the tool a plain drag draws.
        W<QToolButton>("btnBereichWaehlen")->click();
        Drag(karte, {100, 90}, {180, 160});
        expectArea({100, 90}, {180, 160}, "tool");
        W<QToolButton>("btnBereichWaehlen")->click();

        // The south-east handle resizes, the middle one moves.
        Drag(karte, {180, 160}, {210, 200});
        expectArea({100, 90}, {210, 200}, "handle");
        Drag(karte, {155, 145}, {165, 135});
        expectArea({110, 80}, {220, 190}, "moved");

        // A typed field moves the rectangle.
        lon2->setValue(8.7);
        lat1->setValue(50.15);
        EXPECT_NEAR(karte->BereichRechteck().right(), g.Pixel(TMapPosition{50, 8.7}).x(), 1e-6);
        EXPECT_NEAR(karte->BereichRechteck().top(), g.Pixel(TMapPosition{50.15, 8}).y(), 1e-6);
        EXPECT_NEAR(karte->BereichRechteck().left(), g.Pixel(TMapPosition{50, lon1->value()}).x(), 1e-6);
        EXPECT_NEAR(karte->BereichRechteck().left(), 110, 1e-3); // where it was drawn, to 6 decimals

        // The counts follow the map.
        const TMapPosition a{lat1->value(), lon1->value()}, b{lat2->value(), lon2->value()};
        EXPECT_EQ(W<QLabel>("lblStufen")->text(), QString("Zoom-Level 12: %1").arg(CountTiles(a, b, 12)));
    });
}

TEST_F(CacheBuilder, AMapSetWithItsOwnLimitsLocksTheRectangle) {
    k.SetLatMin(50.0);
    k.SetLatMax(50.3);
    k.SetLonMin(8.4);
    k.SetLonMax(8.9);
    Open([&] {
        auto* karte = W<TKartenansicht>("mapKarte");
        EXPECT_TRUE(karte->Gesperrt());
        EXPECT_FALSE(W<QToolButton>("btnBereichWaehlen")->isEnabled());
        const QRectF r = karte->BereichRechteck();
        Drag(karte, {20, 20}, {120, 100}, Qt::ShiftModifier);
        Drag(karte, r.bottomRight(), r.bottomRight() + QPointF(30, 30));
        EXPECT_EQ(W<TRealEdit>("txtDownloadPos1Lat")->value(), 50.0);
        EXPECT_EQ(W<TRealEdit>("txtDownloadPos2Lon")->value(), 8.9);
        EXPECT_EQ(karte->BereichNordwest().lat, 50.3);
        EXPECT_EQ(karte->BereichSuedost().lon, 8.9);
    });
}

// Green where the local cache holds a tile of the area, red where it lacks
// one, nothing outside the area.
TEST_F(CacheBuilder, TheCoverageTintShowsWhatTheLocalCacheHolds) {
    k.SetForceOfflineOSM(true); // grid squares only, so the tint is all that colours
    const int z = 12, x0 = 2144, y0 = 1385;
    const auto pos = [&](double x, double y) {
        const double n = std::ldexp(1.0, z);
        return TMapPosition{std::atan(std::sinh(M_PI * (1 - 2 * y / n))) * 180 / M_PI, x / n * 360 - 180};
    };
    // 2 columns, 3 rows, corners well inside the corner tiles.
    const TMapPosition nw = pos(x0 + 0.1, y0 + 0.1), se = pos(x0 + 1.9, y0 + 2.9);
    Area(nw, se, z, z);
    const QByteArray white = PngTile(Qt::white);
    for (auto [x, y] : {std::pair{x0, y0}, std::pair{x0 + 1, y0 + 2}}) {
        QDir().mkpath(dir.filePath(QString("lokal/12/%1").arg(x)));
        ASSERT_TRUE(WriteTextFile(dir.filePath(QString("lokal/12/%1/%2.png").arg(x).arg(y)), white));
    }
    Open([&] {
        auto* karte = W<TKartenansicht>("mapKarte");
        frm->resize(1500, 1150); // room for the area's three rows and a column each side
        QCoreApplication::processEvents();
        ASSERT_GE(karte->height(), 3 * 256 + 20);
        ASSERT_GE(karte->width(), 4 * 256 + 20);
        karte->SetZoomStufe(z);
        const TMapPosition centre = pos(x0 + 1, y0 + 1.5);
        karte->Zentrieren(centre);
        const TMapGeometry g{karte->size(), z, centre};
        W<QCheckBox>("chkAbdeckung")->click();
        ASSERT_TRUE(WaitUntil([&] { return karte->Vollstaendig(); }));
        const QImage bild = karte->grab().toImage();
        for (int dx = -1; dx <= 2; ++dx)
            for (int dy = 0; dy < 3; ++dy) {
                const QColor c = bild.pixelColor(g.Pixel(x0 + dx + 0.5, y0 + dy + 0.5).toPoint());
                const bool inArea = dx == 0 || dx == 1;
                const bool held = (dx == 0 && dy == 0) || (dx == 1 && dy == 2);
                const QString where = QString("tile %1/%2: %3").arg(x0 + dx).arg(y0 + dy).arg(c.name());
                if (!inArea)
                    EXPECT_LE(std::abs(c.red() - c.green()), 10) << where;
                else if (held)
                    EXPECT_GT(c.green(), c.red() + 30) << where;
                else
                    EXPECT_GT(c.red(), c.green() + 30) << where;
            }
    });
}

// The map asks the tile server only while the dialog is open.
TEST_F(CacheBuilder, ClosingTheDialogEndsTheMapsDownloads) {
    k.SetOSMServer(server.Url("/stall/"));
    k.SetCacheServer("");
    TKartenansicht* karte = nullptr;
    Open([&] {
        karte = W<TKartenansicht>("mapKarte");
        // Until a request has reached the server: one still on its way would count after the close.
        EXPECT_TRUE(WaitUntil([&] { return karte->Quelle().Laufend() > 0 && server.Requests() > 0; }));
        EXPECT_LE(karte->Quelle().Laufend(), 4);
    });
    ASSERT_NE(karte, nullptr);
    EXPECT_EQ(karte->Quelle().Laufend(), 0);
    const int requests = server.Requests();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(server.Requests(), requests);
}

TEST_F(CacheBuilder, TheLongDownloadQuestionIsAskedOverTheVisibleDialog) {
    const auto [a, b] = TileArea(16, 34000, 22000, 3, 16667); // 50001
    Area(a, b, 16, 16);
    prompt.Answers = {pbNo};
    Open([&] {
        Check({"chkServerCacheBuild"});
        W<QPushButton>("cmdStart")->click();
    });
    ASSERT_EQ(Captions(), QStringList({"Langer Download"}));
    EXPECT_EQ(prompt.Parents[0].first, frm.get());
    EXPECT_TRUE(prompt.Parents[0].second) << "the dialog was hidden when the question came";
}

// A "no", a cancel or a failure leaves the dialog open as the user left it;
// only a completed run closes it.
TEST_F(CacheBuilder, AnUnfinishedRunLeavesTheDialogAsItWas) {
    struct TFall {
        const char* Name;
        std::string Path;
        bool Gross;   // above 50000 tiles, answered no
        bool Cancel;  // "Abbrechen" in the progress window
        QStringList Captions;
    };
    const TFall faelle[] = {
        {"nein", "/tiles/", true, false, {"Langer Download"}},
        {"abbruch", "/stall/", false, true, {}},
        {"fehler", "/html/", false, false, {"Fehler"}},
    };
    for (const TFall& f : faelle) {
        SCOPED_TRACE(f.Name);
        prompt.Boxes.clear();
        prompt.Parents.clear();
        k.SetOSMServer(server.Url(f.Path));
        const auto [a, b] = f.Gross ? TileArea(16, 34000, 22000, 3, 16667) : TileArea(12, 2144, 1386, 2, 1);
        prompt.Answers = {pbNo};
        if (!f.Gross)
            prompt.Answers.clear();
        const int result = Open([&, a = a, b = b] {
            auto* karte = W<TKartenansicht>("mapKarte");
            W<TRealEdit>("txtDownloadPos1Lat")->setValue(a.lat);
            W<TRealEdit>("txtDownloadPos1Lon")->setValue(a.lon);
            W<TRealEdit>("txtDownloadPos2Lat")->setValue(b.lat);
            W<TRealEdit>("txtDownloadPos2Lon")->setValue(b.lon);
            W<TIntEdit>("txtDownloadZoomMin")->setValue(f.Gross ? 16 : 12);
            W<TIntEdit>("txtDownloadZoomMax")->setValue(f.Gross ? 16 : 12);
            W<TIntEdit>("txtParallel")->setValue(3);
            Box("chkVorhandeneUeberspringen")->setChecked(true);
            Check({"chkServerCacheBuild", "chkLokalCacheClear"});
            const auto nw = karte->BereichNordwest(), se = karte->BereichSuedost();
            const std::array<double, 4> felder{W<TRealEdit>("txtDownloadPos1Lat")->value(),
                                               W<TRealEdit>("txtDownloadPos1Lon")->value(),
                                               W<TRealEdit>("txtDownloadPos2Lat")->value(),
                                               W<TRealEdit>("txtDownloadPos2Lon")->value()};
            if (f.Cancel)
                QTimer::singleShot(0, [&] { frm->frmProgress()->findChild<QPushButton*>("cmdAbbrechen")->click(); });
            W<QPushButton>("cmdStart")->click();
            AwaitRun();

            EXPECT_TRUE(frm->isVisible());
            EXPECT_EQ(Captions(), f.Captions);
            for (size_t i = 0; i < prompt.Parents.size(); ++i) {
                EXPECT_EQ(prompt.Parents[i].first, frm.get()) << i;
                EXPECT_TRUE(prompt.Parents[i].second) << i;
            }
            EXPECT_EQ(W<TRealEdit>("txtDownloadPos1Lat")->value(), felder[0]);
            EXPECT_EQ(W<TRealEdit>("txtDownloadPos1Lon")->value(), felder[1]);
            EXPECT_EQ(W<TRealEdit>("txtDownloadPos2Lat")->value(), felder[2]);
            EXPECT_EQ(W<TRealEdit>("txtDownloadPos2Lon")->value(), felder[3]);
            EXPECT_EQ(W<TIntEdit>("txtDownloadZoomMin")->value(), f.Gross ? 16 : 12);
            EXPECT_EQ(W<TIntEdit>("txtDownloadZoomMax")->value(), f.Gross ? 16 : 12);
            EXPECT_EQ(W<TIntEdit>("txtParallel")->value(), 3);
            EXPECT_TRUE(Box("chkVorhandeneUeberspringen")->isChecked());
            EXPECT_TRUE(Box("chkServerCacheBuild")->isChecked());
            EXPECT_TRUE(Box("chkLokalCacheClear")->isChecked());
            EXPECT_FALSE(Box("chkLokalCacheBuildServer")->isChecked());
            EXPECT_FALSE(Box("chkServerCacheClear")->isChecked());
            EXPECT_EQ(karte->BereichNordwest().lat, nw.lat);
            EXPECT_EQ(karte->BereichNordwest().lon, nw.lon);
            EXPECT_EQ(karte->BereichSuedost().lat, se.lat);
            EXPECT_EQ(karte->BereichSuedost().lon, se.lon);
            EXPECT_TRUE(W<QPushButton>("cmdStart")->isEnabled());

            // a run that completes ends the dialog
            prompt.Boxes.clear();
            Check({});
            W<QPushButton>("cmdStart")->click();
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(Captions(), QStringList({"Download abgeschlossen"}));
    }
}

TEST_F(CacheBuilder, AFailureIsReportedWithItsMessage) {
    k.SetOSMServer(server.Url("/html/"));
    const auto [a, b] = TileArea(12, 2144, 1386, 1, 1);
    Area(a, b, 12, 12);
    Open([&] {
        Check({"chkServerCacheBuild"});
        W<QPushButton>("cmdStart")->click();
        AwaitRun();
        EXPECT_TRUE(frm->isVisible());
    });
    ASSERT_EQ(Captions(), QStringList({"Fehler"}));
    EXPECT_EQ(prompt.Boxes[0].Text, "Beim Aufbauen des Karten-Caches ist ein Fehler aufgetreten:\r\n"
                                    "Der Server hat für " +
                                        server.Url("/html/12/2144/1386.png") +
                                        " kein vollständiges Bild geliefert: die Antwort ist kein Bild (Content-Type "
                                        "\"text/html; charset=utf-8\", 40 Bytes).");
    EXPECT_EQ(prompt.Boxes[0].Icon, TPromptIcon::Error);
}

// An area beyond ten million tiles is shown in red with its size; min above
// max is refused before anything happens.
TEST_F(CacheBuilder, ImplausibleAreasAreShownAndRefused) {
    Area({-90, -180}, {90, 180}, 1, 18);
    Open([&] {
        auto* label = W<QLabel>("lblAnzahl");
        EXPECT_TRUE(label->text().startsWith("91.625.968.980 Tiles")) << label->text();
        EXPECT_TRUE(label->text().contains(QRegularExpression("\\(etwa [0-9.]+,[0-9] [KMGTP]B\\)"))) << label->text();
        const QColor rot = label->palette().color(QPalette::WindowText);
        EXPECT_GT(rot.red(), rot.green() + 100) << rot.name();
        W<TIntEdit>("txtDownloadZoomMax")->setValue(4);
        const QString klein = QLocale(QLocale::German).toString(qulonglong(CountTiles({-90, -180}, {90, 180}, 1, 4)));
        EXPECT_TRUE(label->text().startsWith(klein + " Tiles")) << label->text();
        EXPECT_FALSE(label->text().contains("etwa")) << label->text();
        const QColor normal = label->palette().color(QPalette::WindowText);
        EXPECT_LT(normal.red(), normal.green() + 100) << normal.name();
    });

    struct TFall {
        const char* Name;
        double LatMin, LatMax, LonMin, LonMax;
        int ZoomMin, ZoomMax;
        QString Text;
    };
    const TFall faelle[] = {
        {"zoom", 50.0, 50.3, 8.4, 8.9, 17, 10,
         "Der Zoom-Level min (17) ist größer als der Zoom-Level max (10). Bitte korrigieren Sie die Zoom-Level."},
        {"lon", 50.0, 50.3, 84, 8.9, 10, 12,
         "Die Grenzen des Kartensatzes sind nicht plausibel: LON min (84) ist größer als LON max (8,9). Bitte "
         "korrigieren Sie den Kartensatz."},
        {"lat", 50.3, 50.0, 8.4, 8.9, 10, 12,
         "Die Grenzen des Kartensatzes sind nicht plausibel: LAT min (50,3) ist größer als LAT max (50). Bitte "
         "korrigieren Sie den Kartensatz."},
        // Beyond the map: no tile has it.
        {"range", 50.0, 95.5, 8.4, 8.9, 10, 12, "Der Wert 95.5 liegt außerhalb des gültigen Bereichs (-90 bis 90)."},
    };
    for (const TFall& f : faelle) {
        SCOPED_TRACE(f.Name);
        prompt.Boxes.clear();
        k.SetLatMin(f.LatMin);
        k.SetLatMax(f.LatMax);
        k.SetLonMin(f.LonMin);
        k.SetLonMax(f.LonMax);
        k.SetZoomMin(f.ZoomMin);
        k.SetZoomMax(f.ZoomMax);
        const int requests = server.Requests();
        const int result = Open([&] {
            W<QPushButton>("cmdStart")->click();
            EXPECT_TRUE(frm->isVisible());
            EXPECT_FALSE(frm->frmProgress()->isVisible());
        });
        EXPECT_EQ(result, QDialog::Rejected);
        ASSERT_EQ(Captions(), QStringList({"Fehler"}));
        EXPECT_EQ(prompt.Boxes[0].Text, f.Text);
        EXPECT_EQ(prompt.Boxes[0].Icon, TPromptIcon::Warning);
        EXPECT_EQ(frm->Status(), stIdle);
        EXPECT_EQ(server.Requests(), requests);
    }
}

// Long cache paths are cut short on screen, not the number fields; the
// fields keep a sensible width however large the dialog.
TEST_F(CacheBuilder, LongPathsAndLargeWindowsKeepTheFieldsUsable) {
    // A last folder name with no place to break the line.
    const QString lang = dir.filePath(QString("server_") + QString(40, 'x') + "/" + QString(60, 'y') + "/" +
                                      QString(260, 'z'));
    QDir().mkpath(lang);
    k.SetCacheServer(lang);
    k.SetCacheLokal(lang + "_lokal");
    Open([&] {
        const QStringList felder{"txtDownloadPos1Lat", "txtDownloadPos1Lon", "txtDownloadPos2Lat",
                                 "txtDownloadPos2Lon", "txtDownloadZoomMin", "txtDownloadZoomMax", "txtParallel"};
        auto* serverLabel = W<QLabel>("lblServerCache");
        EXPECT_EQ(serverLabel->text(), "Server-Cache: " + lang + "/");
        EXPECT_EQ(serverLabel->toolTip(), serverLabel->text());
        EXPECT_EQ(W<QLabel>("lblLokalCache")->toolTip(), "Lokaler Cache: " + lang + "_lokal/");
        for (const QSize size : {QSize(900, 560), QSize(2400, 1400)}) {
            frm->resize(size);
            QCoreApplication::processEvents();
            for (const QString& name : felder) {
                auto* f = frm->findChild<QAbstractSpinBox*>(name);
                ASSERT_NE(f, nullptr) << name;
                EXPECT_GE(f->width(), 60) << name << " at " << size.width();
                EXPECT_LE(f->width(), 220) << name << " at " << size.width();
            }
            EXPECT_LE(frm->width(), size.width()); // the path does not widen the dialog
            EXPECT_LE(serverLabel->width(), frm->width());
        }
    });
}

// The dialog fits a small screen (1600×1000 at twice the scale is 800×500).
TEST_F(CacheBuilder, TheDialogFitsASmallScreen) {
    Open([&] {
        EXPECT_LE(frm->minimumSizeHint().width(), 800);
        EXPECT_LE(frm->minimumSizeHint().height(), 500);
        EXPECT_LE(frm->minimumWidth(), 800);
        EXPECT_LE(frm->minimumHeight(), 500);
        const QRect screen = frm->screen()->availableGeometry();
        EXPECT_LE(frm->width(), screen.width());
        EXPECT_LE(frm->height(), screen.height());
    });
}

// While a tile waits for its next try the progress window says so.
TEST_F(CacheBuilder, ARetryIsShownInTheProgressWindow) {
    k.SetOSMServer(server.Url("/flaky/")); // an even row: 503 first, then the tile
    const auto [a, b] = TileArea(12, 2144, 1386, 1, 1);
    Area(a, b, 12, 12);
    QString seen, tip;
    const int result = Open([&] {
        Check({"chkServerCacheBuild"});
        W<QPushButton>("cmdStart")->click();
        auto* line = frm->frmProgress()->findChild<QLabel*>("lblTiles");
        ASSERT_NE(line, nullptr);
        WaitUntil([&] {
            if (line->text().contains("Versuch")) {
                seen = line->text();
                tip = line->toolTip();
            }
            return !seen.isEmpty() || !frm->frmProgress()->isVisible();
        });
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(seen.startsWith("0 von 1 Tile") && !seen.startsWith("0 von 1 Tiles")) << seen;
    EXPECT_TRUE(seen.contains("Versuch 2 von 4 in 1 s")) << seen;
    EXPECT_TRUE(tip.contains("503")) << tip;
    EXPECT_EQ(Captions(), QStringList({"Download abgeschlossen"}));
}

// The box at the end of a run names what it did with the tiles; tiles the
// server does not have make it a warning that says so, never a success.
TEST_F(CacheBuilder, TheEndBoxSaysWhatTheRunDidAndWhatIsMissing) {
    struct TFall {
        const char* Name;
        std::string Pfad;
        std::initializer_list<const char*> Aktionen;
        QString Text;
        TPromptIcon Icon;
    };
    const TFall faelle[] = {
        {"alles da", "/tiles/", {"chkServerCacheBuild", "chkLokalCacheBuildServer"},
         "Der Download wurde erfolgreich abgeschlossen.\r\nTiles: 2 heruntergeladen, 2 aus dem Server-Cache "
         "kopiert.",
         TPromptIcon::Information},
        {"fehlt auf dem Server", "/missing/", {"chkServerCacheBuild"},
         "Der Download wurde abgeschlossen, aber nicht alle Tiles sind jetzt im Cache.\r\n1 Tile gibt es auf dem "
         "Server nicht.\r\nTiles: 1 schon vorhanden.",
         TPromptIcon::Warning},
    };
    const auto [a, b] = TileArea(12, 2144, 1386, 1, 2);
    Area(a, b, 12, 12);
    for (const TFall& f : faelle) {
        SCOPED_TRACE(f.Name);
        prompt.Boxes.clear();
        QDir(dir.filePath("server")).removeRecursively();
        QDir(dir.filePath("lokal")).removeRecursively();
        // One tile of the two is stored already; a resume keeps it.
        QDir().mkpath(dir.filePath("server/12/2144"));
        ASSERT_TRUE(WriteTextFile(dir.filePath("server/12/2144/1386.png"), PngTile(Qt::green)));
        k.SetOSMServer(server.Url(f.Pfad));
        const bool fortsetzen = f.Icon == TPromptIcon::Warning;
        const int result = Open([&] {
            Check(f.Aktionen);
            Box("chkVorhandeneUeberspringen")->setChecked(fortsetzen);
            W<QPushButton>("cmdStart")->click();
        });
        EXPECT_EQ(result, QDialog::Accepted);
        ASSERT_EQ(Captions(), QStringList({"Download abgeschlossen"}));
        EXPECT_EQ(prompt.Boxes[0].Text, f.Text);
        EXPECT_EQ(prompt.Boxes[0].Icon, f.Icon);
    }
}

// Opening returns at once with the dialog in front of everything. The map set
// it was opened for may go while it is open, and the dialog may go during a
// run: its progress window goes with it and leaves nothing modal behind.
TEST_F(CacheBuilder, TheDialogOpensWithoutWaitingAndMayGoDuringARun) {
    k.SetOSMServer(server.Url("/stall/"));
    const auto [a, b] = TileArea(12, 2144, 1386, 2, 1);
    Area(a, b, 12, 12);
    auto kartensatz = std::make_unique<TMorlanMapKartensatz>(k);
    bool imOeffnen = true, gewartet = false;
    QObject wache;
    QTimer::singleShot(0, &wache, [&] {
        if (!imOeffnen)
            return;
        gewartet = true;
        frm->reject(); // a dialog that waits for its end is ended, so the test goes on
    });
    frm->Oeffnen(konfig, *kartensatz);
    imOeffnen = false;
    ASSERT_FALSE(gewartet) << "opening waited for the dialog's end";
    EXPECT_TRUE(frm->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), frm.get());
    kartensatz.reset();

    Check({"chkServerCacheBuild"});
    W<QPushButton>("cmdStart")->click();
    QPointer<TfrmProgress> fortschritt = frm->frmProgress();
    EXPECT_TRUE(fortschritt->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), fortschritt.data());
    EXPECT_TRUE(WaitUntil([&] { return server.Requests() > 0; }));
    EXPECT_EQ(frm->Status(), stDownloading);
    frm.reset();
    EXPECT_TRUE(fortschritt.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_TRUE(prompt.Boxes.empty());
}

} // namespace
