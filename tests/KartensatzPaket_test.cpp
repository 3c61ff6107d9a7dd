#include "transfer/KartensatzPaket.h"

#include "TestSupport.h"
#include "TileServer.h"
#include "Tmpfs.h"
#include "base/OrbanaError.h"
#include "mapsets/mdlKartensatz.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class Paket : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TMorlanMapKartensatz k;
    void SetUp() override {
        k.SetID(1);
        k.SetNAME("Stadtplan");
        k.SetOSMServer("http://tiles.example.org/");
        k.SetCacheLokal(dir.filePath("lokal"));
    }
    void Put(int z, int x, int y, const QByteArray& daten) {
        const QString path = dir.filePath(QStringLiteral("lokal/%1/%2").arg(z).arg(x));
        QDir().mkpath(path);
        ASSERT_TRUE(WriteTextFile(path + QStringLiteral("/%1.png").arg(y), daten));
    }
    // A ZIP made by Python's zipfile with the given entries.
    QString Zip(const QStringList& eintraege) {
        const QString datei = dir.filePath("fremd.orbana.zip");
        QStringList args = {"-c",
                            "import sys, zipfile\n"
                            "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                            "for n in sys.argv[2:]: z.writestr(n, 'x')\n",
                            datei};
        EXPECT_EQ(QProcess::execute("python3", args + eintraege), 0);
        return datei;
    }
    // Level 12 around Frankfurt: columns 2144 to 2148, rows 1385 to 1388.
    static KartensatzPaket::TAuswahl Frankfurt() {
        KartensatzPaket::TAuswahl a;
        a.Pos1 = {50.2, 8.5};
        a.Pos2 = {50.0, 8.8};
        a.Zoom1 = a.Zoom2 = 12;
        return a;
    }
    // A package of three tiles of level 12, as the program writes it.
    QString Gut() {
        Put(12, 2146, 1387, PngTile(Qt::red));
        Put(12, 2146, 1388, PngTile(Qt::green));
        Put(12, 2147, 1387, PngTile(Qt::blue));
        const QString datei = dir.filePath("Stadtplan.orbana.zip");
        EXPECT_EQ(KartensatzPaket::Exportieren(k, Frankfurt(), datei, nullptr), 3u);
        return datei;
    }
    // A copy of `quelle` whose entries (a list of [ZipInfo, bytes] named e) the
    // Python code changes first.
    QString Umgebaut(const QString& quelle, const QString& code) {
        const QString datei = dir.filePath("umgebaut.orbana.zip");
        const QString script = "import sys, zipfile\n"
                               "q = zipfile.ZipFile(sys.argv[1])\n"
                               "e = [[i, q.read(i.filename)] for i in q.infolist()]\n" +
                               code +
                               "\nz = zipfile.ZipFile(sys.argv[2], 'w')\n"
                               "for i, d in e: z.writestr(i, d)\n"
                               "z.close()\n";
        EXPECT_EQ(QProcess::execute("python3", {"-c", script, quelle, datei}), 0);
        return datei;
    }
    // Files and folders under `ordner`, hidden ones too.
    static QStringList Alles(const QString& ordner) {
        QStringList alles;
        QDirIterator it(ordner, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            alles << it.next().mid(ordner.size() + 1);
        alles.sort();
        return alles;
    }
};

TEST_F(Paket, ExportWritesTheWholeTilesAndItsDescriptionReadsBack) {
    const QByteArray rot = PngTile(Qt::red);
    Put(12, 2146, 1387, rot);
    Put(12, 2146, 1388, "kein Bild");
    Put(13, 4292, 2774, PngTile(Qt::blue));
    KartensatzPaket::TAuswahl a;
    a.Pos1 = {50.2, 8.5};
    a.Pos2 = {50.0, 8.8};
    a.Zoom1 = 12;
    a.Zoom2 = 13;
    const QString datei = dir.filePath("Stadtplan.orbana.zip");
    EXPECT_EQ(KartensatzPaket::Exportieren(k, a, datei, nullptr), 2u);
    const KartensatzPaket::TInhalt inhalt = KartensatzPaket::Lesen(datei);
    EXPECT_EQ(inhalt.Tiles, 2u);
    EXPECT_EQ(inhalt.ZoomVon, 12);
    EXPECT_EQ(inhalt.ZoomBis, 13);
    EXPECT_EQ(inhalt.Kartensatz->NAME(), "Stadtplan");
    EXPECT_EQ(inhalt.Kartensatz->OSMServer(), "http://tiles.example.org/");
    // stored, not compressed, and readable by others
    QProcess unzip;
    unzip.start("unzip", {"-v", datei});
    ASSERT_TRUE(unzip.waitForFinished());
    const QString liste = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_TRUE(liste.contains("tiles/12/2146/1387.png")) << liste.toStdString();
    EXPECT_TRUE(liste.contains("Stored")) << liste.toStdString();
    EXPECT_FALSE(liste.contains("1388")) << liste.toStdString();
}

TEST_F(Paket, ExportThenImportGivesTheSameTiles) {
    k.SetCacheDateiname("%d/%d/%d.png");
    const QByteArray rot = PngTile(Qt::red), blau = PngTile(Qt::blue);
    Put(12, 2146, 1387, rot);
    Put(12, 2147, 1387, blau);
    const QString datei = dir.filePath("Stadtplan.orbana.zip");
    ASSERT_EQ(KartensatzPaket::Exportieren(k, Frankfurt(), datei, nullptr), 2u);
    const QString neu = dir.filePath("anderswo/cache");
    EXPECT_EQ(KartensatzPaket::Entpacken(datei, neu, false, nullptr), 2u);
    EXPECT_EQ(ReadTextFile(neu + "/12/2146/1387.png"), rot);
    EXPECT_EQ(ReadTextFile(neu + "/12/2147/1387.png"), blau);
    // kept unless replacing is asked for
    ASSERT_TRUE(WriteTextFile(neu + "/12/2146/1387.png", PngTile(Qt::green)));
    EXPECT_EQ(KartensatzPaket::Entpacken(datei, neu, false, nullptr), 0u);
    EXPECT_EQ(ReadTextFile(neu + "/12/2146/1387.png"), PngTile(Qt::green));
    EXPECT_EQ(KartensatzPaket::Entpacken(datei, neu, true, nullptr), 2u);
    EXPECT_EQ(ReadTextFile(neu + "/12/2146/1387.png"), rot);
    EXPECT_EQ(QDir(neu + "/12/2146").entryList(QDir::Files | QDir::Hidden), QStringList({"1387.png"}));
}

// More than 65,535 entries need ZIP64; a cancel while writing leaves nothing.
TEST_F(Paket, SeventyThousandTilesRoundTripAndACancelLeavesNoFile) {
    // Hard links of a few pictures (a file takes at most 65,000 links on ext4).
    QStringList bilder;
    for (int i = 0; i < 4; ++i) {
        bilder << dir.filePath(QStringLiteral("bild%1.png").arg(i));
        ASSERT_TRUE(WriteTextFile(bilder.back(), PngTile(Qt::red)));
    }
    // 70,000 tiles of level 17: 280 columns of 250 rows.
    const int z = 17, x0 = 68000, y0 = 44000;
    for (int x = x0; x < x0 + 280; ++x) {
        const QString spalte = dir.filePath(QStringLiteral("lokal/%1/%2").arg(z).arg(x));
        QDir().mkpath(spalte);
        for (int y = y0; y < y0 + 250; ++y)
            ASSERT_EQ(::link(QFile::encodeName(bilder[x % 4]).constData(),
                             QFile::encodeName(spalte + QStringLiteral("/%1.png").arg(y)).constData()),
                      0);
    }
    const double n = std::ldexp(1.0, z);
    const auto pos = [n](double x, double y) {
        return TMapPosition{std::atan(std::sinh(M_PI * (1 - 2 * y / n))) * 180 / M_PI, x / n * 360 - 180};
    };
    KartensatzPaket::TAuswahl a;
    a.Pos1 = pos(x0 + 0.5, y0 + 0.5);
    a.Pos2 = pos(x0 + 279.5, y0 + 249.5);
    a.Zoom1 = a.Zoom2 = z;
    const QString datei = dir.filePath("Gross.orbana.zip");

    // The places are looked at, then the tiles found are written; a cancel while writing.
    KartensatzPaket::TStand zuletzt;
    bool schreibt = false;
    EXPECT_EQ(ErrorOf([&] {
                  KartensatzPaket::Exportieren(k, a, datei, [&](const KartensatzPaket::TStand& s) {
                      if (s.Schritt == KartensatzPaket::TStand::Schreiben && !schreibt) {
                          schreibt = true;
                          EXPECT_EQ(zuletzt.Tiles, zuletzt.TilesGesamt);
                          EXPECT_EQ(zuletzt.Gefunden, 70000u);
                          EXPECT_EQ(s.TilesGesamt, 70000u);
                      }
                      zuletzt = s;
                      return !(schreibt && s.Tiles > 1000);
                  });
              }),
              "Benutzerabbruch");
    EXPECT_TRUE(schreibt);
    EXPECT_EQ(QDir(dir.path()).entryList({"Gross*"}, QDir::Files | QDir::Hidden), QStringList());

    ASSERT_EQ(KartensatzPaket::Exportieren(k, a, datei, nullptr), 70000u);
    const KartensatzPaket::TInhalt inhalt = KartensatzPaket::Lesen(datei);
    EXPECT_EQ(inhalt.Tiles, 70000u);
    EXPECT_EQ(KartensatzPaket::Entpacken(datei, dir.filePath("neu"), false, nullptr), 70000u);
    EXPECT_EQ(
        ReadTextFile(dir.filePath(QStringLiteral("neu/%1/%2/%3.png").arg(z).arg(x0 + 279).arg(y0 + 249))),
        PngTile(Qt::red));
}

TEST_F(Paket, EntriesThatCouldWriteElsewhereAreRefused) {
    const std::pair<const char*, const char*> faelle[] = {
        {"/etc/x.png", "enthält einen absoluten Pfad"},
        {"tiles/../../x.png", "enthält \"..\""},
        {"C:/x.png", "enthält einen Laufwerksbuchstaben"},
        {"tiles\\12\\1\\1.png", "enthält einen umgekehrten Schrägstrich"},
    };
    for (const auto& [name, grund] : faelle) {
        SCOPED_TRACE(name);
        const QString datei = Zip({"kartensatz.xml", name});
        EXPECT_TRUE(ErrorOf([&] { KartensatzPaket::Lesen(datei); }).contains(grund))
            << ErrorOf([&] { KartensatzPaket::Lesen(datei); }).toStdString();
    }
    EXPECT_TRUE(
        ErrorOf([&] { KartensatzPaket::Lesen(Zip({"tiles/1/1/1.png"})); }).contains("keine Beschreibung"));
}

// Every package that is not what it claims gives its reason, and nothing is
// written into the folder.
TEST_F(Paket, BrokenAndForeignPackagesAreRefusedWithNothingWritten) {
    const QString gut = Gut();
    const struct {
        const char* fall;
        const char* code; // Python on e, or a keyword
        const char* grund;
    } faelle[] = {
        {"abgeschnitten", "halb", "die Datei ist unvollständig, ihr Ende fehlt"},
        {"keine ZIP-Datei", "text", "es ist keine ZIP-Datei"},
        {"ohne Beschreibung", "e = [x for x in e if x[0].filename != 'kartensatz.xml']",
         "es enthält keine Beschreibung \"kartensatz.xml\""},
        {"fremder Eintrag", "e.append([zipfile.ZipInfo('liesmich.txt'), b'x'])",
         "der Eintrag \"liesmich.txt\" gehört nicht in ein Kartensatz-Paket"},
        {"Beschreibung kein XML", "e[-1][1] = b'<orbana><maps>'", "ist kein gültiges XML"},
        {"Kartensatz fehlerhaft", "e[-1][1] = e[-1][1].replace(b'http://tiles.example.org/', b'kein Server')",
         "der Kartensatz ist fehlerhaft (Formatierung der Adresse des OSM-Servers fehlerhaft)"},
        {"mehr versprochen", "e[-1][1] = e[-1][1].replace(b'tiles=\"3\"', b'tiles=\"4\"')",
         "es enthält 3 Tiles mit"},
        {"Link",
         "i = zipfile.ZipInfo('tiles/12/2146/1389.png'); i.create_system = 3; "
         "i.external_attr = 0o120777 << 16; e.insert(0, [i, b'/etc/passwd'])",
         "der Eintrag \"tiles/12/2146/1389.png\" ist keine gewöhnliche Datei"},
        {"Gerät",
         "i = zipfile.ZipInfo('tiles/12/2146/1389.png'); i.create_system = 3; "
         "i.external_attr = 0o020666 << 16; e.insert(0, [i, b''])",
         "ist keine gewöhnliche Datei"},
        {"Tile außerhalb der Welt", "e.insert(0, [zipfile.ZipInfo('tiles/2/4/0.png'), b'x'])",
         "der Eintrag \"tiles/2/4/0.png\" ist kein Tile der Zoomstufen 0 bis 30"},
        {"Dateiname des Caches führt hinaus",
         "e[-1][1] = e[-1][1].replace(b'<cache>', b'<cache><dateiname>../../%d/%d/%d.png</dateiname>')",
         "läge außerhalb des Ordners"},
        {"beschädigtes Tile", "beschaedigt", "die Prüfsumme stimmt nicht, die Datei ist beschädigt"},
        {"kein Bild", "e[0][1] = b'<?xml version=\"1.0\"?>' + b' ' * (len(e[0][1]) - 21)",
         "(der Eintrag ist kein ganzes Bild: "},
        {"Bombe", "bombe", "(der Eintrag ist größer, als das Paket angibt)"},
        {"Steuerzeichen im Namen",
         "e[-1][1] = e[-1][1].replace(b'<name>Stadtplan</name>', b'<name>Stadt&#27;plan</name>')",
         "enthält das Zeichen U+001B"},
        {"Dateiname ohne Platzhalter",
         "e[-1][1] = e[-1][1].replace(b'<cache>', b'<cache><dateiname>orbana.xml</dateiname>')",
         "der Dateiname des Caches \"orbana.xml\" enthält nicht die drei Platzhalter"},
        {"doppelter Eintrag", "e.insert(1, [zipfile.ZipInfo(e[0][0].filename), e[0][1]])",
         "zwei Einträge haben denselben Namen"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.fall);
        QString datei;
        if (QString(f.code) == "halb") {
            datei = dir.filePath("halb.orbana.zip");
            QByteArray daten = ReadTextFile(gut);
            ASSERT_TRUE(WriteTextFile(datei, daten.left(daten.size() / 2)));
        } else if (QString(f.code) == "text") {
            datei = dir.filePath("text.orbana.zip");
            ASSERT_TRUE(WriteTextFile(datei, "Hallo"));
        } else if (QString(f.code) == "bombe") {
            // deflated, it claims 100 bytes everywhere but unpacks to 1 MB
            datei = dir.filePath("bombe.orbana.zip");
            const char* script = R"(
import re, struct, sys, zipfile
xml = zipfile.ZipFile(sys.argv[1]).read('kartensatz.xml').decode()
xml = re.sub(r'<paket [^>]*/>', '<paket tiles="1" zoomvon="12" zoombis="12" bytes="100"/>', xml)
T = 'tiles/12/2146/1387.png'
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('kartensatz.xml', xml)
    z.writestr(T, b'\x89PNG\r\n\x1a\n' + b'\0' * (1024 * 1024))
d = bytearray(open(sys.argv[2], 'rb').read())
for sig, off, noff, hdr in ((b'PK\x03\x04', 22, 26, 30), (b'PK\x01\x02', 24, 28, 46)):
    i = d.find(sig)
    while i >= 0:
        nl = struct.unpack_from('<H', d, i + noff)[0]
        if d[i + hdr:i + hdr + nl] == T.encode():
            struct.pack_into('<I', d, i + off, 100)
        i = d.find(sig, i + 4)
open(sys.argv[2], 'wb').write(d)
)";
            ASSERT_EQ(QProcess::execute("python3", {"-c", script, gut, datei}), 0);
        } else if (QString(f.code) == "beschaedigt") {
            // a byte inside the second tile's picture: the directory still fits
            datei = dir.filePath("beschaedigt.orbana.zip");
            QByteArray daten = ReadTextFile(gut);
            const qsizetype zweites = daten.indexOf("IHDR", daten.indexOf("IHDR") + 4);
            ASSERT_GT(zweites, 0);
            daten[zweites + 20] = char(daten[zweites + 20] ^ 0x55);
            ASSERT_TRUE(WriteTextFile(datei, daten));
        } else {
            datei = Umgebaut(gut, f.code);
        }
        const QString ordner = dir.filePath("ziel");
        const QString fehler = ErrorOf([&] { KartensatzPaket::Entpacken(datei, ordner, false, nullptr); });
        EXPECT_TRUE(fehler.contains(f.grund)) << fehler;
        EXPECT_TRUE(fehler.startsWith("Das ")) << fehler;
        // The damaged tile is the second: the first, whole, may stay; no part file does.
        const QStringList geschrieben = Alles(ordner);
        if (QString(f.code) == "beschaedigt")
            EXPECT_EQ(geschrieben, QStringList({"12", "12/2146", "12/2146/1387.png"}));
        else
            EXPECT_EQ(geschrieben, QStringList());
        QDir(ordner).removeRecursively();
    }
}

TEST_F(Paket, AnAreaWithoutTilesWritesNoPackage) {
    Put(12, 2146, 1387, "<html>");
    KartensatzPaket::TAuswahl a;
    a.Pos1 = {50.2, 8.5};
    a.Pos2 = {50.0, 8.8};
    a.Zoom1 = a.Zoom2 = 12;
    EXPECT_EQ(ErrorOf([&] { KartensatzPaket::Exportieren(k, a, dir.filePath("leer.orbana.zip"), nullptr); }),
              "Im lokalen Cache \"" + dir.filePath("lokal/") +
                  "\" gibt es im Ausschnitt auf den Zoomstufen 12 bis 12 keine Tiles; es wurde kein Paket "
                  "geschrieben.");
    EXPECT_FALSE(QFile::exists(dir.filePath("leer.orbana.zip")));
}

// A full disk while writing, a read-only one, a package larger than the free space.
TEST_F(Paket, AFullOrReadOnlyDiskLeavesNoPartialFile) {
    for (int y = 1380; y < 1390; ++y)
        Put(12, 2146, y, RauschenPng(30, quint32(y)));
    KartensatzPaket::TAuswahl a;
    a.Pos1 = {50.6, 8.5};
    a.Pos2 = {49.9, 8.8};
    a.Zoom1 = a.Zoom2 = 12;
    {
        TTmpfs voll(dir.filePath("voll"), 0, "size=128k");
        if (!voll.Da())
            GTEST_SKIP() << voll.Grund();
        const QString fehler =
            ErrorOf([&] { KartensatzPaket::Exportieren(k, a, dir.filePath("voll/P.orbana.zip"), nullptr); });
        // refused before the package is written
        EXPECT_TRUE(fehler.startsWith("Auf dem Datenträger von \"" + dir.filePath("voll") + "\" sind nur "))
            << fehler;
        EXPECT_TRUE(fehler.endsWith("; das Paket braucht etwa 382 KB. Es wurde kein Paket geschrieben."))
            << fehler;
        EXPECT_EQ(Alles(dir.filePath("voll")), QStringList());

        // the package fits elsewhere, but its tiles do not fit here
        const QString paket = dir.filePath("P.orbana.zip");
        ASSERT_EQ(KartensatzPaket::Exportieren(k, a, paket, nullptr), 10u);
        const QString zuGross =
            ErrorOf([&] { KartensatzPaket::Entpacken(paket, dir.filePath("voll/tiles"), false, nullptr); });
        EXPECT_TRUE(
            zuGross.startsWith("Auf dem Datenträger von \"" + dir.filePath("voll/tiles") + "\" sind nur "))
            << zuGross;
        EXPECT_EQ(Alles(dir.filePath("voll")), QStringList({"tiles"}));

        // small tiles: their bytes would fit, the blocks they take do not
        QDir(dir.filePath("lokal")).removeRecursively();
        for (int x = 2144; x < 2149; ++x)
            for (int y = 1380; y < 1388; ++y)
                Put(12, x, y, PngTile(QColor(x % 256, y % 256, 0)));
        const QString klein = dir.filePath("Klein.orbana.zip");
        ASSERT_EQ(KartensatzPaket::Exportieren(k, a, klein, nullptr), 40u);
        const KartensatzPaket::TInhalt inhalt = KartensatzPaket::Lesen(klein);
        ASSERT_LT(inhalt.Bytes, 64 * 1024);
        EXPECT_EQ(inhalt.Platzbedarf, 40 * 4096 + 5 * 4096);
        const QString bloecke =
            ErrorOf([&] { KartensatzPaket::Entpacken(klein, dir.filePath("voll/klein"), false, nullptr); });
        EXPECT_TRUE(bloecke.endsWith("; die Tiles des Pakets brauchen dort 184 KB.")) << bloecke;
        EXPECT_EQ(Alles(dir.filePath("voll")), QStringList({"klein", "tiles"}));
    }
    TTmpfs nurLesen(dir.filePath("ro"), MS_RDONLY, "size=1m");
    const QString fehler =
        ErrorOf([&] { KartensatzPaket::Exportieren(k, a, dir.filePath("ro/P.orbana.zip"), nullptr); });
    EXPECT_TRUE(fehler.contains("das Laufwerk ist schreibgeschützt")) << fehler;
}

TEST_F(Paket, APackageGoesNeitherIntoAMissingFolderNorIntoTheCacheItReads) {
    Put(12, 2146, 1387, PngTile(Qt::red));
    const struct {
        QString datei, meldung;
    } faelle[] = {
        {dir.filePath("fehlt/P.orbana.zip"), "Das Paket \"" + dir.filePath("fehlt/P.orbana.zip") +
                                                 "\" kann nicht angelegt werden: den Ordner \"" +
                                                 dir.filePath("fehlt") + "\" gibt es nicht."},
        {dir.filePath("lokal/12/2146/1387.png"), "Das Paket \"" + dir.filePath("lokal/12/2146/1387.png") +
                                                     "\" kann nicht im Cache \"" + dir.filePath("lokal/") +
                                                     "\" liegen, aus dem es seine Tiles nimmt."},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(ErrorOf([&] { KartensatzPaket::Exportieren(k, Frankfurt(), f.datei, nullptr); }),
                  f.meldung);
    }
    EXPECT_EQ(ReadTextFile(dir.filePath("lokal/12/2146/1387.png")), PngTile(Qt::red));
    EXPECT_EQ(Alles(dir.filePath("lokal")), QStringList({"12", "12/2146", "12/2146/1387.png"}));
}

// A cache whose file names have no extension: the entries take the picture's.
TEST_F(Paket, TilesWithoutAnExtensionGoInUnderTheirPicturesType) {
    k.SetCacheDateiname("%d/%d/%d");
    QDir().mkpath(dir.filePath("lokal/12/2146"));
    ASSERT_TRUE(WriteTextFile(dir.filePath("lokal/12/2146/1387"), PngTile(Qt::red)));
    const QString datei = dir.filePath("Ohne.orbana.zip");
    ASSERT_EQ(KartensatzPaket::Exportieren(k, Frankfurt(), datei, nullptr), 1u);
    QProcess unzip;
    unzip.start("unzip", {"-l", datei});
    ASSERT_TRUE(unzip.waitForFinished());
    EXPECT_TRUE(unzip.readAllStandardOutput().contains("tiles/12/2146/1387.png"));
    EXPECT_EQ(KartensatzPaket::Entpacken(datei, dir.filePath("neu"), false, nullptr), 1u);
    EXPECT_EQ(ReadTextFile(dir.filePath("neu/12/2146/1387")), PngTile(Qt::red));
}

} // namespace
