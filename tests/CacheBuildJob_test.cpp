#include "transfer/CacheBuildJob.h"

#include "HandlerServer.h"
#include "TestSupport.h"
#include "TileServer.h"
#include "TlsFront.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/mdlKartensatz.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <condition_variable>

namespace {

// Records the progress the job reports.
class TProgressLines : public ITransferProgress {
public:
    QStringList Lines;
    std::function<void(const QString&)> OnPhase;
    void Phase(TBauPhase phase) override {
        Lines << "phase " + PhasenName(phase);
        if (OnPhase)
            OnPhase(PhasenName(phase));
    }
    void Stufe(int zoom, std::uint64_t tiles) override { Lines << QString("stufe %1: %2").arg(zoom).arg(tiles); }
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
    // The same steps, typed, as the command line renders them.
    EXPECT_EQ(progress.Lines.filter(QRegularExpression("^(phase|stufe) ")),
              QStringList({"phase Schritt 1: Erstelle Dateilisten ...", "phase Server-Cache leeren",
                           "phase Server-Cache aus dem Internet herunterladen", "stufe 3: 1", "stufe 4: 1",
                           "phase Lokalen Cache vom Server kopieren"}));
    EXPECT_TRUE(progress.Lines.contains("gesamt max 5"));
    EXPECT_EQ(progress.Lines.filter("gesamt +1").size(), 5);
    EXPECT_EQ(ende.Geladen, 2u);
    EXPECT_EQ(ende.Kopiert, 2u);
    EXPECT_EQ(ende.Uebersprungen, 0u);
    EXPECT_EQ(ende.Fehlend, 0u);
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

// The public OpenStreetMap service asks for two connections at most: with
// eight wished for, the server never sees more than two requests at once,
// also where HTTP/2 would carry all eight over one connection.
TEST_F(CacheBuildJob, ThePublicServiceGetsTwoTilesInFlightAtMost) {
    std::mutex mutex;
    std::condition_variable cv;
    int offen = 0, hoechstens = 0, anfragen = 0;
    const std::string png = PngTile(QColor(255, 0, 0)).toStdString();
    THandlerServer osm([&](httplib::Server& s) {
        s.new_task_queue = [] { return new httplib::ThreadPool(16); };
        s.Get(R"(/(\d+)/(\d+)/(\d+)\.png)", [&](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex);
            ++anfragen;
            hoechstens = std::max(hoechstens, ++offen);
            cv.notify_all();
            // Held a while, so a third request would come while two are open.
            cv.wait_for(lock, std::chrono::milliseconds(150), [&] { return offen > 2; });
            --offen;
            res.set_content(png, "image/png");
        });
    });
    // *.localhost is 127.0.0.1 to libcurl.
    TTlsFront tls(osm.Port(), {"tile.openstreetmap.localhost"});
    for (const bool http2 : {false, true}) {
        SCOPED_TRACE(http2 ? "HTTP/2 mit TLS" : "HTTP/1.1");
        k.SetOSMServer(http2 ? tls.Url("/", "tile.openstreetmap.localhost")
                             : osm.Url("/", "tile.openstreetmap.localhost"));
        TCacheBuildAuswahl a;
        a.Pos1 = {50.2, 8.5};
        a.Pos2 = {50.0, 8.8};
        a.Zoom1 = a.Zoom2 = 12;
        a.ServerAusInternet = true;
        a.Parallel = 8;
        if (http2)
            a.CaDatei = tls.CaDatei();
        antworten = {true};
        fragen.clear();
        {
            std::lock_guard<std::mutex> lock(mutex);
            anfragen = hoechstens = 0;
        }
        const TCacheBuildEnde ende = Run(a);
        EXPECT_EQ(ende.Art, TCacheBuildEnde::Erfolg) << ende.Meldung;
        EXPECT_EQ(fragen, QStringList({"Tile-Download von OSM"}));
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_GT(job.Anzahl(), 8u);
        EXPECT_EQ(static_cast<std::uint64_t>(anfragen), job.Anzahl());
        EXPECT_EQ(ende.Geladen, job.Anzahl());
        EXPECT_LE(hoechstens, 2);
        EXPECT_GE(hoechstens, 1);
        if (http2) {
            EXPECT_EQ(tls.Protokolle(), QSet<QByteArray>{"HTTP/2.0"});
            EXPECT_EQ(tls.Verbindungen(), 1);
        }
    }
}

TEST_F(CacheBuildJob, AFailingServerEndsTheRunWithItsMessageAndACancelEndsItAtOnce) {
    k.SetOSMServer(server.Url("/error/"));
    TTransferLimits quick;
    quick.WiederholungMs = 10; // retries without their seconds
    job.Transfer().Http().SetLimits(quick);
    TCacheBuildAuswahl a;
    a.Pos1 = a.Pos2 = {50.11, 8.67};
    a.Zoom1 = a.Zoom2 = 12;
    a.ServerAusInternet = true;
    TCacheBuildEnde ende = Run(a);
    EXPECT_EQ(ende.Art, TCacheBuildEnde::Fehler);
    EXPECT_EQ(ende.Meldung, "Der Server meldet \"HTTP/1.1 500 Internal Server Error\" für " +
                                server.Url("/error/12/2146/1387.png"));

    // a tile the server does not have is no failure of the run, but said
    k.SetOSMServer(server.Url("/missing/"));
    ende = Run(a);
    EXPECT_EQ(ende.Art, TCacheBuildEnde::Erfolg) << ende.Meldung;
    EXPECT_EQ(ende.Fehlend, 1u);
    EXPECT_EQ(ende.Geladen, 0u);
    EXPECT_EQ(ende.FehlendText(), "1 Tile gibt es auf dem Server nicht.");

    // a stalled server: only the cancel ends the transfer
    k.SetOSMServer(server.Url("/stall/"));
    job.OnLaufBeginnt = [this] { QTimer::singleShot(200, [this] { job.Cancel(); }); };
    ende = Run(a);
    EXPECT_EQ(ende.Art, TCacheBuildEnde::Abbruch);
    EXPECT_EQ(job.Status(), stCancled);
    EXPECT_TRUE(QDir(dir.filePath("server")).entryList({"*.orbana-part*"}, QDir::Files).isEmpty());
}

// Clearing or copying caches that lie in each other would change the other
// cache's tiles: refused before anything changes, naming both folders.
TEST_F(CacheBuildJob, NestedCachesAreNeitherClearedNorCopied) {
    QFile::link(dir.filePath("lokal"), dir.filePath("verweis"));
    struct TFall {
        const char* name;
        QString lokal, server;
        bool serverLeeren, lokalLeeren, lokalVomServer;
    };
    const TFall faelle[] = {
        {"server cache inside the local one, local cleared", "lokal", "lokal/server", false, true, false},
        {"local cache inside the server one, server cleared", "lokal/innen", "lokal", true, false, false},
        {"copied into a folder inside its source", "lokal/innen", "lokal", false, false, true},
        {"the same folder through a link", "verweis", "lokal", false, false, true},
    };
    for (const TFall& f : faelle) {
        SCOPED_TRACE(f.name);
        QDir(dir.filePath("lokal")).removeRecursively();
        for (const char* tile : {"lokal/1/0/0.png", "lokal/server/2/1/1.png", "lokal/innen/3/2/2.png"}) {
            QDir().mkpath(QFileInfo(dir.filePath(tile)).path());
            ASSERT_TRUE(WriteTextFile(dir.filePath(tile), "kachel"));
        }
        k.SetCacheLokal(dir.filePath(f.lokal));
        k.SetCacheServer(dir.filePath(f.server));
        TCacheBuildAuswahl a;
        a.ServerLeeren = f.serverLeeren;
        a.LokalLeeren = f.lokalLeeren;
        a.LokalVomServer = f.lokalVomServer;
        const TCacheBuildEnde ende = Run(a);
        EXPECT_EQ(ende.Art, TCacheBuildEnde::Fehler);
        EXPECT_EQ(ende.Meldung, "Der lokale Cache \"" + k.GetCachePathAbsLokal() + "\" und der Server-Cache \"" +
                                    k.GetCachePathAbsServer() +
                                    "\" liegen ineinander oder sind derselbe Ordner. Leeren und Kopieren würden die "
                                    "Tiles des anderen Caches verändern; es wurde nichts verändert. Bitte wählen Sie "
                                    "zwei getrennte Ordner.");
        QStringList files;
        QDirIterator it(dir.filePath("lokal"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(dir.filePath("lokal")).relativeFilePath(it.next());
        files.sort();
        EXPECT_EQ(files, QStringList({"1/0/0.png", "innen/3/2/2.png", "server/2/1/1.png"}));
    }
}

// A cache set to the program folder, or to a folder above it, is never
// cleared: the configuration would go with the tiles.
TEST_F(CacheBuildJob, AFolderHoldingTheProgramFolderIsNeverCleared) {
    // Everything inside the test's own folder, so a failure clears nothing else.
    const TEnvGuard programm("ORBANA_PROGRAM_DIR", dir.filePath("programm").toUtf8());
    QDir().mkpath(dir.filePath("programm"));
    ASSERT_TRUE(WriteTextFile(dir.filePath("programm/orbana.xml"), "<orbana/>"));
    const struct {
        const char* name;
        QString lokal, server;
        bool serverLeeren;
    } faelle[] = {
        {"local cache is the program folder", dir.filePath("programm"), "", false},
        {"server cache is the folder above it", "", dir.path(), true},
        // never cleared anyway (a root is refused below), but said, not reported as done
        {"local cache is the root", "/", "", false},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        k.SetCacheLokal(f.lokal);
        k.SetCacheServer(f.server);
        TCacheBuildAuswahl a;
        a.LokalLeeren = !f.serverLeeren;
        a.ServerLeeren = f.serverLeeren;
        const TCacheBuildEnde ende = Run(a);
        EXPECT_EQ(ende.Art, TCacheBuildEnde::Fehler);
        EXPECT_TRUE(ende.Meldung.contains("enthält den Programmordner")) << ende.Meldung.toStdString();
        EXPECT_EQ(ReadTextFile(dir.filePath("programm/orbana.xml")), "<orbana/>");
    }
}

// "Abbrechen" while clearing or copying stops the work before its next slice
// and no later phase runs: the run ends as cancelled.
TEST_F(CacheBuildJob, ACancelWhileClearingOrCopyingEndsTheRun) {
    for (const char* tile : {"server/1/0/0.png", "server/2/1/1.png"}) {
        QDir().mkpath(QFileInfo(dir.filePath(tile)).path());
        ASSERT_TRUE(WriteTextFile(dir.filePath(tile), "kachel"));
    }
    for (const QString phase : {"Lokalen Cache leeren", "Lokalen Cache vom Server kopieren"}) {
        SCOPED_TRACE(phase.toStdString());
        TCacheBuildAuswahl a;
        a.Pos1 = a.Pos2 = {50.11, 8.67};
        a.Zoom1 = a.Zoom2 = 12;
        a.LokalLeeren = phase == "Lokalen Cache leeren";
        a.LokalVomServer = a.LokalAusInternet = true;
        QDir(dir.filePath("lokal")).removeRecursively();
        QDir().mkpath(dir.filePath("lokal/9/9"));
        ASSERT_TRUE(WriteTextFile(dir.filePath("lokal/9/9/9.png"), "alt"));
        progress.Lines.clear();
        progress.OnPhase = [&, phase](const QString& name) {
            if (name == phase)
                job.Cancel();
        };
        const int before = server.Requests();
        const TCacheBuildEnde ende = Run(a);
        EXPECT_EQ(ende.Art, TCacheBuildEnde::Abbruch);
        EXPECT_EQ(ende.Meldung, "Benutzerabbruch");
        EXPECT_EQ(progress.Lines.filter("phase ").last(), "phase " + phase); // no later phase
        EXPECT_EQ(ReadTextFile(dir.filePath("lokal/9/9/9.png")), "alt");
        EXPECT_FALSE(QFile::exists(dir.filePath("lokal/1/0/0.png")));
        EXPECT_EQ(ende.Kopiert, 0u);
        EXPECT_EQ(server.Requests(), before);
    }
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
