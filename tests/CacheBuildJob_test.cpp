#include "transfer/CacheBuildJob.h"

#include "TestSupport.h"
#include "TileServer.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/mdlKartensatz.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// Records the progress the job reports.
class TProgressLines : public ITransferProgress {
public:
    QStringList Lines;
    void Reset() override { Lines << "reset"; }
    void SetTitleA(const QString& t) override { Lines << "titel " + t; }
    void SetShowProgressTeil(bool show) override { Lines << (show ? "teil zeigen" : "teil verbergen"); }
    void InitProgressGesamt(const QString&, int max) override { Lines << QString("gesamt max %1").arg(max); }
    void InitProgressTeil(const QString&, int max) override { Lines << QString("teil max %1").arg(max); }
    void StepProgressTeil(int) override {}
    void StepProgressTeil(const QString&, int) override {}
    void StepProgressGesamt(int by) override { Lines << QString("gesamt +%1").arg(by); }
    void StepProgressGesamt(const QString& text, int) override { Lines << text; }
};

// The cache build without any window: scripted answers, a local tile server.
class CacheBuildJob : public ::testing::Test {
protected:
    TTileServer server;
    QTemporaryDir dir;
    std::unique_ptr<TEnvGuard> programDir;
    TProgressLines progress;
    TCacheBuildJob job{progress};
    TMorlanMapKartensatz k;
    QStringList fragen;
    std::deque<bool> antworten;
    bool begonnen = false;

    void SetUp() override {
        programDir = std::make_unique<TEnvGuard>("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        k.SetID(1);
        k.SetOSMServer(server.Url("/tiles/"));
        k.SetCacheServer(dir.filePath("server"));
        k.SetCacheLokal(dir.filePath("lokal"));
        QDir().mkpath(dir.filePath("server"));
        job.Einrichten(TMapKonfiguration(), TImageMagickInfo());
        job.OnFrage = [this](const TCacheBuildFrage& f) {
            fragen << f.Caption;
            const bool ja = !antworten.empty() && antworten.front();
            if (!antworten.empty())
                antworten.pop_front();
            return ja;
        };
        job.OnLaufBeginnt = [this] { begonnen = true; };
    }
    TCacheBuildEnde Run(const TCacheBuildAuswahl& a) {
        TCacheBuildEnde ende;
        Await([&](TFertig fertig) {
            job.OnEnde = [&, fertig](const TCacheBuildEnde& e) {
                ende = e;
                fertig(nullptr);
            };
            job.Start(k, a);
        });
        return ende;
    }
};

TEST_F(CacheBuildJob, RunsThePhasesInOrderAndFillsBothCaches) {
    ASSERT_TRUE(WriteTextFile(dir.filePath("server/alt.png"), "alt"));
    TCacheBuildAuswahl a;
    a.Pos1 = {50.2, 8.5};
    a.Pos2 = {50.0, 8.8};
    a.Zoom1 = 4;
    a.Zoom2 = 3;
    a.ServerLeeren = a.ServerAusInternet = a.LokalVomServer = true;
    const TCacheBuildEnde ende = Run(a);
    EXPECT_EQ(ende.Art, TCacheBuildEnde::Erfolg) << ende.Meldung;
    EXPECT_TRUE(begonnen);
    EXPECT_TRUE(fragen.isEmpty());
    EXPECT_EQ(job.Anzahl(), 2u);
    for (const char* tile : {"3/4/2.png", "4/8/5.png"}) {
        EXPECT_GT(QFileInfo(dir.filePath("server/") + tile).size(), 0) << tile;
        EXPECT_EQ(ReadTextFile(dir.filePath("lokal/") + tile), ReadTextFile(dir.filePath("server/") + tile));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("server/alt.png")));
    const QStringList phasen = progress.Lines.filter(QRegularExpression("^(Schritt|Bereinige|Erstelle)"));
    EXPECT_EQ(phasen, QStringList({"Schritt 1: Erstelle Dateilisten ...", "Bereinige Server-Cache...",
                                   "Erstelle Server-Cache für Zoom-Level 3 ...",
                                   "Erstelle Server-Cache für Zoom-Level 4 ..."}));
    EXPECT_TRUE(progress.Lines.contains("gesamt max 5"));
    EXPECT_EQ(progress.Lines.filter("gesamt +1").size(), 5);
}

TEST_F(CacheBuildJob, QuestionsAnsweredNoEndTheRunBeforeAnythingChanges) {
    k.SetOSMServer("http://a.tile.openstreetmap.de/");
    ASSERT_TRUE(WriteTextFile(dir.filePath("server/bleibt.png"), "x"));
    TCacheBuildAuswahl a;
    a.ServerLeeren = true;
    TCacheBuildEnde ende = Run(a);
    EXPECT_EQ(ende.Art, TCacheBuildEnde::Abbruch);
    EXPECT_EQ(ende.Meldung, "Benutzerabbruch OSM-Nutzerbedingungen");
    EXPECT_EQ(fragen, QStringList({"Tile-Download von OSM"}));
    EXPECT_FALSE(begonnen);
    EXPECT_TRUE(QFile::exists(dir.filePath("server/bleibt.png")));

    // the whole world from the internet: yes to the first, no to the second
    fragen.clear();
    antworten = {true, false};
    a = TCacheBuildAuswahl();
    a.Pos1 = {-90, -180};
    a.Pos2 = {90, 180};
    a.LokalAusInternet = true;
    const int before = server.Requests();
    begonnen = false;
    ende = Run(a);
    EXPECT_EQ(ende.Art, TCacheBuildEnde::Abbruch);
    EXPECT_EQ(fragen, QStringList({"Tile-Download von OSM", "Langer Download"}));
    EXPECT_FALSE(begonnen); // both questions come before the run shows its progress
    EXPECT_EQ(job.Anzahl(), 91625968980u);
    EXPECT_EQ(server.Requests(), before);
}

TEST_F(CacheBuildJob, ThePublicServiceGetsTwoConnectionsAtMost) {
    TCacheBuildAuswahl a;
    a.Parallel = 8;
    antworten = {true};
    Run(a);
    EXPECT_EQ(job.Transfer().Parallel(), 8);
    k.SetOSMServer(server.Url("/openstreetmap.test/"));
    antworten = {true};
    Run(a);
    EXPECT_EQ(job.Transfer().Parallel(), TCacheBuildJob::kMaxParallelOsm);
    EXPECT_EQ(TCacheBuildJob::kMaxParallelOsm, 2);
}

TEST_F(CacheBuildJob, AFailingServerEndsTheRunWithItsMessageAndACancelEndsItAtOnce) {
    k.SetOSMServer(server.Url("/missing/"));
    TCacheBuildAuswahl a;
    a.Pos1 = a.Pos2 = {50.11, 8.67};
    a.Zoom1 = a.Zoom2 = 12;
    a.ServerAusInternet = true;
    TCacheBuildEnde ende = Run(a);
    EXPECT_EQ(ende.Art, TCacheBuildEnde::Fehler);
    EXPECT_EQ(ende.Meldung,
              "Der Server meldet \"HTTP/1.1 404 Not Found\" für " + server.Url("/missing/12/2146/1387.png"));

    // a stalled server: only the cancel ends the transfer
    k.SetOSMServer(server.Url("/stall/"));
    job.OnLaufBeginnt = [this] { QTimer::singleShot(200, [this] { job.Cancel(); }); };
    ende = Run(a);
    EXPECT_EQ(ende.Art, TCacheBuildEnde::Abbruch);
    EXPECT_EQ(job.Status(), stCancled);
    EXPECT_TRUE(QDir(dir.filePath("server")).entryList({"*.orbana-part"}, QDir::Files).isEmpty());
}

TEST(DauerText, LongTimesStayReadable) {
    const std::pair<double, const char*> faelle[] = {
        {40, "40 s"},
        {720, "12 min"},
        {7500, "2 h 5 min"},
        {7190, "2 h 0 min"},
        {47 * 3600 + 59 * 60, "47 h 59 min"},
        {1186 * 3600 + 13 * 60, "49 Tage"},
        {1e10, "317 Jahre"},
        {1e11, "3.169 Jahre"},
        {-1, "?"},
    };
    for (const auto& [seconds, text] : faelle)
        EXPECT_EQ(DauerText(seconds), text) << seconds;
}

} // namespace
