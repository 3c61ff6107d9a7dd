// The command line, run as a process as an administrator's script would.
#include "HandlerServer.h"
#include "ProgramRunner.h"
#include "TileServer.h"
#include "Tmpfs.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "transfer/KartensatzPaket.h"
#include "transfer/TransferProgress.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The program on a pseudo-terminal of its own, as someone at a console or
// over SSH runs it: its questions are asked, Ctrl+C is a key.
class TTerminalLauf {
public:
    // `nohup`: started with SIGHUP ignored, as nohup starts a program.
    TTerminalLauf(const QString& programDir, const QStringList& args, bool nohup = false) {
        iMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (iMaster < 0 || ::grantpt(iMaster) != 0 || ::unlockpt(iMaster) != 0)
            return;
        const std::string slave = ::ptsname(iMaster);
        // Everything the child needs is made before fork: the test runs threads.
        std::vector<std::string> argv{ORBANA_EXE}, envp;
        for (const QString& a : args)
            argv.push_back(a.toStdString());
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
                v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("ORBANA_PROGRAM_DIR=", 0) != 0)
                envp.push_back(v);
        }
        envp.push_back("ORBANA_PROGRAM_DIR=" + programDir.toStdString());
        std::vector<char*> av, ev;
        for (std::string& a : argv)
            av.push_back(a.data());
        av.push_back(nullptr);
        for (std::string& e : envp)
            ev.push_back(e.data());
        ev.push_back(nullptr);
        iPid = ::fork();
        if (iPid == 0) {
            ::setsid();
            const int fd = ::open(slave.c_str(), O_RDWR);
            ::ioctl(fd, TIOCSCTTY, 0);
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (fd > 2)
                ::close(fd);
            ::close(iMaster);
            if (nohup)
                ::signal(SIGHUP, SIG_IGN);
            ::execve(av[0], av.data(), ev.data());
            ::_exit(127);
        }
    }
    ~TTerminalLauf() {
        if (iPid > 0 && !iExit) {
            ::kill(iPid, SIGKILL);
            ::waitpid(iPid, nullptr, 0);
        }
        Auflegen();
    }
    bool Laeuft() const { return iPid > 0; }
    void Signal(int signal) { ::kill(iPid, signal); }
    // Reads what the program wrote until `text` shows or `ms` have passed.
    bool WarteAuf(const QByteArray& text, int ms) {
        QElapsedTimer t;
        t.start();
        while (!sAusgabe.contains(text) && t.elapsed() < ms)
            Lies(100);
        return sAusgabe.contains(text);
    }
    void Tippe(const QByteArray& keys) {
        ASSERT_EQ(::write(iMaster, keys.constData(), static_cast<size_t>(keys.size())), keys.size());
    }
    // The terminal goes away, as when an SSH session drops.
    void Auflegen() {
        if (iMaster >= 0)
            ::close(iMaster);
        iMaster = -1;
    }
    // The exit code, or nothing while the program still runs after `ms`.
    std::optional<int> Ende(int ms) {
        QElapsedTimer t;
        t.start();
        while (!iExit && t.elapsed() < ms) {
            int status = 0;
            if (::waitpid(iPid, &status, WNOHANG) == iPid)
                iExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (iMaster >= 0)
                Lies(50);
            else
                QThread::msleep(50);
        }
        // What the program wrote last may still wait in the terminal.
        while (iExit && iMaster >= 0 && Lies(50)) {
        }
        return iExit;
    }
    const QByteArray& Ausgabe() const { return sAusgabe; }

private:
    // True when something was read.
    bool Lies(int ms) {
        pollfd fd{iMaster, POLLIN, 0};
        if (::poll(&fd, 1, ms) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(iMaster, buffer, sizeof buffer);
            if (n > 0) {
                sAusgabe.append(buffer, n);
                return true;
            }
            QThread::msleep(static_cast<unsigned long>(ms)); // the terminal's other end is closed
        }
        return false;
    }

    int iMaster = -1;
    pid_t iPid = -1;
    std::optional<int> iExit;
    QByteArray sAusgabe;
};


// Tiles beyond the plain ones: a large one that fills a small disk, and a
// sparse server that has only the tiles of even columns.
class TProbeServer {
public:
    TProbeServer()
        : gross(GrossesBild()), oServer([this](httplib::Server& server) {
              const std::string klein = PngTile(QColor(0, 0, 255)).toStdString();
              server.Get(R"(/gross/.*)", [this](const httplib::Request&, httplib::Response& res) {
                  res.set_content(gross, "image/png");
              });
              server.Get(R"(/luecken/(\d+)/(\d+)/(\d+)\.png)",
                         [klein](const httplib::Request& req, httplib::Response& res) {
                             if (std::stoll(req.matches[2].str()) % 2 == 1) {
                                 res.status = 404;
                                 res.set_content("nicht da", "text/plain");
                                 return;
                             }
                             res.set_content(klein, "image/png");
                         });
          }) {}
    QString Url(const QString& path) const { return oServer.Url(path.toStdString()); }
    qint64 GrosseBytes() const { return static_cast<qint64>(gross.size()); }

private:
    // Noise does not compress: a PNG far larger than a small disk.
    static std::string GrossesBild() {
        QImage bild(400, 400, QImage::Format_ARGB32);
        QRandomGenerator zufall(25);
        for (int y = 0; y < bild.height(); ++y)
            for (int x = 0; x < bild.width(); ++x)
                bild.setPixel(x, y, zufall.generate());
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        bild.save(&buffer, "PNG");
        return png.toStdString();
    }

    std::string gross;
    THandlerServer oServer;
};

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
    // Changes the map set "Stadtplan" in the stored configuration.
    void Stadtplan(const std::function<void(TMorlanMapKartensatz&)>& aendern) {
        TEnvGuard programDir("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        TMapKonfiguration k;
        k.LadeKonfiguration(Path("orbana.xml"));
        aendern(*k.Kartensaetze()[1]);
        ASSERT_TRUE(k.SpeicherKonfiguration(Path("orbana.xml")));
    }
    TRun Run(const QStringList& args) { return RunProgram(dir.path(), args); }
    QStringList Leftovers() {
        QStringList bad;
        QDirIterator it(Path("lokal"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.contains(".orbana-part") || QFileInfo(f).size() == 0)
                bad << f;
        }
        return bad;
    }
};

TEST_F(CommandLine, CheckPrintsTheLinesAndTheVerdict) {
    Konfiguration();
    TRun r = Run({"--check"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(
        "Grunddaten werden überprüft...\n\nKartensatz \"Kartensatz -1\" wird überprüft...\n"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Es sind keine Fehler aufgetreten.\n")) << r.out.toStdString();

    // an unusable local cache: a file in the folder's place
    QDir(Path("lokal")).removeRecursively();
    ASSERT_TRUE(WriteTextFile(Path("lokal"), "x"));
    r = Run({"--check"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(" Lokaler Cache...\n   Fehler gefunden!\n   Lokales Cache-Verzeichnis"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Es sind Fehler aufgetreten, Bitte prüfen Sie die Meldungen!\n"));
}

TEST_F(CommandLine, BuildCacheStoresEveryTileAsTheServerSentIt) {
    Konfiguration();
    const QStringList area = {"--area", "50.2,8.5,50.0,8.8", "--zoom", "3-4"};
    TRun r = Run(QStringList{"--build-cache", "stadtplan"} + area + QStringList{"--dry-run"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(
        r.out,
        "Zoom-Level 3: 1 Tile, davon 0 im lokalen Cache\nZoom-Level 4: 1 Tile, davon 0 im lokalen Cache\n"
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
                                            "  Zoom-Level 3: 1 Tile", "  Zoom-Level 4: 1 Tile"}));
    // the bytes as received, in the reader's units
    const QString kb = QLocale(QLocale::German, QLocale::Germany)
                           .toString(static_cast<double>(2 * served.size()) / 1000.0, 'f', 1);
    EXPECT_TRUE(QRegularExpression("^Fertig: 2 Tiles geladen \\(" + QRegularExpression::escape(kb) +
                                   " KB\\), in \\d+,\\d s\\.$")
                    .match(lines[4])
                    .hasMatch())
        << lines[4] << " / " << kb;
    EXPECT_EQ(lines.last(), "Der Download wurde erfolgreich abgeschlossen.");

    r = Run(QStringList{"--build-cache", "STADTPLAN", "--dry-run"} + area);
    EXPECT_TRUE(r.out.endsWith("Zusammen: 2 Tiles, davon 2 im lokalen Cache\n")) << r.out.toStdString();

    // a file where the cache should be is said, not counted as an empty cache
    ASSERT_TRUE(QDir(dir.path()).rename("lokal", "lokal.weg"));
    ASSERT_TRUE(WriteTextFile(Path("lokal"), "x"));
    r = Run(QStringList{"--build-cache", "STADTPLAN", "--dry-run"} + area);
    EXPECT_EQ(r.err, "Der lokale Cache kann nicht gelesen werden: Wo der Ordner \"" + Path("lokal") +
                         "\" sein soll, liegt eine Datei.\n");
    EXPECT_TRUE(r.out.endsWith("Zusammen: 2 Tiles, davon 0 im lokalen Cache\n")) << r.out.toStdString();
}

// A scheduled run starts in some folder; relative cache folders still lie in
// the program folder, for the build, the check, the dry run and clearing.
TEST_F(CommandLine, RelativeCacheFoldersLieInTheProgramFolderWhereverItIsStarted) {
    Konfiguration();
    Stadtplan([&](TMorlanMapKartensatz& k) {
        k.SetCacheLokal("rel/lokal");
        k.SetCacheServer("rel/server");
        k.SetForceOfflineCacheServer(false);
    });
    QDir().mkpath(Path("rel/server"));
    QTemporaryDir anderswo;
    const auto run = [&](const QStringList& args) {
        return RunProgram(dir.path(), args, {}, anderswo.path());
    };
    const QStringList area = {"--area", "50.2,8.5,50.0,8.8", "--zoom", "3-4"};
    TRun r = run(QStringList{"--build-cache", "Stadtplan", "--yes"} + area);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* f : {"rel/server/3/4/2.png", "rel/lokal/3/4/2.png", "rel/lokal/4/8/5.png"})
        EXPECT_TRUE(QFileInfo(Path(f)).isFile()) << f;
    EXPECT_TRUE(QDir(anderswo.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    r = run(QStringList{"--build-cache", "Stadtplan", "--dry-run"} + area);
    EXPECT_TRUE(r.out.endsWith("Zusammen: 2 Tiles, davon 2 im lokalen Cache\n")) << r.out;
    r = run({"--check"});
    EXPECT_FALSE(r.out.contains("Fehler gefunden")) << r.out;
    r = run(QStringList{"--build-cache", "Stadtplan", "--clear-local", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(QDir(Path("rel/lokal")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo(Path("rel/server/3/4/2.png")).isFile());
    EXPECT_TRUE(QDir(anderswo.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(CommandLine, WrongUsageSaysWhatWasWrong) {
    Konfiguration();
    struct TCase {
        QStringList args;
        QString message;
    };
    const TCase cases[] = {
        {{"--build-cache", "Stadtplan", "--zoom", "25"}, "--zoom: \"25\" ist keine Zoomstufe von 0 bis 18."},
        {{"--build-cache", "Stadtplan", "--area", "50,8"},
         "--area: \"50,8\" hat nicht die Form LAT1,LON1,LAT2,LON2."},
        {{"--build-cache", "Gibtsnicht"},
         "Es gibt keinen Kartensatz mit dem Namen oder der ID \"Gibtsnicht\"."},
        {{"--build-cache"}, "--build-cache: der Kartensatz fehlt."},
        {{"--build-cache", "Stadtplan", "--schnell"}, "Unbekannte Option \"--schnell\"."},
        {{"--build-cache", "Stadtplan", "--local-from-internet", "--local-from-server"},
         "Der Kartensatz \"Stadtplan\" hat keinen Server-Cache."},
        {{"--bauen"}, "Unbekannter Befehl \"--bauen\"."},
        {{"--build-cache", "Stadtplan", "--connections", "65"}, "--connections: \"65\" ist keine Zahl von 1 bis 64."},
        {{"--build-cache", "Stadtplan", "--ca-file", Path("fehlt.pem")},
         "--ca-file: Die CA-Datei \"" + Path("fehlt.pem") + "\" gibt es nicht."},
    };
    for (const TCase& c : cases) {
        const TRun r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.message + "\nHilfe: orbana-konfiguration --help\n") << r.err.toStdString();
    }
    const TRun help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--check", "--build-cache", "--area", "--zoom", "--yes", "--dry-run",
                               "--allow-missing", "130", "SIGHUP", "--export-package", "--import-package",
                               "--local-cache", "--server-cache", "--replace-existing", "--ca-file", "1 bis 64"})
        EXPECT_TRUE(help.out.contains(option)) << option;
}

TEST_F(CommandLine, TheUsageQuestionWithoutATerminalEndsTheRunBeforeAnyFetch) {
    Konfiguration("/openstreetmap.test/");
    const QStringList args = {"--build-cache",         "Stadtplan", "--area",
                              "50.11,8.67,50.11,8.67", "--zoom",    "12"};
    TRun r = Run(args);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.startsWith("Tile-Download von OSM: Die Openstreetmap-Nutzungsbedingungen"))
        << r.err.toStdString();
    EXPECT_EQ(server.Requests(), 0);
    EXPECT_FALSE(QFile::exists(Path("lokal/12")));

    r = Run(args + QStringList{"--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(server.Requests(), 1);
}

// The look into a cache on a share that hangs (here a pipe nobody writes
// to) does not hold Ctrl+C: the dry run ends at once.
TEST_F(CommandLine, ASignalEndsADryRunOverACacheThatHangs) {
    Konfiguration();
    QDir().mkpath(Path("lokal/12/2146"));
    const QByteArray fifo = QFile::encodeName(Path("lokal/12/2146/1387.png"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORBANA_PROGRAM_DIR", dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORBANA_EXE), {"--build-cache", "Stadtplan", "--area", "50.11,8.67,50.11,8.67",
                                             "--zoom", "12", "--dry-run"});
        ASSERT_TRUE(p.waitForStarted());
        // A thread of the program waits for the pipe's other end.
        const auto wartetAufPipe = [&] {
            QDirIterator it(QStringLiteral("/proc/%1/task").arg(p.processId()),
                            QDir::Dirs | QDir::NoDotAndDotDot);
            while (it.hasNext())
                if (ReadTextFile(it.next() + "/wchan").contains("wait_for_partner"))
                    return true;
            return false;
        };
        ASSERT_TRUE(WaitUntil(wartetAufPipe));
        ::kill(static_cast<pid_t>(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 130);
        EXPECT_TRUE(p.readAllStandardError().endsWith("Abgebrochen.\n"));
    }
}

// A map set with the whole tiles of its local cache, as a package for a machine without a network.
TEST_F(CommandLine, ExportPackageWritesTheTilesOfTheArea) {
    Konfiguration();
    QDir().mkpath(Path("lokal/12/2146"));
    ASSERT_TRUE(WriteTextFile(Path("lokal/12/2146/1387.png"), PngTile(Qt::red)));
    ASSERT_TRUE(WriteTextFile(Path("lokal/12/2146/1388.png"), "<html>"));
    const QString datei = Path("Stadtplan.orbana.zip");
    TRun r = Run({"--export-package", "Stadtplan", datei, "--area", "50.11,8.67,50.0,8.67", "--zoom", "12"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Paket geschrieben: " + datei + " (1 Tile).\n");
    const KartensatzPaket::TInhalt inhalt = KartensatzPaket::Lesen(datei);
    EXPECT_EQ(inhalt.Kartensatz->NAME(), "Stadtplan");
    EXPECT_EQ(inhalt.Tiles, 1u);

    r = Run({"--export-package", "Gibtsnicht", datei});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("Es gibt keinen Kartensatz mit dem Namen oder der ID \"Gibtsnicht\"."));
    r = Run({"--export-package", "Stadtplan", datei, "--from-server-cache"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("Der Kartensatz \"Stadtplan\" hat keinen Server-Cache."))
        << r.err.toStdString();
}

// The package's map set goes into the configuration under a free name, its
// tiles into the folder beside the package; without --yes and a terminal
// nothing changes.
TEST_F(CommandLine, ImportPackageAddsTheMapSetAndSavesTheConfiguration) {
    Konfiguration();
    QDir().mkpath(Path("lokal/12/2146"));
    const QByteArray rot = PngTile(Qt::red), blau = PngTile(Qt::blue);
    ASSERT_TRUE(WriteTextFile(Path("lokal/12/2146/1387.png"), rot));
    ASSERT_TRUE(WriteTextFile(Path("lokal/12/2146/1388.png"), blau));
    QDir().mkpath(Path("pakete"));
    const QString paket = Path("pakete/Stadtplan.orbana.zip");
    ASSERT_EQ(Run({"--export-package", "Stadtplan", paket, "--area", "50.2,8.67,50.0,8.67", "--zoom", "12"}).exitCode,
              0);
    const QByteArray vorher = ReadTextFile(Path("orbana.xml"));

    TRun r = Run({"--import-package", paket});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "Kartensatz: Stadtplan (2) (im Paket \"Stadtplan\")\n"
                     "Tile-Server: " + server.Url("/tiles/") + "\n"
                     "Zoomstufen: 12 bis 12\n"
                     "Tiles: 2 Tiles (" + BytesText(rot.size() + blau.size()) + ")\n"
                     "Lokaler Cache: " + Path("pakete/Stadtplan") + "\n"
                     "Server-Cache: keiner\n");
    EXPECT_TRUE(r.err.endsWith("Es wurde nichts geändert.\n")) << r.err;
    EXPECT_EQ(ReadTextFile(Path("orbana.xml")), vorher);
    EXPECT_FALSE(QFileInfo::exists(Path("pakete/Stadtplan")));

    r = Run({"--import-package", paket, "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.endsWith("Entpackt: 2 Tiles nach \"" + Path("pakete/Stadtplan") + "\".\n"
                               "Der Kartensatz \"Stadtplan (2)\" wurde aufgenommen und die Konfiguration "
                               "gespeichert.\n"))
        << r.out;
    EXPECT_EQ(ReadTextFile(Path("pakete/Stadtplan/12/2146/1387.png")), rot);
    EXPECT_EQ(ReadTextFile(Path("pakete/Stadtplan/12/2146/1388.png")), blau);
    EXPECT_EQ(ReadTextFile(Path("orbana.xml.bak")), vorher);
    {
        TEnvGuard programDir("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        TMapKonfiguration k;
        k.LadeKonfiguration(Path("orbana.xml"));
        ASSERT_EQ(k.Kartensaetze().size(), 3u);
        // equal to the exported one but for its name and caches
        TMorlanMapKartensatz erwartet(*k.Kartensaetze()[1]);
        erwartet.SetNAME("Stadtplan (2)");
        erwartet.SetID(2);
        erwartet.SetCacheLokal(Path("pakete/Stadtplan"));
        erwartet.SetCacheServer(QString());
        const auto xml = [](const TMorlanMapKartensatz& m) {
            pugi::xml_document d;
            TMorlanMapKartensatz(m).GenerateXML(d.append_child("map"), QChar('.'));
            std::ostringstream o;
            d.save(o);
            return o.str();
        };
        EXPECT_EQ(xml(*k.Kartensaetze()[2]), xml(erwartet));
    }

    // again, into a folder of its own, with a server cache; a tile already there stays
    QDir().mkpath(Path("zwei/12/2146"));
    ASSERT_TRUE(WriteTextFile(Path("zwei/12/2146/1387.png"), blau));
    r = RunProgram(dir.path(), {"--import-package", paket, "--local-cache", Path("zwei"), "--server-cache", "srv",
                                "--yes"},
                   {}, Path("pakete"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.contains("Entpackt: 1 Tile nach \"" + Path("zwei") + "\", 1 Tile schon vorhanden und behalten.\n"
                               "Der Kartensatz \"Stadtplan (3)\" wurde aufgenommen"))
        << r.out;
    EXPECT_EQ(ReadTextFile(Path("zwei/12/2146/1387.png")), blau);
    EXPECT_TRUE(ReadTextFile(Path("orbana.xml")).contains("<server>" + Path("pakete/srv").toUtf8()));

    // a broken package changes nothing; a wrong call says so
    const QByteArray danach = ReadTextFile(Path("orbana.xml"));
    QByteArray halb = ReadTextFile(paket);
    ASSERT_TRUE(WriteTextFile(Path("halb.orbana.zip"), halb.left(halb.size() - 30)));
    r = Run({"--import-package", Path("halb.orbana.zip"), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Das Paket \"" + Path("halb.orbana.zip") +
                         "\" kann nicht gelesen werden: die Datei ist unvollständig, ihr Ende fehlt.\n");
    // one folder for both caches; a relative server cache is taken from where the command runs
    r = Run({"--import-package", paket, "--local-cache", Path("zwei"), "--server-cache", Path("zwei/srv"), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("Lokaler Cache und Server-Cache müssen verschiedene Ordner sein; keiner darf im "
                                 "anderen liegen"))
        << r.err;
    EXPECT_TRUE(r.err.endsWith(" Es wurde nichts geändert.\n")) << r.err;
    EXPECT_EQ(Run({"--import-package", paket, "--local-cache"}).exitCode, 2);
    EXPECT_EQ(Run({"--import-package", paket, "--bunt"}).exitCode, 2);
    EXPECT_EQ(ReadTextFile(Path("orbana.xml")), danach);
}

TEST_F(CommandLine, ASignalEndsARunAndLeavesNothingHalfWritten) {
    Konfiguration("/stall/");
    struct TFall {
        QStringList args;
        const char* begonnen; // the output once the long part has begun
    } faelle[] = {
        // the first tile hangs on the server
        {{"--build-cache", "Stadtplan", "--area", "50.2,8.5,50.0,8.8", "--zoom", "12"}, "Zoom-Level 12"},
        // millions of tiles looked for in the cache
        {{"--build-cache", "Stadtplan", "--area", "51,7,49,10", "--zoom", "16-18", "--dry-run"},
         "Zoom-Level 16"},
    };
    // Ctrl+C, kill, and the SSH session dropping
    for (const TFall& f : faelle) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(f.args.join(' ').toStdString() + ": " + strsignal(signal));
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("ORBANA_PROGRAM_DIR", dir.path());
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(ORBANA_EXE), f.args);
            ASSERT_TRUE(p.waitForStarted());
            QElapsedTimer t;
            t.start();
            QByteArray out;
            while (!out.contains(f.begonnen) && t.elapsed() < 60000) { // slow under the sanitizers
                p.waitForReadyRead(100);
                out += p.readAllStandardOutput();
            }
            ASSERT_TRUE(out.contains(f.begonnen)) << out.toStdString();
            QThread::msleep(200);
            ::kill(static_cast<pid_t>(p.processId()), signal);
            ASSERT_TRUE(p.waitForFinished(10000));
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 130);
            EXPECT_TRUE(p.readAllStandardError().endsWith("Abgebrochen.\n"));
            EXPECT_EQ(Leftovers(), QStringList());
        }
    }
}

// A convert that hangs while the program asks for its version holds no run:
// a map set without overlay does not ask it, and for one with an overlay a
// signal ends the wait and the convert does not outlive the program.
TEST_F(CommandLine, AHangingConvertGoesWithTheProgram) {
    Konfiguration();
    QDir().mkpath(Path("bin"));
    ASSERT_TRUE(WriteTextFile(Path("bin/convert"), "#!/bin/sh\necho $$ > \"$0.pid\"\nexec /bin/sleep 60\n"));
    QFile::setPermissions(Path("bin/convert"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORBANA_PROGRAM_DIR", dir.path());
    env.insert("PATH", Path("bin") + ":/usr/bin:/bin");
    p.setProcessEnvironment(env);
    const QStringList bauen = {"--build-cache", "Stadtplan", "--area", "50.11,8.67,50.11,8.67",
                               "--zoom",        "12",        "--yes"};
    p.start(QStringLiteral(ORBANA_EXE), bauen);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    EXPECT_FALSE(QFile::exists(Path("bin/convert.pid")));

    Stadtplan([&](TMorlanMapKartensatz& k) { k.SetOverlayServer(server.Url("/overlay/")); });
    p.start(QStringLiteral(ORBANA_EXE), bauen);
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return !ReadTextFile(Path("bin/convert.pid")).trimmed().isEmpty(); }));
    const QByteArray convert = ReadTextFile(Path("bin/convert.pid")).trimmed();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    // The wait for the answer ends with the signal, not with the answer's time limit.
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_TRUE(p.readAllStandardError().endsWith("Abgebrochen.\n"));
    EXPECT_TRUE(WaitUntil([&] {
        const QByteArray stat = ReadTextFile("/proc/" + QString::fromLatin1(convert) + "/stat");
        return stat.isEmpty() || stat.contains(") Z ");
    })) << "convert "
        << convert.constData() << " still runs";
}

TEST_F(CommandLine, TheQuestionOnATerminalTakesAnAnswerOrCtrlC) {
    Konfiguration("/openstreetmap.test/");
    const QStringList args = {"--build-cache",         "Stadtplan", "--area",
                              "50.11,8.67,50.11,8.67", "--zoom",    "12"};
    struct TCase {
        const char* was;
        bool nohup;        // SIGHUP comes first, to a program started with it ignored
        QByteArray tasten; // empty: the terminal hangs up
        int exitCode;
        int requests;
    };
    const TCase cases[] = {
        {"Strg+C", false, "\x03", 130, 0}, {"aufgelegt", false, "", 130, 0}, {"nein", false, "n\n", 3, 0},
        {"ja", false, "j\n", 0, 1},        {"nohup", true, "j\n", 0, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.was);
        QDir(Path("lokal")).removeRecursively();
        const int vorher = server.Requests();
        TTerminalLauf lauf(dir.path(), args, c.nohup);
        ASSERT_TRUE(lauf.Laeuft());
        ASSERT_TRUE(lauf.WarteAuf("Fortfahren? (j/N) ", 20000)) << lauf.Ausgabe().toStdString();
        if (c.nohup)
            lauf.Signal(SIGHUP);
        if (c.tasten.isEmpty())
            lauf.Auflegen();
        else
            lauf.Tippe(c.tasten);
        // The question must not hold the run until a line is typed.
        const std::optional<int> exitCode = lauf.Ende(20000);
        ASSERT_TRUE(exitCode.has_value()) << "still waiting: " << lauf.Ausgabe().toStdString();
        EXPECT_EQ(*exitCode, c.exitCode) << lauf.Ausgabe().toStdString();
        EXPECT_EQ(server.Requests() - vorher, c.requests);
        if (c.exitCode == 130) {
            // a terminal that hung up shows nothing more
            if (!c.tasten.isEmpty()) {
                EXPECT_TRUE(lauf.Ausgabe().endsWith("Abgebrochen.\r\n")) << lauf.Ausgabe().toStdString();
            }
            EXPECT_FALSE(QFile::exists(Path("lokal/12")));
        }
    }
}

TEST_F(CommandLine, AnUnusableCacheFolderIsAFailureNotAWrongCall) {
    Konfiguration();
    ASSERT_TRUE(WriteTextFile(Path("lokal"), "x"));
    const QStringList args = {"--build-cache", "Stadtplan", "--area", "50.2,8.5,50.0,8.8", "--zoom", "3"};
    for (const QStringList& aktion : {QStringList(), QStringList{"--local-from-internet"}}) {
        SCOPED_TRACE(aktion.join(' ').toStdString());
        const TRun r = Run(args + aktion);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "Bei der Prüfung des lokalen Caches ist folgender Fehler aufgetreten:\n"
                         "Lokales Cache-Verzeichnis \"" +
                             Path("lokal") +
                             "/\" kann nicht angelegt werden.\n"
                             "Wo der Ordner \"" +
                             Path("lokal") +
                             "\" sein soll, liegt eine Datei.\n"
                             "Bitte prüfen Sie, ob Sie ausreichend Rechte am Verzeichnis haben.\n");
        EXPECT_EQ(server.Requests(), 0);
    }
}

TEST_F(CommandLine, AReadOnlyCacheFolderIsAFailureNotAWrongCall) {
    Konfiguration();
    TTmpfs nurLesen(Path("lokal"), MS_RDONLY, "size=64k");
    if (!nurLesen.Da())
        GTEST_SKIP() << nurLesen.Grund();
    const TRun r = Run({"--build-cache", "Stadtplan", "--area", "50.2,8.5,50.0,8.8", "--zoom", "3",
                        "--local-from-internet"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Bei der Prüfung des lokalen Caches ist folgender Fehler aufgetreten:\n"
                     "Lokales Cache-Verzeichnis \"" +
                         Path("lokal") + "/\" kann nicht geschrieben werden.\n");
    EXPECT_EQ(server.Requests(), 0);
}

// The last line of the standard output as the closing line reads, with its time made "T".
QString Schlusszeile(const QString& out) {
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    lines.removeAll("Der Download wurde erfolgreich abgeschlossen.");
    return lines.isEmpty() ? QString()
                           : QString(lines.last()).replace(QRegularExpression(" [\\d,]+ s\\.$"), " T.");
}

TEST_F(CommandLine, TheClosingLineSaysWhatBecameOfTheTiles) {
    Konfiguration();
    Stadtplan([&](TMorlanMapKartensatz& k) {
        k.SetCacheServer(Path("server"));
        k.SetForceOfflineCacheServer(false);
    });
    QDir().mkpath(Path("server"));
    const QStringList args = {"--build-cache", "Stadtplan", "--area", "50.2,8.5,50.0,8.8", "--zoom", "3-4"};
    const QString kb =
        QLocale(QLocale::German, QLocale::Germany)
            .toString(static_cast<double>(2 * PngTile(QColor(255, 0, 0)).size()) / 1000.0, 'f', 1);
    struct TCase {
        QStringList optionen;
        QString zeile;
    };
    const TCase cases[] = {
        // the dialog's default: fetched into the server cache, copied to the local one
        {{}, "Fertig: 2 Tiles geladen (" + kb + " KB), 2 vom Server-Cache kopiert, in T."},
        {{"--local-from-internet", "--skip-existing"}, "Fertig: 2 Tiles schon vorhanden, in T."},
        {{"--clear-local"}, "Fertig in T."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.optionen.join(' ').toStdString());
        const TRun r = Run(args + c.optionen);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Schlusszeile(r.out), c.zeile) << r.out;
        EXPECT_TRUE(r.out.endsWith("Der Download wurde erfolgreich abgeschlossen.\n")) << r.out;
    }

    // a copy that leaves an entry behind ends neither "Fertig" nor with success
    QDir().mkpath(Path("lokal/3/4/2.png/x"));
    const TRun r = Run(args + QStringList{"--skip-existing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Schlusszeile(r.out),
              "Beendet mit Fehlern: 2 Tiles schon vorhanden, 1 vom Server-Cache kopiert, in T.")
        << r.out;
    EXPECT_TRUE(
        r.err.startsWith("Der Vorgang wurde abgeschlossen, aber ein Eintrag konnte nicht entfernt oder "
                         "kopiert werden:\n\"" +
                         Path("server/3/4/2.png") + "\": "))
        << r.err;
}

// A tile tried again is said in the log with its try, its wait and its reason;
// the steps and levels come as their own lines.
TEST_F(CommandLine, ALogShowsStepsLevelsAndRetries) {
    Konfiguration("/flaky/");
    const TRun r = Run({"--build-cache", "Stadtplan", "--area", "50.11,8.67,50.11,8.67", "--zoom", "12"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4) << r.out;
    EXPECT_EQ(lines.mid(0, 3),
              QStringList({"Schritt 1: Erstelle Dateilisten ...",
                           "Lokalen Cache aus dem Internet herunterladen", "  Zoom-Level 12: 1 Tile"}));
    EXPECT_TRUE(QRegularExpression("^  Versuch 2 von 4 in 1 s: .*/flaky/12/2146/1387\\.png")
                    .match(lines[3])
                    .hasMatch())
        << r.out;
    EXPECT_TRUE(r.out.contains("1 Tile musste erneut angefordert werden.")) << r.out;
}

TEST_F(CommandLine, TilesTheServerDoesNotHaveAreCountedAndFailTheRunUnlessAllowed) {
    TProbeServer probe;
    Konfiguration();
    // columns 66 and 67 on level 7, 133 to 135 on level 8: three odd ones the server lacks
    Stadtplan([&](TMorlanMapKartensatz& k) { k.SetOSMServer(probe.Url("/luecken/")); });
    const QStringList args = {"--build-cache", "Stadtplan", "--area", "50.5,8.0,50.0,10.0", "--zoom", "7-8"};
    const QString kb =
        QLocale(QLocale::German, QLocale::Germany)
            .toString(static_cast<double>(2 * PngTile(QColor(0, 0, 255)).size()) / 1000.0, 'f', 1);
    struct TCase {
        QStringList optionen;
        int exitCode;
        QString zeile;
    };
    const TCase cases[] = {
        {{}, 1, "Beendet mit Fehlern: 2 Tiles geladen (" + kb + " KB), 3 fehlen auf dem Server, in T."},
        {{"--allow-missing", "--skip-existing"},
         0,
         "Fertig: 2 Tiles schon vorhanden, 3 fehlen auf dem Server, in T."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.optionen.join(' ').toStdString());
        const TRun r = Run(args + c.optionen);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, "3 Tiles gibt es auf dem Server nicht.\n");
        EXPECT_EQ(Schlusszeile(r.out), c.zeile) << r.out;
        EXPECT_FALSE(r.out.contains("erfolgreich")) << r.out;
    }
    EXPECT_TRUE(QFileInfo(Path("lokal/8/134/86.png")).isFile());
    EXPECT_FALSE(QFileInfo::exists(Path("lokal/8/133/86.png")));
}

// An overlay server with nothing for any tile is most likely a wrong
// address: the tiles are stored, but the run says so.
TEST_F(CommandLine, AnOverlayServerWithNothingForAnyTileIsSaid) {
    TProbeServer probe;
    Konfiguration();
    Stadtplan([&](TMorlanMapKartensatz& k) {
        k.SetOSMServer(probe.Url("/luecken/"));
        k.SetOverlayServer(probe.Url("/gibtsnicht/"));
    });
    const TRun r = Run({"--build-cache", "Stadtplan", "--area", "50.5,8.0,50.0,8.4", "--zoom", "7"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Der Overlay-Server hat für das Tile kein Overlay geliefert. "
                     "Bitte prüfen Sie die Adresse des Overlay-Servers.\n");
    EXPECT_TRUE(Schlusszeile(r.out).endsWith(" Bytes), 1 ohne Overlay, in T.")) << r.out;
    EXPECT_TRUE(QFileInfo(Path("lokal/7/66/43.png")).isFile());
}

// An entry a clear could not remove is said however the run goes on: to a
// failure, or to an end with tiles missing.
TEST_F(CommandLine, EntriesAClearLeftBehindAreSaidHoweverTheRunEnds) {
    const QStringList args = {"--build-cache", "Stadtplan", "--area",        "50.11,8.67,50.11,8.67",
                              "--zoom",        "12",        "--clear-local", "--local-from-internet"};
    const QString eintrag =
        "in Eintrag konnte nicht entfernt oder kopiert werden:\n\"" + Path("lokal/ro") + "\": ";
    for (const char* osm : {"/html/", "/missing/"}) {
        SCOPED_TRACE(osm);
        Konfiguration(osm);
        TTmpfs ro(Path("lokal/ro"), MS_RDONLY, "size=64k"); // a mount point is never removed
        if (!ro.Da())
            GTEST_SKIP() << ro.Grund();
        const TRun r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(eintrag)) << r.err;
        if (QString(osm) == "/missing/") {
            EXPECT_TRUE(r.err.startsWith("Der Vorgang wurde abgeschlossen, aber ein Eintrag")) << r.err;
            EXPECT_TRUE(r.err.endsWith("1 Tile gibt es auf dem Server nicht.\n")) << r.err;
            EXPECT_EQ(Schlusszeile(r.out), "Beendet mit Fehlern: 1 Tile fehlt auf dem Server, in T.")
                << r.out;
        } else {
            // the run did not go to its end: nothing "abgeschlossen"
            EXPECT_TRUE(r.err.startsWith("Ein Eintrag konnte")) << r.err;
            EXPECT_TRUE(r.err.contains(
                "Beim Aufbauen des Karten-Caches ist ein Fehler aufgetreten:\nDer Server hat für "))
                << r.err;
        }
    }
}

TEST_F(CommandLine, AFullDiskIsSaidInGerman) {
    TProbeServer probe;
    Konfiguration();
    Stadtplan([&](TMorlanMapKartensatz& k) { k.SetOSMServer(probe.Url("/gross/")); });
    TTmpfs klein(Path("lokal"), 0, "size=64k");
    if (!klein.Da())
        GTEST_SKIP() << klein.Grund();
    ASSERT_GT(probe.GrosseBytes(), 64 * 1024);
    // The system's own texts are German on a German system, Qt's stay English.
    QList<std::pair<QString, QString>> sprachen = {{"LC_ALL", "C"}};
    const QString locales = Path("locales");
    QDir().mkpath(locales);
    QProcess localedef;
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"});
    if (localedef.waitForFinished(60000) && localedef.exitCode() == 0)
        sprachen << std::pair<QString, QString>("LC_ALL", "de_DE.UTF-8");
    else
        std::cerr << "localedef cannot make a German locale here; the run in German is left out\n";
    for (const auto& sprache : sprachen) {
        SCOPED_TRACE(sprache.second.toStdString());
        const TRun r = RunProgram(
            dir.path(), {"--build-cache", "Stadtplan", "--area", "50.2,8.5,50.0,8.8", "--zoom", "3"},
            {sprache, {"LOCPATH", locales}});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("(auf dem Datenträger ist kein Platz mehr frei)")) << r.err;
        EXPECT_FALSE(r.err.contains("No space")) << r.err;
        EXPECT_EQ(Leftovers(), QStringList());
    }
}

} // namespace

namespace {

// A tile server with exactly the map's tiles: column or row 2^z and beyond
// answer 404, as every real server does. It keeps the tiles asked for.
class TWeltServer {
public:
    TWeltServer()
        : oServer([this](httplib::Server& server) {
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
          }) {}
    QString Url() const { return oServer.Url("/welt/"); }
    QStringList Gefragt() {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList l = gefragt;
        l.sort();
        return l;
    }

private:
    std::mutex mutex;
    QStringList gefragt;
    THandlerServer oServer; // last: it stops before the list it fills goes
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
    EXPECT_EQ(r.out, "Zoom-Level 0: 1 Tile, davon 0 im lokalen Cache\n"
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
