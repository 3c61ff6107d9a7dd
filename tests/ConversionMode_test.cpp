// The conversion mode, run end to end on temporary program folders.
#include "ProgramRunner.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "config/mdlOrbanaKonfiguration.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/resource.h>

namespace {

const QString kSuccess = "Konvertierung: Konvertierung erfolgreich\n";

QString Failure(const QString& message) { return "Konvertierung: Fehler bei der Konvertierung:\n" + message + "\n"; }

class Conversion : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) { return dir.filePath(name); }
    QStringList Files() { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
    TRun Convert(const QByteArray& ini) {
        EXPECT_TRUE(WriteTextFile(Path("Orbana.ini"), ini));
        return RunProgram(dir.path(), {"-convert"});
    }
    // The converted file as the editor finds and reads it.
    std::unique_ptr<TMapKonfiguration> Load() {
        TEnvGuard programDir("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        auto k = std::make_unique<TMapKonfiguration>();
        k->LadeKonfiguration(GetAppFile("orbana.xml"));
        return k;
    }
};

TEST_F(Conversion, ARealLegacyFileBecomesTheXmlFileTheEditorLoads) {
    ASSERT_TRUE(QFile::copy(TestData("Orbana_legacy.ini"), Path("Orbana.ini")));
    const QByteArray ini = ReadTextFile(Path("Orbana.ini"));
    const TRun r = RunProgram(dir.path(), {"-convert"}, {{"LC_ALL", "de_DE.UTF-8"}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kSuccess);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Files(), QStringList({"Orbana.ini.old", "Orbana.xml"}));
    EXPECT_EQ(ReadTextFile(Path("Orbana.ini.old")), ini);

    TLocaleGuard de(QLocale::German, QLocale::Germany); // the file was written on a German system
    const auto k = Load();
    EXPECT_EQ(k->QuonServer.Server, "quon.leitstelle.local");
    EXPECT_EQ(k->QuonServer.Port, 0x89A);
    EXPECT_EQ(k->QuonServer.Username, QString::fromUtf8("Jürgen Müller"));
    EXPECT_EQ(k->QuonServer.Password, QString::fromUtf8("Grüßeä"));
    EXPECT_EQ(k->ProxyServer.Server, "proxy.leitstelle.local");
    EXPECT_EQ(k->ProxyServer.Port, 3128);
    EXPECT_EQ(k->ProxyServer.Username, "karten");
    EXPECT_EQ(k->ProxyServer.Password, "geheim");
    EXPECT_TRUE(QString::fromUtf8(ReadTextFile(Path("Orbana.xml"))).contains("<taktzeichen>zeichen\\taktisch</taktzeichen>"));
    QStringList layers;
    for (const auto& o : k->LayerStartOptions())
        layers << o->Name + (o->ShowOnStart ? "=1" : "=0");
    EXPECT_EQ(layers, QStringList({"Einsatzstellen=1", "Einsatzmittel=0", "Objekte=0", "Wachen=1", "Sperrungen=0",
                                   "Hydranten=0"}));
    EXPECT_FALSE(k->ShowCaption());
    EXPECT_TRUE(k->ShowTakZeichen());
    EXPECT_EQ(k->SucheOrtURL(), "http://suche.leitstelle.local/search?q=%s");
    EXPECT_EQ(k->ZoomSuche(), 15);
    EXPECT_EQ(k->ZoomShowKibo(), 15);
    EXPECT_DOUBLE_EQ(k->DEFAULT.dLAT, 50.1);
    EXPECT_DOUBLE_EQ(k->DEFAULT.dLON, 8.7); // written with a point, still read on a German system
    EXPECT_EQ(k->DEFAULT.iZoom, 13);
    ASSERT_EQ(k->Kartensaetze().size(), 1u);
    const TMorlanMapKartensatz& m = *k->Kartensaetze()[0];
    EXPECT_EQ(m.ID(), 0);
    EXPECT_EQ(m.NAME(), "OpenStreetMap");
    EXPECT_TRUE(m.Aktiv());
    EXPECT_EQ(m.OSMServer(), "http://karten.leitstelle.local:8080/osm/");
    EXPECT_TRUE(m.ForceOfflineOSM());
    EXPECT_EQ(m.CacheLokal(), dir.path() + "/tiles/");
    EXPECT_EQ(m.CacheServer(), "/srv/karten/");
    EXPECT_EQ(m.CacheDateiname(), "%d\\%d\\%d.png");

    // a second run stops at the existing file
    ASSERT_TRUE(QFile::copy(Path("Orbana.ini.old"), Path("Orbana.ini")));
    const TRun again = RunProgram(dir.path(), {"-convert"});
    EXPECT_EQ(again.err, Failure("Eine neue Konfigurationsdatei (Orbana.xml) existiert bereits."));
}

TEST_F(Conversion, AnEmptyLegacyFileGivesTheDefaults) {
    const TRun r = Convert("");
    EXPECT_EQ(r.out, kSuccess);
    const QString xml = QString::fromUtf8(ReadTextFile(Path("Orbana.xml")));
    EXPECT_TRUE(xml.contains("<taktzeichen>images_taktik</taktzeichen>")) << xml;
    const auto k = Load();
    const TMapKonfiguration defaults;
    EXPECT_EQ(k->QuonServer.Server, "localhost");
    EXPECT_EQ(k->QuonServer.Port, 2200);
    EXPECT_EQ(k->ProxyServer.Port, 80);
    EXPECT_EQ(k->ZoomSuche(), 18);
    EXPECT_EQ(k->ZoomShowKibo(), 18);
    EXPECT_EQ(k->DEFAULT.iZoom, 11);
    EXPECT_DOUBLE_EQ(k->DEFAULT.dLAT, 50.11);
    EXPECT_TRUE(k->ShowCaption());
    EXPECT_TRUE(k->ShowTakZeichen());
    EXPECT_TRUE(k->ShowEMGPSInStatus2());
    EXPECT_EQ(k->SucheOrtURL(), defaults.SucheOrtURL());
    EXPECT_EQ(k->TimeoutHTTP(), 2000);
    ASSERT_EQ(k->Kartensaetze().size(), 1u);
    const TMorlanMapKartensatz& m = *k->Kartensaetze()[0];
    EXPECT_EQ(m.NAME(), "OpenStreetMap");
    EXPECT_EQ(m.OSMServer(), TMorlanMapKartensatz::DefaultOSMServer);
    EXPECT_FALSE(m.ForceOfflineOSM());
    EXPECT_EQ(m.CacheLokal(), dir.path() + "/cache/");
    EXPECT_EQ(m.CacheServer(), "");
    EXPECT_FALSE(m.HasCustomLimits());
}

TEST_F(Conversion, LocalCacheFolderForms) {
    struct TCase {
        QByteArray mapPath;
        QString expected; // %1: the program folder
    };
    const TCase cases[] = {
        {"/data/karten", "/data/karten/"},
        {"/data/karten/", "/data/karten/"},
        {"//server/karten", "//server/karten/"},
        {"tiles", "%1/tiles/"},
        {"\"karten cache\"", "%1/karten cache/"},
        {"", "%1/"},
    };
    for (const TCase& c : cases) {
        QFile::remove(Path("Orbana.xml"));
        QFile::remove(Path("Orbana.ini.old"));
        const TRun r = Convert("[MAPServer]\nMapPath=" + c.mapPath + "\n");
        EXPECT_EQ(r.out, kSuccess) << r.err.toStdString();
        EXPECT_EQ(Load()->Kartensaetze()[0]->CacheLokal(), QString(c.expected).arg(dir.path())) << c.mapPath.data();
    }
}

TEST_F(Conversion, FailuresWriteNothingOrKeepTheLegacyFile) {
    // no legacy file
    TRun r = RunProgram(dir.path(), {"-convert"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, Failure("Alte Konfigurationsdatei (Orbana.ini) nicht gefunden."));
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Files().isEmpty());

    // malformed server address or pattern
    r = Convert("[MAPServer]\nTileServerBase=http://tile-server.example.org\n");
    EXPECT_EQ(r.err, Failure("Formatierung der Adresse des OSM-Servers fehlerhaft"));
    EXPECT_EQ(Files(), QStringList({"Orbana.ini"}));
    r = Convert("[MAPServer]\nTileServerFile=%d/%d.png\n");
    EXPECT_EQ(r.err, Failure("Formatierung des Dateinamens auf dem OSM-Server fehlerhaft"));
    EXPECT_EQ(Files(), QStringList({"Orbana.ini"}));

    // an existing XML file, in whatever case
    ASSERT_TRUE(WriteTextFile(Path("orbana.xml"), "<Orbana/>"));
    r = Convert("[QuonServer]\nHost=x\n");
    EXPECT_EQ(r.err, Failure("Eine neue Konfigurationsdatei (Orbana.xml) existiert bereits."));
    EXPECT_EQ(ReadTextFile(Path("orbana.xml")), "<Orbana/>");
    EXPECT_EQ(ReadTextFile(Path("Orbana.ini")), "[QuonServer]\nHost=x\n");
    QFile::remove(Path("orbana.xml"));

    // an existing Orbana.ini.old is never replaced
    ASSERT_TRUE(WriteTextFile(Path("Orbana.ini.old"), "alt"));
    r = Convert("[QuonServer]\nHost=neu\n");
    EXPECT_EQ(r.err, Failure("Die angegebene Datei ist bereits vorhanden"));
    EXPECT_EQ(ReadTextFile(Path("Orbana.ini.old")), "alt");
    EXPECT_EQ(Files(), QStringList({"Orbana.ini", "Orbana.ini.old", "Orbana.xml"}));
    EXPECT_EQ(Load()->QuonServer.Server, "neu");
}

TEST_F(Conversion, HugeOrBinaryLegacyFiles) {
    QByteArray binary;
    for (int i = 0; i < 100000; ++i)
        binary.append(char((i * 7919) % 251));
    TRun r = Convert(binary);
    EXPECT_EQ(r.out, kSuccess) << r.err.toStdString();
    EXPECT_EQ(Load()->QuonServer.Server, "localhost");

    QFile::remove(Path("Orbana.xml"));
    QFile::remove(Path("Orbana.ini.old"));
    QFile big(Path("Orbana.ini"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(17 * 1024 * 1024));
    big.close();
    r = RunProgram(dir.path(), {"-convert"});
    EXPECT_EQ(r.err, Failure("Die Konfigurationsdatei \"" + Path("Orbana.ini") +
                             "\" ist mit 17825792 Bytes zu groß für eine INI-Datei."));
    EXPECT_EQ(Files(), QStringList({"Orbana.ini"}));
}

} // namespace

namespace {

TEST_F(Conversion, ABinaryValueIsRefusedRatherThanWrittenIntoTheXmlFile) {
    const TRun r = Convert(QByteArray("[QuonServer]\nHost=quon\x01leitstelle\n", 34));
    EXPECT_EQ(r.err, Failure("Der Wert für \"name\" enthält das Zeichen U+0001, das eine XML-Datei nicht aufnehmen "
                             "kann."));
    EXPECT_EQ(Files(), QStringList({"Orbana.ini"}));
}

// The legacy file may come from a system with the other decimal separator,
// and its folders from Windows.
TEST_F(Conversion, RealsAndWindowsFoldersOfTheLegacyFileKeepTheirMeaning) {
    struct TCase {
        QByteArray ini;
        const char* system; // LC_ALL of the conversion
        const char* lat;    // as written into the new file
        const char* lon;
        QString lokal; // %1: the program folder
    };
    const TCase cases[] = {
        {"[Karte]\nDefaultLAT=50,1\nDefaultLON=8.7\n", "C", "50.1", "8.7", "%1/cache/"},
        {"[Karte]\nDefaultLAT=50,1\nDefaultLON=8.7\n", "de_DE.UTF-8", "50,1", "8,7", "%1/cache/"},
        {"[MAPServer]\nMapPath=C:\\Karten\\osm\\\n", "C", "50.11", "8.67", "C:\\Karten\\osm\\"},
        {"[MAPServer]\nMapPath=C:\\Karten\\osm\n", "C", "50.11", "8.67", "C:\\Karten\\osm\\"},
        {"[MAPServer]\nMapPath=C:/Karten\n", "C", "50.11", "8.67", "C:/Karten/"},
        {"[MAPServer]\nMapPath=\\\\srv\\karten\n", "C", "50.11", "8.67", "\\\\srv\\karten\\"},
        {"[MAPServer]\nMapPath=karten\\osm\n", "C", "50.11", "8.67", "%1/karten\\osm\\"},
    };
    for (const TCase& c : cases) {
        QFile::remove(Path("Orbana.xml"));
        QFile::remove(Path("Orbana.ini.old"));
        ASSERT_TRUE(WriteTextFile(Path("Orbana.ini"), c.ini));
        const TRun r = RunProgram(dir.path(), {"-convert"}, {{"LC_ALL", c.system}});
        ASSERT_EQ(r.out, kSuccess) << r.err.toStdString();
        const QString xml = QString::fromUtf8(ReadTextFile(Path("Orbana.xml")));
        const QString lokal = QString(c.lokal).replace("%1", dir.path());
        EXPECT_TRUE(xml.contains("<lat>" + QString::fromUtf8(c.lat) + "</lat>")) << c.ini.data() << xml;
        EXPECT_TRUE(xml.contains("<lon>" + QString::fromUtf8(c.lon) + "</lon>")) << c.ini.data() << xml;
        EXPECT_TRUE(xml.contains("<lokal>" + lokal + "</lokal>")) << c.ini.data() << xml;
        EXPECT_EQ(Load()->Kartensaetze()[0]->CacheLokal(), lokal) << c.ini.data();
    }
}

} // namespace

// A file size limit (a quota, `ulimit -f`) makes the write fail with its
// reason; it does not end the program by a signal.
TEST_F(Conversion, AFileSizeLimitIsAnErrorNotTheEndOfTheProgram) {
    const QByteArray lang(2000, 'x');
    const QByteArray ini = "[MAPServer]\nSuchServer=http://" + lang + "\n[Autologon]\nBenutzer=" + lang +
                           "\nPasswort=" + lang + "\n";
    ASSERT_TRUE(WriteTextFile(Path("Orbana.ini"), ini));
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit limit = old;
    limit.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_DFL); // as a shell hands it on
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const TRun r = RunProgram(dir.path(), {"-convert"});
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.startsWith("Konvertierung: Fehler bei der Konvertierung:\n")) << r.err;
    EXPECT_TRUE(r.err.contains("zu groß")) << r.err;
    EXPECT_EQ(Files(), QStringList({"Orbana.ini"}));
}
