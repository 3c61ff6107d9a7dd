#include "transfer/TileTransfer.h"
#include "transfer/KachelKomposition.h"
#include "mapsets/Kachelbild.h"

#include "HandlerServer.h"
#include "RefusingProxy.h"
#include "TestSupport.h"
#include "TileServer.h"
#include "base/mdlUniversal_Dateisystem.h"
#include "mapsets/mdlKartensatz.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>
#include "config/mdlOrbanaKonfiguration.h"

namespace {

// Records what the transfer reports; a hook may act on a step.
class TProgressLog : public ITransferProgress {
public:
    QStringList Lines;
    std::function<void(const QString&)> OnLine;
    void Reset() override { Add("reset"); }
    void SetTitleA(const QString& title) override { Add("titel " + title); }
    void SetShowProgressTeil(bool show) override { Add(show ? "teil zeigen" : "teil verbergen"); }
    void InitProgressGesamt(const QString& caption, int max) override {
        Add(QString("gesamt init '%1' %2").arg(caption).arg(max));
    }
    void InitProgressTeil(const QString& caption, int max) override { Add(QString("teil init '%1' %2").arg(caption).arg(max)); }
    void StepProgressTeil(int step) override { Add(QString("teil +%1").arg(step)); }
    void StepProgressTeil(const QString& text, int step) override { Add(QString("teil '%1' +%2").arg(text).arg(step)); }
    void StepProgressGesamt(int step) override { Add(QString("gesamt +%1").arg(step)); }
    void StepProgressGesamt(const QString& text, int step) override {
        Add(QString("gesamt '%1' +%2").arg(text).arg(step));
    }
    void Wiederholung(int versuch, int versuche, int wartezeitMs, const QString& grund) override {
        Add(QString("wiederholung %1/%2 in %3 ms: %4").arg(versuch).arg(versuche).arg(wartezeitMs).arg(grund));
    }

private:
    void Add(const QString& line) {
        Lines << line;
        if (OnLine)
            OnLine(line);
    }
};

class Transfer : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TEnvGuard> programDir;
    TTileServer server; // outlives the client, whose kept-alive connection it would wait for
    TProgressLog progress;
    TStatus status = stDownloading;
    TTileTransfer transfer{progress, status};

    void SetUp() override {
        programDir = std::make_unique<TEnvGuard>("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        TTransferLimits quick;
        quick.ConnectTimeoutSec = 5;
        quick.LowSpeedTimeSec = 1;
        quick.WiederholungMs = 50; // retries as the real ones, without their seconds
        transfer.Http().SetLimits(quick);
        // The installation as the program finds it: overlays composed by its library.
        transfer.SetImageMagickInfo(LookupImageMagick());
    }
    QString Path(const QString& name) { return dir.filePath(name); }

    // The engine runs on the event loop; each of these waits for the end.
    void DownloadFile(const QString& source, const QString& target) {
        Await([&](TFertig f) { transfer.DownloadFile(source, target, f); });
    }
    void DownloadTile(const QString& base, const QString& overlay, const QString& target) {
        Await([&](TFertig f) { transfer.DownloadTile(base, overlay, target, f); });
    }
    // False when nothing could be started or an entry failed.
    bool DeleteFiles(const QString& pattern) {
        const int before = transfer.Fehler().Anzahl;
        bool started = false;
        Await([&](TFertig f) {
            started = transfer.DeleteFiles(pattern, f);
            if (!started)
                f(nullptr);
        });
        return started && transfer.Fehler().Anzahl == before;
    }
    bool CopyFiles(const QString& source, const QString& target) {
        const int before = transfer.Fehler().Anzahl;
        bool started = false;
        Await([&](TFertig f) {
            started = transfer.CopyFiles(source, target, f);
            if (!started)
                f(nullptr);
        });
        return started && transfer.Fehler().Anzahl == before;
    }
    void BuildCacheServer(int from, int to, const TMapPosition& a, const TMapPosition& b) {
        Await([&](TFertig f) { transfer.BuildCacheServer(from, to, a, b, f); });
    }
    void BuildCacheLokal(int from, int to, const TMapPosition& a, const TMapPosition& b) {
        Await([&](TFertig f) { transfer.BuildCacheLokal(from, to, a, b, f); });
    }
};

QColor PixelOf(const QString& file) {
    QImage image(file);
    EXPECT_FALSE(image.isNull()) << file.toStdString();
    return image.isNull() ? QColor() : image.pixelColor(100, 100);
}

TEST_F(Transfer, DownloadFileStoresTheTileAndCreatesFolders) {
    EXPECT_EQ(ErrorOf([&] { DownloadFile("", ""); }), "Kein Zieldateiname angegeben");
    EXPECT_EQ(ErrorOf([&] { DownloadFile("", Path("x.png")); }), "Kein Quelldateiname angegeben");

    const QString target = Path("cache/12/2144/1385.png");
    DownloadFile(server.Url("/tiles/12/2144/1385.png"), target);
    EXPECT_EQ(PixelOf(target), QColor(255, 0, 0));
    // redirects are followed
    DownloadFile(server.Url("/redirect/1/2/3.png"), Path("umgeleitet.png"));
    EXPECT_EQ(PixelOf(Path("umgeleitet.png")), QColor(255, 0, 0));
    // A file where a folder must be: the folder is named, not a file of ours.
    WriteTextFile(Path("datei"), "kein Ordner");
    EXPECT_EQ(ErrorOf([&] { DownloadFile(server.Url("/tiles/12/2144/1385.png"), Path("datei/12/1.png")); }),
              "Das Verzeichnis \"" + Path("datei/12") + "\" konnte nicht angelegt werden.");
}

TEST_F(Transfer, FailedDownloadsNameTheCauseAndLeaveTheTargetAsItWas) {
    const QString target = Path("tile.png");
    ASSERT_TRUE(WriteTextFile(target, "alte Kachel"));
    struct TCase {
        std::string path;
        QString message;
    };
    const TCase cases[] = {
        {"/missing/1/2/3.png", "Der Server meldet \"HTTP/1.1 404 Not Found\" für %1"},
        {"/error/1/2/3.png", "Der Server meldet \"HTTP/1.1 500 Internal Server Error\" für %1"},
    };
    for (const TCase& c : cases) {
        const QString url = server.Url(c.path);
        EXPECT_EQ(ErrorOf([&] { DownloadFile(url, target); }), c.message.arg(url));
        EXPECT_EQ(ReadTextFile(target), "alte Kachel");
    }
    // a body cut short
    const QString shortUrl = server.Url("/short/1.png");
    const QString err = ErrorOf([&] { DownloadFile(shortUrl, target); });
    EXPECT_TRUE(err.startsWith("Die Verbindung für " + shortUrl + " ist fehlgeschlagen: ")) << err;
    EXPECT_EQ(ReadTextFile(target), "alte Kachel");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"tile.png"})); // no temporary left

    // nobody listening
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 closedPort = probe.serverPort();
    probe.close();
    const QString refused = QString("http://127.0.0.1:%1/1.png").arg(closedPort);
    const QString errRefused = ErrorOf([&] { DownloadFile(refused, target); });
    EXPECT_TRUE(errRefused.startsWith("Die Verbindung für " + refused +
                                      " ist fehlgeschlagen: Der Server hat die Verbindung abgelehnt oder ist nicht "
                                      "erreichbar. (Failed to connect"))
        << errRefused;
}

// Only a whole image becomes a tile: a portal's page, half a picture or an
// endless answer fail with the tile's address and what came, and leave the
// tile as it was; a picture compressed unasked is stored as the picture.
TEST_F(Transfer, OnlyWholeImagesBecomeTiles) {
    const QString target = Path("tile.png");
    // half a picture without a length, then the connection closes: it may come whole next time
    const QByteArray png = PngTile(QColor(255, 0, 0));
    TAblehnenderProxy abgeschnitten("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n" + png.left(png.size() / 2));
    const QString halb = "Der Server hat für %1 kein vollständiges Bild geliefert: das PNG-Bild ist unvollständig oder "
                         "hat fremde Daten hinter seinem Ende (Content-Type \"image/png\", ";
    struct TCase {
        QString url;
        QString message;          // %1: the address
        std::function<int()> anfragen;
        int requests;             // a picture cut short is tried again, a page or what the server sent whole is not
    };
    const TCase cases[] = {
        {server.Url("/html/1.png"),
         "Der Server hat für %1 kein vollständiges Bild geliefert: die Antwort ist kein Bild (Content-Type "
         "\"text/html; charset=utf-8\", 40 Bytes).",
         [&] { return server.Requests(); }, 1},
        {QStringLiteral("http://127.0.0.1:%1/halb/1.png").arg(abgeschnitten.Port()), halb,
         [&] { return static_cast<int>(abgeschnitten.Anfragen().size()); }, 4},
        // all the announced bytes came: the server would send the same again
        {server.Url("/halfpng/1.png"), halb, [&] { return server.Requests(); }, 1},
        {server.Url("/deflatemuell/1.png"), halb, [&] { return server.Requests(); }, 1},
        {server.Url("/zeros/1.png"), "Die Antwort für %1 ist größer als 8 MB und damit kein Tile.",
         [&] { return server.Requests(); }, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        ASSERT_TRUE(WriteTextFile(target, "alte Kachel"));
        const int before = c.anfragen();
        const qint64 bytes = transfer.Http().Bytes();
        const QString err = ErrorOf([&] { DownloadFile(c.url, target); });
        EXPECT_TRUE(err.startsWith(c.message.arg(c.url))) << err;
        EXPECT_EQ(c.anfragen() - before, c.requests);
        EXPECT_EQ(transfer.Http().Bytes(), bytes); // what was not stored was not loaded
        EXPECT_EQ(ReadTextFile(target), "alte Kachel");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"tile.png"})); // no temporary left
    }
    const qint64 bytes = transfer.Http().Bytes();
    DownloadFile(server.Url("/deflate/1.png"), target);
    EXPECT_EQ(ReadTextFile(target), png);
    EXPECT_EQ(transfer.Http().Bytes() - bytes, png.size());
}

// The checks read only the ends of an answer, for each kind of picture.
TEST(Kachelbild, TellsWholePicturesFromOthers) {
    const QByteArray png = PngTile(QColor(0, 128, 0));
    QByteArray webp("RIFF\0\0\0\0WEBPVP8 ", 16);
    webp += QByteArray(30, 'x');
    const quint32 riff = static_cast<quint32>(webp.size() - 8);
    for (int i = 0; i < 4; ++i)
        webp[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xff);
    const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(100, 'j') + QByteArray("\xff\xd9", 2);
    const QByteArray gif = QByteArray("GIF89a") + QByteArray(40, 'g') + ";";
    const struct {
        const char* name;
        QByteArray bytes;
        QString mangel;
    } cases[] = {
        {"png", png, ""},
        {"png cut", png.left(png.size() - 3), "das PNG-Bild ist unvollständig oder hat fremde Daten hinter seinem Ende"},
        {"png and more", png + "MUELL", "das PNG-Bild ist unvollständig oder hat fremde Daten hinter seinem Ende"},
        {"jpeg", jpeg, ""},
        {"jpeg with padding", jpeg + QByteArray(4, '\0'), ""},
        {"jpeg cut", jpeg.left(60), "das JPEG-Bild ist unvollständig"},
        {"gif", gif, ""},
        {"gif cut", gif.left(20), "das GIF-Bild ist unvollständig"},
        {"webp", webp, ""},
        {"webp cut", webp.left(30), "das WebP-Bild ist unvollständig"},
        {"html", "<html>Anmeldung</html>", "die Antwort ist kein Bild"},
        {"gzip", QByteArray("\x1f\x8b\x08\x00", 4) + png, "die Antwort ist kein Bild"},
        {"zeros", QByteArray(1000, '\0'), "die Antwort ist kein Bild"},
    };
    for (const auto& c : cases) {
        const QByteArray anfang = c.bytes.left(Kachelbild::kRand), ende = c.bytes.right(Kachelbild::kRand);
        EXPECT_EQ(Kachelbild::Mangel(anfang, ende, c.bytes.size()), c.mangel) << c.name;
    }
    EXPECT_TRUE(Kachelbild::BeginntWieBild(png.left(16)));
    EXPECT_FALSE(Kachelbild::BeginntWieBild("<html>"));
}

// A server that drips its tile a byte at a time is given up after the time a
// whole tile may take, like a time-out: tried again, then reported.
TEST_F(Transfer, ATileThatTakesTooLongInAllIsGivenUp) {
    TTransferLimits limits = transfer.Http().Limits();
    limits.GesamtSec = 1;
    transfer.Http().SetLimits(limits);
    const QString url = server.Url("/drip/1.png");
    const int before = server.Requests();
    const QString err = ErrorOf([&] { DownloadFile(url, Path("drip.png")); });
    EXPECT_TRUE(err.startsWith("Die Verbindung für " + url +
                               " ist fehlgeschlagen: Der Server hat nicht rechtzeitig geantwortet."))
        << err;
    EXPECT_EQ(server.Requests() - before, 4);
    EXPECT_FALSE(QFile::exists(Path("drip.png")));
}

TEST_F(Transfer, AStalledServerIsGivenUp) {
    const QString url = server.Url("/stall/1.png");
    const QString err = ErrorOf([&] { DownloadFile(url, Path("stall.png")); });
    EXPECT_TRUE(err.startsWith("Die Verbindung für " + url +
                               " ist fehlgeschlagen: Der Server hat nicht rechtzeitig geantwortet. (Operation too slow"))
        << err;
    EXPECT_FALSE(QFile::exists(Path("stall.png")));
}

TEST_F(Transfer, ACancelAbortsTheTransferInProgress) {
    // With the normal limits only the cancel can end this stalled transfer.
    transfer.Http().SetLimits(TTransferLimits());
    QTimer::singleShot(300, [&] {
        status = stCancled;
        transfer.Abort();
    });
    EXPECT_EQ(ErrorOf([&] { DownloadFile(server.Url("/stall/1.png"), Path("stall.png")); }),
              "Benutzerabbruch");
    EXPECT_FALSE(QFile::exists(Path("stall.png")));
}

TEST_F(Transfer, CookiesAreKeptAndOneConnectionServesAllTiles) {
    const QString url = server.Url("/cookie/tile.png");
    EXPECT_TRUE(ErrorOf([&] { DownloadFile(url, Path("a.png")); }).contains("403 Forbidden"));
    DownloadFile(server.Url("/cookie/set"), Path("set.txt"));
    DownloadFile(url, Path("a.png"));
    EXPECT_EQ(PixelOf(Path("a.png")), QColor(255, 0, 0));

    const size_t before = server.Connections();
    for (int i = 0; i < 20; ++i)
        DownloadFile(server.Url("/tiles/5/1/" + std::to_string(i) + ".png"), Path("k.png"));
    EXPECT_LE(server.Connections(), before + 1); // kept alive
}

TEST_F(Transfer, HttpsWithAnUntrustedCertificateIsRefused) {
    const QString cert = Path("cert.pem"), key = Path("key.pem");
    ASSERT_EQ(QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                            cert, "-days", "1", "-subj", "/CN=127.0.0.1"}),
              0);
    TTileServer https(cert.toUtf8().constData(), key.toUtf8().constData());
    const QString url = https.Url("/tiles/1/1/1.png");
    const QString err = ErrorOf([&] { DownloadFile(url, Path("s.png")); });
    EXPECT_TRUE(err.startsWith("Die Verbindung für " + url +
                               " ist fehlgeschlagen: Das Zertifikat des Servers ist nicht vertrauenswürdig. ("))
        << err;
    EXPECT_TRUE(err.contains("certificate")) << err;
    EXPECT_EQ(https.Requests(), 0);
}

TEST_F(Transfer, OverlayIsLaidOverTheBaseTile) {
    const QString target = Path("cache/3/4/2.png");
    DownloadTile(server.Url("/tiles/3/4/2.png"), server.Url("/overlay/3/4/2.png"), target);
    const QColor c = PixelOf(target);
    // half-transparent blue over red
    EXPECT_NEAR(c.red(), 127, 2);
    EXPECT_EQ(c.green(), 0);
    EXPECT_NEAR(c.blue(), 128, 2);
    EXPECT_EQ(c.alpha(), 255);
    // nothing left of the composition, in the program folder or beside the tile
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"cache"}));
    EXPECT_EQ(QDir(Path("cache/3/4")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"2.png"}));
}

TEST_F(Transfer, WithAnOverlayAnExistingTileStaysWithoutOneItIsReplaced) {
    const QString target = Path("cache/1/1/1.png");
    QDir().mkpath(Path("cache/1/1"));
    const QByteArray alt = QByteArray::fromStdString(TTileServer::UniqueTile("alt"));
    ASSERT_TRUE(WriteTextFile(target, alt));
    DownloadTile(server.Url("/tiles/1/1/1.png"), server.Url("/overlay/1/1/1.png"), target);
    EXPECT_EQ(ReadTextFile(target), alt);
    // A file that is no whole image is no tile to keep.
    ASSERT_TRUE(WriteTextFile(target, "<html>Bitte anmelden</html>"));
    DownloadTile(server.Url("/tiles/1/1/1.png"), server.Url("/overlay/1/1/1.png"), target);
    EXPECT_TRUE(Kachelbild::IstGanzesBild(target));
    DownloadTile(server.Url("/tiles/1/1/1.png"), "", target);
    EXPECT_EQ(PixelOf(target), QColor(255, 0, 0));
}

// A composed tile that cannot be stored ends the run with the file error;
// no empty tile is ever left, and an empty one counts as missing.
TEST_F(Transfer, AnOverlayTileThatCannotBeStoredFailsAndLeavesNoEmptyTile) {
    const QString base = server.Url("/tiles/2/1/1.png"), overlay = server.Url("/overlay/2/1/1.png");
    QDir().mkpath(Path("cache/2/1/1.png")); // a folder in the tile's place
    EXPECT_EQ(ErrorOf([&] { DownloadTile(base, overlay, Path("cache/2/1/1.png")); }),
              "Die Datei \"" + Path("cache/2/1/1.png") +
                  "\" konnte nicht geschrieben werden (an dieser Stelle liegt ein Ordner).");
    QDir().mkpath(Path("cache/2/1/2.png/x")); // a full folder there: the composed tile cannot replace it
    EXPECT_EQ(ErrorOf([&] { DownloadTile(base, overlay, Path("cache/2/1/2.png")); }),
              "Die Datei \"" + Path("cache/2/1/2.png") +
                  "\" konnte nicht geschrieben werden (an dieser Stelle liegt ein Ordner).");
    // neither the temporary folder nor a part file outlives the failure
    EXPECT_EQ(QDir(Path("cache/2")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"1"}));
    EXPECT_EQ(QDir(Path("cache/2/1")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"1.png", "2.png"}));

    // an empty tile left by an older program is replaced
    const QString target = Path("cache/2/1/3.png");
    ASSERT_TRUE(WriteTextFile(target, ""));
    DownloadTile(base, overlay, target);
    EXPECT_NEAR(PixelOf(target).blue(), 128, 2);

    // an empty answer is no tile
    EXPECT_EQ(ErrorOf([&] { DownloadTile(server.Url("/empty/1/1/1.png"), "", Path("cache/leer.png")); }),
              "Der Server hat für " + server.Url("/empty/1/1/1.png") + " keine Daten geliefert.");
    EXPECT_FALSE(QFile::exists(Path("cache/leer.png")));
    EXPECT_EQ(QDir(Path("cache")).entryList({"leer.png*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

TEST_F(Transfer, ACopyThatCannotCompleteLeavesNoPartFileAndIsCounted) {
    const QByteArray neu = PngTile(Qt::blue);
    QDir().mkpath(Path("server/1/0"));
    QDir().mkpath(Path("lokal/1/0/0.png/x")); // a full folder in the tile's place: this copy cannot complete
    ASSERT_TRUE(WriteTextFile(Path("server/1/0/0.png"), neu));
    ASSERT_TRUE(WriteTextFile(Path("server/1/0/1.png"), neu));
    ASSERT_TRUE(WriteTextFile(Path("server/1/0/2.png"), PngTile(Qt::red)));
    ASSERT_TRUE(WriteTextFile(Path("lokal/1/0/2.png"), "alt"));
    EXPECT_FALSE(CopyFiles(Path("server/*.*"), Path("lokal")));
    EXPECT_EQ(ReadTextFile(Path("lokal/1/0/1.png")), neu);
    EXPECT_EQ(PixelOf(Path("lokal/1/0/2.png")), QColor(Qt::red)); // replaced
    EXPECT_EQ(QDir(Path("lokal/1/0")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"0.png", "1.png", "2.png"})); // no part file left
    EXPECT_EQ(transfer.Kopiert(), 2u);
    EXPECT_EQ(transfer.Fehler().Anzahl, 1);
    EXPECT_TRUE(transfer.Fehler().Erster.startsWith("\"" + Path("server/1/0/0.png") + "\": Die Datei"))
        << transfer.Fehler().Erster;

    // onto itself, into itself or into its container: refused, nothing copied
    transfer.ResetFehler();
    QFile::link(Path("server"), Path("verweis"));
    for (const QString& ziel : {Path("server"), Path("server/1"), Path("verweis"), dir.path()}) {
        EXPECT_EQ(ErrorOf([&] { CopyFiles(Path("server/*.*"), ziel); }),
                  "Die Dateien aus \"" + Path("server") + "\" können nicht nach \"" + ziel +
                      "\" kopiert werden: das Ziel liegt in der Quelle, die Quelle im Ziel, oder beide sind derselbe "
                      "Ordner.");
    }
    EXPECT_EQ(ReadTextFile(Path("server/1/0/0.png")), neu);
    EXPECT_FALSE(QFile::exists(Path("server/1/1")));
    EXPECT_FALSE(QFile::exists(Path("1")));
    EXPECT_EQ(transfer.Fehler().Anzahl, 0);
    EXPECT_EQ(transfer.Kopiert(), 0u);
}

TEST_F(Transfer, AFailingConversionNamesTheBaseTileAndLeavesNothingBehind) {
    const QString fake = Path("bin/convert");
    QDir().mkpath(Path("bin"));
    ASSERT_TRUE(WriteTextFile(fake, "#!/bin/sh\nexit 1\n"));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    transfer.SetImageMagickInfo({Path("bin"), "convert", "7"});
    const QString base = server.Url("/tiles/1/1/1.png");
    EXPECT_EQ(ErrorOf([&] { DownloadTile(base, server.Url("/overlay/1/1/1.png"), Path("c/1.png")); }),
              "Fehler bei der Konvertierung der Overlay-Daten für Tile " + base);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"bin", "c"}));
    EXPECT_TRUE(QDir(Path("c")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    transfer.SetImageMagickInfo({Path("fehlt"), "convert", "7"});
    EXPECT_TRUE(ErrorOf([&] { DownloadTile(base, server.Url("/overlay/1/1/1.png"), Path("c/1.png")); })
                    .startsWith("Das Programm \"" + Path("fehlt/convert") + "\" konnte nicht gestartet werden"));
}

// Only whole pictures are tiles: what a running or killed run left, empty,
// cut-off and foreign files stay where they are and are not counted.
TEST_F(Transfer, DeleteAndCopyWholeCacheFolders) {
    const QByteArray rot = PngTile(Qt::red), gruen = PngTile(Qt::green);
    const std::pair<const char*, QByteArray> dateien[] = {
        {"server/1/0/0.png", rot},
        {"server/2/1/1.png", gruen},
        {"server/2/1/2.png.orbana-part-x1-1", rot}, // whole, a moment before its rename
        {"server/2/1/3.png", ""},
        {"server/2/1/4.png", rot.left(rot.size() - 10)},
        {"server/.versteckt", "notiz"},
        {"lokal/alt/x.png", "alt"},
        {"lokal/1/0/0.png", "veraltet"},
    };
    for (const auto& [f, inhalt] : dateien) {
        QDir().mkpath(QFileInfo(Path(f)).path());
        ASSERT_TRUE(WriteTextFile(Path(f), inhalt));
    }
    EXPECT_TRUE(CopyFiles(Path("server/*.*"), Path("lokal")));
    EXPECT_EQ(ReadTextFile(Path("lokal/1/0/0.png")), rot); // replaced
    EXPECT_EQ(ReadTextFile(Path("lokal/2/1/1.png")), gruen);
    EXPECT_EQ(QDir(Path("lokal/2/1")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"1.png"}));
    EXPECT_FALSE(QFile::exists(Path("lokal/.versteckt")));
    EXPECT_TRUE(QFile::exists(Path("lokal/alt/x.png")));
    EXPECT_EQ(transfer.Kopiert(), 2u);
    EXPECT_EQ(transfer.Fehler().Anzahl, 0);

    EXPECT_TRUE(DeleteFiles(Path("lokal/") + "*.*"));
    EXPECT_TRUE(QDir(Path("lokal")).exists());
    EXPECT_TRUE(QDir(Path("lokal")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFile::exists(Path("server/1/0/0.png")));
    EXPECT_TRUE(DeleteFiles(Path("gibtsnicht/*.*"))); // nothing to clear, nothing made
    EXPECT_FALSE(QFileInfo::exists(Path("gibtsnicht")));
    EXPECT_FALSE(DeleteFiles("/*.*")); // never a whole drive
}

class BuildLoop : public Transfer {
protected:
    TMorlanMapKartensatz k;
    // Builds the server cache with this transfer and `other` at once over
    // one area; their errors, "<kein Fehler>" for none.
    std::pair<QString, QString> ZugleichMit(TTileTransfer& other, int zoomVon, int zoomBis) {
        const TMapPosition a{50.3, 8.4}, b{49.9, 8.9};
        std::exception_ptr e1, e2;
        int offen = 2;
        QEventLoop loop;
        const auto ende = [&](std::exception_ptr& slot) {
            return [&](std::exception_ptr e) {
                slot = e;
                if (--offen == 0)
                    loop.quit();
            };
        };
        transfer.BuildCacheServer(zoomVon, zoomBis, a, b, ende(e1));
        other.BuildCacheServer(zoomVon, zoomBis, a, b, ende(e2));
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        const auto text = [&](std::exception_ptr e) {
            return offen > 0 ? QStringLiteral("<nicht fertig>")
                             : ErrorOf([&] { if (e) std::rethrow_exception(e); });
        };
        return {text(e1), text(e2)};
    }
    void SetUp() override {
        Transfer::SetUp();
        k.SetID(1);
        k.SetOSMServer(server.Url("/tiles/"));
        k.SetCacheServer(Path("server"));
        k.SetCacheLokal(Path("lokal"));
        transfer.SetKartensatz(&k);
    }
};

TEST_F(BuildLoop, FillsTheServerCacheLevelByLevel) {
    BuildCacheServer(3, 4, {50.2, 8.5}, {50.0, 8.8});
    EXPECT_EQ(progress.Lines,
              QStringList({"gesamt 'Erstelle Server-Cache für Zoom-Level 3 ...' +0", "teil init '' 1",
                           "teil 'Lade Datei " + server.Url("/tiles/3/4/2.png") + " ...' +0", "teil +1", "gesamt +1",
                           "gesamt 'Erstelle Server-Cache für Zoom-Level 4 ...' +0", "teil init '' 1",
                           "teil 'Lade Datei " + server.Url("/tiles/4/8/5.png") + " ...' +0", "teil +1",
                           "gesamt +1"}));
    EXPECT_EQ(PixelOf(Path("server/3/4/2.png")), QColor(255, 0, 0));
    EXPECT_EQ(PixelOf(Path("server/4/8/5.png")), QColor(255, 0, 0));

    progress.Lines.clear();
    BuildCacheLokal(12, 12, {50.11, 8.67}, {50.11, 8.67});
    EXPECT_EQ(progress.Lines.first(), "gesamt 'Erstelle lokalen Cache für Zoom-Level 12..' +0");
    EXPECT_TRUE(QFile::exists(Path("lokal/12/2146/1387.png")));

    progress.Lines.clear();
    BuildCacheServer(5, 4, {50.2, 8.5}, {50.0, 8.8}); // no level at all
    EXPECT_TRUE(progress.Lines.isEmpty());
}

TEST_F(BuildLoop, AnOverlayErrorEndsTheLoop) {
    k.SetOverlayServer(server.Url("/error/"));
    const QString overlay = server.Url("/error/3/4/2.png");
    EXPECT_EQ(ErrorOf([&] { BuildCacheServer(3, 4, {50.2, 8.5}, {50.0, 8.8}); }),
              "Der Server meldet \"HTTP/1.1 500 Internal Server Error\" für " + overlay);
    EXPECT_FALSE(QFile::exists(Path("server/3/4/2.png")));
    EXPECT_FALSE(progress.Lines.contains("gesamt +1"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"server"}));
}

TEST_F(BuildLoop, CancelTiming) {
    // Noticed after the tile it came with: the next tile is not stored.
    progress.OnLine = [&](const QString& line) {
        if (line == "teil +1")
            status = stCancled;
    };
    EXPECT_EQ(ErrorOf([&] { BuildCacheServer(12, 12, {50.2, 8.5}, {50.0, 8.8}); }), "Benutzerabbruch");
    EXPECT_TRUE(QFile::exists(Path("server/12/2144/1385.png")));
    EXPECT_FALSE(QFile::exists(Path("server/12/2144/1386.png")));

    // A cancel that comes after the last tile's check is not noticed.
    status = stDownloading;
    progress.Lines.clear();
    int tiles = 0;
    progress.OnLine = [&](const QString& line) {
        if (line == "teil +1" && ++tiles == 2)
            status = stCancled;
    };
    EXPECT_EQ(ErrorOf([&] { BuildCacheLokal(12, 12, {50.11, 8.5}, {50.11, 8.55}); }), "<kein Fehler>");
    EXPECT_EQ(tiles, 2);
    EXPECT_EQ(progress.Lines.last(), "gesamt +1");
}

// Every tile of the area, with the bytes it holds.
std::map<QString, QByteArray> Tiles(const QString& folder) {
    std::map<QString, QByteArray> tiles;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        tiles[QDir(folder).relativeFilePath(f)] = ReadTextFile(f);
    }
    return tiles;
}

TEST_F(BuildLoop, AParallelBuildStoresTheSameFilesAsASequentialOne) {
    k.SetOSMServer(server.Url("/unique/"));
    const TMapPosition a{50.3, 8.4}, b{49.9, 8.9};
    BuildCacheServer(10, 11, a, b);
    const auto sequential = Tiles(Path("server"));
    ASSERT_GT(sequential.size(), 6u);
    const QStringList sequentialLines = progress.Lines.filter("gesamt");
    progress.Lines.clear();
    transfer.SetParallel(8);
    BuildCacheLokal(10, 11, a, b);
    EXPECT_EQ(Tiles(Path("lokal")), sequential);
    for (const auto& [path, bytes] : sequential)
        EXPECT_EQ(bytes, QByteArray::fromStdString(TTileServer::UniqueTile("/unique/" + path.toStdString()))) << path;
    // the levels keep their order
    QStringList parallelLines = progress.Lines.filter("gesamt");
    for (QString& l : parallelLines)
        l.replace("lokalen Cache für Zoom-Level 10..", "Server-Cache für Zoom-Level 10 ...")
            .replace("lokalen Cache für Zoom-Level 11..", "Server-Cache für Zoom-Level 11 ...");
    EXPECT_EQ(parallelLines, sequentialLines);
}

TEST_F(BuildLoop, TransientFailuresAreRetriedAndTheBuildCompletes) {
    TTransferLimits quick;
    quick.ConnectTimeoutSec = 5;
    quick.LowSpeedTimeSec = 2;
    quick.WiederholungMs = 50;
    transfer.Http().SetLimits(quick);
    transfer.SetParallel(4);
    k.SetOSMServer(server.Url("/flaky/"));
    BuildCacheServer(10, 10, {50.3, 8.4}, {49.9, 8.9});
    const auto tiles = Tiles(Path("server"));
    ASSERT_FALSE(tiles.empty());
    for (const auto& [path, bytes] : tiles)
        EXPECT_EQ(bytes, QByteArray::fromStdString(TTileServer::UniqueTile("/flaky/" + path.toStdString()))) << path;
    EXPECT_EQ(transfer.Wiederholt(), static_cast<int>(tiles.size())); // each failed once

    // a permanent failure ends the run at once, nothing half-written left
    k.SetOSMServer(server.Url("/html/"));
    const QString err = ErrorOf([&] { BuildCacheLokal(10, 10, {50.3, 8.4}, {49.9, 8.9}); });
    EXPECT_TRUE(err.startsWith("Der Server hat für " + server.Url("/html/10/") + "")) << err;
    EXPECT_TRUE(Tiles(Path("lokal")).empty());
}

TEST_F(BuildLoop, RetryAfterIsHonoured) {
    k.SetOSMServer(server.Url("/retryafter/"));
    BuildCacheServer(12, 12, {50.11, 8.67}, {50.11, 8.67});
    const auto times = server.Times();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(950));
    EXPECT_EQ(transfer.Wiederholt(), 1);
}

TEST_F(BuildLoop, AResumedBuildFetchesOnlyTheMissingTiles) {
    k.SetOSMServer(server.Url("/unique/"));
    const TMapPosition a{50.3, 8.4}, b{49.9, 8.9};
    BuildCacheServer(11, 11, a, b);
    auto all = Tiles(Path("server"));
    ASSERT_GE(all.size(), 10u);
    // 60 % stored, one of them empty as a crash might have left it
    size_t keep = all.size() * 6 / 10, i = 0;
    for (const auto& [path, bytes] : all)
        if (i++ >= keep)
            QFile::remove(Path("server/") + path);
    ASSERT_TRUE(WriteTextFile(Path("server/") + all.begin()->first, ""));
    // and one a portal's page or a cut-off picture replaced in an older run
    ASSERT_TRUE(WriteTextFile(Path("server/") + std::next(all.begin())->first, "<html>Bitte anmelden</html>"));
    ASSERT_TRUE(WriteTextFile(Path("server/") + std::next(all.begin(), 2)->first,
                              std::next(all.begin(), 2)->second.left(40)));
    const int before = server.Requests();
    transfer.SetParallel(4);
    transfer.SetVorhandeneUeberspringen(true);
    BuildCacheServer(11, 11, a, b);
    EXPECT_EQ(server.Requests() - before, static_cast<int>(all.size() - keep + 3));
    EXPECT_EQ(Tiles(Path("server")), all);
    EXPECT_EQ(transfer.Uebersprungen(), keep - 3);
    EXPECT_EQ(transfer.Geladen(), all.size() + (all.size() - keep + 3)); // the first run's and the resumed one's
}

TEST_F(BuildLoop, ACancelWithTilesInFlightLeavesNothingPartial) {
    k.SetOSMServer(server.Url("/stall/"));
    transfer.SetParallel(4);
    QTimer::singleShot(300, [&] {
        status = stCancled;
        transfer.Abort();
    });
    EXPECT_EQ(ErrorOf([&] { BuildCacheServer(12, 12, {50.2, 8.5}, {50.0, 8.8}); }), "Benutzerabbruch");
    QDirIterator it(Path("server"), QDir::Files, QDirIterator::Subdirectories);
    QStringList left;
    while (it.hasNext())
        left << it.next();
    EXPECT_EQ(left, QStringList());
}

// Collects what Qt's message handler receives while it lives.
class TMeldungen {
public:
    TMeldungen() {
        Liste().clear();
        alt = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) { Liste() << msg; });
    }
    ~TMeldungen() { qInstallMessageHandler(alt); }
    static QStringList& Liste() {
        static QStringList liste;
        return liste;
    }
    QString Alle() const { return Liste().join('\n'); }

private:
    QtMessageHandler alt;
};

// Everything in a folder, hidden entries too.
QStringList Eintraege(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QStringList DateienUnter(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// A stand-in for ImageMagick's convert in bin/ of the test folder.
TImageMagickInfo FakeConvert(const QString& folder, const QByteArray& script) {
    QDir().mkpath(folder + "/bin");
    const QString fake = folder + "/bin/convert";
    EXPECT_TRUE(WriteTextFile(fake, script));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return {folder + "/bin", "convert", "7"};
}

const QColor kLila(127, 0, 128); // the half-transparent blue overlay over the red base

bool IstLila(const QColor& c) {
    return std::abs(c.red() - 127) <= 2 && c.green() == 0 && std::abs(c.blue() - 128) <= 2 && c.alpha() == 255;
}

// A convert that hangs is ended after the limit and its tile fails; a
// transfer that goes while convert runs ends the program first. Nothing of
// the composition is left, and no process object goes while its program runs.
TEST_F(Transfer, AHangingConversionIsEndedAndNoProcessIsLeftRunning) {
    TMeldungen meldungen;
    const TImageMagickInfo fake = FakeConvert(dir.path(), "#!/bin/sh\ntouch \"$0.laeuft\"\nexec sleep 30\n");
    // a convert that hangs in a program it started (a delegate): that goes, too
    const TImageMagickInfo mitKind =
        FakeConvert(Path("kind"), "#!/bin/sh\nsleep 30 &\necho $! > \"$0.kind\"\nwait\n");
    const QString base = server.Url("/tiles/1/1/1.png"), overlay = server.Url("/overlay/1/1/1.png");
    transfer.SetKonvertierungLimitMs(1000);
    for (const TImageMagickInfo& info : {fake, mitKind}) {
        transfer.SetImageMagickInfo(info);
        EXPECT_EQ(ErrorOf([&] { DownloadTile(base, overlay, Path("c/1.png")); }),
                  "Die Konvertierung der Overlay-Daten für Tile " + base +
                      " hat länger als 1 s gedauert und wurde abgebrochen.");
        EXPECT_EQ(Eintraege(dir.path()), QStringList({"bin", "c", "kind"}));
        EXPECT_EQ(Eintraege(Path("c")), QStringList());
    }
    const pid_t kind = ReadTextFile(Path("kind/bin/convert.kind")).trimmed().toInt();
    ASSERT_GT(kind, 0);
    // gone, or a zombie waiting for whoever adopted it
    EXPECT_TRUE(WaitUntil([&] {
        const QByteArray stat = ReadTextFile(QStringLiteral("/proc/%1/stat").arg(kind));
        return stat.isEmpty() || stat.contains(") Z ");
    })) << "sleep " << kind << " still runs";

    QFile::remove(Path("bin/convert.laeuft"));
    {
        TTileTransfer kurzlebig(progress, status);
        kurzlebig.SetImageMagickInfo(fake);
        kurzlebig.DownloadTile(base, overlay, Path("d/1.png"), [](std::exception_ptr) {});
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Path("bin/convert.laeuft")); }));
    }
    EXPECT_EQ(Eintraege(dir.path()), QStringList({"bin", "c", "d", "kind"}));
    EXPECT_EQ(Eintraege(Path("d")), QStringList());
    EXPECT_FALSE(meldungen.Alle().contains("Destroyed while process")) << meldungen.Alle();
}

// A convert that ends well but writes no picture stores nothing.
TEST_F(Transfer, AConversionThatWritesNoPictureStoresNoTile) {
    transfer.SetImageMagickInfo(FakeConvert(dir.path(), "#!/bin/sh\nfor a; do out=\"$a\"; done\necho kein Bild > \"$out\"\n"));
    const QString base = server.Url("/tiles/1/1/1.png"), overlay = server.Url("/overlay/1/1/1.png");
    EXPECT_EQ(ErrorOf([&] { DownloadTile(base, overlay, Path("c/1.png")); }),
              "Fehler bei der Konvertierung der Overlay-Daten für Tile " + base);
    EXPECT_FALSE(QFile::exists(Path("c/1.png")));
}

// A server that asks for more than a minute is given a minute, and the
// progress and the log say so.
TEST_F(Transfer, ARetryAfterBeyondAMinuteIsShortenedAndSaidSo) {
    THandlerServer langsam([](httplib::Server& s) {
        s.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_header("Retry-After", "120");
        });
    });
    TMeldungen meldungen;
    QLoggingCategory::setFilterRules("orbana.transfer.debug=true");
    progress.OnLine = [&](const QString& line) {
        if (line.startsWith("wiederholung")) { // the minute is not waited for
            status = stCancled;
            QTimer::singleShot(0, [&] { transfer.Abort(); });
        }
    };
    const QString url = langsam.Url("/1.png");
    EXPECT_EQ(ErrorOf([&] { DownloadFile(url, Path("r.png")); }), "Benutzerabbruch");
    QLoggingCategory::setFilterRules(QString());
    const QString grund = "Der Server meldet \"HTTP/1.1 503 Service Unavailable\" für " + url +
                          " (der Server bittet um 120 s, gewartet wird 60 s)";
    EXPECT_EQ(progress.Lines.filter("wiederholung"), QStringList({"wiederholung 2/4 in 60000 ms: " + grund}));
    EXPECT_TRUE(meldungen.Liste().contains("Wiederholung 1 in 60000 ms: " + grund)) << meldungen.Alle();
}

// Two runs at once (two map sets, or the window beside a scheduled build)
// compose every tile from their own two images, and leave nothing behind.
TEST_F(BuildLoop, TwoRunsAtOnceComposeEachTileFromTheirOwnImages) {
    k.SetOverlayServer(server.Url("/overlay/"));
    TMorlanMapKartensatz k2;
    k2.SetID(2);
    k2.SetOSMServer(server.Url("/tiles/"));
    k2.SetOverlayServer(server.Url("/tiles/")); // opaque red over red: red
    k2.SetCacheServer(Path("server2"));
    TProgressLog progress2;
    TStatus status2 = stDownloading;
    TTileTransfer other(progress2, status2);
    other.Http().SetLimits(transfer.Http().Limits());
    other.SetImageMagickInfo({QFileInfo(QStandardPaths::findExecutable("convert")).absolutePath(), "convert", ""});
    ASSERT_FALSE(TKachelKomposition::Fuer(other.ImageMagickInfo())); // one composes with convert, one in-process
    ASSERT_TRUE(TKachelKomposition::Fuer(LookupImageMagick()));
    other.SetKartensatz(&k2);
    transfer.SetParallel(2);
    other.SetParallel(3);

    const auto [fehler1, fehler2] = ZugleichMit(other, 10, 11);
    EXPECT_EQ(fehler1, "<kein Fehler>");
    EXPECT_EQ(fehler2, "<kein Fehler>");

    const QStringList eigene = DateienUnter(Path("server")), andere = DateienUnter(Path("server2"));
    ASSERT_GT(eigene.size(), 6);
    ASSERT_EQ(andere, eigene);
    for (const QString& f : eigene) {
        EXPECT_TRUE(IstLila(PixelOf(Path("server/") + f))) << f;
        EXPECT_EQ(PixelOf(Path("server2/") + f), QColor(255, 0, 0)) << f;
    }
    EXPECT_EQ(Eintraege(dir.path()), QStringList({"server", "server2"}));
}

// The temporaries go beside the cache, never to the program folder; where
// no folder can be made there, to the system's temporary folder.
TEST_F(BuildLoop, OverlaysNeedNoWritableProgramFolder) {
    ASSERT_TRUE(WriteTextFile(Path("datei"), "x"));
    TEnvGuard keinProgrammordner("ORBANA_PROGRAM_DIR", Path("datei/programm").toUtf8()); // not even for root
    const QString convert = QStandardPaths::findExecutable("convert");
    transfer.SetImageMagickInfo(FakeConvert(
        dir.path(), "#!/bin/sh\necho \"$1\" >> '" + Path("convert.log").toUtf8() + "'\nexec '" + convert.toUtf8() +
                        "' \"$@\"\n"));
    k.SetOverlayServer(server.Url("/overlay/"));
    BuildCacheServer(3, 4, {50.2, 8.5}, {50.0, 8.8});
    EXPECT_TRUE(IstLila(PixelOf(Path("server/3/4/2.png"))));
    EXPECT_TRUE(IstLila(PixelOf(Path("server/4/8/5.png"))));
    QStringList log = QString::fromUtf8(ReadTextFile(Path("convert.log"))).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith(Path("server.orbana-tmp-"))) << log[0];

    // A cache folder whose name leaves no room for a longer one beside it.
    QDir().mkpath(Path("systemtemp"));
    TEnvGuard systemTemp("TMPDIR", Path("systemtemp").toUtf8());
    const QString lang = QString(245, 'c');
    k.SetCacheServer(Path(lang));
    BuildCacheServer(3, 3, {50.2, 8.5}, {50.0, 8.8});
    EXPECT_TRUE(IstLila(PixelOf(Path(lang + "/3/4/2.png"))));
    log = QString::fromUtf8(ReadTextFile(Path("convert.log"))).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[2].startsWith(Path("systemtemp/orbana-overlay-"))) << log[2];
    EXPECT_EQ(Eintraege(Path("systemtemp")), QStringList());
    EXPECT_EQ(Eintraege(dir.path()), QStringList({"bin", lang, "convert.log", "datei", "server", "systemtemp"}));
}

// A failed composition ends the other conversions, and a cancel ends a
// hanging one; either way the processes are over before their objects go
// and the temporaries are gone.
TEST_F(BuildLoop, FailuresAndCancelsEndConversionsCleanly) {
    TMeldungen meldungen;
    k.SetOverlayServer(server.Url("/overlay/"));
    const TMapPosition a{50.2, 8.5}, b{50.0, 8.8};
    {
        TTileTransfer eigener(progress, status);
        eigener.Http().SetLimits(transfer.Http().Limits());
        // the first composition fails, the others hang
        eigener.SetImageMagickInfo(FakeConvert(
            dir.path(), "#!/bin/sh\nif mkdir \"$0.erster\" 2>/dev/null; then exit 1; fi\nexec sleep 30\n"));
        eigener.SetKartensatz(&k);
        eigener.SetParallel(4);
        const QString err = ErrorOf([&] { Await([&](TFertig f) { eigener.BuildCacheServer(12, 12, a, b, f); }); });
        EXPECT_TRUE(err.startsWith("Fehler bei der Konvertierung der Overlay-Daten für Tile " + server.Url("/tiles/12/")))
            << err;
    }
    EXPECT_EQ(DateienUnter(Path("server")), QStringList());
    EXPECT_EQ(Eintraege(dir.path()), QStringList({"bin", "server"}));

    transfer.SetImageMagickInfo(FakeConvert(dir.path(), "#!/bin/sh\ntouch \"$0.laeuft\"\nexec sleep 30\n"));
    transfer.SetParallel(2);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFile::exists(Path("bin/convert.laeuft"))) {
            poll.stop();
            status = stCancled;
            transfer.Abort();
        }
    });
    poll.start(20);
    EXPECT_EQ(ErrorOf([&] { BuildCacheServer(12, 12, a, b); }), "Benutzerabbruch");
    EXPECT_EQ(DateienUnter(Path("server")), QStringList());
    EXPECT_EQ(Eintraege(dir.path()), QStringList({"bin", "server"}));
    EXPECT_FALSE(meldungen.Alle().contains("Destroyed while process")) << meldungen.Alle();
}

// An overlay server has tiles only where there is something to draw: 404,
// 204 or an empty answer leave the base tile as it is, counted as fetched.
TEST_F(BuildLoop, WhereTheOverlayServerHasNothingTheBaseTileIsStored) {
    THandlerServer leer([](httplib::Server& s) {
        s.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    });
    for (const QString& overlay : {server.Url("/missing/"), leer.Url("/"), server.Url("/empty/")}) {
        SCOPED_TRACE(overlay.toStdString());
        QDir(Path("server")).removeRecursively();
        transfer.ResetFehler();
        k.SetOverlayServer(overlay);
        BuildCacheServer(3, 4, {50.2, 8.5}, {50.0, 8.8});
        EXPECT_EQ(PixelOf(Path("server/3/4/2.png")), QColor(255, 0, 0));
        EXPECT_EQ(PixelOf(Path("server/4/8/5.png")), QColor(255, 0, 0));
        EXPECT_EQ(transfer.Geladen(), 2u);
        EXPECT_EQ(transfer.Fehlend(), 0u);
        EXPECT_EQ(transfer.OhneOverlay(), 2u);
        EXPECT_EQ(transfer.MitOverlay(), 0u);
        EXPECT_EQ(Eintraege(dir.path()), QStringList({"server"}));
    }
    // A later run with an overlay keeps the stored tiles and says so: they
    // are not counted as fetched.
    transfer.ResetFehler();
    k.SetOverlayServer(server.Url("/overlay/"));
    BuildCacheServer(3, 4, {50.2, 8.5}, {50.0, 8.8});
    EXPECT_EQ(PixelOf(Path("server/3/4/2.png")), QColor(255, 0, 0));
    EXPECT_EQ(transfer.Geladen(), 0u);
    EXPECT_EQ(transfer.Uebersprungen(), 2u);
    EXPECT_EQ(transfer.OhneOverlay(), 0u);
    EXPECT_EQ(transfer.MitOverlay(), 2u);
}

// A stored tile is made in its own folder, so it takes that folder's group
// (a set-group-ID folder, as a viewer's group share has) like any file made
// there: the composed tile and the base tile stored without overlay, too.
TEST_F(BuildLoop, StoredTilesTakeTheGroupOfTheirFolder) {
    gid_t gruppe = 0;
    std::vector<gid_t> gruppen(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
    gruppen.resize(static_cast<size_t>(std::max(0, ::getgroups(static_cast<int>(gruppen.size()), gruppen.data()))));
    for (const gid_t g : gruppen)
        if (g != ::getegid())
            gruppe = g;
    if (::geteuid() == 0)
        gruppe = ::getegid() == 100 ? 101 : 100;
    if (gruppe == 0 || gruppe == ::getegid())
        GTEST_SKIP() << "no second group to give the folder";
    for (const QString& overlay : {server.Url("/overlay/"), server.Url("/missing/")}) {
        SCOPED_TRACE(overlay.toStdString());
        QDir(Path("server")).removeRecursively();
        for (const char* ordner : {"server", "server/3", "server/3/4", "server/4", "server/4/8"}) {
            ASSERT_TRUE(QDir().mkpath(Path(ordner)));
            const QByteArray pfad = QFile::encodeName(Path(ordner));
            ASSERT_EQ(::chown(pfad.constData(), static_cast<uid_t>(-1), gruppe), 0);
            ASSERT_EQ(::chmod(pfad.constData(), 02775), 0);
        }
        k.SetOverlayServer(overlay);
        BuildCacheServer(3, 4, {50.2, 8.5}, {50.0, 8.8});
        for (const char* tile : {"server/3/4/2.png", "server/4/8/5.png"}) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(Path(tile)).constData(), &st), 0) << tile;
            EXPECT_EQ(st.st_gid, gruppe) << tile;
        }
    }
}

// The bytes a run reports are those it stored: the tile as fetched, the
// base tile where the overlay server had nothing, the composed tile.
TEST_F(BuildLoop, TheBytesCountedAreTheBytesStored) {
    const auto gespeichert = [&] {
        qint64 n = 0;
        for (QDirIterator it(Path("server"), {"*.png"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            n += QFileInfo(it.next()).size();
        return n;
    };
    for (const QString& overlay : {QString(), server.Url("/missing/"), server.Url("/overlay/")}) {
        SCOPED_TRACE(overlay.toStdString());
        QDir(Path("server")).removeRecursively();
        transfer.ResetFehler();
        k.SetOverlayServer(overlay);
        BuildCacheServer(3, 4, {50.2, 8.5}, {50.0, 8.8});
        EXPECT_EQ(transfer.Geladen(), 2u);
        EXPECT_GT(transfer.GeladenBytes(), 0);
        EXPECT_EQ(transfer.GeladenBytes(), gespeichert());
    }
}

// A sparse tile server: the tiles it does not have (404) are skipped and
// counted, with or without an overlay, and the run goes on to its end. An
// empty base tile is still a failure.
TEST_F(BuildLoop, TilesTheServerDoesNotHaveAreSkippedAndCounted) {
    std::atomic<int> nichtDa{0};
    THandlerServer duenn([&](httplib::Server& s) {
        s.Get(R"(/(\d+)/(\d+)/(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
            if (std::stoi(req.matches[3].str()) % 2 == 1) {
                ++nichtDa;
                res.status = 404;
                return;
            }
            res.set_content(PngTile(QColor(255, 0, 0)).toStdString(), "image/png");
        });
    });
    k.SetOSMServer(duenn.Url("/"));
    const TMapPosition a{50.3, 8.4}, b{49.9, 8.9};
    for (const QString& overlay : {QString(), server.Url("/overlay/")}) {
        SCOPED_TRACE(overlay.toStdString());
        QDir(Path("server")).removeRecursively();
        transfer.ResetFehler();
        progress.Lines.clear();
        nichtDa = 0;
        k.SetOverlayServer(overlay);
        BuildCacheServer(10, 11, a, b);
        const QStringList tiles = DateienUnter(Path("server"));
        EXPECT_GT(nichtDa, 0);
        EXPECT_FALSE(tiles.isEmpty());
        for (const QString& t : tiles)
            EXPECT_EQ(QFileInfo(t).completeBaseName().toInt() % 2, 0) << t;
        EXPECT_EQ(transfer.Fehlend(), static_cast<std::uint64_t>(nichtDa));
        EXPECT_EQ(transfer.Geladen(), static_cast<std::uint64_t>(tiles.size()));
        EXPECT_EQ(transfer.Geladen() + transfer.Fehlend(), CountTiles({49.9, 8.4}, {50.3, 8.9}, 10, 11));
        EXPECT_EQ(progress.Lines.filter("gesamt +1").size(), 2); // both levels to their end
    }
    k.SetOSMServer(server.Url("/empty/"));
    k.SetOverlayServer(QString());
    EXPECT_EQ(ErrorOf([&] { BuildCacheServer(3, 3, {50.2, 8.5}, {50.0, 8.8}); }),
              "Der Server hat für " + server.Url("/empty/3/4/2.png") + " keine Daten geliefert.");
}

// Two runs filling the same cache at once (a script and the window, say)
// each write their own part files: neither removes the other's.
TEST_F(BuildLoop, TwoRunsOnOneCacheNeverTouchEachOthersPartFiles) {
    k.SetOSMServer(server.Url("/langsam/"));
    TProgressLog progress2;
    TStatus status2 = stDownloading;
    TTileTransfer other(progress2, status2);
    other.Http().SetLimits(transfer.Http().Limits());
    other.SetKartensatz(&k);
    transfer.SetParallel(4);
    other.SetParallel(4);
    const QString fremd = Path("server/10/535/346.png.orbana-part-anderer-1"); // a third run's, still writing
    QDir().mkpath(QFileInfo(fremd).path());
    ASSERT_TRUE(WriteTextFile(fremd, "halb"));

    const auto [fehler1, fehler2] = ZugleichMit(other, 10, 10);
    EXPECT_EQ(fehler1, "<kein Fehler>");
    EXPECT_EQ(fehler2, "<kein Fehler>");
    QStringList tiles = DateienUnter(Path("server"));
    ASSERT_TRUE(tiles.removeOne("10/535/346.png.orbana-part-anderer-1"));
    ASSERT_GT(tiles.size(), 3);
    for (const QString& t : tiles) {
        EXPECT_TRUE(t.endsWith(".png")) << t;
        EXPECT_EQ(PixelOf(Path("server/") + t), QColor(255, 0, 0)) << t;
    }
    EXPECT_EQ(ReadTextFile(fremd), "halb");
}

// Part files that killed runs left are removed when a run meets their
// folder (also when it skips or copies the tiles there); one that is still
// being written is left alone.
TEST_F(BuildLoop, StalePartFilesAreRemovedWhereARunComes) {
    const auto teil = [&](const QString& f, int alterSek) {
        QDir().mkpath(QFileInfo(Path(f)).path());
        QFile file(Path(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("halb");
        file.flush(); // else the write at the close would set the time anew
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-alterSek), QFileDevice::FileModificationTime));
    };
    BuildCacheServer(3, 4, {50.2, 8.5}, {50.0, 8.8});
    const QStringList tiles{"3/4/2.png", "4/8/5.png"};
    ASSERT_EQ(DateienUnter(Path("server")), tiles);
    teil("server/3/4/2.png.orbana-part", 3600);           // an older program's
    teil("server/4/8/5.png.orbana-part-k1-3", 700);       // killed
    teil("server/4/8/6.png.orbana-part-lebt-1", 30);      // still being written
    teil("lokal/3/4/2.png.orbana-part-k2-1", 4000);       // a killed copy
    transfer.SetVorhandeneUeberspringen(true);
    BuildCacheServer(3, 4, {50.2, 8.5}, {50.0, 8.8});
    EXPECT_EQ(transfer.Uebersprungen(), 2u);
    EXPECT_EQ(DateienUnter(Path("server")), QStringList({"3/4/2.png", "4/8/5.png", "4/8/6.png.orbana-part-lebt-1"}));
    EXPECT_TRUE(CopyFiles(Path("server/*.*"), Path("lokal")));
    EXPECT_EQ(DateienUnter(Path("lokal")), tiles);
}

// A run killed on the spot leaves its temporary folder beside the cache; the
// next run removes it, but never the folder of a run that still lives.
TEST_F(BuildLoop, TemporaryFoldersOfKilledRunsAreRemoved) {
    // a lock as a process that has ended left it
    QProcess beendet;
    qint64 toterProzess = 0;
    QObject::connect(&beendet, &QProcess::started, [&] { toterProzess = beendet.processId(); });
    beendet.start("true", {});
    ASSERT_TRUE(beendet.waitForFinished(10000));
    ASSERT_GT(toterProzess, 0);
    QDir().mkpath(Path("server.orbana-tmp-tot/x"));
    {
        QLockFile vorlage(Path("vorlage.lock"));
        ASSERT_TRUE(vorlage.tryLock(0));
        QStringList zeilen = QString::fromUtf8(ReadTextFile(Path("vorlage.lock"))).split('\n');
        zeilen[0] = QString::number(toterProzess);
        ASSERT_TRUE(WriteTextFile(Path("server.orbana-tmp-tot/lauf.lock"), zeilen.join('\n').toUtf8()));
    }
    QDir().mkpath(Path("server.orbana-tmp-lebt"));
    QLockFile lebt(Path("server.orbana-tmp-lebt/lauf.lock"));
    ASSERT_TRUE(lebt.tryLock(0));
    QDir().mkpath(Path("server.orbana-tmp-neu")); // no lock yet: a run making it right now
    QDir().mkpath(Path("server2.orbana-tmp-tot")); // another cache's
    ASSERT_TRUE(WriteTextFile(Path("server2.orbana-tmp-tot/lauf.lock"), ReadTextFile(Path("server.orbana-tmp-tot/lauf.lock"))));
    // where a run goes when nothing can be made beside the cache
    QDir().mkpath(Path("systemtemp/orbana-overlay-tot"));
    QDir().mkpath(Path("systemtemp/anderes"));
    ASSERT_TRUE(WriteTextFile(Path("systemtemp/orbana-overlay-tot/lauf.lock"), ReadTextFile(Path("server.orbana-tmp-tot/lauf.lock"))));
    TEnvGuard systemTemp("TMPDIR", Path("systemtemp").toUtf8());

    BuildCacheServer(3, 3, {50.2, 8.5}, {50.0, 8.8});
    EXPECT_EQ(DateienUnter(Path("server")), QStringList({"3/4/2.png"}));
    EXPECT_EQ(Eintraege(dir.path()), QStringList({"server", "server.orbana-tmp-lebt", "server.orbana-tmp-neu",
                                                  "server2.orbana-tmp-tot", "systemtemp"}));
    EXPECT_EQ(Eintraege(Path("systemtemp")), QStringList({"anderes"}));
}

TEST_F(BuildLoop, DebugLinesNeverShowTheProxyPassword) {
    static QStringList captured;
    captured.clear();
    QLoggingCategory::setFilterRules("orbana.transfer.debug=true");
    const auto old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
        captured << msg;
    });
    TMapKonfiguration konfig;
    konfig.ProxyServer = {"127.0.0.1", "karten", "GeheimesProxyPasswort", 9};
    TProxyConnectionInfo proxy;
    konfig.ApplyTo(proxy);
    transfer.Http().SetProxy(proxy);
    ErrorOf([&] { DownloadFile(server.Url("/tiles/1/1/1.png"), Path("p.png")); });
    transfer.Http().SetProxy(TProxyConnectionInfo());
    DownloadFile(server.Url("/tiles/1/1/1.png"), Path("p.png"));
    DeleteFiles(Path("leer/*.*"));
    qInstallMessageHandler(old);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(captured.contains("Download: " + server.Url("/tiles/1/1/1.png") + " --> " + Path("p.png")))
        << captured.join('\n').toStdString();
    EXPECT_TRUE(captured.contains("DeleteFiles: " + Path("leer/*.*")));
    EXPECT_FALSE(captured.join('\n').contains("GeheimesProxyPasswort"));
}

} // namespace

namespace {

// tinyproxy on a free port of 127.0.0.1 with basic authentication.
class TProxy {
public:
    explicit TProxy(const QString& folder) {
        // tinyproxy cannot bind port 0 and report it: a port that another
        // process takes in between makes it exit, and the next one is tried.
        for (int attempt = 0; attempt < 5; ++attempt) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port = probe.serverPort();
            probe.close();
            QString conf = QString("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\nAllow 127.0.0.1\n"
                                   "BasicAuth karten geheim\nLogLevel Critical\n")
                               .arg(port);
            if (geteuid() == 0)
                conf += "User nobody\nGroup nogroup\n";
            WriteTextFile(folder + "/tinyproxy.conf", conf.toUtf8());
            process.start("tinyproxy", {"-d", "-c", folder + "/tinyproxy.conf"});
            process.waitForStarted();
            for (int i = 0; i < 100 && process.state() == QProcess::Running; ++i) {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port);
                if (s.waitForConnected(100))
                    return;
                QThread::msleep(50);
            }
            process.kill();
            process.waitForFinished();
        }
        ADD_FAILURE() << "tinyproxy did not start: " << process.readAllStandardError().toStdString();
    }
    ~TProxy() {
        process.kill();
        process.waitForFinished();
    }
    quint16 port = 0;
    QProcess process;
};

TEST_F(Transfer, TilesComeThroughAProxyWithBasicAuthentication) {
    TProxy proxy(dir.path());
    TProxyConnectionInfo info{"127.0.0.1", proxy.port, "karten", "geheim", true};
    transfer.Http().SetProxy(info);
    const int before = server.Requests();
    DownloadFile(server.Url("/tiles/2/1/1.png"), Path("p.png"));
    EXPECT_EQ(PixelOf(Path("p.png")), QColor(255, 0, 0));
    EXPECT_EQ(server.Requests(), before + 1);

    info.ProxyPassword = "falsch";
    transfer.Http().SetProxy(info);
    const QString url = server.Url("/tiles/2/1/2.png");
    const QString err = ErrorOf([&] { DownloadFile(url, Path("q.png")); });
    // tinyproxy refuses a wrong login with 401 rather than 407
    EXPECT_TRUE(err.startsWith("Der Server meldet \"HTTP/1.0 401 Unauthorized\" für " + url)) << err;
    EXPECT_FALSE(QFile::exists(Path("q.png")));
}

} // namespace
