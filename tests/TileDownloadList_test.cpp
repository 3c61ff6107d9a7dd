#include "mapsets/TileDownloadList.h"

#include "mapsets/mdlKartensatz.h"
#include "TestSupport.h"

#include <limits>

namespace {

const TMapPosition kNordwest{50.2, 8.5};
const TMapPosition kSuedost{50.0, 8.8};

TMorlanMapKartensatz FullMapSet() {
    TMorlanMapKartensatz k;
    k.SetID(0);
    k.SetCacheLokal("/var/cache/lokal");
    k.SetCacheServer("/srv/cache");
    k.SetOSMServer("http://tile.example.org");
    k.SetOverlayServer("http://overlay.example.org/hydranten");
    k.SetOverlayServerDateiname("z%d/x%d/y%d.png");
    return k;
}

QString Describe(const TDateinamenMapTile& t) {
    return t.DateiLokal + " | " + t.DateiServer + " | " + t.DateiInternet + " | " + t.DateiOverlay;
}

TEST(GenerateDownloadList, TheAreaAroundFrankfurtInItsExactOrder) {
    const TMorlanMapKartensatz k = FullMapSet();
    const TDateinamenMapTileListe list = k.GenerateDownloadList(kNordwest, kSuedost, 12);
    ASSERT_EQ(list.size(), 25u);
    QStringList got;
    for (const auto& t : list)
        got << Describe(t);
    QStringList expected;
    for (int x = 2144; x <= 2148; ++x)
        for (int y = 1385; y <= 1389; ++y)
            expected << QString("/var/cache/lokal/12/%1/%2.png | /srv/cache/12/%1/%2.png | "
                                "http://tile.example.org/12/%1/%2.png | "
                                "http://overlay.example.org/hydranten/z12/x%1/y%2.png")
                            .arg(x)
                            .arg(y);
    EXPECT_EQ(got, expected);

    // the map view asks for single tiles and must find the same places
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(Describe(TTileWalk::Orte(k, 12, 2144 + i / 5, 1385 + i % 5)), expected[i]);

    // corners in any order give the same list
    for (auto [a, b] : {std::pair{kSuedost, kNordwest}, std::pair{TMapPosition{50.0, 8.5}, TMapPosition{50.2, 8.8}}}) {
        QStringList again;
        for (const auto& t : k.GenerateDownloadList(a, b, 12))
            again << Describe(t);
        EXPECT_EQ(again, expected);
    }
}

TEST(GenerateDownloadList, NamesFollowTheSourcesThatAreSet) {
    TMorlanMapKartensatz onlyServer;
    const auto one = onlyServer.GenerateDownloadList({50.11, 8.67}, {50.11, 8.67}, 12);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].DateiLokal, "");
    EXPECT_EQ(one[0].DateiServer, "");
    EXPECT_EQ(one[0].DateiOverlay, "");
    EXPECT_EQ(one[0].DateiInternet, TMorlanMapKartensatz::DefaultOSMServer + "12/2146/1387.png");

    // switches play no part: a folder that is set gets its names
    TMorlanMapKartensatz off = FullMapSet();
    off.SetForceOfflineCacheLokal(true);
    off.SetForceOfflineOSM(true);
    const auto offList = off.GenerateDownloadList({50.11, 8.67}, {50.11, 8.67}, 12);
    EXPECT_EQ(offList[0].DateiLokal, "/var/cache/lokal/12/2146/1387.png");
    EXPECT_EQ(offList[0].DateiInternet, "http://tile.example.org/12/2146/1387.png");

    // backslashes of a Windows pattern separate folders on this system
    TMorlanMapKartensatz win;
    win.SetCacheLokal("/var/cache\\karten");
    win.SetCacheDateiname("tiles\\%d\\%d\\%d.png");
    EXPECT_EQ(win.GenerateDownloadList({50.11, 8.67}, {50.11, 8.67}, 12)[0].DateiLokal,
              "/var/cache/karten/tiles/12/2146/1387.png");
    EXPECT_EQ(win.CacheDateiname(), "tiles\\%d\\%d\\%d.png"); // the stored text stays
}

// A tile's file in either system's form: on Windows drive letters and
// network names stay, and so do backslashes, and a "/" the user wrote too
// (Windows takes both); here a backslash separates folders like "/".
TEST(GenerateDownloadList, TileFilesInBothPathStyles) {
    const TPathStyle W = TPathStyle::Windows, P = TPathStyle::Posix;
    struct TCase {
        TPathStyle style;
        const char* folder;
        const char* pattern;
        const char* file;
    };
    const TCase cases[] = {
        {W, R"(D:\Karten)", R"(%d\%d\%d.png)", R"(D:\Karten\12\2146\1387.png)"},
        {W, R"(D:\Karten\)", "%d/%d/%d.png", R"(D:\Karten\12/2146/1387.png)"},
        {W, R"(\\srv\share\tiles\)", R"(%d\%d\%d.png)", R"(\\srv\share\tiles\12\2146\1387.png)"},
        {W, R"(d:\karten\..\Cache\\osm)", R"(%d\%d\%d.png)", R"(d:\Cache\osm\12\2146\1387.png)"},
        {P, R"(/var/cache\karten)", R"(tiles\%d\%d\%d.png)", "/var/cache/karten/tiles/12/2146/1387.png"},
        {P, "/var/cache/karten/", "%d/%d/%d.png", "/var/cache/karten/12/2146/1387.png"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.folder);
        TMorlanMapKartensatz k;
        k.SetCacheLokal(c.folder);
        k.SetCacheServer(c.folder);
        k.SetCacheDateiname(c.pattern);
        const TDateinamenMapTile orte = TTileWalk::Orte(k, 12, 2146, 1387, c.style);
        EXPECT_EQ(orte.DateiLokal, c.file);
        EXPECT_EQ(orte.DateiServer, c.file);
        TDateinamenMapTile gegangen;
        TTileWalk walk(k, {50.11, 8.67}, {50.11, 8.67}, 12, c.style);
        ASSERT_TRUE(walk.Next(gegangen));
        EXPECT_EQ(gegangen.DateiLokal, c.file);
        EXPECT_TRUE(k.CacheLokal().startsWith(c.folder)); // the stored text keeps its form
    }
}

TEST(GenerateDownloadList, PatternsWithOtherDirectivesOrFewerPlaceholders) {
    TMorlanMapKartensatz k;
    k.SetCacheLokal("/c");
    struct TCase {
        const char* pattern;
        const char* file;
    };
    const TCase cases[] = {
        {"%d_%d_%d.jpg", "/c/12_2146_1387.jpg"},
        {"%d/%s/%d/%d.png", "/c/12/%s/2146/1387.png"},
        {"%d/%d/%d/%d.png", "/c/12/2146/1387/%d.png"},
        {"%d/%d.png", "/c/12/2146.png"},
        {"alle.png", "/c/alle.png"},
        {"100%", "/c/100%"},
    };
    for (const TCase& c : cases) {
        k.SetCacheDateiname(c.pattern);
        EXPECT_EQ(k.GenerateDownloadList({50.11, 8.67}, {50.11, 8.67}, 12)[0].DateiLokal, c.file) << c.pattern;
    }
}

TEST(GenerateDownloadList, EachZoomLevelHasItsOwnListAndTheEastEdgeIsTheLastColumn) {
    const TMorlanMapKartensatz k = FullMapSet();
    const auto z3 = k.GenerateDownloadList(kNordwest, kSuedost, 3);
    const auto z4 = k.GenerateDownloadList(kNordwest, kSuedost, 4);
    ASSERT_EQ(z3.size(), 1u);
    ASSERT_EQ(z4.size(), 1u);
    EXPECT_TRUE(z3[0].DateiInternet.endsWith("/3/4/2.png"));
    EXPECT_TRUE(z4[0].DateiInternet.endsWith("/4/8/5.png"));

    // longitude 180 is the east edge of column 3, not a fifth column
    const auto edge = k.GenerateDownloadList({0, 179.9}, {0, 180}, 2);
    ASSERT_EQ(edge.size(), 1u);
    EXPECT_TRUE(edge[0].DateiInternet.endsWith("/2/3/2.png"));
}

TEST(TileRange, AreasGiveTheTilesWorkedOutByHand) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::int32_t last30 = (1 << 30) - 1;
    struct TCase {
        const char* what;
        TMapPosition a, b;
        int z;
        std::int32_t x1, x2, y1, y2;
        std::uint64_t count;
    };
    const TCase cases[] = {
        {"world z0", {-90, -180}, {90, 180}, 0, 0, 0, 0, 0, 1},
        {"world z1", {-90, -180}, {90, 180}, 1, 0, 1, 0, 1, 4},
        {"world z2", {-90, -180}, {90, 180}, 2, 0, 3, 0, 3, 16},
        {"world z5", {-90, -180}, {90, 180}, 5, 0, 31, 0, 31, 1024},
        {"world z18", {-90, -180}, {90, 180}, 18, 0, 262143, 0, 262143, 1ull << 36},
        {"world z30", {-90, -180}, {90, 180}, 30, 0, last30, 0, last30, 1ull << 60},
        {"world corners swapped", {90, 180}, {-90, -180}, 2, 0, 3, 0, 3, 16},
        {"world to 85 degrees z2", {-85, -180}, {85, 180}, 2, 0, 3, 0, 3, 16},
        {"world to 85 degrees z10", {-85, -180}, {85, 180}, 10, 0, 1023, 1, 1022, 1024 * 1022},
        {"the map's edges z18", {-85.0511287798, -180}, {85.0511287798, 180}, 18, 0, 262143, 0, 262143, 1ull << 36},
        {"east edge on the equator", {0, 180}, {0, 180}, 3, 7, 7, 4, 4, 1},
        {"south-east corner", {-90, 180}, {-90, 180}, 3, 7, 7, 7, 7, 1},
        {"north-west corner", {90, -180}, {90, -180}, 3, 0, 0, 0, 0, 1},
        {"beyond every edge", {-100, -200}, {100, 200}, 4, 0, 15, 0, 15, 256},
        {"far south at z30", {-89.9999, 0}, {-89.9999, 0}, 30, 1 << 29, 1 << 29, last30, last30, 1},
        {"no numbers", {nan, nan}, {nan, nan}, 5, 0, 0, 0, 0, 1},
        {"no number to the east edge", {nan, nan}, {0, 180}, 3, 0, 7, 0, 4, 40},
        {"far west", {10, -1000}, {10, -1000}, 6, 0, 0, 30, 30, 1},
        {"Frankfurt z12", kNordwest, kSuedost, 12, 2144, 2148, 1385, 1389, 25},
        {"Berlin z15", {52.5, 13.3}, {52.55, 13.45}, 15, 17594, 17608, 10741, 10749, 15 * 9},
        {"Eiffel tower z16", {48.8584, 2.2945}, {48.8584, 2.2945}, 16, 33185, 33185, 22545, 22545, 1},
    };
    const TMorlanMapKartensatz k = FullMapSet();
    for (const TCase& c : cases) {
        const TTileRange r(c.a, c.b, c.z);
        EXPECT_EQ(r.Zoom, c.z) << c.what;
        EXPECT_EQ(r.x1, c.x1) << c.what;
        EXPECT_EQ(r.x2, c.x2) << c.what;
        EXPECT_EQ(r.y1, c.y1) << c.what;
        EXPECT_EQ(r.y2, c.y2) << c.what;
        EXPECT_EQ(r.Count(), c.count) << c.what;
        EXPECT_EQ(CountTiles(c.a, c.b, c.z), c.count) << c.what;
        EXPECT_EQ(TTileWalk(k, c.a, c.b, c.z).Count(), c.count) << c.what;
        EXPECT_TRUE(r.Contains(c.x1, c.y1) && r.Contains(c.x2, c.y2)) << c.what;
        EXPECT_FALSE(r.Contains(c.x2 + 1, c.y1) || r.Contains(c.x1, c.y2 + 1) || r.Contains(c.x1 - 1, c.y1))
            << c.what;
    }
}

TEST(TileCount, LevelsAddUpToTheMapsTiles) {
    const TMapPosition sued{-90, -180}, nord{90, 180};
    EXPECT_EQ(CountTiles(sued, nord, 0, 2), 1u + 4u + 16u);
    EXPECT_EQ(CountTiles({-85, -180}, {85, 180}, 0, 2), 21u);
    // 4 + 16 + … + 4^18
    EXPECT_EQ(CountTiles(sued, nord, 1, 18), 91'625'968'980ull);
    // every level a map may have: (4^31 - 1) / 3
    EXPECT_EQ(CountTiles(sued, nord, 0, 30), 1'537'228'672'809'129'301ull);
    EXPECT_EQ(CountTiles(sued, nord, 5, 4), 0u);
    EXPECT_EQ(CountTiles(kNordwest, kSuedost, 12, 13), 25u + 8u * 8u);
}

TEST(TileWalk, TheWholeWorldWalksTheMapsTilesAndNoOther) {
    const TMorlanMapKartensatz k = FullMapSet();
    for (const auto& [a, b] : {std::pair{TMapPosition{-90, -180}, TMapPosition{90, 180}},
                               std::pair{TMapPosition{85.0511287798, 180}, TMapPosition{-85.0511287798, -180}}}) {
        QStringList got;
        TTileWalk walk(k, a, b, 1);
        TDateinamenMapTile t;
        while (walk.Next(t))
            got << t.DateiInternet.mid(QStringLiteral("http://tile.example.org/").size());
        EXPECT_FALSE(walk.Next(t));
        EXPECT_EQ(got, QStringList({"1/0/0.png", "1/0/1.png", "1/1/0.png", "1/1/1.png"}));
    }

    // the last column and row of level 2 and nothing beyond
    TTileWalk walk(k, {-60, 100}, {-90, 180}, 2);
    QStringList got;
    TDateinamenMapTile t;
    while (walk.Next(t))
        got << t.DateiLokal;
    EXPECT_EQ(got, QStringList({"/var/cache/lokal/2/3/2.png", "/var/cache/lokal/2/3/3.png"}));
}

TEST(TileCount, ZoomLevelsBeyondThirtyAreRefused) {
    const TMorlanMapKartensatz k = FullMapSet();
    const QString msg31 = "Die Zoomstufe 31 wird nicht unterstützt; erlaubt sind die Stufen 0 bis 30.";
    EXPECT_EQ(ErrorOf([&] { CountTiles(kNordwest, kSuedost, 31); }), msg31);
    EXPECT_EQ(ErrorOf([&] { CountTiles(kNordwest, kSuedost, 20, 31); }), msg31);
    EXPECT_EQ(ErrorOf([&] { k.GenerateDownloadList(kNordwest, kSuedost, 31); }), msg31);
    EXPECT_EQ(ErrorOf([&] { TTileWalk(k, kNordwest, kSuedost, 31); }), msg31);
    EXPECT_EQ(ErrorOf([&] { TTileWalk(k, kNordwest, kSuedost, -1); }),
              "Die Zoomstufe -1 wird nicht unterstützt; erlaubt sind die Stufen 0 bis 30.");
    EXPECT_EQ(ErrorOf([&] { TTileWalk(k, kNordwest, kSuedost, 30); }), "<kein Fehler>");
}

} // namespace
