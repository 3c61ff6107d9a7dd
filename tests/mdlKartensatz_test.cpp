#include "mapsets/mdlKartensatz.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/TileDownloadList.h"
#include "transfer/CacheBuildJob.h"
#include "TestSupport.h"

#include <cmath>
#include <sstream>
#include <functional>
#include <limits>

namespace {

const QString kOk = QStringLiteral("<kein Fehler>");

TMorlanMapKartensatz Numbered() {
    TMorlanMapKartensatz k;
    k.SetID(0);
    return k;
}

QString Orte(const TMorlanMapKartensatz& k) {
    const TDateinamenMapTile t = TTileWalk::Orte(k, 12, 2146, 1387);
    return t.DateiLokal + " | " + t.DateiServer + " | " + t.DateiInternet + " | " + t.DateiOverlay;
}

TEST(Kartensatz, ANewMapSetFetchesFromOpenStreetMapAndCachesNothing) {
    // A configuration whose download area differs from the whole world, so
    // the offer shows whose area it is.
    TMapKonfiguration konfig;
    konfig.DownloadDefault.Min = {49.9, 8.4, 10};
    konfig.DownloadDefault.Max = {50.3, 8.9, 17};

    TMorlanMapKartensatz neu;
    EXPECT_EQ(Orte(neu), " |  | http://tile.openstreetmap.org/12/2146/1387.png | ");
    // no limits of its own: the cache builder offers the configuration's area
    // and, without a cache, nothing to fill
    TCacheBuildAuswahl a = TCacheBuildJob::Vorgabe(konfig, neu);
    EXPECT_EQ(a.Pos1.lat, 49.9);
    EXPECT_EQ(a.Pos1.lon, 8.4);
    EXPECT_EQ(a.Pos2.lat, 50.3);
    EXPECT_EQ(a.Pos2.lon, 8.9);
    EXPECT_EQ(a.Zoom1, 10);
    EXPECT_EQ(a.Zoom2, 17);
    EXPECT_FALSE(a.ServerAusInternet || a.LokalAusInternet || a.LokalVomServer);
    // unnumbered until the configuration numbers it
    EXPECT_EQ(ErrorOf([&] { neu.CheckKonfig(); }), "Datenfehler ID unbekannt");
    neu.SetID(0);
    EXPECT_EQ(ErrorOf([&] { neu.CheckKonfig(); }), kOk);

    // Given only the folders and the overlay's address, the tiles lie one
    // folder per level and column, on both servers as zoom/column/row.
    neu.SetCacheLokal("/var/cache/lokal");
    neu.SetCacheServer("/srv/cache");
    neu.SetOverlayServer("http://overlay.example.org/hydranten/");
    const QString erwartet = "/var/cache/lokal/12/2146/1387.png | /srv/cache/12/2146/1387.png | "
                             "http://tile.openstreetmap.org/12/2146/1387.png | "
                             "http://overlay.example.org/hydranten/12/2146/1387.png";
    EXPECT_EQ(Orte(neu), erwartet);

    // A map set read from an element that gives no patterns and no limits
    // starts from the same values.
    TMorlanMapKartensatz gelesen;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(R"(<map id="4"><name>Stadtplan</name>
        <osmserver>http://tile.openstreetmap.org/</osmserver>
        <overlay>http://overlay.example.org/hydranten/</overlay>
        <cache><lokal>/var/cache/lokal</lokal><server>/srv/cache</server></cache></map>)"));
    gelesen.ParseXML(doc.first_child());
    EXPECT_EQ(Orte(gelesen), erwartet);
    a = TCacheBuildJob::Vorgabe(konfig, gelesen);
    EXPECT_EQ(a.Pos1.lat, 49.9);
    EXPECT_EQ(a.Zoom2, 17);
    EXPECT_TRUE(a.ServerAusInternet && a.LokalVomServer);
    EXPECT_EQ(ErrorOf([&] { gelesen.CheckKonfig(); }), kOk);
}

struct TWriterCase {
    const char* value;
    const char* stored; // nullptr: refused
};

struct TWriter {
    std::function<void(TMorlanMapKartensatz&, const QString&)> set;
    std::function<QString(const TMorlanMapKartensatz&)> get;
    QString message;
};

// Each case through each writer: taken as `stored`, or refused with the
// writer's message and the value `before` kept.
template <size_t N, size_t M>
void CheckWriters(const TWriter (&writers)[M], const TWriterCase (&cases)[N], const QString& before) {
    for (const TWriter& w : writers) {
        for (const TWriterCase& c : cases) {
            TMorlanMapKartensatz k;
            w.set(k, before);
            const QString err = ErrorOf([&] { w.set(k, QString::fromUtf8(c.value)); });
            if (c.stored) {
                EXPECT_EQ(err, kOk) << c.value;
                EXPECT_EQ(w.get(k), QString::fromUtf8(c.stored)) << c.value;
            } else {
                EXPECT_EQ(err, w.message) << c.value;
                EXPECT_EQ(w.get(k), before) << c.value;
            }
        }
    }
}

TEST(Kartensatz, ServerAddressWritersNormaliseAndCheck) {
    const TWriterCase cases[] = {
        {"http://tile.example.org", "http://tile.example.org/"},
        {"http://tile.example.org/", "http://tile.example.org/"},
        {"https://tiles.example.org/osm/", "https://tiles.example.org/osm/"},
        {"http://localhost:8080", "http://localhost:8080/"},
        {"http://127.0.0.1:8080/tiles/", "http://127.0.0.1:8080/tiles/"},
        {"HTTP://TILE.EXAMPLE.ORG", "HTTP://TILE.EXAMPLE.ORG/"},
        {"http://server/~user/karten", "http://server/~user/karten/"},
        {"http://server/under_score/", "http://server/under_score/"},
        {"", ""},
        {"http://tile-server.example.org/", nullptr},
        {"http://tile.example.org/?layer=1", nullptr},
        {"http://user@tile.example.org/", nullptr},
        {"tile.example.org/", nullptr},
        {"ftp://tile.example.org/", nullptr},
        {"file:///tiles/", nullptr},
        {"http://kärten.example.org/", nullptr},
        {"http://tile.example.org/\n", nullptr},
        {"http://", nullptr},
    };
    const TWriter writers[] = {
        {&TMorlanMapKartensatz::SetOSMServer, &TMorlanMapKartensatz::OSMServer,
         "Formatierung der Adresse des OSM-Servers fehlerhaft"},
        {&TMorlanMapKartensatz::SetOverlayServer, &TMorlanMapKartensatz::OverlayServer,
         "Formatierung der Adresse des OSM-Overlay-Server fehlerhaft"},
    };
    CheckWriters(writers, cases, "http://vorher/");
}

TEST(Kartensatz, ServerPatternWritersCheckTheFormat) {
    const TWriterCase cases[] = {
        {"%d/%d/%d.png", "%d/%d/%d.png"},
        {"z%d/x%d/y%d.png", "z%d/x%d/y%d.png"},
        {"%d_%d_%d.png", "%d_%d_%d.png"},
        {"%d/%d/%d.PNG", "%d/%d/%d.PNG"},
        {"tile-%d/%d/%d.png", "tile-%d/%d/%d.png"},
        {"", ""},
        {"tiles/%d/%d/%d.png", nullptr},
        {"%d/%d-%d.png", nullptr},
        {"%d/%d/%d.jpg", nullptr},
        {"%d\\%d\\%d.png", nullptr},
        {"%d/%d.png", nullptr},
        {"%d/%d/%d/%d.png", nullptr},
        {"%s/%d/%d.png", nullptr},
        {"%d/%d/%d%x.png", nullptr},
        {"%d/%d/%d.png\n", nullptr},
    };
    const TWriter writers[] = {
        {&TMorlanMapKartensatz::SetOSMServerDateiname, &TMorlanMapKartensatz::OSMServerDateiname,
         "Formatierung des Dateinamens auf dem OSM-Server fehlerhaft"},
        {&TMorlanMapKartensatz::SetOverlayServerDateiname, &TMorlanMapKartensatz::OverlayServerDateiname,
         "Formatierung des Dateinamens auf dem OSM-Overlay-Server fehlerhaft"},
    };
    CheckWriters(writers, cases, "%d/%d/%d.png");
}

TEST(Kartensatz, CacheWritersAppendTheDelimiterAndCheckNothing) {
    const QChar d = PathDelim();
    TMorlanMapKartensatz k;
    k.SetCacheLokal("/var/cache/orbana");
    EXPECT_EQ(k.CacheLokal(), QStringLiteral("/var/cache/orbana") + d);
    k.SetCacheLokal(QStringLiteral("/var/cache/orbana") + d);
    EXPECT_EQ(k.CacheLokal(), QStringLiteral("/var/cache/orbana") + d);
    k.SetCacheServer("relativ");
    EXPECT_EQ(k.CacheServer(), QStringLiteral("relativ") + d);
    k.SetCacheLokal("");
    k.SetCacheServer("");
    EXPECT_EQ(k.CacheLokal(), "");
    EXPECT_EQ(k.CacheServer(), "");
    k.SetCacheDateiname("%d_%d_%d.jpg");
    EXPECT_EQ(k.CacheDateiname(), "%d_%d_%d.jpg");
}

TEST(Kartensatz, EmptyTileServerTakesTheSourceOffline) {
    TMorlanMapKartensatz k = Numbered();
    k.SetOSMServer("");
    EXPECT_TRUE(k.IsOfflineOSM());
    // the tile server tests are skipped, so a broken pattern does not matter
    k.SetOSMServerDateiname("");
    EXPECT_EQ(ErrorOf([&] { k.CheckKonfig(); }), kOk);

    TMorlanMapKartensatz f = Numbered();
    f.SetForceOfflineOSM(true);
    EXPECT_TRUE(f.IsOfflineOSM());
    EXPECT_EQ(f.OSMServer(), TMorlanMapKartensatz::DefaultOSMServer);

    f.SetCacheLokal("/tmp/x");
    EXPECT_FALSE(f.IsOfflineCacheLokal());
    f.SetForceOfflineCacheLokal(true);
    EXPECT_TRUE(f.IsOfflineCacheLokal());
    f.SetCacheServer("/tmp/y");
    EXPECT_FALSE(f.IsOfflineCacheServer());
    f.SetForceOfflineCacheServer(true);
    EXPECT_TRUE(f.IsOfflineCacheServer());
}

TEST(Kartensatz, CheckKonfigReportsTheFirstFailedTest) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* what;
        std::function<void(TMorlanMapKartensatz&)> change;
        QString message;
    };
    const QString overlayNeedsServer =
        "Wenn Sie einen OSM-Overlay-Server definieren, muss auch ein OSM-Server definiert sein.";
    const TCase cases[] = {
        {"defaults", [](auto&) {}, kOk},
        {"no id", [](auto& k) { k.SetID(-1); }, "Datenfehler ID unbekannt"},
        {"no id before no name", [](auto& k) { k.SetID(-1), k.SetNAME(""); }, "Datenfehler ID unbekannt"},
        {"no name", [](auto& k) { k.SetNAME(""); }, "Sie müssen dem Datensatz einen Namen geben"},
        {"overlay without tile server",
         [](auto& k) { k.SetOverlayServer("http://overlay/"), k.SetOSMServer(""); }, overlayNeedsServer},
        {"overlay with tile server off",
         [](auto& k) { k.SetOverlayServer("http://overlay/"), k.SetForceOfflineOSM(true); }, overlayNeedsServer},
        {"overlay", [](auto& k) { k.SetOverlayServer("http://overlay/"); }, kOk},
        {"zoom min 0", [](auto& k) { k.SetZoomMin(0); }, kOk},
        {"zoom min -1", [](auto& k) { k.SetZoomMin(-1); }, kOk},
        {"zoom min 19", [](auto& k) { k.SetZoomMin(19); }, kOk},
        {"zoom min -2", [](auto& k) { k.SetZoomMin(-2); }, "Definition ZoomMin fehlerhaft"},
        {"zoom min -19", [](auto& k) { k.SetZoomMin(-19); }, "Definition ZoomMin fehlerhaft"},
        {"zoom min -20", [](auto& k) { k.SetZoomMin(-20); }, kOk},
        {"zoom max -2", [](auto& k) { k.SetZoomMax(-2); }, "Definition ZoomMax fehlerhaft"},
        {"zoom min before max", [](auto& k) { k.SetZoomMin(-5), k.SetZoomMax(-5); }, "Definition ZoomMin fehlerhaft"},
        {"lat min -90", [](auto& k) { k.SetLatMin(-90); }, kOk},
        {"lat min -90.5", [](auto& k) { k.SetLatMin(-90.5); }, "Definition LatMin fehlerhaft"},
        {"lat min 90.5", [](auto& k) { k.SetLatMin(90.5); }, "Definition LatMin fehlerhaft"},
        {"lat min NaN", [nan](auto& k) { k.SetLatMin(nan); }, "Definition LatMin fehlerhaft"},
        {"lat max 91", [](auto& k) { k.SetLatMax(91); }, "Definition LatMax fehlerhaft"},
        {"lat max NaN", [nan](auto& k) { k.SetLatMax(nan); }, "Definition LatMax fehlerhaft"},
        {"lon min -180", [](auto& k) { k.SetLonMin(-180); }, kOk},
        {"lon min -180.01", [](auto& k) { k.SetLonMin(-180.01); }, "Definition LonMin fehlerhaft"},
        {"lon max 180.01", [](auto& k) { k.SetLonMax(180.01); }, "Definition LonMax fehlerhaft"},
        {"lon max infinite", [](auto& k) { k.SetLonMax(INFINITY); }, "Definition LonMax fehlerhaft"},
        {"lon max NaN", [nan](auto& k) { k.SetLonMax(nan); }, "Definition LonMax fehlerhaft"},
        {"zoom before lat", [](auto& k) { k.SetZoomMax(-3), k.SetLatMin(-100); }, "Definition ZoomMax fehlerhaft"},
    };
    for (const TCase& c : cases) {
        TMorlanMapKartensatz k = Numbered();
        c.change(k);
        EXPECT_EQ(ErrorOf([&] { k.CheckKonfig(); }), c.message) << c.what;
    }
}

TEST(Kartensatz, CheckKonfigTestsStoredValuesAsTheyAre) {
    // A file may carry anything; the check sees the stored text, not the writer's.
    TMorlanMapKartensatz k = Numbered();
    k.SetOverlayServer("http://overlay/");
    k.SetOverlayServerDateiname("");
    EXPECT_EQ(ErrorOf([&] { k.CheckKonfig(); }),
              "Formatierung des Dateinamens auf dem OSM-Overlay-Server fehlerhaft");
    k.SetOSMServerDateiname("");
    EXPECT_EQ(ErrorOf([&] { k.CheckKonfig(); }), "Formatierung des Dateinamens auf dem OSM-Server fehlerhaft");
}

TEST(Kartensatz, NormalizePutsLimitsInOrderAndCompletesFolders) {
    TMorlanMapKartensatz k = Numbered();
    k.SetZoomMin(15);
    k.SetZoomMax(3);
    k.SetLatMin(50);
    k.SetLatMax(45);
    k.SetLonMin(9);
    k.SetLonMax(8);
    k.Normalize();
    EXPECT_EQ(k.ZoomMin(), 3);
    EXPECT_EQ(k.ZoomMax(), 15);
    EXPECT_EQ(k.LatMin(), 45);
    EXPECT_EQ(k.LatMax(), 50);
    EXPECT_EQ(k.LonMin(), 8);
    EXPECT_EQ(k.LonMax(), 9);
    EXPECT_TRUE(k.HasCustomLimits());

    // limits already in order stay; equal ones too
    k.SetZoomMin(7);
    k.SetZoomMax(7);
    k.Normalize();
    EXPECT_EQ(k.ZoomMin(), 7);
    EXPECT_EQ(k.ZoomMax(), 7);
}

TEST(Kartensatz, HasCustomLimitsComparesEachLimitExactly) {
    const std::function<void(TMorlanMapKartensatz&)> changes[] = {
        [](auto& k) { k.SetZoomMin(0); },      [](auto& k) { k.SetZoomMax(19); },
        [](auto& k) { k.SetLatMin(-89.9999); }, [](auto& k) { k.SetLatMax(89.99999999); },
        [](auto& k) { k.SetLonMin(-179.5); },  [](auto& k) { k.SetLonMax(179); },
    };
    for (const auto& change : changes) {
        TMorlanMapKartensatz k;
        change(k);
        EXPECT_TRUE(k.HasCustomLimits());
    }
    TMorlanMapKartensatz k;
    k.SetLatMin(-90.0);
    k.SetOverlayServer("http://overlay/");
    EXPECT_FALSE(k.HasCustomLimits());
}

} // namespace

namespace {

// Parses a `map` element given as text and returns the error, if any.
QString ParseMap(TMorlanMapKartensatz& k, const char* xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml));
    return ErrorOf([&] { k.ParseXML(doc.first_child()); });
}

TEST(KartensatzXml, DefaultMapSetWritesTheMinimalElement) {
    TLocaleGuard en(QLocale::English, QLocale::UnitedStates);
    TMorlanMapKartensatz k = Numbered();
    pugi::xml_document doc;
    k.GenerateXML(doc.append_child("map"));
    EXPECT_EQ(PrintXml(doc.first_child()), DefaultMapXml());
}

TEST(KartensatzXml, FullMapSetRoundTripsOnBothSystems) {
    for (bool german : {false, true}) {
        TLocaleGuard guard(german ? QLocale::German : QLocale::English,
                           german ? QLocale::Germany : QLocale::UnitedStates);
        TMorlanMapKartensatz k;
        k.SetID(3);
        k.SetAktiv(false);
        k.SetNAME("Feuerwehr & Rettung");
        k.SetOSMServer("http://karten:8080/tiles");
        k.SetOSMServerDateiname("z%d/x%d/y%d.png");
        k.SetOverlayServer("https://overlay/h");
        k.SetOverlayServerDateiname("%d_%d_%d.png");
        k.SetCacheLokal("/var/cache/fw");
        k.SetCacheServer("/srv/cache/fw");
        k.SetCacheDateiname("%d/%d/%d.png");
        k.SetZoomMin(17);
        k.SetZoomMax(10);
        k.SetLatMin(50.3);
        k.SetLatMax(49.9);
        k.SetLonMin(8.4);
        k.SetLonMax(8.9);
        k.SetForceOfflineCacheServer(true);
        pugi::xml_document doc;
        k.GenerateXML(doc.append_child("map"));
        const QString sep = german ? "," : ".";
        EXPECT_EQ(PrintXml(doc.first_child()), QString(R"(<map id="3" aktiv="0">
  <name>Feuerwehr &amp; Rettung</name>
  <lizenz>OpenStreetMap contributors</lizenz>
  <osmserver dateiname="z%d/x%d/y%d.png">http://karten:8080/tiles/</osmserver>
  <overlay dateiname="%d_%d_%d.png">https://overlay/h/</overlay>
  <zoom>
    <min>10</min>
    <max>17</max>
  </zoom>
  <lat>
    <min>49#9</min>
    <max>50#3</max>
  </lat>
  <lon>
    <min>8#4</min>
    <max>8#9</max>
  </lon>
  <offline>0</offline>
  <cache>
    <dateiname>%d/%d/%d.png</dateiname>
    <lokal>/var/cache/fw/</lokal>
    <lokal_offline>0</lokal_offline>
    <server>/srv/cache/fw/</server>
    <server_offline>1</server_offline>
  </cache>
</map>
)").replace("#", sep));

        TMorlanMapKartensatz back;
        back.ParseXML(doc.first_child());
        pugi::xml_document again;
        back.GenerateXML(again.append_child("map"));
        EXPECT_EQ(PrintXml(again.first_child()), PrintXml(doc.first_child()));
    }
}

TEST(KartensatzXml, ReadingCases) {
    TLocaleGuard en(QLocale::English, QLocale::UnitedStates);
    TMorlanMapKartensatz k;
    EXPECT_EQ(ParseMap(k, "<map id='0' aktiv='true'><name>A</name><offline> 1</offline>"
                          "<cache><lokal>/c</lokal><lokal_offline> 1</lokal_offline><server_offline>1 </server_offline>"
                          "</cache></map>"),
              kOk);
    EXPECT_FALSE(k.Aktiv());
    EXPECT_FALSE(k.ForceOfflineOSM());    // untrimmed
    EXPECT_TRUE(k.ForceOfflineCacheLokal()); // trimmed
    EXPECT_TRUE(k.ForceOfflineCacheServer());
    EXPECT_EQ(k.CacheLokal(), "/c/");
    EXPECT_EQ(k.OSMServer(), ""); // absent osmserver: no tile server
    EXPECT_EQ(k.Lizenz(), "");

    EXPECT_EQ(ParseMap(k, "<map id='1'><name>B</name><osmserver>http://a</osmserver>"
                          "<lat><min>50</min><max>45</max></lat></map>"),
              kOk);
    EXPECT_EQ(k.LatMin(), 45);
    EXPECT_EQ(k.LatMax(), 50);
    EXPECT_EQ(k.OSMServer(), "http://a/");
    EXPECT_TRUE(k.Aktiv());

    struct TCase {
        const char* xml;
        const char* message;
    };
    const TCase cases[] = {
        {"<map id='1'><name>Z</name><zoom><max>5</max></zoom></map>", "Der Knoten \"zoom\" muss einen min-Wert haben."},
        {"<map id='1'><name>Z</name><zoom><min>5</min></zoom></map>", "Der Knoten \"zoom\" muss einen max-Wert haben."},
        {"<map id='1'><name>Z</name><lat><max>5</max></lat></map>", "Der Knoten \"lat\" muss einen min-Wert haben."},
        {"<map id='1'><name>Z</name><lon><min>5</min></lon></map>", "Der Knoten \"lon\" muss einen max-Wert haben."},
        {"<map id='1'><name>Z</name><zoom><min>a</min><max>5</max></zoom></map>", "'a' ist kein gültiger Integerwert"},
        {"<map id='1'><name>Z</name><zoom><min></min><max>5</max></zoom></map>", "'' ist kein gültiger Integerwert"},
        // min is converted before max is looked for
        {"<map id='1'><name>Z</name><zoom><min>abc</min></zoom></map>", "'abc' ist kein gültiger Integerwert"},
        {"<map id='1'><name>Z</name><lat><min>abc</min></lat></map>", "'abc' ist kein gültiger Gleitkommawert"},
        {"<map id='1'><name>Z</name><lon><min>abc</min></lon></map>", "'abc' ist kein gültiger Gleitkommawert"},
        {"<map id='x'><name>Z</name></map>", "'x' ist kein gültiger Integerwert"},
        {"<map><name>Z</name></map>", "Datenfehler ID unbekannt"},
        {"<map id='1'/>", "Der Knoten \"map\" muss einen Knoten \"name\" haben."},
        {"<map id='1'><name/></map>", "Sie müssen dem Datensatz einen Namen geben"},
        {"<map id='1'><name>Z</name><lat><min>-91</min><max>5</max></lat></map>", "Definition LatMin fehlerhaft"},
        {"<map id='1'><name>Z</name><zoom><min>-5</min><max>5</max></zoom></map>", "Definition ZoomMin fehlerhaft"},
        {"<map id='1'><name>Z</name><osmserver>http://a-b/</osmserver></map>",
         "Formatierung der Adresse des OSM-Servers fehlerhaft"},
        {"<map id='1'><name>Z<b/></name></map>", "Element \"name\" enthält keinen einzelnen Textknoten"},
        {"<karte id='1'><name>Z</name></karte>", "Konfiguration XML-Knoten hat das falsche Format"},
    };
    for (const TCase& c : cases) {
        TMorlanMapKartensatz m;
        m.SetNAME("vorher");
        EXPECT_EQ(ParseMap(m, c.xml), QString::fromUtf8(c.message)) << c.xml;
    }
    // the wrong element name is noticed after the reset to the defaults
    TMorlanMapKartensatz m;
    m.SetNAME("vorher");
    ParseMap(m, "<karte/>");
    EXPECT_EQ(m.NAME(), "Kartensatz -1");

    TLocaleGuard de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(ParseMap(m, "<map id='1'><name>Z</name><lat><min>47,5</min><max>48</max></lat></map>"), kOk);
    EXPECT_EQ(m.LatMin(), 47.5);
}

// A folder written on Windows already ends in its separator.
TEST(KartensatzXml, WindowsFoldersKeepTheirTextThroughASave) {
    TLocaleGuard en(QLocale::English, QLocale::UnitedStates);
    TMorlanMapKartensatz k;
    ASSERT_EQ(ParseMap(k, "<map id='1'><name>W</name><cache><lokal>D:\\Karten\\</lokal>"
                          "<server>\\\\srv\\share\\tiles\\</server></cache></map>"),
              kOk);
    EXPECT_EQ(k.CacheLokal(), "D:\\Karten\\");
    EXPECT_EQ(k.CacheServer(), "\\\\srv\\share\\tiles\\");
    k.SetCacheLokal("D:\\Karten\\");
    EXPECT_EQ(k.CacheLokal(), "D:\\Karten\\");
    pugi::xml_document doc;
    k.GenerateXML(doc.append_child("map"));
    EXPECT_STREQ(doc.child("map").child("cache").child_value("lokal"), "D:\\Karten\\");
    EXPECT_STREQ(doc.child("map").child("cache").child_value("server"), "\\\\srv\\share\\tiles\\");
}

TEST(KartensatzXml, WritingRefusesBeforeAnythingIsWritten) {
    TMorlanMapKartensatz k; // ID -1
    k.SetZoomMin(9);
    k.SetZoomMax(3);
    pugi::xml_document doc;
    pugi::xml_node map = doc.append_child("map");
    EXPECT_EQ(ErrorOf([&] { k.GenerateXML(map); }), "Datenfehler ID unbekannt");
    EXPECT_FALSE(map.first_child());
    EXPECT_FALSE(map.first_attribute());
    EXPECT_EQ(k.ZoomMin(), 3); // normalised values stay

    TMorlanMapKartensatz ok = Numbered();
    pugi::xml_node other = doc.append_child("karte");
    EXPECT_EQ(ErrorOf([&] { ok.GenerateXML(other); }), "Konfiguration XML-Knoten hat das falsche Format");
}

// A map set written on a system with the other decimal separator is neither
// dropped nor rewritten in another form.
TEST(KartensatzXml, LimitsReadWithEitherSeparatorAndWrittenWithTheFilesOne) {
    struct TCase {
        bool german;     // regional setting
        const char* min; // stored texts
        const char* max;
        QChar separator; // handed to the writer
        const char* written;
    };
    const TCase cases[] = {
        {false, "49,9", "50,3", ',', "49,9|50,3"}, {false, "49.9", "50.3", '.', "49.9|50.3"},
        {true, "49.9", "50.3", '.', "49.9|50.3"},  {true, "49,9", "50,3", ',', "49,9|50,3"},
        {true, "49.9", "50", QChar(), "49,9|50"},   {false, "49,9", "50", QChar(), "49.9|50"},
        {true, "1,234", "50.3", '.', "1.234|50.3"},
    };
    for (const TCase& c : cases) {
        TLocaleGuard guard(c.german ? QLocale::German : QLocale::English,
                           c.german ? QLocale::Germany : QLocale::UnitedStates);
        const QByteArray limits = QByteArray("<min>") + c.min + "</min><max>" + c.max + "</max>";
        const QByteArray xml =
            "<map id='2'><name>Feuerwehrkarte</name><lat>" + limits + "</lat><lon>" + limits + "</lon></map>";
        TMorlanMapKartensatz k;
        ASSERT_EQ(ParseMap(k, xml.constData()), kOk) << xml.constData();
        EXPECT_EQ(k.LatMax(), QString::fromUtf8(c.max).replace(',', '.').toDouble()) << xml.constData();
        EXPECT_EQ(k.LonMin(), QString::fromUtf8(c.min).replace(',', '.').toDouble()) << xml.constData();

        pugi::xml_document doc;
        k.GenerateXML(doc.append_child("map"), c.separator);
        const pugi::xml_node map = doc.child("map");
        for (const char* limit : {"lat", "lon"}) {
            EXPECT_EQ(QString::fromUtf8(map.child(limit).child_value("min")) + '|' +
                          QString::fromUtf8(map.child(limit).child_value("max")),
                      QString::fromUtf8(c.written))
                << xml.constData() << " " << limit;
        }
    }
}

} // namespace

namespace {

// Reads the first `map` of a `maps` container given as text and writes it into
// a new container, as a save does.
QString ThroughASave(TMorlanMapKartensatz& k, const char* mapsXml) {
    pugi::xml_document in;
    EXPECT_TRUE(in.load_string(mapsXml, pugi::parse_full)) << mapsXml;
    k.ParseXML(in.child("maps").child("map"));
    pugi::xml_document out;
    pugi::xml_node maps = out.append_child("maps");
    k.GenerateXML(maps.append_child("map"));
    return PrintXml(maps);
}

// A newer viewer's attributes, children, comments and processing instructions
// go back where they stood among the known elements.
TEST(KartensatzXmlNeuer, UnknownPiecesGoBackToTheirPlaces) {
    TLocaleGuard en(QLocale::English, QLocale::UnitedStates);
    struct TCase {
        const char* what;
        const char* in;
        const char* out;
    };
    const TCase cases[] = {
        {"children and nodes between the known ones",
         "<maps><map id='0' aktiv='1'><!-- Grundkarte --><name>A</name><lizenz>L</lizenz>"
         "<transparenz>30</transparenz><osmserver>http://a/</osmserver><?viewer x?><offline>0</offline>"
         "<cache><lokal/><lokal_offline>1</lokal_offline><server/><server_offline>1</server_offline></cache>"
         "<standard>1</standard></map></maps>",
         R"(<maps>
  <map id="0" aktiv="1">
    <!-- Grundkarte -->
    <name>A</name>
    <lizenz>L</lizenz>
    <transparenz>30</transparenz>
    <osmserver>http://a/</osmserver>
    <?viewer x?>
    <offline>0</offline>
    <cache>
      <lokal />
      <lokal_offline>1</lokal_offline>
      <server />
      <server_offline>1</server_offline>
    </cache>
    <standard>1</standard>
  </map>
</maps>
)"},
        {"attributes of the element and its known children, children of the containers",
         "<maps><map farbe='rot' id='0' aktiv='1'><name sprache='de'>A</name>"
         "<osmserver typ='xyz' dateiname='z%d/x%d/y%d.png'>http://a/</osmserver>"
         "<overlay deckkraft='60'>http://b/</overlay><zoom stufen='fein'><min>2</min><max>9</max>"
         "<standard>5</standard></zoom><lat bezug='wgs84'><min>1</min><max>2</max></lat>"
         "<lon><!-- Osten --><min>3</min><max>4</max></lon>"
         "<cache groesse='500'><lokal pruefen='1'>/c/</lokal><aufraeumen>30</aufraeumen></cache></map></maps>",
         R"(<maps>
  <map id="0" aktiv="1" farbe="rot">
    <name sprache="de">A</name>
    <lizenz />
    <osmserver dateiname="z%d/x%d/y%d.png" typ="xyz">http://a/</osmserver>
    <overlay deckkraft="60">http://b/</overlay>
    <zoom stufen="fein">
      <min>2</min>
      <max>9</max>
      <standard>5</standard>
    </zoom>
    <lat bezug="wgs84">
      <min>1</min>
      <max>2</max>
    </lat>
    <lon>
      <!-- Osten -->
      <min>3</min>
      <max>4</max>
    </lon>
    <offline>0</offline>
    <cache groesse="500">
      <lokal pruefen="1">/c/</lokal>
      <aufraeumen>30</aufraeumen>
      <lokal_offline>0</lokal_offline>
      <server />
      <server_offline>1</server_offline>
    </cache>
  </map>
</maps>
)"},
        {"nodes before the element travel with it; known elements in another order",
         "<maps><!-- Karte A --><?viewer y?><map id='0'><offline>0</offline><flag>1</flag><name>A</name>"
         "</map></maps>",
         R"(<maps>
  <!-- Karte A -->
  <?viewer y?>
  <map id="0" aktiv="1">
    <name>A</name>
    <lizenz />
    <osmserver />
    <offline>0</offline>
    <flag>1</flag>
    <cache>
      <lokal />
      <lokal_offline>1</lokal_offline>
      <server />
      <server_offline>1</server_offline>
    </cache>
  </map>
</maps>
)"},
    };
    for (const TCase& c : cases) {
        TMorlanMapKartensatz k;
        EXPECT_EQ(ThroughASave(k, c.in), QString::fromUtf8(c.out)) << c.what;
    }
}

// What belongs to a child that is no longer written goes with it; the nodes
// after it keep their place after the element before.
TEST(KartensatzXmlNeuer, PiecesOfAChildThatIsNoLongerWrittenGoWithIt) {
    TLocaleGuard en(QLocale::English, QLocale::UnitedStates);
    TMorlanMapKartensatz k;
    ThroughASave(k, "<maps><map id='0'><name>A</name><osmserver>http://a/</osmserver>"
                    "<overlay deckkraft='60'>http://b/</overlay><!-- nach dem Overlay -->"
                    "<zoom stufen='fein'><min>2</min><max>9</max><standard>5</standard></zoom></map></maps>");
    k.SetOverlayServer(QString());
    k.SetZoomMin(1);
    k.SetZoomMax(18);
    pugi::xml_document out;
    k.GenerateXML(out.append_child("map"));
    EXPECT_EQ(PrintXml(out), R"(<map id="0" aktiv="1">
  <name>A</name>
  <lizenz />
  <osmserver>http://a/</osmserver>
  <!-- nach dem Overlay -->
  <offline>0</offline>
  <cache>
    <lokal />
    <lokal_offline>1</lokal_offline>
    <server />
    <server_offline>1</server_offline>
  </cache>
</map>
)");
}

// The editor works on copies of a map set; a copy keeps the unknown pieces,
// and a new read starts without the previous ones.
TEST(KartensatzXmlNeuer, CopiesKeepTheUnknownPiecesAndANewReadDropsThem) {
    TLocaleGuard en(QLocale::English, QLocale::UnitedStates);
    const char* neuer = "<maps><!-- vorher --><map id='0' farbe='rot'><name>A</name><transparenz>30</transparenz>"
                        "</map></maps>";
    TMorlanMapKartensatz probe;
    const QString expected = ThroughASave(probe, neuer);
    ASSERT_TRUE(expected.contains("<transparenz>30</transparenz>")) << expected;

    auto original = std::make_unique<TMorlanMapKartensatz>();
    ThroughASave(*original, neuer);
    TMorlanMapKartensatz copied(*original);
    TMorlanMapKartensatz assigned;
    assigned = *original;
    TMorlanMapKartensatz edited = *original; // as the editor collects its fields
    edited.SetNAME("A");
    *original = edited;
    TMorlanMapKartensatz moved(std::move(edited));
    const auto written = [](TMorlanMapKartensatz& k) {
        pugi::xml_document out;
        pugi::xml_node maps = out.append_child("maps");
        k.GenerateXML(maps.append_child("map"));
        return PrintXml(maps);
    };
    EXPECT_EQ(written(*original), expected);
    original.reset();
    EXPECT_EQ(written(copied), expected);
    EXPECT_EQ(written(assigned), expected);
    EXPECT_EQ(written(moved), expected);
    EXPECT_EQ(written(copied), expected); // writing twice puts them back once

    ThroughASave(copied, "<maps><map id='0'><name>A</name></map></maps>");
    EXPECT_FALSE(written(copied).contains("transparenz"));
    EXPECT_FALSE(written(copied).contains("vorher"));
}

} // namespace
