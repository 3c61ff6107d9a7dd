#include "base/mdlUniversal_Dateisystem.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>

namespace {

constexpr TPathStyle W = TPathStyle::Windows;
constexpr TPathStyle P = TPathStyle::Posix;

struct TCase {
    TPathStyle style;
    const char* a;
    const char* b;
    const char* expected;
};

TEST(PathFunctions, CleanPathCollapsesPairsAndKeepsNetworkPrefix) {
    const TCase cases[] = {
        {W, R"(C:\Prog\\orbana.xml)", "", R"(C:\Prog\orbana.xml)"},
        {W, R"(\\server\share\\karten)", "", R"(\\server\share\karten)"},
        {W, R"(C:\a\\\b)", "", R"(C:\a\\b)"}, // pairs do not overlap
        {W, R"(C:\a\b)", "", R"(C:\a\b)"},
        {W, "", "", ""},
        {P, "/opt//orbana//orbana.xml", "", "/opt/orbana/orbana.xml"},
        {P, "//server//share", "", "//server/share"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CleanPath(QString::fromUtf8(c.a), c.style), QString::fromUtf8(c.expected)) << c.a;
}

TEST(PathFunctions, CombinePathJoinsWithOneDelimiter) {
    const TCase cases[] = {
        {W, R"(C:\Prog\)", "orbana.xml", R"(C:\Prog\orbana.xml)"},
        {W, R"(C:\Prog)", "orbana.xml", R"(C:\Prog\orbana.xml)"},
        {W, R"(\\srv\share\)", "x", R"(\\srv\share\x)"},
        {P, "/opt/prog/", "orbana.xml", "/opt/prog/orbana.xml"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CombinePath(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.style),
                  QString::fromUtf8(c.expected))
            << c.a << " + " << c.b;
}

TEST(PathFunctions, GetAbsDirExpandsRelativeFoldersAgainstTheWorkingFolder) {
    // {style, path, working folder, expected}
    const TCase cases[] = {
        {W, "images_taktik", R"(D:\Arbeit)", R"(D:\Arbeit\images_taktik\)"},
        {W, R"(C:\Zeichen)", R"(D:\Arbeit)", R"(C:\Zeichen\)"},
        {W, R"(C:\Zeichen\)", R"(D:\Arbeit)", R"(C:\Zeichen\)"},
        {W, R"(..\Zeichen)", R"(D:\Arbeit\Sub)", R"(D:\Arbeit\Zeichen\)"},
        {W, R"(.\a\..\b)", R"(D:\Arbeit\)", R"(D:\Arbeit\b\)"},
        {W, R"(..\..\..\x)", R"(D:\Arbeit)", R"(D:\x\)"},
        {W, "", R"(D:\Arbeit)", R"(D:\Arbeit\)"},
        {W, R"(\\server\share\karten)", R"(D:\Arbeit)", R"(\\server\share\karten\)"},
        {W, R"(\Zeichen)", R"(D:\Arbeit)", R"(\Zeichen\)"},
        {P, "images_taktik", "/opt/orbana", "/opt/orbana/images_taktik/"},
        {P, "./a/../b", "/opt/orbana/", "/opt/orbana/b/"},
        {P, "/srv/zeichen", "/opt/orbana", "/srv/zeichen/"},
        {P, "", "/opt/orbana", "/opt/orbana/"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(GetAbsDir(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.style), QString::fromUtf8(c.expected))
            << c.a << " in " << c.b;
}

TEST(PathFunctions, GetAbsDirOfTheHostUsesTheCurrentFolder) {
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString abs = GetAbsDir(QStringLiteral("images_taktik"));
    QDir::setCurrent(old);
    EXPECT_EQ(abs, QDir::toNativeSeparators(QDir(dir.path()).canonicalPath()) + PathDelim() +
                       QStringLiteral("images_taktik") + PathDelim());
}

TEST(PathFunctions, RelativeFormAgainstTheProgramFolder) {
    // {style, base, path, expected}
    const TCase cases[] = {
        {W, R"(C:\Prog\)", R"(C:\Prog\images_taktik\)", R"(images_taktik\)"},
        {W, R"(C:\Prog\)", R"(C:\Daten\Zeichen\)", R"(..\Daten\Zeichen\)"},
        {W, R"(C:\Prog\)", R"(D:\Zeichen\)", R"(D:\Zeichen\)"},
        {W, R"(c:\prog\)", R"(C:\PROG\Bilder\)", R"(Bilder\)"},
        {W, R"(C:\Prog\)", R"(C:\Prog\sub\datei.txt)", R"(sub\datei.txt)"},
        {W, R"(\\srv\share\Prog\)", R"(\\SRV\share\Prog\z\)", R"(z\)"},
        {W, R"(\\srv\share\Prog\)", R"(\\other\share\z\)", R"(\\other\share\z\)"},
        {W, R"(C:\Prog\)", R"(images_taktik\)", R"(images_taktik\)"},
        {P, "/opt/prog/", "/opt/prog/images_taktik/", "images_taktik/"},
        {P, "/opt/prog/", "/srv/zeichen/", "../../srv/zeichen/"},
        // POSIX folder names differ by case
        {P, "/opt/Prog/", "/opt/prog/x/", "../prog/x/"},
        {P, "/opt/prog/", "images_taktik/", "images_taktik/"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ExtractRelativePath(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.style),
                  QString::fromUtf8(c.expected))
            << c.b << " from " << c.a;
}

TEST(PathFunctions, ProgramFolderComesFromTheEnvironmentWhenSet) {
    QTemporaryDir dir;
    {
        TEnvGuard env("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        EXPECT_EQ(GetAppDir(), dir.path() + '/');
        EXPECT_EQ(GetAppFile(QStringLiteral("orbana.xml")), dir.path() + QStringLiteral("/orbana.xml"));
    }
    {
        TEnvGuard env("ORBANA_PROGRAM_DIR", (dir.path() + '/').toUtf8());
        EXPECT_EQ(GetAppDir(), dir.path() + '/');
    }
    TEnvGuard env("ORBANA_PROGRAM_DIR", std::nullopt);
    EXPECT_EQ(GetAppDir(), QCoreApplication::applicationDirPath() + '/');
}

TEST(PathFunctions, FixedNamesAreFoundWithoutRegardToCase) {
    QTemporaryDir dir;
    TEnvGuard env("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
    const QString d = dir.path() + '/';

    // nothing there: the name as written
    EXPECT_EQ(GetAppFile(QStringLiteral("Orbana.ini")), d + QStringLiteral("Orbana.ini"));

    ASSERT_TRUE(WriteTextFile(d + QStringLiteral("Orbana.xml"), "x"));
    EXPECT_EQ(GetAppFile(QStringLiteral("orbana.xml")), d + QStringLiteral("Orbana.xml"));

    ASSERT_TRUE(WriteTextFile(d + QStringLiteral("orbana.xml"), "y"));
    EXPECT_EQ(GetAppFile(QStringLiteral("orbana.xml")), d + QStringLiteral("orbana.xml")); // exact wins

    ASSERT_TRUE(WriteTextFile(d + QStringLiteral("ORBANA.INI.OLD"), "z"));
    EXPECT_EQ(GetAppFile(QStringLiteral("Orbana.ini.old")), d + QStringLiteral("ORBANA.INI.OLD"));
}

} // namespace
