// The command line, run as a process as an administrator's script would.
#include "ProgramRunner.h"
#include "TileServer.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "config/mdlOrbanaKonfiguration.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>

namespace {

class CommandLine : public ::testing::Test {
protected:
    TTileServer server;
    QTemporaryDir dir;

    QString Path(const QString& name) { return dir.filePath(name); }
    // A configuration with one map set "Stadtplan" on the local tile server.
    void Konfiguration(const QString& osmPath = "/tiles/", bool gutesZeichenVerzeichnis = true) {
        TEnvGuard programDir("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        if (gutesZeichenVerzeichnis)
            QDir().mkpath(Path("zeichen"));
        TMapKonfiguration k;
        k.SetPfadTaktZeichen(Path("zeichen") + "/");
        auto& basis = *k.Kartensaetze()[0];
        basis.SetForceOfflineCacheLokal(true);
        basis.SetForceOfflineCacheServer(true);
        auto stadtplan = std::make_unique<TMorlanMapKartensatz>();
        stadtplan->SetID(1);
        stadtplan->SetNAME("Stadtplan");
        stadtplan->SetOSMServer(server.Url(osmPath.toStdString()));
        stadtplan->SetCacheLokal(Path("lokal"));
        stadtplan->SetForceOfflineCacheServer(true);
        k.Kartensaetze().push_back(std::move(stadtplan));
        ASSERT_TRUE(k.SpeicherKonfiguration(Path("orbana.xml")));
    }
    TRun Run(const QStringList& args) { return RunProgram(dir.path(), args); }
    QStringList Leftovers() {
        QStringList bad;
        QDirIterator it(Path("lokal"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.endsWith(".orbana-part") || QFileInfo(f).size() == 0)
                bad << f;
        }
        return bad;
    }
};

TEST_F(CommandLine, CheckPrintsTheLinesAndTheVerdict) {
    Konfiguration();
    TRun r = Run({"--check"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Grunddaten werden überprüft...\n\nKartensatz \"Kartensatz -1\" wird überprüft...\n"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Es sind keine Fehler aufgetreten.\n")) << r.out.toStdString();

    // an unusable local cache: a file in the folder's place
    QDir(Path("lokal")).removeRecursively();
    ASSERT_TRUE(WriteTextFile(Path("lokal"), "x"));
    r = Run({"--check"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(" Lokaler Cache...\n   Fehler gefunden!\n   Lokales Cache-Verzeichnis")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Es sind Fehler aufgetreten, Bitte prüfen Sie die Meldungen!\n"));
}

TEST_F(CommandLine, BuildCacheStoresEveryTileAsTheServerSentIt) {
    Konfiguration();
    const QStringList area = {"--area", "50.2,8.5,50.0,8.8", "--zoom", "3-4"};
    TRun r = Run(QStringList{"--build-cache", "stadtplan"} + area + QStringList{"--dry-run"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Zoom-Level 3: 1 Tiles, davon 0 im lokalen Cache\nZoom-Level 4: 1 Tiles, davon 0 im lokalen Cache\n"
                     "Zusammen: 2 Tiles, davon 0 im lokalen Cache\n");
    EXPECT_EQ(server.Requests(), 0);

    r = Run(QStringList{"--build-cache", "1"} + area);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray served = PngTile(QColor(255, 0, 0));
    for (const char* tile : {"lokal/3/4/2.png", "lokal/4/8/5.png"})
        EXPECT_EQ(ReadTextFile(Path(tile)), served) << tile;
    // not a terminal: a line per phase and per level, then the totals
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines.mid(0, 4), QStringList({"Schritt 1: Erstelle Dateilisten ...",
                                            "Lokalen Cache aus dem Internet herunterladen",
                                            "  Erstelle lokalen Cache für Zoom-Level 3..",
                                            "  Erstelle lokalen Cache für Zoom-Level 4.."}));
    EXPECT_TRUE(lines[4].startsWith(QString("2 Tiles, %1 Bytes in ").arg(2 * served.size()))) << lines[4];
    EXPECT_EQ(lines.last(), "Der Download wurde erfolgreich abgeschlossen.");

    r = Run(QStringList{"--build-cache", "STADTPLAN", "--dry-run"} + area);
    EXPECT_TRUE(r.out.endsWith("Zusammen: 2 Tiles, davon 2 im lokalen Cache\n")) << r.out.toStdString();
}

TEST_F(CommandLine, WrongUsageSaysWhatWasWrong) {
    Konfiguration();
    struct TCase {
        QStringList args;
        QString message;
    };
    const TCase cases[] = {
        {{"--build-cache", "Stadtplan", "--zoom", "25"}, "--zoom: \"25\" ist keine Zoomstufe von 0 bis 18."},
        {{"--build-cache", "Stadtplan", "--area", "50,8"}, "--area: \"50,8\" hat nicht die Form LAT1,LON1,LAT2,LON2."},
        {{"--build-cache", "Gibtsnicht"}, "Es gibt keinen Kartensatz mit dem Namen oder der ID \"Gibtsnicht\"."},
        {{"--build-cache"}, "--build-cache: der Kartensatz fehlt."},
        {{"--build-cache", "Stadtplan", "--schnell"}, "Unbekannte Option \"--schnell\"."},
        {{"--build-cache", "Stadtplan", "--local-from-internet", "--local-from-server"},
         "Der Kartensatz \"Stadtplan\" hat keinen Server-Cache."},
        {{"--bauen"}, "Unbekannter Befehl \"--bauen\"."},
    };
    for (const TCase& c : cases) {
        const TRun r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.message + "\nHilfe: orbana-konfiguration --help\n") << r.err.toStdString();
    }
    const TRun help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--check", "--build-cache", "--area", "--zoom", "--yes", "--dry-run", "130"})
        EXPECT_TRUE(help.out.contains(option)) << option;
}

TEST_F(CommandLine, TheUsageQuestionWithoutATerminalEndsTheRunBeforeAnyFetch) {
    Konfiguration("/openstreetmap.test/");
    const QStringList args = {"--build-cache", "Stadtplan", "--area", "50.11,8.67,50.11,8.67", "--zoom", "12"};
    TRun r = Run(args);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.startsWith("Tile-Download von OSM: Die Openstreetmap-Nutzungsbedingungen")) << r.err.toStdString();
    EXPECT_EQ(server.Requests(), 0);
    EXPECT_FALSE(QFile::exists(Path("lokal/12")));

    r = Run(args + QStringList{"--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(server.Requests(), 1);
}

TEST_F(CommandLine, CtrlCEndsARunAndLeavesNothingHalfWritten) {
    Konfiguration("/stall/");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORBANA_PROGRAM_DIR", dir.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORBANA_EXE), {"--build-cache", "Stadtplan", "--area", "50.2,8.5,50.0,8.8", "--zoom", "12"});
    ASSERT_TRUE(p.waitForStarted());
    // Once the download phase has begun, the first tile hangs on the server.
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (!out.contains("Zoom-Level 12") && t.elapsed() < 20000) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("Zoom-Level 12")) << out.toStdString();
    QThread::msleep(200);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 130) << p.readAllStandardError().toStdString();
    EXPECT_EQ(Leftovers(), QStringList());
}

} // namespace

namespace {

// A tile server with exactly the map's tiles: column or row 2^z and beyond
// answer 404, as every real server does. It keeps the tiles asked for.
class TWeltServer {
public:
    TWeltServer() {
        const std::string tile = PngTile(QColor(0, 128, 0)).toStdString();
        server.Get(R"(/welt/(\d+)/(\d+)/(\d+)\.png)", [this, tile](const httplib::Request& req,
                                                                  httplib::Response& res) {
            const long long n = 1ll << std::stoi(req.matches[1].str());
            {
                std::lock_guard<std::mutex> lock(mutex);
                gefragt << QString::fromStdString(req.path);
            }
            if (std::stoll(req.matches[2].str()) >= n || std::stoll(req.matches[3].str()) >= n) {
                res.status = 404;
                res.set_content("nicht da", "text/plain");
                return;
            }
            res.set_content(tile, "image/png");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        for (int i = 0; i < 10000 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TWeltServer() {
        server.stop();
        thread.join();
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/welt/").arg(port); }
    QStringList Gefragt() {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList l = gefragt;
        l.sort();
        return l;
    }

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    QStringList gefragt;
};

TEST_F(CommandLine, TheDefaultWholeWorldIsBuiltFromTheMapsTilesAlone) {
    TWeltServer welt;
    Konfiguration();
    {
        TEnvGuard programDir("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        TMapKonfiguration k;
        k.LadeKonfiguration(Path("orbana.xml"));
        k.Kartensaetze()[1]->SetOSMServer(welt.Url());
        ASSERT_TRUE(k.SpeicherKonfiguration(Path("orbana.xml")));
    }
    // No --area: the configuration's download area, the whole world.
    const QStringList args = {"--build-cache", "Stadtplan", "--zoom", "0-2"};
    TRun r = Run(args + QStringList{"--dry-run"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Zoom-Level 0: 1 Tiles, davon 0 im lokalen Cache\n"
                     "Zoom-Level 1: 4 Tiles, davon 0 im lokalen Cache\n"
                     "Zoom-Level 2: 16 Tiles, davon 0 im lokalen Cache\n"
                     "Zusammen: 21 Tiles, davon 0 im lokalen Cache\n");

    r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Der Download wurde erfolgreich abgeschlossen.\n")) << r.out.toStdString();
    QStringList erwartet;
    for (int z = 0; z <= 2; ++z)
        for (int x = 0; x < (1 << z); ++x)
            for (int y = 0; y < (1 << z); ++y)
                erwartet << QStringLiteral("%1/%2/%3.png").arg(z).arg(x).arg(y);
    erwartet.sort();
    QStringList gespeichert;
    QDirIterator it(Path("lokal"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        gespeichert << QDir(Path("lokal")).relativeFilePath(it.next());
    gespeichert.sort();
    EXPECT_EQ(gespeichert, erwartet);
    QStringList gefragt;
    for (const QString& t : erwartet)
        gefragt << "/welt/" + t;
    EXPECT_EQ(welt.Gefragt(), gefragt);

    r = Run(args + QStringList{"--dry-run"});
    EXPECT_TRUE(r.out.endsWith("Zusammen: 21 Tiles, davon 21 im lokalen Cache\n")) << r.out.toStdString();
}

} // namespace
