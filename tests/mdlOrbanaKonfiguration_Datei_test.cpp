#include "config/mdlOrbanaKonfiguration.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/mdlUniversal_XMLhelper.h"
#include "base/mdlXmlHelper.h"
#include "base/SafeFile.h"
#include "TestSupport.h"

#include <QDir>
#include <csignal>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A program folder in a temporary place that is also the working folder.
class KonfigDatei : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString oldCwd = QDir::currentPath();
    std::unique_ptr<TEnvGuard> programDir;
    std::unique_ptr<TLocaleGuard> locale;
    QStringList meldungen;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        programDir = std::make_unique<TEnvGuard>("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        QDir::setCurrent(dir.path());
        locale = std::make_unique<TLocaleGuard>(QLocale::English, QLocale::UnitedStates);
    }
    void TearDown() override { QDir::setCurrent(oldCwd); }

    QString File(const QString& name = QStringLiteral("orbana.xml")) { return dir.filePath(name); }

    QString CopyFixture(const char* name, const QString& target = QStringLiteral("orbana.xml")) {
        const QString path = File(target);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(TestData(name), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    void Lade(TMapKonfiguration& k, const QString& path) {
        k.LadeKonfiguration(path, [this](const QString& text) { meldungen << text; });
    }
};

// A file size limit makes every write beyond 4 KiB fail as on a full disk.
class TFullDisk {
public:
    TFullDisk() {
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit limit = old;
        limit.rlim_cur = 4096;
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~TFullDisk() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    TFullDisk(const TFullDisk&) = delete;
    TFullDisk& operator=(const TFullDisk&) = delete;

private:
    struct rlimit old {};
    void (*oldHandler)(int) = nullptr;
};

QStringList LayerList(const TMapKonfiguration& k) {
    QStringList l;
    for (const auto& o : k.LayerStartOptions())
        l << o->Name + '=' + (o->ShowOnStart ? '1' : '0');
    return l;
}

TEST_F(KonfigDatei, RealisticFileLoadsWithTheRightValues) {
    TMapKonfiguration k;
    Lade(k, CopyFixture("orbana_realistic.xml"));

    EXPECT_EQ(k.Dateiname(), File());
    EXPECT_EQ(k.QuonServer.Server, "quon.leitstelle.local");
    EXPECT_EQ(k.QuonServer.Port, 2201);
    EXPECT_EQ(k.QuonServer.Username, "disponent");
    EXPECT_EQ(k.QuonServer.Password, "Geheim&123");
    EXPECT_EQ(k.QuonDBServerOverride().Server, "db.leitstelle.local");
    EXPECT_EQ(k.QuonDBServerOverride().Port, 1433);
    EXPECT_EQ(k.TimeoutHTTP(), 5000);
    EXPECT_EQ(k.ProxyServer.Server, "proxy.leitstelle.local");
    EXPECT_EQ(k.ProxyServer.Port, 3128);
    EXPECT_EQ(k.ProxyServer.Username, "karten");
    EXPECT_EQ(k.ProxyServer.Password, "proxypass");
    EXPECT_EQ(k.PfadTaktZeichen(), "/srv/orbana/zeichen/");
    EXPECT_EQ(LayerList(k), QStringList({"Einsatzstellen=1", "Einsatzmittel=0", "Objekte=0", "Wachen=1",
                                         "Sperrungen=0", "Hydranten=0", "Eigene Objekte=1"}));
    EXPECT_FALSE(k.ShowCaption());
    EXPECT_TRUE(k.ShowTakZeichen());
    EXPECT_FALSE(k.ShowEMGPSInStatus2()); // "1 " is not "1"
    EXPECT_EQ(k.ZoomShowKibo(), -1);
    EXPECT_EQ(k.SucheOrtURL(), "http://suche.leitstelle.local/search?q=%s&format=xml");
    EXPECT_EQ(k.ZoomSuche(), 15);
    EXPECT_DOUBLE_EQ(k.DEFAULT.dLAT, 50.11);
    EXPECT_DOUBLE_EQ(k.DEFAULT.dLON, 8.67);
    EXPECT_EQ(k.DEFAULT.iZoom, 13);
    EXPECT_DOUBLE_EQ(k.DownloadDefault.Min.dLAT, 49.9);
    EXPECT_DOUBLE_EQ(k.DownloadDefault.Min.dLON, 8.4);
    EXPECT_EQ(k.DownloadDefault.Min.iZoom, 10);
    EXPECT_DOUBLE_EQ(k.DownloadDefault.Max.dLAT, 50.3);
    EXPECT_DOUBLE_EQ(k.DownloadDefault.Max.dLON, 8.9);
    EXPECT_EQ(k.DownloadDefault.Max.iZoom, 16);

    ASSERT_EQ(k.Kartensaetze().size(), 2u);
    const TMorlanMapKartensatz& osm = *k.Kartensaetze()[0];
    EXPECT_EQ(osm.ID(), 0);
    EXPECT_EQ(osm.NAME(), "OpenStreetMap");
    EXPECT_EQ(osm.CacheLokal(), "/var/cache/orbana/osm/");
    EXPECT_TRUE(osm.ForceOfflineCacheServer());
    const TMorlanMapKartensatz& fw = *k.Kartensaetze()[1];
    EXPECT_EQ(fw.ID(), 2);
    EXPECT_EQ(fw.OSMServer(), "http://karten.leitstelle.local:8080/tiles/");
    EXPECT_EQ(fw.OSMServerDateiname(), "z%d/x%d/y%d.png");
    EXPECT_EQ(fw.OverlayServer(), "http://overlay.leitstelle.local/hydranten/");
    EXPECT_EQ(fw.ZoomMin(), 10);
    EXPECT_EQ(fw.ZoomMax(), 17);
    EXPECT_DOUBLE_EQ(fw.LatMax(), 50.3);
    EXPECT_EQ(fw.CacheDateiname(), "%d_%d_%d.png");

    ASSERT_EQ(k.ExterneLayer().size(), 1u);
    EXPECT_EQ(k.ExterneLayer()[0]->Bezeichnung, "Sirenen");
    EXPECT_EQ(k.ExterneLayer()[0]->Quelle, "\\\\fileserver\\gis\\sirenen.kml");
    EXPECT_EQ(k.ExterneLayer()[0]->LadeIntervall, 600);
    EXPECT_FALSE(k.ExterneLayer()[0]->PruefeZeitstempel);

    EXPECT_EQ(meldungen,
              QStringList({"Der Kartensatz \"Kaputt\" ist aktuell fehlerhaft konfiguriert: \r\r\""
                           "Formatierung der Adresse des OSM-Servers fehlerhaft\"",
                           "Der externe Layer \"\" ist aktuell fehlerhaft konfiguriert: \r\r\""
                           "Element \"layer\" enthält keinen einzelnen Textknoten\""}));
}

// The document with every element the editor rewrites taken out.
QString WithoutManagedElements(const QString& path) {
    TXmlDatei d;
    LoadXmlFile(path, d);
    pugi::xml_node root = d.Doc.child("Orbana");
    root.remove_attribute("version");
    for (TXmlPath p : {TXmlPath{"konfiguration", "quonserver"}, TXmlPath{"konfiguration", "proxy"},
                       TXmlPath{"pfade", "taktzeichen"}, TXmlPath{"startup", "showlayer"},
                       TXmlPath{"startup", "display"}, TXmlPath{"anzeige", "kibo", "zoom"},
                       TXmlPath{"suche", "ort", "server"}, TXmlPath{"suche", "ort", "zoom"}, TXmlPath{"home"},
                       TXmlPath{"download"}, TXmlPath{"maps"}}) {
        pugi::xml_node n = FindNodeByPath(root, p, false);
        EXPECT_TRUE(n) << *p.begin();
        n.parent().remove_child(n);
    }
    return PrintXml(d.Doc);
}

TEST_F(KonfigDatei, SaveChangesOnlyTheManagedElements) {
    const QString path = CopyFixture("orbana_realistic.xml");
    const QString before = WithoutManagedElements(path);
    TMapKonfiguration k;
    Lade(k, path);
    k.QuonServer.Server = "neu.leitstelle.local";
    k.SetTimeoutHTTP(2000); // the file keeps its 5000
    ASSERT_TRUE(k.SpeicherKonfiguration(path));

    EXPECT_EQ(WithoutManagedElements(path), before);
    const QString text = QString::fromUtf8(ReadTextFile(path));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Orbana Leitstelle Musterstadt -->\n"
                                "<Orbana version=\"4.7\">\n  <konfiguration>\n    <quonserver>\n"
                                "      <name>neu.leitstelle.local</name>\n"))
        << text;
    EXPECT_TRUE(text.contains("<timeout>5000</timeout>"));
    EXPECT_TRUE(text.contains("<!-- vom Landkreis gepflegt -->"));
    EXPECT_FALSE(text.contains("Kaputt")); // the broken map set is gone from the file

    // renumbered in list order, in memory and in the file
    EXPECT_EQ(k.Kartensaetze()[0]->ID(), 0);
    EXPECT_EQ(k.Kartensaetze()[1]->ID(), 1);
    TMapKonfiguration again;
    Lade(again, path);
    EXPECT_EQ(again.TimeoutHTTP(), 5000);
    EXPECT_EQ(again.QuonServer.Server, "neu.leitstelle.local");
    ASSERT_EQ(again.Kartensaetze().size(), 2u);
    EXPECT_EQ(again.Kartensaetze()[1]->ID(), 1);
    EXPECT_EQ(again.Kartensaetze()[1]->NAME(), "Feuerwehrkarte");
    EXPECT_EQ(again.ExterneLayer().size(), 1u);
    EXPECT_EQ(LayerList(again), LayerList(k));

    // a second save of the same configuration changes nothing
    const QByteArray first = ReadTextFile(path);
    ASSERT_TRUE(again.SpeicherKonfiguration(path));
    EXPECT_EQ(ReadTextFile(path), first);

    k.SetTimeoutHTTP(3000);
    ASSERT_TRUE(k.SpeicherKonfiguration(path));
    EXPECT_TRUE(QString::fromUtf8(ReadTextFile(path)).contains("<timeout>3000</timeout>"));
}

TEST_F(KonfigDatei, NewFileFromDefaultsHasTheFixedOrderAndForms) {
    TMapKonfiguration k;
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    const QString expected = R"(<?xml version="1.0" encoding="utf-8"?>
<Orbana version="4.7">
  <konfiguration>
    <quonserver>
      <name>localhost</name>
      <port>2200</port>
      <user />
      <pass />
    </quonserver>
    <proxy>
      <name />
      <port>80</port>
      <user />
      <pass />
    </proxy>
  </konfiguration>
  <pfade>
    <taktzeichen>images_taktik/</taktzeichen>
  </pfade>
  <startup>
    <showlayer>
      <layer name="Einsatzstellen">0</layer>
      <layer name="Einsatzmittel">0</layer>
      <layer name="Objekte">0</layer>
      <layer name="Wachen">0</layer>
      <layer name="Sperrungen">0</layer>
      <layer name="Hydranten">0</layer>
    </showlayer>
    <display>
      <captions>1</captions>
      <takzeichen>0</takzeichen>
      <eminstatus2>1</eminstatus2>
    </display>
  </startup>
  <anzeige>
    <kibo>
      <zoom>12</zoom>
    </kibo>
  </anzeige>
  <suche>
    <ort>
      <server>http://nominatim.openstreetmap.org/search?q=%s&amp;format=xml</server>
      <zoom>12</zoom>
    </ort>
  </suche>
  <home>
    <lat>50.11</lat>
    <lon>8.67</lon>
    <zoom>12</zoom>
  </home>
  <download>
    <lat>
      <min>-90</min>
      <max>90</max>
    </lat>
    <lon>
      <min>-180</min>
      <max>180</max>
    </lon>
    <zoom>
      <min>1</min>
      <max>18</max>
    </zoom>
  </download>
  <maps>
)" + DefaultMapXml(4) + R"(  </maps>
</Orbana>
)";
    EXPECT_EQ(QString::fromUtf8(ReadTextFile(File())), expected);
}

TEST_F(KonfigDatei, OverrideAndExternalLayersAreNeverWrittenIntoANewFile) {
    TMapKonfiguration k;
    Lade(k, CopyFixture("orbana_realistic.xml"));
    ASSERT_TRUE(k.SpeicherKonfiguration(File("export.orbana.conf")));
    const QString text = QString::fromUtf8(ReadTextFile(File("export.orbana.conf")));
    EXPECT_FALSE(text.contains("datenbank"));
    EXPECT_FALSE(text.contains("externe_layer"));
    EXPECT_TRUE(text.contains("<timeout>5000</timeout>"));
    // a folder outside the program folder stays as it was written
    EXPECT_TRUE(text.contains("<taktzeichen>/srv/orbana/zeichen/</taktzeichen>")) << text;
}

TEST_F(KonfigDatei, RealsFollowTheRegionalSeparator) {
    locale.reset();
    locale = std::make_unique<TLocaleGuard>(QLocale::German, QLocale::Germany);
    TMapKonfiguration k;
    k.DownloadDefault.Min.dLAT = 47.5;
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    const QString text = QString::fromUtf8(ReadTextFile(File()));
    EXPECT_TRUE(text.contains("<lat>50,11</lat>"));
    EXPECT_TRUE(text.contains("<min>47,5</min>"));
    TMapKonfiguration back;
    Lade(back, File());
    EXPECT_DOUBLE_EQ(back.DEFAULT.dLAT, 50.11);
    EXPECT_DOUBLE_EQ(back.DownloadDefault.Min.dLAT, 47.5);

    // a file written with a point still reads its reals and keeps its map set with limits
    TMapKonfiguration pointFile;
    Lade(pointFile, CopyFixture("orbana_realistic.xml"));
    EXPECT_DOUBLE_EQ(pointFile.DownloadDefault.Min.dLAT, 49.9);
    EXPECT_DOUBLE_EQ(pointFile.DownloadDefault.Max.dLON, 8.9);
    EXPECT_EQ(pointFile.Kartensaetze().size(), 2u);
    EXPECT_FALSE(meldungen.join('\n').contains("Gleitkommawert"));
}

TEST_F(KonfigDatei, StructuralFaultsFailTheLoadWithTheirMessage) {
    struct TCase {
        const char* what;
        QByteArray content;
        QString message;
    };
    const QByteArray body = "<konfiguration><quonserver><name>q</name></quonserver></konfiguration><maps/>";
    const TCase cases[] = {
        {"empty", "", "Die Datei \"%1\" ist leer."},
        {"blanks", "  \n", "Die Datei \"%1\" ist leer."},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "Die Datei \"%1\" ist kein gültiges XML-Dokument: das Dokument enthält kein Element (Zeile 3, Spalte 9)."},
        {"not well-formed", "<Orbana version=\"4.7\">\n  <maps>\n</Orbana>\n",
         "Die Datei \"%1\" ist kein gültiges XML-Dokument: End-Tag passt nicht zum Start-Tag (Zeile 3, Spalte 3)."},
        {"other root", "<Karte version=\"4.7\">" + body + "</Karte>",
         "XML-Datenfehler: Wurzelknoten mit Namen \"Orbana\" nicht gefunden"},
        {"no version", "<Orbana>" + body + "</Orbana>", "XML-Datenfehler: \"Orbana\" hat die falsche Version"},
        {"version 4.6", "<Orbana version=\"4.6\">" + body + "</Orbana>",
         "XML-Datenfehler: \"Orbana\" hat die falsche Version"},
        {"version text", "<Orbana version=\"neu\">" + body + "</Orbana>", "'neu' ist kein gültiger Gleitkommawert"},
        {"version nan", "<Orbana version=\"nan\">" + body + "</Orbana>", "'nan' ist kein gültiger Gleitkommawert"},
        {"no quonserver", "<Orbana version=\"4.7\"><konfiguration/><maps/></Orbana>",
         "XML-Datenfehler: Konfiguration Quonserver nicht gefunden"},
        {"no maps", "<Orbana version=\"4.7\"><konfiguration><quonserver/></konfiguration></Orbana>",
         "XML-Datenfehler: Keine Kartensätze konfiguriert"},
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Orbana version=\"4.7\">" + body + "</Orbana>",
         "Die Datei \"%1\" verwendet die Zeichenkodierung \"windows-1252\", die nicht unterstützt wird. "
         "Bitte speichern Sie die Datei als UTF-8."},
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(WriteTextFile(File(), c.content));
        TMapKonfiguration k;
        EXPECT_EQ(ErrorOf([&] { Lade(k, File()); }), QString(c.message).replace("%1", File())) << c.what;
    }
    TMapKonfiguration k;
    EXPECT_EQ(ErrorOf([&] { Lade(k, File("fehlt.xml")); }),
              "Die Datei \"" + File("fehlt.xml") + "\" konnte nicht gefunden werden.");
}

TEST_F(KonfigDatei, AFailedLoadKeepsWhatWasReadSoFar) {
    ASSERT_TRUE(WriteTextFile(File(), "<Orbana version=\"5.0\"><konfiguration><quonserver><port>1</port>"
                                      "</quonserver></konfiguration><home><zoom>7</zoom></home></Orbana>"));
    TMapKonfiguration k;
    EXPECT_EQ(ErrorOf([&] { Lade(k, File()); }), "XML-Datenfehler: Keine Kartensätze konfiguriert");
    EXPECT_EQ(k.QuonServer.Port, 1);
    EXPECT_EQ(k.DEFAULT.iZoom, 7);
    EXPECT_TRUE(k.Kartensaetze().empty());

    // an empty maps element loads and leaves no map set
    ASSERT_TRUE(WriteTextFile(File(), "<Orbana version=\"4.7\"><konfiguration><quonserver/></konfiguration>"
                                      "<maps/></Orbana>"));
    TMapKonfiguration leer;
    Lade(leer, File());
    EXPECT_TRUE(leer.Kartensaetze().empty());
    EXPECT_EQ(leer.QuonServer.Server, "localhost");
}

TEST_F(KonfigDatei, FlagsAndStartLayersAreReadAsTheFileHasThem) {
    ASSERT_TRUE(WriteTextFile(File(), R"(<Orbana version="4.7"><konfiguration><quonserver/>
      <datenbank><!-- keine --></datenbank></konfiguration>
      <startup><showlayer><layer name=" Wachen ">1</layer><layer>1</layer><layer name="X"><b/></layer>
      <layer name="Sperrungen">0</layer><layer name="Sperrungen"> 1 </layer></showlayer>
      <display><captions>1 </captions></display></startup><maps/></Orbana>)"));
    TMapKonfiguration k;
    Lade(k, File());
    EXPECT_EQ(LayerList(k), QStringList({"Einsatzstellen=0", "Einsatzmittel=0", "Objekte=0", "Wachen=1",
                                         "Sperrungen=1", "Hydranten=0", "X=0"}));
    EXPECT_FALSE(k.ShowCaption());
    EXPECT_FALSE(k.ShowTakZeichen());
    EXPECT_TRUE(k.ShowEMGPSInStatus2());
    // a datenbank element holding only a comment still counts as present, but its values are defaults
    EXPECT_EQ(k.QuonDBServerOverride().Server, "");
    EXPECT_EQ(k.QuonDBServerOverride().Port, -1);
}

TEST_F(KonfigDatei, TacticalSymbolsFolderIsWrittenRelativeToTheProgramFolder) {
    TMapKonfiguration k;
    k.SetPfadTaktZeichen(dir.path() + "/zeichen/neu/");
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    EXPECT_TRUE(QString::fromUtf8(ReadTextFile(File())).contains("<taktzeichen>zeichen/neu/</taktzeichen>"));

    k.SetPfadTaktZeichen("/srv/andere/");
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    TXmlDatei d;
    LoadXmlFile(File(), d);
    const QString written = GetNodeText(d.Doc.child("Orbana"), {"pfade", "taktzeichen"}, "");
    EXPECT_EQ(written, "/srv/andere/"); // outside the program folder: absolute

    // a relative value is read back against the program folder, not the working folder
    k.SetPfadTaktZeichen(dir.path() + "/zeichen/neu/");
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    QTemporaryDir other;
    QDir::setCurrent(other.path());
    TMapKonfiguration back;
    Lade(back, File());
    EXPECT_EQ(back.PfadTaktZeichen(), dir.path() + "/zeichen/neu/");
}

TEST_F(KonfigDatei, SaveIntoAFileWithAnotherRootFailsAndLeavesIt) {
    const QByteArray content = "<?xml version=\"1.0\"?>\n<Karte/>\n";
    ASSERT_TRUE(WriteTextFile(File(), content));
    TMapKonfiguration k;
    EXPECT_EQ(ErrorOf([&] { k.SpeicherKonfiguration(File()); }),
              "Nur ein Element auf oberster Ebene ist in einem XML-Dokument erlaubt.");
    EXPECT_EQ(ReadTextFile(File()), content);
}

TEST_F(KonfigDatei, ABrokenMapSetFailsTheSaveBeforeTheFileIsTouched) {
    const QString path = CopyFixture("orbana_realistic.xml");
    const QByteArray before = ReadTextFile(path);
    TMapKonfiguration k;
    Lade(k, path);
    k.Kartensaetze()[1]->SetLatMin(-100);
    EXPECT_EQ(ErrorOf([&] { k.SpeicherKonfiguration(path); }), "Definition LatMin fehlerhaft");
    EXPECT_EQ(ReadTextFile(path), before);
    EXPECT_EQ(k.Kartensaetze()[1]->ID(), 1); // renumbering stays in memory
}

TEST_F(KonfigDatei, EncodingAndByteOrderMarkOfTheFileAreKept) {
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Orbana version=\"4.7\">"
                              "<konfiguration><quonserver><name>M\xFCnchen</name></quonserver></konfiguration>"
                              "<maps/></Orbana>";
    ASSERT_TRUE(WriteTextFile(File(), latin1));
    TMapKonfiguration k;
    Lade(k, File());
    EXPECT_EQ(k.QuonServer.Server, QString::fromUtf8("München"));
    k.QuonServer.Username = QString::fromUtf8("Jörg");
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    const QByteArray saved = ReadTextFile(File());
    EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
    EXPECT_TRUE(saved.contains("<name>M\xFCnchen</name>"));
    EXPECT_TRUE(saved.contains("<user>J\xF6rg</user>"));

    const QByteArray bom = "\xEF\xBB\xBF<Orbana version=\"4.7\"><konfiguration><quonserver/></konfiguration>"
                           "<maps/></Orbana>";
    ASSERT_TRUE(WriteTextFile(File(), bom));
    TMapKonfiguration b;
    Lade(b, File());
    b.QuonServer.Server = QString::fromUtf8("Gießen");
    ASSERT_TRUE(b.SpeicherKonfiguration(File()));
    const QByteArray savedBom = ReadTextFile(File());
    EXPECT_TRUE(savedBom.startsWith("\xEF\xBB\xBF<Orbana version=\"4.7\">")); // no declaration added
    EXPECT_TRUE(savedBom.contains("<name>Gie\xC3\x9F" "en</name>"));
}

TEST_F(KonfigDatei, UpdateKonfigurationLayersRewritesOnlyTheStartLayers) {
    const QString path = CopyFixture("orbana_realistic.xml");
    TMapKonfiguration k;
    Lade(k, path);
    k.QuonServer.Server = "nicht.geschrieben";
    k.AddOrUpdateLayerStartInformation("Objekte", true);
    k.DeleteLayerStartInformation(QStringLiteral("Eigene Objekte"));
    ASSERT_TRUE(k.UpdateKonfigurationLayers());
    TMapKonfiguration back;
    Lade(back, path);
    EXPECT_EQ(back.QuonServer.Server, "quon.leitstelle.local");
    EXPECT_EQ(LayerList(back), QStringList({"Einsatzstellen=1", "Einsatzmittel=0", "Objekte=1", "Wachen=1",
                                            "Sperrungen=0", "Hydranten=0"}));
    EXPECT_TRUE(QString::fromUtf8(ReadTextFile(path)).contains("Kaputt")); // maps untouched
}

TEST_F(KonfigDatei, AFullDiskDuringTheSaveLeavesThePreviousFileWhole) {
    const QString path = CopyFixture("orbana_realistic.xml");
    const QByteArray before = ReadTextFile(path);
    TMapKonfiguration k;
    Lade(k, path);
    for (int i = 0; i < 200; ++i)
        k.Kartensaetze().push_back(std::make_unique<TMorlanMapKartensatz>());

    QString err;
    {
        TFullDisk full;
        err = ErrorOf([&] { k.SpeicherKonfiguration(path); });
    }

    EXPECT_TRUE(err.startsWith("Die Datei \"" + path + "\" konnte nicht geschrieben werden (")) << err;
    EXPECT_TRUE(err.endsWith("Die bisherige Datei bleibt unverändert.")) << err;
    EXPECT_EQ(ReadTextFile(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"orbana.xml"}));
}

TEST_F(KonfigDatei, AFolderThatTakesNoNewFileStillLetsTheFileBeRewritten) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions; run as another user to check the in-place fallback";
    const QString path = CopyFixture("orbana_realistic.xml");
    TMapKonfiguration k;
    Lade(k, path);
    k.QuonServer.Server = "in.place";
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    const QString err = ErrorOf([&] { k.SpeicherKonfiguration(path); });
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(err, "<kein Fehler>");
    EXPECT_TRUE(QString::fromUtf8(ReadTextFile(path)).contains("<name>in.place</name>"));
}

// The in-place rewrite that fails half-way puts the old bytes back, and says
// plainly when it could not.
TEST_F(KonfigDatei, AFailedInPlaceRewriteNeverClaimsAnUnchangedFileWhenItIsNot) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions; run as another user to check the in-place fallback";
    TMapKonfiguration big;
    for (int i = 0; i < 200; ++i)
        big.Kartensaetze().push_back(std::make_unique<TMorlanMapKartensatz>());
    const QByteArray small = "<Orbana version=\"4.7\"><konfiguration><quonserver/></konfiguration><maps/></Orbana>";
    const QByteArray large = small + QByteArray(8000, ' ');
    struct TCase {
        QByteArray before;
        bool restored;
    };
    // The large file cannot even be copied aside under the limit, so it is left alone.
    for (const TCase& c : {TCase{small, true}, TCase{large, true}}) {
        ASSERT_TRUE(WriteTextFile(File(), c.before));
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        QString err;
        bool damaged = false;
        {
            TFullDisk full;
            try {
                big.SpeicherKonfiguration(File());
            } catch (const EDateiBeschaedigt& e) {
                err = e.Message();
                damaged = true;
            } catch (const EOrbanaError& e) {
                err = e.Message();
            }
        }
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const QString start = "Die Datei \"" + File() + "\" konnte nicht geschrieben werden (die Datei ist zu groß).";
        EXPECT_TRUE(err.startsWith(start)) << err;
        EXPECT_EQ(damaged, !c.restored) << err;
        if (c.restored) {
            EXPECT_TRUE(err.endsWith("Die bisherige Datei bleibt unverändert.")) << err;
            EXPECT_EQ(ReadTextFile(File()), c.before);
        } else {
            EXPECT_TRUE(err.endsWith("die Datei ist jetzt unvollständig.")) << err;
            EXPECT_FALSE(err.contains("bleibt unverändert")) << err;
        }
    }
}

TEST_F(KonfigDatei, StartAndExternalLayerElements) {
    pugi::xml_document doc;
    doc.load_string("<r><layer name=\" Wachen \"> 1 </layer><karte/><externe_layer/>"
                    "<layer name=\"S\"><quelle>q.kml</quelle></layer><layer name=\"N\"/></r>");
    pugi::xml_node r = doc.first_child();
    TLayerStartOptions o("", false);
    o.ParseXML(r.child("layer"));
    EXPECT_EQ(o.Name, "Wachen");
    EXPECT_TRUE(o.ShowOnStart);
    EXPECT_EQ(ErrorOf([&] { o.ParseXML(r.child("karte")); }), "Konfiguration XML-Knoten hat das falsche Format");
    EXPECT_EQ(ErrorOf([&] { o.GenerateXML(r.child("karte")); }), "Konfiguration XML-Knoten hat das falsche Format");

    TLayerFromFileKonfig e;
    e.ParseXML(r.find_child_by_attribute("layer", "name", "S"));
    EXPECT_EQ(e.Quelle, "q.kml");
    EXPECT_EQ(e.LadeIntervall, -1);
    EXPECT_TRUE(e.PruefeZeitstempel);
    EXPECT_EQ(ErrorOf([&] { e.ParseXML(r.find_child_by_attribute("layer", "name", "N")); }),
              "Externer Layer \"N\" benötigt eine Quelle.");
    EXPECT_EQ(ErrorOf([&] { e.GenerateXML(r.child("karte")); }), "Konfiguration XML-Knoten hat das falsche Format");
    e.ParseXML(r.find_child_by_attribute("layer", "name", "S"));
    e.GenerateXML(r.child("externe_layer"));
    EXPECT_EQ(PrintXml(r.child("externe_layer")),
              "<externe_layer>\n  <layer name=\"S\">\n    <quelle>q.kml</quelle>\n    <intervall>-1</intervall>\n"
              "    <pruefezeitstempel>1</pruefezeitstempel>\n  </layer>\n</externe_layer>\n");
}

} // namespace

namespace {

TEST_F(KonfigDatei, ValuesThatXmlCannotHoldFailTheSaveAndLeaveTheFile) {
    TMapKonfiguration k;
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    const QByteArray before = ReadTextFile(File());
    struct TCase {
        QString value;
        QString message;
    };
    const TCase cases[] = {
        {QString("quon") + QChar(0) + "x", "Der Wert für \"name\" enthält das Zeichen U+0000, das eine XML-Datei nicht "
                                           "aufnehmen kann."},
        {QString("a\x01"), "Der Wert für \"name\" enthält das Zeichen U+0001, das eine XML-Datei nicht aufnehmen kann."},
        {QString("a") + QChar(0xD800), "Der Wert für \"name\" enthält das Zeichen U+D800, das eine XML-Datei nicht "
                                       "aufnehmen kann."},
        {QString("a") + QChar(0xFFFF), "Der Wert für \"name\" enthält das Zeichen U+FFFF, das eine XML-Datei nicht "
                                       "aufnehmen kann."},
    };
    for (const TCase& c : cases) {
        k.QuonServer.Server = c.value;
        EXPECT_EQ(ErrorOf([&] { k.SpeicherKonfiguration(File()); }), c.message);
        EXPECT_EQ(ReadTextFile(File()), before);
    }
    // tabs, line breaks and characters beyond the first plane are fine
    k.QuonServer.Server = QString::fromUtf8("a\tb\nc 😀");
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    TMapKonfiguration back;
    Lade(back, File());
    EXPECT_EQ(back.QuonServer.Server, QString::fromUtf8("a\tb\nc 😀"));

}

// Documents that pugixml alone would accept but that are not well-formed XML:
// a save would write them back still broken.
TEST_F(KonfigDatei, DocumentsThatAreNotWellFormedFailTheLoad) {
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const QByteArray body = "<konfiguration><quonserver><name>q</name></quonserver></konfiguration><maps/>";
    struct TCase {
        QByteArray content;
        const char* reason;
        int line;
    };
    const TCase cases[] = {
        {head + "<Orbana version=\"4.7\">" + body + "</Orbana>\n<Orbana version=\"4.7\"/>",
         "nach dem Wurzelelement folgt weiterer Inhalt", 3},
        {head + "<Orbana version=\"4.7\">" + body + "</Orbana>\ntext", "nach dem Wurzelelement folgt weiterer Inhalt", 3},
        {head + "<Orbana version=\"4.7\" version=\"1.0\">" + body + "</Orbana>", "ein Attribut ist doppelt vorhanden", 2},
        {head + "<Orbana version=\"4.7\">\n<a>A & B</a>" + body + "</Orbana>", "unerwartetes Zeichen", 3},
        {head + "<Orbana version=\"4.7\">\n<a>&#0;</a>" + body + "</Orbana>", "ungültiger Zeichenverweis", 3},
        {head + "<Orbana version=\"4.7\">\n<a>M\xFCller</a>" + body + "</Orbana>",
         "ungültige Bytefolge für die Zeichenkodierung der Datei", 3},
        // cut off: the last line is named, not one past the end
        {head + "<Orbana version=\"4.7\">\n" + body + "\n<home><lat>5",
         "die Datei endet vor dem Ende des Dokuments, sie ist wohl abgeschnitten", 4},
        {head + "<Orbana version=\"4.7\">\n" + body + "\n", "die Datei endet vor dem Ende des Dokuments, sie ist "
                                                           "wohl abgeschnitten", 3},
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(WriteTextFile(File(), c.content));
        TMapKonfiguration k;
        const QString err = ErrorOf([&] { Lade(k, File()); });
        const QString expected = QStringLiteral("Die Datei \"%1\" ist kein gültiges XML-Dokument: %2 (Zeile %3, Spalte ")
                                     .arg(File(), QString::fromUtf8(c.reason))
                                     .arg(c.line);
        EXPECT_TRUE(err.startsWith(expected)) << c.content.toStdString() << "\n" << err;
        EXPECT_TRUE(err.endsWith(").")) << err;
        // nothing is written back over the broken file either
        EXPECT_NE(ErrorOf([&] { k.SpeicherKonfiguration(File()); }), "<kein Fehler>");
        EXPECT_EQ(ReadTextFile(File()), c.content);
    }
    // an undeclared namespace prefix stays accepted
    ASSERT_TRUE(WriteTextFile(File(), head + "<Orbana version=\"4.7\"><x:y/>" + body + "</Orbana>"));
    TMapKonfiguration k;
    Lade(k, File());
    EXPECT_EQ(k.QuonServer.Server, "q");
}

TEST_F(KonfigDatei, DeepNestingIsRefusedOnLoadInsteadOfExplodingOnSave) {
    QByteArray deep = "<Orbana version=\"4.7\"><konfiguration><quonserver/></konfiguration><maps/><fremd>";
    for (int i = 0; i < 20000; ++i)
        deep += "<e>";
    for (int i = 0; i < 20000; ++i)
        deep += "</e>";
    deep += "</fremd></Orbana>";
    ASSERT_TRUE(WriteTextFile(File(), deep));
    TMapKonfiguration k;
    EXPECT_EQ(ErrorOf([&] { Lade(k, File()); }),
              "Die Datei \"" + File() + "\" ist zu tief verschachtelt: mehr als 200 Ebenen (Zeile 1).");
    EXPECT_TRUE(ErrorOf([&] { k.SpeicherKonfiguration(File()); }).contains("zu tief verschachtelt"));
    EXPECT_EQ(ReadTextFile(File()), deep);
}

TEST_F(KonfigDatei, ValuesReadBackExactlyAsWrittenInEveryEncoding) {
    const QString values[] = {QStringLiteral("   "), QStringLiteral("a\rb"), QStringLiteral("a\r\nb"),
                              QString::fromUtf8("Łukasz €"), QStringLiteral(" x "), QString::fromUtf8("Gießen 😀")};
    const QByteArray heads[] = {"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                                "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"};
    for (const QByteArray& head : heads) {
        for (const QString& v : values) {
            ASSERT_TRUE(WriteTextFile(File(), head + "<Orbana version=\"4.7\"><konfiguration><quonserver/>"
                                                     "</konfiguration><maps/></Orbana>"));
            TMapKonfiguration k;
            Lade(k, File());
            k.QuonServer.Password = v;
            k.QuonServer.Username = v;
            ASSERT_TRUE(k.SpeicherKonfiguration(File()));
            TMapKonfiguration back;
            Lade(back, File());
            EXPECT_EQ(back.QuonServer.Password, v) << head.toStdString();
            EXPECT_EQ(back.QuonServer.Username, v) << head.toStdString();
            EXPECT_FALSE(ReadTextFile(File()).contains("<user>?")) << ReadTextFile(File()).toStdString();
        }
    }
    // the Latin-1 file stays Latin-1; what it cannot hold goes in as references
    const QByteArray latin = ReadTextFile(File());
    EXPECT_TRUE(latin.contains("<user>Gie\xDF" "en &#x1F600;</user>")) << latin.toStdString();
}

TEST_F(KonfigDatei, ContainersOfBlanksStayContainers) {
    ASSERT_TRUE(WriteTextFile(File(), "<Orbana version=\"4.7\"><konfiguration><quonserver> </quonserver>"
                                      "<datenbank>\n  </datenbank></konfiguration><home>\n</home><maps/></Orbana>"));
    TMapKonfiguration k;
    Lade(k, File());
    EXPECT_EQ(k.QuonDBServerOverride().Port, -1); // blanks are no override
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    TMapKonfiguration back;
    Lade(back, File());
    EXPECT_EQ(back.QuonServer.Server, "localhost");
    EXPECT_DOUBLE_EQ(back.DEFAULT.dLAT, 50.11);
    EXPECT_TRUE(ReadTextFile(File()).contains("  <home>\n    <lat>50.11</lat>")) << ReadTextFile(File()).toStdString();
}

// The text of one element of a saved file, by its path below the root ("home/lat").
QString StoredText(const QString& file, const char* path) {
    TXmlDatei d;
    LoadXmlFile(file, d);
    const pugi::xml_node node = d.Doc.child("Orbana").first_element_by_path(path);
    return node ? QString::fromUtf8(node.child_value()) : QStringLiteral("<fehlt>");
}

// The realistic file as a system with a comma as decimal separator writes it.
QByteArray WithCommaReals(QByteArray xml) {
    for (const char* v : {"50.11", "8.67", "49.9", "50.3", "8.4", "8.9"})
        xml.replace(">" + QByteArray(v) + "<", ">" + QByteArray(v).replace('.', ',') + "<");
    return xml;
}

TEST_F(KonfigDatei, RealsKeepTheFileSeparatorUnderEveryRegionalSetting) {
    struct TCase {
        char separator; // of the file
        QLocale system;
    };
    const TCase cases[] = {
        {',', QLocale::c()},
        {',', QLocale(QLocale::English, QLocale::UnitedStates)},
        {'.', QLocale(QLocale::German, QLocale::Germany)},
        {',', QLocale(QLocale::German, QLocale::Germany)},
        {'.', QLocale(QLocale::English, QLocale::UnitedStates)},
    };
    const QByteArray pointFile = ReadTextFile(TestData("orbana_realistic.xml"));
    for (const TCase& c : cases) {
        SetNumberLocale(c.system);
        const QString what = QString(QChar(c.separator)) + " file on " + c.system.name();
        const QString sep(QChar(c.separator));
        ASSERT_TRUE(WriteTextFile(File(), c.separator == ',' ? WithCommaReals(pointFile) : pointFile));
        meldungen.clear();
        TMapKonfiguration k;
        Lade(k, File());
        EXPECT_DOUBLE_EQ(k.DEFAULT.dLAT, 50.11) << what;
        EXPECT_DOUBLE_EQ(k.DEFAULT.dLON, 8.67) << what;
        EXPECT_DOUBLE_EQ(k.DownloadDefault.Min.dLAT, 49.9) << what;
        EXPECT_DOUBLE_EQ(k.DownloadDefault.Max.dLON, 8.9) << what;
        ASSERT_EQ(k.Kartensaetze().size(), 2u) << what << meldungen.join('\n');
        EXPECT_EQ(k.Kartensaetze()[1]->NAME(), "Feuerwehrkarte") << what;
        EXPECT_DOUBLE_EQ(k.Kartensaetze()[1]->LatMin(), 49.9) << what;
        EXPECT_EQ(meldungen.size(), 2) << what; // "Kaputt" and the external layer without a name
        EXPECT_EQ(k.Dezimaltrenner(), QChar(c.separator)) << what;

        // the user changes one value; every real keeps the file's form
        k.DEFAULT.dLON = 8.5;
        ASSERT_TRUE(k.SpeicherKonfiguration(File()));
        EXPECT_EQ(StoredText(File(), "home/lat"), "50" + sep + "11") << what;
        EXPECT_EQ(StoredText(File(), "home/lon"), "8" + sep + "5") << what;
        EXPECT_EQ(StoredText(File(), "download/lat/min"), "49" + sep + "9") << what;
        TXmlDatei d;
        LoadXmlFile(File(), d);
        const pugi::xml_node fw =
            d.Doc.child("Orbana").child("maps").find_child_by_attribute("map", "id", "1");
        EXPECT_EQ(GetNodeText(fw, {"lat", "min"}, ""), "49" + sep + "9") << what;
        EXPECT_EQ(GetNodeText(fw, {"lon", "max"}, ""), "8" + sep + "9") << what;

        TMapKonfiguration back;
        Lade(back, File());
        EXPECT_EQ(back.Kartensaetze().size(), 2u) << what;
        EXPECT_DOUBLE_EQ(back.DEFAULT.dLON, 8.5) << what;

        // a reset changes the values, not the file's form; a new file takes the regional one
        k.Reset();
        ASSERT_TRUE(k.SpeicherKonfiguration(File()));
        EXPECT_EQ(StoredText(File(), "home/lat"), "50" + sep + "11") << what;
        ASSERT_TRUE(back.SpeicherKonfiguration(File("neu.xml")));
        EXPECT_EQ(StoredText(File("neu.xml"), "home/lat"), "50" + QString(RegionalDecimalSeparator()) + "11")
            << what;
        QFile::remove(File("neu.xml"));
    }
    ResetNumberLocale();

    // a file without a real that shows its separator is written with the regional one
    ASSERT_TRUE(WriteTextFile(File(), "<Orbana version=\"4.7\"><konfiguration><quonserver/></konfiguration>"
                                      "<home><lat>50</lat></home><maps/></Orbana>"));
    TLocaleGuard de(QLocale::German, QLocale::Germany);
    TMapKonfiguration k;
    Lade(k, File());
    k.DEFAULT.dLAT = 50.25;
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    EXPECT_EQ(StoredText(File(), "home/lat"), "50,25");
}

TEST_F(KonfigDatei, UnreadableValuesKeepTheirStoredTextUntilChanged) {
    const QByteArray file = "<Orbana version=\"4.7\"><konfiguration><quonserver><port>zwo</port></quonserver>"
                            "<proxy><port>8o</port></proxy></konfiguration>"
                            "<anzeige><kibo><zoom>nah</zoom></kibo></anzeige><suche><ort><zoom>weit</zoom></ort></suche>"
                            "<home><lat>fünfzig</lat><lon>8,67</lon><zoom>x</zoom></home>"
                            "<download><lat><min>süd</min><max>90</max></lat><lon><min>-180</min><max>ost</max></lon>"
                            "<zoom><min>?</min><max>18</max></zoom></download><maps/></Orbana>";
    struct TCase {
        const char* path;
        const char* stored;
        std::function<void(TMapKonfiguration&)> change;
        const char* written; // after the change; the file writes a comma
    };
    const TCase cases[] = {
        {"home/lat", "fünfzig", [](TMapKonfiguration& k) { k.DEFAULT.dLAT = 51.5; }, "51,5"},
        {"home/zoom", "x", [](TMapKonfiguration& k) { k.DEFAULT.iZoom = 9; }, "9"},
        {"download/lat/min", "süd", [](TMapKonfiguration& k) { k.DownloadDefault.Min.dLAT = -45.25; },
         "-45,25"},
        {"download/lon/max", "ost", [](TMapKonfiguration& k) { k.DownloadDefault.Max.dLON = 100; }, "100"},
        {"download/zoom/min", "?", [](TMapKonfiguration& k) { k.DownloadDefault.Min.iZoom = 3; }, "3"},
        {"konfiguration/quonserver/port", "zwo", [](TMapKonfiguration& k) { k.QuonServer.Port = 2202; }, "2202"},
        {"konfiguration/proxy/port", "8o", [](TMapKonfiguration& k) { k.ProxyServer.Port = 8080; }, "8080"},
        {"anzeige/kibo/zoom", "nah", [](TMapKonfiguration& k) { k.SetZoomShowKibo(-1); }, "-1"},
        {"suche/ort/zoom", "weit", [](TMapKonfiguration& k) { k.SetZoomSuche(14); }, "14"},
    };
    ASSERT_TRUE(WriteTextFile(File(), file));
    TMapKonfiguration k;
    Lade(k, File());
    EXPECT_DOUBLE_EQ(k.DEFAULT.dLAT, 50.11);
    EXPECT_EQ(k.DEFAULT.iZoom, 12);
    EXPECT_DOUBLE_EQ(k.DownloadDefault.Min.dLAT, -90);
    EXPECT_DOUBLE_EQ(k.DownloadDefault.Max.dLON, 180);
    EXPECT_EQ(k.DownloadDefault.Min.iZoom, 1);
    // saved twice unchanged: every stored text stays
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    for (const TCase& c : cases)
        EXPECT_EQ(StoredText(File(), c.path), QString::fromUtf8(c.stored));

    for (const TCase& changed : cases) {
        ASSERT_TRUE(WriteTextFile(File(), file));
        TMapKonfiguration edited;
        Lade(edited, File());
        changed.change(edited);
        ASSERT_TRUE(edited.SpeicherKonfiguration(File()));
        for (const TCase& c : cases) {
            EXPECT_EQ(StoredText(File(), c.path), QString::fromUtf8(&c == &changed ? c.written : c.stored))
                << "changed " << changed.stored;
        }
    }
}

TEST_F(KonfigDatei, TacticalSymbolsFolderKeepsItsMeaningWhateverTheWorkingFolder) {
    struct TCase {
        const char* stored;
        QString folder;      // as the editor works with it; %1: program folder, %2: its parent
        const char* written; // by a save without a change
    };
    const TCase cases[] = {
        {"/srv/orbana/zeichen/", "/srv/orbana/zeichen/", "/srv/orbana/zeichen/"},
        {"images_taktik/", "%1/images_taktik/", "images_taktik/"},
        {"zeichen", "%1/zeichen/", "zeichen"},
        {"../zeichen/", "%2/zeichen/", "../zeichen/"},
        {"C:\\Orbana\\images_taktik\\", "C:\\Orbana\\images_taktik\\", "C:\\Orbana\\images_taktik\\"},
        {"\\\\srv\\zeichen", "\\\\srv\\zeichen\\", "\\\\srv\\zeichen"},
        {"", "%1/images_taktik/", "images_taktik/"},
    };
    const QString parent = QDir::cleanPath(dir.path() + "/..");
    QTemporaryDir elsewhere;
    QTemporaryDir exportDir;
    for (const TCase& c : cases) {
        const QString folder = QString(c.folder).replace("%1", dir.path()).replace("%2", parent);
        const QByteArray content = "<Orbana version=\"4.7\"><konfiguration><quonserver/></konfiguration>"
                                   "<pfade><taktzeichen>" +
                                   QByteArray(c.stored) + "</taktzeichen></pfade><maps/></Orbana>";
        ASSERT_TRUE(WriteTextFile(File(), content));
        // started from another folder, saved twice
        QDir::setCurrent(elsewhere.path());
        TMapKonfiguration k;
        Lade(k, File());
        EXPECT_EQ(k.PfadTaktZeichen(), folder) << c.stored;
        ASSERT_TRUE(k.SpeicherKonfiguration(File()));
        TMapKonfiguration again;
        Lade(again, File());
        EXPECT_EQ(again.PfadTaktZeichen(), folder) << c.stored;
        ASSERT_TRUE(again.SpeicherKonfiguration(File()));
        EXPECT_EQ(StoredText(File(), "pfade/taktzeichen"), QString::fromUtf8(c.written)) << c.stored;

        // exported elsewhere and imported from yet another folder
        const QString exported = exportDir.filePath("export.orbana.conf");
        QFile::remove(exported);
        ASSERT_TRUE(again.SpeicherKonfiguration(exported));
        QDir::setCurrent(exportDir.path());
        TMapKonfiguration imported;
        Lade(imported, exported);
        EXPECT_EQ(imported.PfadTaktZeichen(), folder) << c.stored;
    }

    // a folder the user chose: inside the program folder relative, elsewhere as it is
    const std::pair<QString, QString> chosen[] = {
        {dir.path() + "/zeichen/neu/", "zeichen/neu/"},
        {"/srv/andere/", "/srv/andere/"},
        {parent + "/nachbar/", parent + "/nachbar/"},
        {"D:\\Zeichen\\", "D:\\Zeichen\\"},
        {dir.path() + "/", dir.path() + "/"},
    };
    for (const auto& [set, written] : chosen) {
        TMapKonfiguration k;
        Lade(k, File());
        k.SetPfadTaktZeichen(set);
        ASSERT_TRUE(k.SpeicherKonfiguration(File()));
        EXPECT_EQ(StoredText(File(), "pfade/taktzeichen"), written);
        TMapKonfiguration back;
        Lade(back, File());
        EXPECT_EQ(back.PfadTaktZeichen(), set);
    }
}

} // namespace

namespace {

// A file of a newer viewer, in the layout a save writes, comes back from a
// load and a save byte for byte: its version, the unknown attributes and
// children of map sets and start layers, and the comments among them.
TEST_F(KonfigDatei, ANewerFileSurvivesALoadAndASaveUnchanged) {
    const QString path = CopyFixture("orbana_neuer.xml");
    const QByteArray before = ReadTextFile(path);
    TMapKonfiguration k;
    Lade(k, path);
    EXPECT_TRUE(meldungen.isEmpty()) << meldungen.join('\n');
    EXPECT_TRUE(k.NeuereVersion());
    EXPECT_EQ(k.DateiVersion(), "5.0");
    ASSERT_EQ(k.Kartensaetze().size(), 2u);
    EXPECT_EQ(k.Kartensaetze()[1]->NAME(), "Feuerwehrkarte");
    EXPECT_EQ(LayerList(k), QStringList({"Einsatzstellen=1", "Einsatzmittel=0", "Objekte=0", "Wachen=1",
                                         "Sperrungen=0", "Hydranten=0", "Wetter=1"}));

    ASSERT_TRUE(k.SpeicherKonfiguration(path));
    EXPECT_EQ(QString::fromUtf8(ReadTextFile(path)), QString::fromUtf8(before));
    ASSERT_TRUE(k.UpdateKonfigurationLayers());
    EXPECT_EQ(QString::fromUtf8(ReadTextFile(path)), QString::fromUtf8(before));
}

// A map set or start layer the user deletes takes its unknown pieces and the
// comments before it along; a new one has none; the comment after the last
// map set stays at the end.
TEST_F(KonfigDatei, UnknownPiecesGoWithTheirMapSetOrLayer) {
    const QString path = CopyFixture("orbana_neuer.xml");
    TMapKonfiguration k;
    Lade(k, path);
    k.Kartensaetze().erase(k.Kartensaetze().begin() + 1);
    k.Kartensaetze().push_back(std::make_unique<TMorlanMapKartensatz>());
    k.DeleteLayerStartInformation(QStringLiteral("Wetter"));
    k.DeleteLayerStartInformation(QStringLiteral("Einsatzstellen"));
    ASSERT_TRUE(k.SpeicherKonfiguration(path));

    const QString text = QString::fromUtf8(ReadTextFile(path));
    for (const char* gone : {"Feuerwehrkarte", "gruppe=", "deckkraft", "bezug=", "<?orbana karte", "vom Viewer 5",
                             "farbe=\"rot\"", "Lagekarte"})
        EXPECT_FALSE(text.contains(QLatin1String(gone))) << gone << "\n" << text;
    EXPECT_TRUE(text.contains("    <showlayer>\n      <layer name=\"Einsatzmittel\">0</layer>\n")) << text;
    EXPECT_TRUE(text.contains("      <layer name=\"Wachen\" reihenfolge=\"2\">1</layer>\n")) << text;
    EXPECT_TRUE(text.contains("      <layer name=\"Hydranten\">0</layer>\n      <?orbana nach-den-layern?>\n"
                              "    </showlayer>\n"))
        << text;
    EXPECT_TRUE(text.contains("  <maps>\n    <!-- Standardkarte -->\n    <map id=\"0\" aktiv=\"1\" farbe=\"#336699\">\n"
                              "      <!-- Grundkarte der Leitstelle -->\n"))
        << text;
    EXPECT_TRUE(text.contains("      <standard>1</standard>\n    </map>\n" +
                              QString(DefaultMapXml(4)).replace("id=\"0\"", "id=\"1\"") +
                              "    <!-- Ende der Kartensätze -->\n  </maps>\n"))
        << text;
}

// A start layer named twice is written once, with the pieces of both.
TEST_F(KonfigDatei, ALayerNamedTwiceKeepsThePiecesOfBoth) {
    ASSERT_TRUE(WriteTextFile(File(), "<Orbana version=\"5.0\"><konfiguration><quonserver/></konfiguration><startup>"
                                      "<showlayer><layer name=\"Wachen\" farbe=\"rot\" a=\"1\">0</layer>"
                                      "<!-- zweimal --><layer name=\"Wachen\" a=\"2\">1</layer></showlayer>"
                                      "</startup><maps/></Orbana>"));
    TMapKonfiguration k;
    Lade(k, File());
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    EXPECT_TRUE(QString::fromUtf8(ReadTextFile(File()))
                    .contains("      <layer name=\"Objekte\">0</layer>\n      <!-- zweimal -->\n"
                              "      <layer name=\"Wachen\" farbe=\"rot\" a=\"2\">1</layer>\n"
                              "      <layer name=\"Sperrungen\">0</layer>\n"))
        << ReadTextFile(File()).toStdString();
}

// The version a save writes: the editor's own, unless the file carries a
// higher one. Numbers compare part by part, not as decimals.
TEST_F(KonfigDatei, ASaveNeverLowersTheVersion) {
    struct TCase {
        const char* stored; // nullptr: no attribute
        const char* written;
    };
    const TCase cases[] = {
        {nullptr, "4.7"}, {"4.7", "4.7"},     {"4.6", "4.7"},         {"3.9", "4.7"},     {"4.07", "4.7"},
        {"4.7.0", "4.7"}, {"neu", "4.7"},     {"5.0", "5.0"},         {"4.10", "4.10"},   {"4.8.1", "4.8.1"},
        {"4.7.1", "4.7.1"}, {"4,9", "4,9"},   {" 4.9 ", " 4.9 "},     {"10", "10"},
    };
    for (const TCase& c : cases) {
        const QByteArray attribute = c.stored ? QByteArray(" version=\"") + c.stored + "\"" : QByteArray();
        ASSERT_TRUE(WriteTextFile(File(), "<Orbana" + attribute +
                                              "><konfiguration><quonserver/></konfiguration><maps/></Orbana>"));
        TMapKonfiguration k;
        ASSERT_TRUE(k.SpeicherKonfiguration(File()));
        TXmlDatei d;
        LoadXmlFile(File(), d);
        EXPECT_STREQ(d.Doc.child("Orbana").attribute("version").value(), c.written)
            << (c.stored ? c.stored : "(keine)");
    }
}

// After a load the configuration tells whether the file came from a newer
// viewer; each load answers for its own file.
TEST_F(KonfigDatei, ALoadTellsWhetherTheFileIsNewer) {
    struct TCase {
        const char* version;
        bool loads;
        bool neuer;
    };
    const TCase cases[] = {
        {"5.0", true, true},  {"4.7", true, false}, {"4.10", true, true}, {"4,8", true, true},
        {"5.0", true, true},  {"4.6", false, false}, {"4.7.1", true, true}, {"4.70", true, true},
        {"4.07", true, false},
    };
    TMapKonfiguration k; // one object, as the window reloads into it
    for (const TCase& c : cases) {
        ASSERT_TRUE(WriteTextFile(File(), QByteArray("<Orbana version=\"") + c.version +
                                              "\"><konfiguration><quonserver/></konfiguration><maps/></Orbana>"));
        EXPECT_EQ(ErrorOf([&] { Lade(k, File()); }),
                  c.loads ? "<kein Fehler>" : "XML-Datenfehler: \"Orbana\" hat die falsche Version")
            << c.version;
        EXPECT_EQ(k.NeuereVersion(), c.neuer) << c.version;
        EXPECT_EQ(k.DateiVersion(), c.loads ? QString::fromUtf8(c.version) : QString()) << c.version;
    }
}

} // namespace

namespace {

// What another program wrote and the values the editor owns come back from a
// save as they were written, also from the file that save wrote.
TEST_F(KonfigDatei, ForeignMixedContentAndCdataValuesSurviveEverySave) {
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    const QByteArray notiz = "<notiz>Text <b>fett</b> <i>kursiv</i>\n  und  mehr</notiz>";
    ASSERT_TRUE(WriteTextFile(File(), head + "<Orbana version=\"4.7\"><konfiguration><quonserver><name>q</name>"
                                             "<pass><![CDATA[alt]]></pass></quonserver><fremd>" +
                                          notiz + "</fremd></konfiguration><maps/></Orbana>"));
    TMapKonfiguration k;
    Lade(k, File());
    EXPECT_EQ(k.QuonServer.Password, "alt");
    const QString password = QString::fromUtf8("Ge€heim]]>x");
    k.QuonServer.Password = password;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(k.SpeicherKonfiguration(File()));
        TMapKonfiguration back;
        Lade(back, File());
        EXPECT_EQ(back.QuonServer.Password, password) << round;
        const QByteArray saved = ReadTextFile(File());
        EXPECT_TRUE(saved.startsWith(head));
        EXPECT_TRUE(saved.contains("    <fremd>\n      " + notiz + "\n    </fremd>\n")) << saved.toStdString();
        EXPECT_TRUE(saved.contains("<pass><![CDATA[Ge]]>&#x20AC;<![CDATA[heim]]]]><![CDATA[>x]]></pass>"))
            << saved.toStdString();
    }
}

// The administrator learns what to change, and where; the file stays as it is.
TEST_F(KonfigDatei, FilesThatASaveCouldNotKeepNameThePlaceToChange) {
    const QByteArray entity = "<!DOCTYPE Orbana [<!ENTITY srv \"quon.intern\">]>\n<Orbana version=\"4.7\">\n"
                              "<konfiguration><quonserver><name>&srv;</name></quonserver></konfiguration>"
                              "<maps/></Orbana>";
    ASSERT_TRUE(WriteTextFile(File(), entity));
    TMapKonfiguration k;
    const QString message = "Die Datei \"" + File() + "\" verwendet in Zeile 3 die Entität \"&srv;\" aus der "
                                                      "Dokumenttyp-Deklaration. Solche Entitäten werden nicht "
                                                      "unterstützt: bitte ersetzen Sie \"&srv;\" durch den gemeinten "
                                                      "Text.";
    EXPECT_EQ(ErrorOf([&] { Lade(k, File()); }), message);
    EXPECT_EQ(ErrorOf([&] { k.SpeicherKonfiguration(File()); }), message);
    EXPECT_EQ(ReadTextFile(File()), entity);

    const QByteArray child = "<Orbana version=\"4.7\">\n<konfiguration><quonserver/></konfiguration>\n<home>\n"
                             "  <lat>50,1<alt>49</alt></lat>\n</home>\n<maps/>\n</Orbana>";
    ASSERT_TRUE(WriteTextFile(File(), child));
    TMapKonfiguration c;
    Lade(c, File());
    EXPECT_DOUBLE_EQ(c.DEFAULT.dLAT, 50.11);
    EXPECT_EQ(ErrorOf([&] { c.SpeicherKonfiguration(File()); }),
              "Element \"lat\" enthält keinen einzelnen Textknoten (/Orbana/home/lat, Zeile 4)");
    EXPECT_EQ(ReadTextFile(File()), child);
}

// A comment inside a value is read past, as any XML reader does, and stays
// where it is: an unchanged value is left alone, a new one goes before it.
TEST_F(KonfigDatei, ACommentInsideAValueNeitherBlocksTheSaveNorIsLost) {
    const QByteArray file = "<Orbana version=\"4.7\"><konfiguration><quonserver><name>quon<!-- intern -->.local</name>"
                            "</quonserver></konfiguration><home><lat>49<!-- Rathaus -->,5</lat></home><maps/></Orbana>";
    ASSERT_TRUE(WriteTextFile(File(), file));
    TMapKonfiguration k;
    Lade(k, File());
    EXPECT_EQ(k.QuonServer.Server, "quon.local");
    EXPECT_DOUBLE_EQ(k.DEFAULT.dLAT, 49.5);
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    EXPECT_TRUE(ReadTextFile(File()).contains("<lat>49<!-- Rathaus -->,5</lat>")) << ReadTextFile(File()).constData();
    k.DEFAULT.dLAT = 51.25;
    k.QuonServer.Server = "quon.neu";
    ASSERT_TRUE(k.SpeicherKonfiguration(File()));
    const QByteArray saved = ReadTextFile(File());
    EXPECT_TRUE(saved.contains("<lat>51,25<!-- Rathaus --></lat>")) << saved.constData();
    EXPECT_TRUE(saved.contains("<name>quon.neu<!-- intern --></name>")) << saved.constData();
}

} // namespace
