#include "mapsets/mdlKartensatz.h"

#include "config/mdlOrbanaKonfiguration.h"
#include "TestSupport.h"

#include <QDir>
#include <unistd.h>

namespace {

class CacheFolders : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Sub(const QString& name) { return dir.path() + "/" + name; }
};

TEST_F(CacheFolders, LocalFolderIsCreatedAndWriteTested) {
    TMorlanMapKartensatz k;
    k.SetCacheLokal(Sub("neu/tiefer"));
    EXPECT_EQ(ErrorOf([&] { k.CheckFolderCacheLokal(); }), "<kein Fehler>");
    EXPECT_TRUE(QFileInfo(Sub("neu/tiefer")).isDir());
    EXPECT_TRUE(QDir(Sub("neu/tiefer")).isEmpty()); // no test.orbana left
    // an existing test file is truncated and removed too
    ASSERT_TRUE(WriteTextFile(Sub("neu/tiefer/test.orbana"), "alt"));
    EXPECT_EQ(ErrorOf([&] { k.CheckFolderCacheLokal(); }), "<kein Fehler>");
    EXPECT_FALSE(QFile::exists(Sub("neu/tiefer/test.orbana")));
}

TEST_F(CacheFolders, SwitchesAndMissingFolders) {
    TMorlanMapKartensatz k;
    EXPECT_EQ(ErrorOf([&] { k.CheckFolderCacheLokal(); }), "Lokales Cache-Verzeichnis nicht definiert.");
    EXPECT_EQ(ErrorOf([&] { k.CheckFolderCacheServer(); }), "Server-Cache-Verzeichnis nicht definiert.");
    EXPECT_EQ(ErrorOf([&] { k.CheckFolder(); }), "Lokales Cache-Verzeichnis nicht definiert.");

    k.SetForceOfflineCacheLokal(true);
    k.SetCacheLokal(Sub("gibtsnicht"));
    k.SetForceOfflineCacheServer(true);
    k.SetCacheServer(Sub("auchnicht"));
    EXPECT_EQ(ErrorOf([&] { k.CheckFolder(); }), "<kein Fehler>");
    EXPECT_FALSE(QFileInfo::exists(Sub("gibtsnicht")));

    k.SetForceOfflineCacheServer(false);
    EXPECT_EQ(ErrorOf([&] { k.CheckFolderCacheServer(); }),
              "Server-Cache-Verzeichnis \"" + Sub("auchnicht/") + "\" kann nicht gefunden werden.");
    EXPECT_FALSE(QFileInfo::exists(Sub("auchnicht"))); // never created
    QDir().mkpath(Sub("auchnicht"));
    EXPECT_EQ(ErrorOf([&] { k.CheckFolderCacheServer(); }), "<kein Fehler>");
}

TEST_F(CacheFolders, AFileWhereTheFolderShouldBe) {
    ASSERT_TRUE(WriteTextFile(Sub("datei"), "x"));
    TMorlanMapKartensatz k;
    // the message names the file in the way, whether it stands for the folder or a parent
    const QString imWeg = "Wo der Ordner \"" + Sub("datei") + "\" sein soll, liegt eine Datei.";
    for (const QString& folder : {Sub("datei/cache"), Sub("datei")}) {
        k.SetCacheLokal(folder);
        EXPECT_EQ(ErrorOf([&] { k.CheckFolderCacheLokal(); }),
                  "Lokales Cache-Verzeichnis \"" + folder + "/\" kann nicht angelegt werden.\r\n" + imWeg +
                      "\r\nBitte prüfen Sie, ob Sie ausreichend Rechte am Verzeichnis haben.");
        k.SetCacheServer(folder);
        EXPECT_EQ(ErrorOf([&] { k.CheckFolderCacheServer(); }),
                  "Server-Cache-Verzeichnis \"" + folder + "/\" kann nicht gefunden werden.\r\n" + imWeg);
    }
    // a folder that is only missing says no more than that
    k.SetCacheServer(Sub("fehlt"));
    EXPECT_EQ(ErrorOf([&] { k.CheckFolderCacheServer(); }),
              "Server-Cache-Verzeichnis \"" + Sub("fehlt/") + "\" kann nicht gefunden werden.");
}

TEST_F(CacheFolders, AReadOnlyFolderCannotBeWritten) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions; the unprivileged run checks this";
    QDir().mkpath(Sub("nurlesen"));
    QFile::setPermissions(Sub("nurlesen"), QFile::ReadOwner | QFile::ExeOwner);
    TMorlanMapKartensatz k;
    k.SetCacheLokal(Sub("nurlesen"));
    const QString err = ErrorOf([&] { k.CheckFolderCacheLokal(); });
    QFile::setPermissions(Sub("nurlesen"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(err, "Lokales Cache-Verzeichnis \"" + Sub("nurlesen/") + "\" kann nicht geschrieben werden.");

    // a folder that cannot be created below a read-only parent
    QFile::setPermissions(Sub("nurlesen"), QFile::ReadOwner | QFile::ExeOwner);
    k.SetCacheLokal(Sub("nurlesen/neu"));
    const QString create = ErrorOf([&] { k.CheckFolderCacheLokal(); });
    QFile::setPermissions(Sub("nurlesen"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(create, "Lokales Cache-Verzeichnis \"" + Sub("nurlesen/neu/") +
                          "\" kann nicht angelegt werden.\r\nKeine Berechtigung\r\n"
                          "Bitte prüfen Sie, ob Sie ausreichend Rechte am Verzeichnis haben.");
}

// A relative cache folder belongs to the installation: a scheduled run
// started from another folder must fill the same cache as the window.
TEST_F(CacheFolders, RelativeFoldersResolveAgainstTheProgramFolder) {
    QTemporaryDir elsewhere;
    TEnvGuard env("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    TMorlanMapKartensatz k;
    const QString lokalEmpty = k.GetCachePathAbsLokal();
    k.SetCacheLokal("karten/../cache");
    k.SetCacheServer("/srv/./kartencache");
    const QString lokal = k.GetCachePathAbsLokal();
    const QString server = k.GetCachePathAbsServer();
    QDir::setCurrent(old);
    EXPECT_EQ(lokalEmpty, "");
    EXPECT_EQ(lokal, dir.path() + "/cache/");
    EXPECT_EQ(server, "/srv/kartencache/");
    EXPECT_EQ(k.CacheLokal(), "karten/../cache/"); // the stored text stays
}

TEST_F(CacheFolders, PruefeKartensaetzeStopsAtTheFirstFault) {
    TMapKonfiguration konfig;
    konfig.Kartensaetze().clear();
    auto add = [&](bool aktiv, const QString& lokal) {
        auto k = std::make_unique<TMorlanMapKartensatz>();
        k->SetID(int(konfig.Kartensaetze().size()));
        k->SetAktiv(aktiv);
        k->SetCacheLokal(lokal);
        k->SetForceOfflineCacheServer(true);
        konfig.Kartensaetze().push_back(std::move(k));
    };
    ASSERT_TRUE(WriteTextFile(Sub("datei"), "x"));
    add(false, Sub("datei/x"));  // inactive: skipped
    add(true, Sub("eins"));
    EXPECT_EQ(ErrorOf([&] { konfig.PruefeKartensaetze(); }), "<kein Fehler>");
    EXPECT_TRUE(QFileInfo(Sub("eins")).isDir());
    add(true, "");
    add(true, Sub("zwei"));
    konfig.Kartensaetze()[2]->SetID(-1);
    EXPECT_EQ(ErrorOf([&] { konfig.PruefeKartensaetze(); }), "Datenfehler ID unbekannt");
    konfig.Kartensaetze()[2]->SetID(2);
    EXPECT_EQ(ErrorOf([&] { konfig.PruefeKartensaetze(); }), "Lokales Cache-Verzeichnis nicht definiert.");
    EXPECT_FALSE(QFileInfo::exists(Sub("zwei")));
}

} // namespace
