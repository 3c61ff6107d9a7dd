#include "mapsets/TileDownloadList.h"

#include "mapsets/mdlKartensatz.h"
#include "TestSupport.h"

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

TEST(GenerateDownloadList, EachZoomLevelHasItsOwnListAndTheEastEdgeAddsAColumn) {
    const TMorlanMapKartensatz k = FullMapSet();
    const auto z3 = k.GenerateDownloadList(kNordwest, kSuedost, 3);
    const auto z4 = k.GenerateDownloadList(kNordwest, kSuedost, 4);
    ASSERT_EQ(z3.size(), 1u);
    ASSERT_EQ(z4.size(), 1u);
    EXPECT_TRUE(z3[0].DateiInternet.endsWith("/3/4/2.png"));
    EXPECT_TRUE(z4[0].DateiInternet.endsWith("/4/8/5.png"));

    const auto edge = k.GenerateDownloadList({0, 179.9}, {0, 180}, 2);
    ASSERT_EQ(edge.size(), 2u);
    EXPECT_TRUE(edge[1].DateiInternet.endsWith("/2/4/2.png"));
}

TEST(TileCount, CountAndWalkAgreeWithTheList) {
    const TMorlanMapKartensatz k = FullMapSet();
    struct TCase {
        TMapPosition a, b;
        int zoomMin, zoomMax;
    };
    const TCase cases[] = {
        {kNordwest, kSuedost, 12, 12},
        {kSuedost, kNordwest, 0, 14},
        {{50.11, 8.67}, {50.11, 8.67}, 1, 18},
        {{-90, -180}, {90, 180}, 0, 6},
        {{47.2, 5.8}, {55.1, 15.1}, 5, 11},
        {{0, 179.9}, {-0.1, 180}, 8, 9},
        {{10, 10}, {10, 10}, 5, 4}, // empty zoom range
    };
    for (const TCase& c : cases) {
        std::uint64_t fromLists = 0;
        for (int z = c.zoomMin; z <= c.zoomMax; ++z) {
            const auto list = k.GenerateDownloadList(c.a, c.b, z);
            fromLists += list.size();
            TTileWalk walk(k, c.a, c.b, z);
            EXPECT_EQ(walk.Count(), list.size());
            EXPECT_EQ(CountTiles(c.a, c.b, z), list.size());
            TDateinamenMapTile t;
            size_t i = 0;
            while (walk.Next(t)) {
                ASSERT_LT(i, list.size());
                EXPECT_EQ(Describe(t), Describe(list[i])) << z << " " << i;
                ++i;
            }
            EXPECT_EQ(i, list.size());
            EXPECT_FALSE(walk.Next(t));
        }
        EXPECT_EQ(CountTiles(c.a, c.b, c.zoomMin, c.zoomMax), fromLists);
    }
}

TEST(TileCount, TheWholeWorldIsCountedWithoutAList) {
    // (2^z + 1)^2 tiles per level: the east and south edges add one each
    std::uint64_t expected = 0;
    for (int z = 1; z <= 18; ++z)
        expected += ((1ull << z) + 1) * ((1ull << z) + 1);
    EXPECT_EQ(CountTiles({-90, -180}, {90, 180}, 1, 18), expected);
    EXPECT_GT(expected, 91'000'000'000ull);
    EXPECT_EQ(CountTiles({-90, -180}, {90, 180}, 30, 30), ((1ull << 30) + 1) * ((1ull << 30) + 1));
    // far south at the highest level the clamped rows still add up
    EXPECT_EQ(CountTiles({-89.9999, -180}, {90, 180}, 30, 30), ((1ull << 30) + 1) * (1ull << 31));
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
