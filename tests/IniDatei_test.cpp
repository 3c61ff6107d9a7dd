#include "base/IniDatei.h"

#include "TestSupport.h"

namespace {

TEST(IniDatei, SectionsAndKeysAreFoundWithoutCaseAndTheFirstCounts) {
    const TIniDatei ini = TIniDatei::FromBytes("vorher=ohne Sektion\n"
                                               "[Karte]\nShowZoom=15\nshowzoom=16\n"
                                               "[KARTE]\nDefaultZoom=9\n"
                                               "[ Proxy ]\n  Server  =  proxy.local  \nkeinGleich\n;Port=1\n");
    EXPECT_EQ(ini.ReadString("karte", "SHOWZOOM", "d"), "15");
    EXPECT_EQ(ini.ReadString("Karte", "DefaultZoom", "d"), "d"); // only the first section counts
    EXPECT_EQ(ini.ReadString("Proxy", "Server", "d"), "proxy.local");
    EXPECT_EQ(ini.ReadString("Proxy", "keinGleich", "d"), "d");
    EXPECT_EQ(ini.ReadString("Proxy", ";Port", "d"), "d");
    EXPECT_EQ(ini.ReadString("", "vorher", "d"), "d");
    EXPECT_EQ(ini.ReadString("Fehlt", "x", "d"), "d");
}

TEST(IniDatei, ValuesLoseBlanksAndOnePairOfQuotes) {
    const QByteArray lang = QByteArray(3000, 'x');
    const TIniDatei ini = TIniDatei::FromBytes("[S]\na=\"  mit Blanks  \"\nb='x'\nc=\"\"x\"\"\nd=\"offen\n"
                                               "e=\ng=a=b\nlang=" + lang + "\n");
    EXPECT_EQ(ini.ReadString("S", "a", "d"), "  mit Blanks  ");
    EXPECT_EQ(ini.ReadString("S", "b", "d"), "x");
    EXPECT_EQ(ini.ReadString("S", "c", "d"), "\"x\"");
    EXPECT_EQ(ini.ReadString("S", "d", "d"), "\"offen");
    EXPECT_EQ(ini.ReadString("S", "e", "d"), ""); // present but empty: no default
    EXPECT_EQ(ini.ReadString("S", "g", "d"), "a=b");
    EXPECT_EQ(ini.ReadString("S", "lang", "d").size(), 2047);
}

TEST(IniDatei, IntegersFlagsAndReals) {
    const TIniDatei ini = TIniDatei::FromBytes(
        "[S]\ndez=2200\nneg=-5\nhex=0x1F\nhexgross=0X10\nkurz=0x\nhexbad=0xZZ\ntext=abc\nleer=\nreal=1.5\n"
        "an=1\naus=0\nzwei=2\nwort=true\nkomma=50,1\npunkt=8.7\n");
    struct TCase {
        const char* key;
        int expected;
    };
    const TCase ints[] = {{"dez", 2200}, {"neg", -5}, {"hex", 31},   {"hexgross", 16},    {"kurz", 7},
                          {"hexbad", 7}, {"text", 7}, {"leer", 7},   {"real", 7},    {"fehlt", 7}};
    for (const TCase& c : ints)
        EXPECT_EQ(ini.ReadInteger("S", c.key, 7), c.expected) << c.key;
    EXPECT_TRUE(ini.ReadBool("S", "an", false));
    EXPECT_FALSE(ini.ReadBool("S", "aus", true));
    EXPECT_TRUE(ini.ReadBool("S", "zwei", false));
    EXPECT_TRUE(ini.ReadBool("S", "wort", true)); // unreadable: the default
    EXPECT_FALSE(ini.ReadBool("S", "wort", false));
    {
        TLocaleGuard de(QLocale::German, QLocale::Germany);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "komma", 1), 50.1);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "punkt", 1), 1);
    }
    TLocaleGuard en(QLocale::English, QLocale::UnitedStates);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "komma", 1), 1);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "punkt", 1), 8.7);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "leer", 1), 1);
}

TEST(IniDatei, GermanWindowsFilesKeepTheirUmlauts) {
    const QString expected = QString::fromUtf8("Jürgen Größe €");
    struct TCase {
        const char* what;
        QByteArray bytes;
    };
    const QByteArray utf8 = "[S]\r\nk=" + expected.toUtf8() + "\r\n";
    QByteArray utf16le("\xFF\xFE", 2);
    for (QChar c : QString("[S]\r\nk=" + expected + "\r\n")) {
        utf16le.append(char(c.unicode() & 0xFF));
        utf16le.append(char(c.unicode() >> 8));
    }
    QByteArray utf16be("\xFE\xFF", 2);
    for (QChar c : QString("[S]\nk=" + expected + "\n")) {
        utf16be.append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() & 0xFF));
    }
    const TCase cases[] = {
        {"utf-8", utf8},
        {"utf-8 with BOM", "\xEF\xBB\xBF" + utf8},
        {"utf-16le", utf16le},
        {"utf-16be", utf16be},
        {"windows-1252", "[S]\r\nk=J\xFCrgen Gr\xF6\xDF" "e \x80\r\n"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TIniDatei::FromBytes(c.bytes).ReadString("S", "k", "d"), expected) << c.what;
}

TEST(IniDatei, BinaryOrBrokenFilesGiveDefaults) {
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 131 + 7) % 256));
    const TIniDatei ini = TIniDatei::FromBytes(binary);
    EXPECT_EQ(ini.ReadString("QuonServer", "Host", "localhost"), "localhost");
    EXPECT_EQ(TIniDatei::FromBytes("[[[\n]]]\n[\n=\n[S\nk=v").ReadString("S", "k", "d"), "d");
    EXPECT_EQ(TIniDatei::FromBytes(QByteArray("[S]\nk=a\0b\n", 10)).ReadString("S", "k", "d").size(), 3);
}

TEST(IniDatei, AFileThatCannotBeReadRaisesWithAGermanReason) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("ordner.ini"));
    const std::pair<QString, QString> cases[] = {
        {dir.filePath("fehlt.ini"), "die Datei oder der Ordner existiert nicht"},
        {dir.filePath("ordner.ini"), "an dieser Stelle liegt ein Ordner"},
    };
    for (const auto& [file, reason] : cases)
        EXPECT_EQ(ErrorOf([&] { TIniDatei ini(file); }),
                  "Die Konfigurationsdatei \"" + file + "\" konnte nicht gelesen werden (" + reason + ").");
}

} // namespace
