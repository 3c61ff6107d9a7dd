#include "config/mdlOrbanaKonfiguration.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "mapsets/TileDownloadList.h"
#include "transfer/CacheBuildJob.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

QStringList LayerNames(const TMapKonfiguration& k) {
    QStringList names;
    for (const auto& o : k.LayerStartOptions())
        names << o->Name + (o->ShowOnStart ? QStringLiteral("=1") : QStringLiteral("=0"));
    return names;
}

const QStringList kDefaultLayers = {"Einsatzstellen=0", "Einsatzmittel=0", "Objekte=0",
                                    "Wachen=0",         "Sperrungen=0",    "Hydranten=0"};

TEST(Konfiguration, ANewConfigurationOffersTheWholeWorldWithoutAProxy) {
    QTemporaryDir dir;
    TEnvGuard programDir("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
    TMapKonfiguration k;

    // The cache builder offers its one map set the whole world, levels 1 to
    // 18: 4 tiles at the first level; with no cache there is nothing to fill.
    ASSERT_EQ(k.Kartensaetze().size(), 1u);
    const TCacheBuildAuswahl a = TCacheBuildJob::Vorgabe(k, *k.Kartensaetze()[0]);
    EXPECT_EQ(a.Pos1.lat, -90);
    EXPECT_EQ(a.Pos1.lon, -180);
    EXPECT_EQ(a.Pos2.lat, 90);
    EXPECT_EQ(a.Pos2.lon, 180);
    EXPECT_EQ(a.Zoom1, 1);
    EXPECT_EQ(a.Zoom2, 18);
    EXPECT_EQ(CountTiles(a.Pos1, a.Pos2, a.Zoom1), 4u);
    EXPECT_FALSE(a.ServerAusInternet || a.LokalAusInternet || a.LokalVomServer);

    // The HTTP client is told to use no proxy and no proxy logon.
    TProxyConnectionInfo info{"proxy.alt", 3128, "alt", "alt", true};
    k.ApplyTo(info);
    EXPECT_EQ(info.ProxyServer, "");
    EXPECT_EQ(info.ProxyPort, 80);
    EXPECT_EQ(info.ProxyUsername, "");
    EXPECT_EQ(info.ProxyPassword, "");
    EXPECT_FALSE(info.BasicAuthentication);

    // The tactical symbols are looked for in images_taktik in the program folder.
    EXPECT_EQ(k.PfadTaktZeichen(), dir.path() + "/images_taktik/");
}

TEST(Konfiguration, ResetRestoresEveryValue) {
    TMapKonfiguration k;
    k.QuonServer = {"quon", "u", "p", 1};
    k.ProxyServer = {"proxy", "u", "p", 3128};
    k.SetZoomSuche(-1);
    k.SetShowCaption(false);
    k.DEFAULT = {1, 2, 3};
    k.AddOrUpdateLayerStartInformation("Eigene", true);
    k.AddOrUpdateLayerStartInformation("Wachen", true);
    k.Kartensaetze().push_back(std::make_unique<TMorlanMapKartensatz>());
    k.Reset();
    EXPECT_EQ(k.QuonServer.Server, "localhost");
    EXPECT_EQ(k.QuonServer.Username, "");
    EXPECT_EQ(k.ProxyServer.Server, "");
    EXPECT_EQ(k.ProxyServer.Port, 80);
    EXPECT_EQ(k.ZoomSuche(), 12);
    EXPECT_TRUE(k.ShowCaption());
    EXPECT_DOUBLE_EQ(k.DEFAULT.dLAT, 50.11);
    EXPECT_EQ(LayerNames(k), kDefaultLayers);
    EXPECT_EQ(k.Kartensaetze().size(), 1u);
}

TEST(Konfiguration, StartOptionsAreUpdatedInPlaceOrAppended) {
    TMapKonfiguration k;
    TLayerStartOptions* wachen = k.AddOrUpdateLayerStartInformation("Wachen", true);
    EXPECT_EQ(wachen, k.LayerStartOptions()[3].get());
    EXPECT_EQ(k.LayerStartOptions().size(), 6u);
    EXPECT_TRUE(wachen->ShowOnStart);

    // names compare with case
    TLayerStartOptions* lower = k.AddOrUpdateLayerStartInformation("wachen", false);
    EXPECT_EQ(k.LayerStartOptions().size(), 7u);
    EXPECT_EQ(lower, k.LayerStartOptions()[6].get());
    EXPECT_EQ(k.GetLayerStartOptionByName("wachen"), lower);
    EXPECT_EQ(k.GetLayerStartOptionByName("Wachen"), wachen);
    EXPECT_EQ(k.GetLayerStartOptionByName("WACHEN"), nullptr);
}

TEST(Konfiguration, StartOptionsAreDeletedByIndexAndByName) {
    TMapKonfiguration k;
    k.DeleteLayerStartInformation(0);
    EXPECT_EQ(k.LayerStartOptions().front()->Name, "Einsatzmittel");
    EXPECT_EQ(k.LayerStartOptions().size(), 5u);

    k.DeleteLayerStartInformation(QStringLiteral("Wachen"));
    EXPECT_EQ(LayerNames(k), QStringList({"Einsatzmittel=0", "Objekte=0", "Sperrungen=0", "Hydranten=0"}));

    EXPECT_EQ(ErrorOf([&] { k.DeleteLayerStartInformation(QStringLiteral("wachen")); }),
              "Layer \"wachen\" konnte nicht gelöscht werden.");
    EXPECT_EQ(k.LayerStartOptions().size(), 4u);
}

TEST(Konfiguration, FirstActiveMapSetAndLookupById) {
    TMapKonfiguration k;
    auto add = [&](int id, bool aktiv) {
        auto ks = std::make_unique<TMorlanMapKartensatz>();
        ks->SetID(id);
        ks->SetAktiv(aktiv);
        k.Kartensaetze().push_back(std::move(ks));
    };
    k.Kartensaetze().clear();
    EXPECT_EQ(k.GetFirstKartensatzID(), -1);
    add(4, false);
    add(5, false);
    EXPECT_EQ(k.GetFirstKartensatzID(), -1);
    add(7, true);
    add(8, true);
    EXPECT_EQ(k.GetFirstKartensatzID(), 7);
    EXPECT_EQ(k.GetKartensatzByID(5), k.Kartensaetze()[1].get());
    EXPECT_EQ(k.GetKartensatzByID(9), nullptr);
}

TEST(Konfiguration, ApplyToCopiesTheProxyAndSwitchesBasicAuthentication) {
    struct TCase {
        TServerKonfiguration proxy;
        bool basic;
    };
    const TCase cases[] = {
        {{"proxy.intern", "feuerwehr", "geheim", 3128}, true},
        {{"proxy.intern", "", "geheim", 8080}, false},
        {{"", "", "", 80}, false},
    };
    for (const TCase& c : cases) {
        TMapKonfiguration k;
        k.ProxyServer = c.proxy;
        TProxyConnectionInfo info;
        info.ProxyServer = "alt";
        k.ApplyTo(info);
        EXPECT_EQ(info.ProxyServer, c.proxy.Server);
        EXPECT_EQ(info.ProxyPort, c.proxy.Port);
        EXPECT_EQ(info.ProxyUsername, c.proxy.Username);
        EXPECT_EQ(info.ProxyPassword, c.proxy.Password);
        EXPECT_EQ(info.BasicAuthentication, c.basic);
    }
}

// A stand-in "convert" in a temporary folder that is the only entry on PATH.
class ImageMagickLookup : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // A "convert" running `skript`.
    QString Programm(const QByteArray& skript) {
        const QString exe = dir.path() + QStringLiteral("/convert");
        QFile::remove(exe);
        EXPECT_TRUE(WriteTextFile(exe, "#!/bin/sh\n" + skript));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return exe;
    }
    QString Fake(const QByteArray& versionLine) {
        return Programm("echo '" + versionLine + "'\necho 'Copyright: none'\n");
    }
};

TEST_F(ImageMagickLookup, NoInstallationOnThePath) {
    TEnvGuard path("PATH", dir.path().toUtf8());
    TMapKonfiguration k;
    EXPECT_TRUE(k.ImageMagickInfo().Version.isEmpty());
    EXPECT_TRUE(k.ImageMagickInfo().Path.isEmpty());
    EXPECT_EQ(k.ImageMagickInfo().ExeFile, "convert");
    EXPECT_EQ(ErrorOf([&] { k.ImageMagickInfoChecked(); }),
              "Es konnte keine ImageMagick-Installation gefunden werden.");
}

TEST_F(ImageMagickLookup, InstallationFoundWithItsVersion) {
    Fake("Version: ImageMagick 7.1.1-15 Q16-HDRI x86_64 21298 https://imagemagick.org");
    TEnvGuard path("PATH", dir.path().toUtf8());
    TMapKonfiguration k;
    EXPECT_EQ(k.ImageMagickInfo().Version, "7.1.1-15");
    EXPECT_EQ(k.ImageMagickInfo().Path, dir.path());
    const TImageMagickInfo checked = k.ImageMagickInfoChecked();
    EXPECT_EQ(checked.Path, dir.path());
    EXPECT_EQ(checked.ExeFile, "convert");

    // A changed program is asked again at the next reset.
    QFile::remove(dir.path() + "/convert");
    Fake("Version: ImageMagick 6.9.12-98 Q16 x86_64");
    QFile f(dir.path() + "/convert");
    f.open(QIODevice::ReadWrite);
    f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    f.close();
    k.Reset();
    EXPECT_EQ(k.ImageMagickInfo().Version, "6.9.12-98");
}

// Looked up when needed, a program removed since an earlier lookup is gone.
TEST_F(ImageMagickLookup, AProgramRemovedSinceAnEarlierLookupIsNoInstallation) {
    Fake("Version: ImageMagick 7.1.1-15 Q16");
    TEnvGuard path("PATH", dir.path().toUtf8());
    TMapKonfiguration k;
    EXPECT_EQ(k.ImageMagickInfoChecked().Version, "7.1.1-15");
    QFile::remove(dir.path() + "/convert");
    EXPECT_EQ(ErrorOf([&] { k.ImageMagickInfoChecked(); }),
              "Es konnte keine ImageMagick-Installation gefunden werden.");
}

// A "convert" that hangs is given up after its time, with what it started.
TEST_F(ImageMagickLookup, AConvertThatHangsIsEndedWithWhatItStarted) {
    const QString exe = Programm("/bin/sleep 60 &\necho $! > \"$0.kind\"\nwait\n");
    TEnvGuard path("PATH", dir.path().toUtf8());
    TMapKonfiguration k;
    EXPECT_TRUE(k.ImageMagickInfo().Version.isEmpty());
    const QByteArray kind = ReadTextFile(exe + ".kind").trimmed();
    ASSERT_FALSE(kind.isEmpty());
    // gone, or a zombie waiting for whoever adopted it
    EXPECT_TRUE(WaitUntil([&] {
        const QByteArray stat = ReadTextFile("/proc/" + QString::fromLatin1(kind) + "/stat");
        return stat.isEmpty() || stat.contains(") Z ");
    })) << "sleep " << kind.constData() << " still runs";
}

// Asking the program takes time: not when the model is made or reset, and once per program.
TEST_F(ImageMagickLookup, TheProgramIsAskedOnFirstNeedAndOnce) {
    const QString exe = Programm("echo x >> \"$0.gefragt\"\necho 'Version: ImageMagick 7.1.1-15 Q16'\n");
    TEnvGuard path("PATH", dir.path().toUtf8());
    TMapKonfiguration k;
    k.Reset();
    EXPECT_FALSE(QFileInfo::exists(exe + ".gefragt"));
    EXPECT_EQ(k.ImageMagickInfo().Version, "7.1.1-15");
    k.Reset();
    EXPECT_EQ(TMapKonfiguration().ImageMagickInfoChecked().Version, "7.1.1-15");
    EXPECT_EQ(ReadTextFile(exe + ".gefragt"), "x\n");
}

TEST_F(ImageMagickLookup, AnotherProgramNamedConvertIsNoInstallation) {
    Fake("convert: some other tool 1.0");
    TEnvGuard path("PATH", dir.path().toUtf8());
    TMapKonfiguration k;
    EXPECT_TRUE(k.ImageMagickInfo().Version.isEmpty());
    EXPECT_EQ(ErrorOf([&] { k.ImageMagickInfoChecked(); }),
              "Es konnte keine ImageMagick-Installation gefunden werden.");
}

} // namespace
