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

// A stored relative folder belongs to the installation, wherever the editor was started.
TEST(PathFunctions, GetAbsDirOfTheHostUsesTheProgramFolder) {
    QTemporaryDir program;
    QTemporaryDir elsewhere;
    TEnvGuard env("ORBANA_PROGRAM_DIR", program.path().toUtf8());
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const QString abs = GetAbsDir(QStringLiteral("images_taktik"));
    const QString up = GetAbsDir(QStringLiteral("../zeichen"));
    QDir::setCurrent(old);
    EXPECT_EQ(abs, program.path() + QStringLiteral("/images_taktik/"));
    EXPECT_EQ(up, QDir::cleanPath(program.path() + QStringLiteral("/../zeichen")) + '/');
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

// Folders of the viewer's files come from Windows: such a text keeps its
// backslashes and counts as absolute on every host.
TEST(PathFunctions, WindowsFolderTextKeepsItsFormOnEveryHost) {
    // {style, path, unused, expected with a trailing delimiter}
    const TCase trailing[] = {
        {P, R"(C:\Orbana\images_taktik\)", "", R"(C:\Orbana\images_taktik\)"},
        {P, R"(C:\Karten\osm)", "", R"(C:\Karten\osm\)"},
        {P, R"(\\srv\karten)", "", R"(\\srv\karten\)"},
        {P, R"(zeichen\taktisch)", "", R"(zeichen\taktisch\)"},
        {P, "C:", "", R"(C:\)"},
        {P, "C:/Karten", "", "C:/Karten/"},
        {P, "/opt/orbana", "", "/opt/orbana/"},
        {P, "images_taktik", "", "images_taktik/"},
        {P, R"(/srv/a\b/c)", "", "/srv/a\\b/c/"},
        {W, R"(C:\Karten)", "", R"(C:\Karten\)"},
        {W, "C:/Karten/", "", "C:/Karten/"},
        {W, "", "", R"(\)"},
    };
    for (const TCase& c : trailing) {
        const QString path = QString::fromUtf8(c.a);
        EXPECT_EQ(IncludeTrailingDelimiter(path, c.style), QString::fromUtf8(c.expected)) << c.a;
    }

    // {style, path, "r" when relative}
    const TCase relative[] = {
        {P, R"(C:\Orbana)", "", ""}, {P, "C:/Orbana", "", ""},     {P, R"(\\srv\share)", "", ""},
        {P, "c:", "", ""},             {P, "/opt", "", ""},         {P, "images_taktik", "", "r"},
        {P, "", "", "r"},              {P, "C:zeichen", "", "r"},   {P, R"(1:\x)", "", "r"},
        {P, R"(\x)", "", "r"},        {W, R"(\x)", "", ""},       {W, "C:x", "", ""},
        {W, "x", "", "r"},
    };
    for (const TCase& c : relative)
        EXPECT_EQ(IsRelativePath(QString::fromUtf8(c.a), c.style), *c.expected == 'r') << c.a;

    // {style, path, working folder, expected}
    const TCase absolute[] = {
        {P, R"(C:\Orbana\images_taktik\)", "/opt/orbana", R"(C:\Orbana\images_taktik\)"},
        {P, R"(\\srv\karten)", "/opt/orbana", R"(\\srv\karten\)"},
        {P, "C:/Zeichen", "/opt/orbana", "C:/Zeichen/"},
        {P, R"(zeichen\taktisch)", "/opt/orbana", R"(/opt/orbana/zeichen\taktisch\)"},
    };
    for (const TCase& c : absolute) {
        EXPECT_EQ(GetAbsDir(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.style),
                  QString::fromUtf8(c.expected))
            << c.a;
    }

    // {style, a, b, expected}
    const TCase combined[] = {
        {P, R"(C:\Orbana\)", "orbana.xml", R"(C:\Orbana\orbana.xml)"},
        {P, R"(C:\Orbana)", "orbana.xml", R"(C:\Orbana\orbana.xml)"},
        {P, R"(\\srv\share)", "x", R"(\\srv\share\x)"},
        {P, "/opt/orbana", "orbana.xml", "/opt/orbana/orbana.xml"},
    };
    for (const TCase& c : combined)
        EXPECT_EQ(CombinePath(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.style),
                  QString::fromUtf8(c.expected))
            << c.a;
}

// The form the folder of the tactical symbols is written in: inside the
// program folder relative, anywhere else absolute as it is.
TEST(PathFunctions, InnerRelativeFormKeepsFoldersElsewhereAbsolute) {
    // {style, base, path, expected}
    const TCase cases[] = {
        {W, R"(C:\Prog\)", R"(C:\Prog\images_taktik\)", R"(images_taktik\)"},
        {W, R"(c:\prog\)", R"(C:\PROG\Bilder\x\)", R"(Bilder\x\)"},
        {W, R"(C:\Prog\)", R"(C:\Daten\Zeichen\)", R"(C:\Daten\Zeichen\)"},
        {W, R"(C:\Prog\)", R"(D:\Zeichen\)", R"(D:\Zeichen\)"},
        {W, R"(C:\Prog\)", R"(C:\Prog\)", R"(C:\Prog\)"},
        {W, R"(C:\Prog\)", R"(zeichen\)", R"(zeichen\)"},
        {P, "/opt/prog/", "/opt/prog/images_taktik/", "images_taktik/"},
        {P, "/opt/prog/", "/srv/orbana/zeichen/", "/srv/orbana/zeichen/"},
        {P, "/opt/prog/", "/opt/prog/", "/opt/prog/"},
        {P, "/opt/prog/", "/opt/programm/", "/opt/programm/"},
        {P, "/opt/prog/", "/opt/prog/../x/", "/opt/prog/../x/"},
        {P, "/opt/prog/", R"(C:\Orbana\images_taktik\)", R"(C:\Orbana\images_taktik\)"},
        {P, "/opt/prog/", R"(\\srv\zeichen\)", R"(\\srv\zeichen\)"},
        {P, "/opt/prog/", "../zeichen/", "../zeichen/"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ExtractInnerRelativePath(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.style),
                  QString::fromUtf8(c.expected))
            << c.b << " from " << c.a;
}

} // namespace
