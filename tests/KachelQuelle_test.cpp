#include "transfer/KachelQuelle.h"

#include "TestSupport.h"
#include "TileServer.h"
#include "mapsets/mdlKartensatz.h"

#include <QDir>
#include <QDirIterator>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TileSource : public ::testing::Test {
protected:
    TTileServer server;
    QTemporaryDir dir;
    TMorlanMapKartensatz k;
    TKachelQuelle quelle;
    std::map<quint64, std::pair<QByteArray, TKachelHerkunft>> geladen;
    std::map<quint64, QByteArray> overlays;

    void SetUp() override {
        k.SetOSMServer(server.Url("/tiles/"));
        k.SetCacheLokal(dir.filePath("lokal"));
        k.SetCacheServer(dir.filePath("server"));
        quelle.OnGeladen = [this](const TKachel& t, const QByteArray& daten, TKachelHerkunft herkunft,
                                  const QByteArray& overlay) {
            geladen[t.Schluessel()] = {daten, herkunft};
            overlays[t.Schluessel()] = overlay;
        };
    }
    void Put(const char* cache, const TKachel& t, const QByteArray& daten) {
        const QString path = dir.filePath(QStringLiteral("%1/%2/%3").arg(cache).arg(t.z).arg(t.x));
        QDir().mkpath(path);
        ASSERT_TRUE(WriteTextFile(path + QStringLiteral("/%1.png").arg(t.y), daten));
    }
    bool Load(const std::vector<TKachel>& kacheln) {
        quelle.Anfordern(kacheln);
        return WaitUntil([&] {
            for (const TKachel& t : kacheln)
                if (!geladen.count(t.Schluessel()))
                    return false;
            return true;
        });
    }
    int Files() {
        int n = 0;
        for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++n;
        return n;
    }
};

// The viewer's order: local cache, server cache, tile server; nothing fetched is stored.
TEST_F(TileSource, LocalThenServerCacheThenTheTileServerAndNothingIsWritten) {
    quelle.Einrichten(k, {});
    const TKachel lokal{12, 2144, 1385}, beide{12, 2144, 1386}, server_{12, 2145, 1385}, netz{12, 2145, 1386},
        seite{12, 2145, 1387};
    const auto bild = [](const char* name) { return QByteArray::fromStdString(TTileServer::UniqueTile(name)); };
    Put("lokal", lokal, bild("L"));
    Put("lokal", beide, bild("L2"));
    Put("server", beide, bild("S2"));
    Put("server", server_, bild("S"));
    Put("lokal", netz, ""); // an empty file is no tile
    Put("lokal", seite, "<html>Bitte anmelden</html>"); // nor is a page an older run stored
    ASSERT_TRUE(Load({lokal, beide, server_, netz, seite}));
    EXPECT_EQ(geladen[lokal.Schluessel()], std::pair(bild("L"), TKachelHerkunft::Lokal));
    EXPECT_EQ(geladen[beide.Schluessel()], std::pair(bild("L2"), TKachelHerkunft::Lokal));
    EXPECT_EQ(geladen[server_.Schluessel()], std::pair(bild("S"), TKachelHerkunft::Server));
    for (const TKachel& t : {netz, seite}) {
        EXPECT_EQ(geladen[t.Schluessel()].second, TKachelHerkunft::Internet);
        EXPECT_EQ(geladen[t.Schluessel()].first, PngTile(QColor(255, 0, 0)));
    }
    EXPECT_EQ(server.Requests(), 2);
    EXPECT_EQ(Files(), 6);

    // Asked again: from memory, no second request.
    geladen.clear();
    ASSERT_TRUE(Load({netz}));
    EXPECT_EQ(geladen[netz.Schluessel()].second, TKachelHerkunft::Internet);
    EXPECT_EQ(server.Requests(), 2);
}

// The overlay server's tile comes with the tile server's; a failed overlay
// leaves the base, a failed base is a missing tile.
TEST_F(TileSource, OverlayTilesComeWithTheirBase) {
    k.SetOverlayServer(server.Url("/overlay/"));
    quelle.Einrichten(k, {});
    const TKachel t{6, 33, 21};
    ASSERT_TRUE(Load({t}));
    EXPECT_EQ(geladen[t.Schluessel()].first, PngTile(QColor(255, 0, 0)));
    EXPECT_EQ(overlays[t.Schluessel()], PngTile(QColor(0, 0, 255, 128)));
    EXPECT_EQ(server.Requests(), 2);

    for (auto [base, overlay, hasBase] : {std::tuple{"/tiles/", "/missing/", true},
                                          std::tuple{"/missing/", "/overlay/", false}}) {
        k.SetOSMServer(server.Url(base));
        k.SetOverlayServer(server.Url(overlay));
        quelle.Einrichten(k, {});
        geladen.clear();
        ASSERT_TRUE(Load({t})) << base;
        EXPECT_EQ(geladen[t.Schluessel()].second, hasBase ? TKachelHerkunft::Internet : TKachelHerkunft::Fehlt);
        EXPECT_EQ(geladen[t.Schluessel()].first.isEmpty(), !hasBase) << base;
        EXPECT_TRUE(overlays[t.Schluessel()].isEmpty()) << base;
    }
}

// A tile file that hangs (here a pipe nobody writes to) is shown missing
// after a while; the tiles around it come all the same.
TEST_F(TileSource, AHangingFileHoldsOnlyItsOwnTile) {
    k.SetOSMServer(""); // from the disk alone
    quelle.Einrichten(k, {});
    const TKachel haengt{12, 2144, 1385}, a{12, 2144, 1386}, b{12, 2145, 1385};
    Put("lokal", a, PngTile(Qt::red));
    Put("server", b, PngTile(Qt::blue));
    const QString fifo = dir.filePath("lokal/12/2144/1385.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(Load({haengt, a, b}));
    EXPECT_EQ(geladen[haengt.Schluessel()].second, TKachelHerkunft::Fehlt);
    EXPECT_EQ(geladen[a.Schluessel()].second, TKachelHerkunft::Lokal);
    EXPECT_EQ(geladen[b.Schluessel()].second, TKachelHerkunft::Server);
    // not read again: asked once more, it is missing at once
    geladen.clear();
    quelle.Anfordern({haengt, a});
    EXPECT_TRUE(WaitUntil([&] { return geladen.size() == 2; }, TKachelQuelle::kHaengtMs / 2));
    EXPECT_EQ(geladen[haengt.Schluessel()].second, TKachelHerkunft::Fehlt);
    // The hanging read ends when someone writes: nothing is left waiting.
    const int w = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(w, 0);
    ::close(w);
}

TEST_F(TileSource, MissingTilesWithoutNetworkOrServer) {
    struct TCase {
        const char* name;
        std::function<void(TMorlanMapKartensatz&)> setup;
        int requests;
    } cases[] = {
        {"offline map set", [](auto& m) { m.SetForceOfflineOSM(true); }, 0},
        {"no tile server", [](auto& m) { m.SetOSMServer(""); }, 0},
        {"server answers 404", [this](auto& m) { m.SetOSMServer(server.Url("/missing/")); }, 1},
        {"server fails", [this](auto& m) { m.SetOSMServer(server.Url("/error/")); }, 1},
        {"a server off this machine", [](auto& m) { m.SetOSMServer("http://tile.example.org/"); }, 0},
    };
    for (const TCase& c : cases) {
        TMorlanMapKartensatz m = k;
        c.setup(m);
        geladen.clear();
        const int before = server.Requests();
        quelle.Einrichten(m, {});
        const TKachel t{5, 16, 10};
        ASSERT_TRUE(Load({t})) << c.name;
        EXPECT_EQ(geladen[t.Schluessel()].second, TKachelHerkunft::Fehlt) << c.name;
        EXPECT_EQ(server.Requests() - before, c.requests) << c.name;
        // A tile the server lacked is not asked for again.
        geladen.clear();
        ASSERT_TRUE(Load({t})) << c.name;
        EXPECT_EQ(server.Requests() - before, c.requests) << c.name;
    }
}

// The public OpenStreetMap service gets at most two connections, and only
// the tiles still wanted are fetched.
TEST_F(TileSource, PublicOsmGetsTwoConnectionsAndOnlyWantedTiles) {
    k.SetOSMServer(server.Url("/openstreetmap.test/"));
    quelle.Einrichten(k, {});
    EXPECT_EQ(quelle.MaxVerbindungen(), 2);
    std::vector<TKachel> viele;
    for (int i = 0; i < 24; ++i)
        viele.push_back({10, 500 + i, 300});
    // Panned away after the fourth tile: the rest of the old wishes is dropped.
    const TKachel neu{10, 900, 300};
    int hoechstens = 0;
    quelle.OnGeladen = [&](const TKachel& t, const QByteArray& daten, TKachelHerkunft herkunft, const QByteArray&) {
        geladen[t.Schluessel()] = {daten, herkunft};
        hoechstens = std::max(hoechstens, quelle.Laufend());
        if (geladen.size() == 4)
            quelle.Anfordern({neu});
    };
    quelle.Anfordern(viele);
    ASSERT_TRUE(WaitUntil([&] {
        hoechstens = std::max(hoechstens, quelle.Laufend());
        return geladen.count(neu.Schluessel()) && quelle.Laufend() == 0;
    }));
    EXPECT_LE(hoechstens, 2);
    EXPECT_LE(server.Requests(), 4 + 2 + 1); // four, two in flight, the new one
    EXPECT_LE(server.Connections(), 2u);
    EXPECT_EQ(Files(), 0);
}

TEST_F(TileSource, StoppingEndsADownloadThatStalls) {
    k.SetOSMServer(server.Url("/stall/"));
    quelle.Einrichten(k, {});
    quelle.Anfordern({{3, 1, 1}});
    ASSERT_TRUE(WaitUntil([&] { return quelle.Laufend() == 1; }));
    quelle.Anhalten();
    EXPECT_EQ(quelle.Laufend(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(geladen.empty()); // a stop is no missing tile
}

} // namespace
