#include "base/mdlXmlHelper.h"

#include "base/mdlUniversal_XMLhelper.h"
#include "TestSupport.h"

#include <QLibraryInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTranslator>

namespace {

// Documents read from and written to real files in a temporary folder.
class XmlDatei : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString File() const { return dir.filePath(QStringLiteral("orbana.xml")); }

    // The message of loading `content`, or "<kein Fehler>".
    QString LoadError(const QByteArray& content) {
        EXPECT_TRUE(WriteTextFile(File(), content));
        TXmlDatei d;
        return ErrorOf([&] { LoadXmlFile(File(), d); });
    }
};

QByteArray Latin1(const char* utf8) { return QString::fromUtf8(utf8).toLatin1(); }

QByteArray Utf16Le(const char* utf8) {
    QStringEncoder e(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return e.encode(QString::fromUtf8(utf8));
}

TEST_F(XmlDatei, EntitiesOfTheDocumentTypeAreRefusedWithTheirNameAndLine) {
    struct TCase {
        QByteArray content;
        const char* entity;
        int line;
    };
    const QByteArray dtd = "<!DOCTYPE Orbana [<!ENTITY srv \"quon.intern\"><!ENTITY ext SYSTEM \"/etc/hostname\">]>\n";
    QByteArray laughs = "<!DOCTYPE Orbana [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaa\"><!ENTITY b \"";
    for (int i = 0; i < 200; ++i)
        laughs += "&a;";
    laughs += "\">]>\n<Orbana>\n<x>&b;</x></Orbana>";
    const TCase cases[] = {
        {dtd + "<Orbana>\n  <konfiguration><quonserver>\n    <name>&srv;</name>\n"
               "</quonserver></konfiguration></Orbana>",
         "srv", 4},
        {dtd + "<Orbana>\n<name>Server &amp; &lt;\n&ext;</name></Orbana>", "ext", 4},
        {dtd + "<Orbana version=\"4.7\">\n<x\n  a=\"1\"\n  b=\"v &srv;\"/></Orbana>", "srv", 5},
        // an entity of an external subset that is never read
        {"<!DOCTYPE Orbana SYSTEM \"orbana.dtd\">\n<Orbana>&fremd;</Orbana>", "fremd", 2},
        {Latin1("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n") + Latin1(dtd.constData()) +
             Latin1("<Orbana>\n<a>ÄÖÜ äöü ß</a>\n<b>&srv;</b></Orbana>"),
         "srv", 5},
        {Utf16Le("<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<!DOCTYPE Orbana [<!ENTITY srv \"q\">]>\n<Orbana>\n"
                 "<a>€</a><b>&srv;</b></Orbana>"),
         "srv", 4},
        {laughs, "b", 3},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(LoadError(c.content),
                  QStringLiteral("Die Datei \"%1\" verwendet in Zeile %2 die Entität \"&%3;\" aus der "
                                 "Dokumenttyp-Deklaration. Solche Entitäten werden nicht unterstützt: bitte "
                                 "ersetzen Sie \"&%3;\" durch den gemeinten Text.")
                      .arg(File())
                      .arg(c.line)
                      .arg(QLatin1String(c.entity)))
            << c.content.toStdString();
    }

    // Declared but unused, and an escaped "&" in front of the name: nothing to refuse.
    ASSERT_TRUE(WriteTextFile(File(), dtd + "<Orbana><name>&amp;srv;</name><![CDATA[&srv;]]></Orbana>"));
    TXmlDatei d;
    LoadXmlFile(File(), d);
    EXPECT_EQ(GetNodeText(d.Doc.child("Orbana"), {"name"}, ""), "&srv;");
    EXPECT_EQ(FormatXml(d), dtd + "<Orbana><name>&amp;srv;</name><![CDATA[&srv;]]></Orbana>\n");
}

// A value must come back as the same characters after a save, also inside
// CDATA, where character references mean nothing, and also when it holds "]]>".
TEST_F(XmlDatei, CdataValuesReadBackExactlyInEveryEncoding) {
    const QString values[] = {QString::fromUtf8("€"),         QString::fromUtf8("Pa€€wort ÄÖÜ"),
                              QStringLiteral("a]]>b"),        QStringLiteral("]]>"),
                              QString::fromUtf8("x]]>€\r\ny"), QString::fromUtf8("Łukasz 😀 ]]]>"),
                              QStringLiteral("a\rb"),         QStringLiteral(" "),
                              QString()};
    const char* const heads[] = {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                                 "<?xml version=\"1.0\" encoding=\"utf-16\"?>"};
    for (const char* head : heads) {
        for (const QString& v : values) {
            const QString text = QString::fromLatin1(head) + "\n<Orbana>\n  <pass><![CDATA[alt]]></pass>\n</Orbana>";
            QByteArray content = text.toLatin1();
            if (QByteArray(head).contains("utf-16"))
                content = QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom).encode(text);
            ASSERT_TRUE(WriteTextFile(File(), content));
            {
                TXmlDatei d;
                LoadXmlFile(File(), d);
                SetNodeText(d.Doc.child("Orbana").child("pass"), v);
                SaveXmlFile(File(), d);
            }
            // read back, and once more: every later save still works
            for (int round = 0; round < 2; ++round) {
                TXmlDatei back;
                LoadXmlFile(File(), back);
                const pugi::xml_node pass = back.Doc.child("Orbana").child("pass");
                EXPECT_EQ(NodeText(pass), v) << head << " " << ReadTextFile(File()).toStdString();
                EXPECT_EQ(GetNodeText(back.Doc.child("Orbana"), {"pass"}, "d"), v.isEmpty() ? "d" : v);
                bool cdata = false;
                for (const pugi::xml_node piece : pass.children())
                    cdata = cdata || piece.type() == pugi::node_cdata;
                EXPECT_TRUE(cdata) << head; // still CDATA
                SetNodeText(pass, v);
                SaveXmlFile(File(), back);
            }
        }
    }
    // the Latin-1 file stays Latin-1 and ends the section around the euro sign
    ASSERT_TRUE(WriteTextFile(File(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><![CDATA[x]]></r>"));
    TXmlDatei d;
    LoadXmlFile(File(), d);
    SetNodeText(d.Doc.child("r"), QString::fromUtf8("ä€<"));
    EXPECT_EQ(FormatXml(d),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r><![CDATA[\xE4]]>&#x20AC;<![CDATA[<]]></r>\n");
}

// Whitespace beside text belongs to the text; between elements it is layout.
TEST_F(XmlDatei, MixedContentIsWrittenAsItStandsAndElementsAreReindented) {
    const QByteArray content = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "<Orbana version=\"4.7\">\n"
                               "      <fremd>\n"
                               "\t<notiz>Text <b>fett</b> <i>kursiv</i></notiz>\n"
                               "<absatz>\n   Zeile eins <b> x </b>\n   <br/>  Zeile zwei\n</absatz>\n"
                               "   <liste>   <eintrag>a</eintrag>\n\n     <!-- c -->   <leer/> </liste>\n"
                               "<cd><![CDATA[ a ]]> <sub/> </cd>"
                               "</fremd><pass>   </pass><wert>\n</wert>\n"
                               "</Orbana>\n";
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<Orbana version=\"4.7\">\n"
                                "  <fremd>\n"
                                "    <notiz>Text <b>fett</b> <i>kursiv</i></notiz>\n"
                                "    <absatz>\n   Zeile eins <b> x </b>\n   <br/>  Zeile zwei\n</absatz>\n"
                                "    <liste>\n"
                                "      <eintrag>a</eintrag>\n"
                                "      <!-- c -->\n"
                                "      <leer />\n"
                                "    </liste>\n"
                                "    <cd><![CDATA[ a ]]> <sub/> </cd>\n"
                                "  </fremd>\n"
                                "  <pass>   </pass>\n"
                                "  <wert>\n</wert>\n"
                                "</Orbana>\n";
    ASSERT_TRUE(WriteTextFile(File(), content));
    TXmlDatei d;
    LoadXmlFile(File(), d);
    EXPECT_EQ(FormatXml(d), expected);
    SaveXmlFile(File(), d);
    TXmlDatei again;
    LoadXmlFile(File(), again);
    EXPECT_EQ(FormatXml(again), expected); // a second save changes nothing
    EXPECT_EQ(NodeText(again.Doc.child("Orbana").child("pass")), "   ");
}

TEST_F(XmlDatei, AValueElementWithOtherContentNamesItsPathAndLineOnWrite) {
    const char* body = "<Orbana version=\"4.7\">\n"
                       "  <home>\n"
                       "    <zoom>12</zoom><lat>50,1<alt/></lat>\n"
                       "  </home>\n"
                       "  <maps><map><name>A<b/></name></map></maps>\n"
                       "</Orbana>";
    const QByteArray contents[] = {QByteArray(body), "\xEF\xBB\xBF" + QByteArray(body),
                                   Latin1("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- Ä -->") + body,
                                   Utf16Le(body)};
    for (const QByteArray& content : contents) {
        ASSERT_TRUE(WriteTextFile(File(), content));
        TXmlDatei d;
        LoadXmlFile(File(), d);
        const pugi::xml_node root = d.Doc.child("Orbana");
        TLocaleGuard de(QLocale::German, QLocale::Germany);
        EXPECT_DOUBLE_EQ(GetNodeFloat(root, {"home", "lat"}, 50.11), 50.11);
        EXPECT_EQ(GetNodeText(root, {"home", "lat"}, "d"), "d");
        EXPECT_EQ(ErrorOf([&] { SetNodeText(FindNodeByPath(root, {"home", "lat"}, false), "8"); }),
                  "Element \"lat\" enthält keinen einzelnen Textknoten (/Orbana/home/lat, Zeile 3)")
            << content.toStdString();
        EXPECT_EQ(ErrorOf([&] { SetNodeText(FindNodeByPath(root, {"maps", "map", "name"}, false), "B"); }),
                  "Element \"name\" enthält keinen einzelnen Textknoten (/Orbana/maps/map/name, Zeile 5)");
        // reading keeps the document model's own message
        EXPECT_EQ(ErrorOf([&] { NodeText(FindNodeByPath(root, {"home", "lat"}, false)); }),
                  "Element \"lat\" enthält keinen einzelnen Textknoten");
    }
}

// Documents that pugixml takes but the strict pass refuses: the reason is
// German, whether or not Qt's own German translation is loaded.
TEST_F(XmlDatei, ReasonsOfTheStrictPassAreGerman) {
    struct TCase {
        QByteArray content;
        const char* reason;
    };
    const TCase cases[] = {
        {"<r/><r/>", "nach dem Wurzelelement folgt weiterer Inhalt"},
        {"Text<r/>", "an dieser Stelle wird ein Start-Tag erwartet"},
        {"<r a='1' a='2'/>", "ein Attribut ist doppelt vorhanden"},
        {"<r>A & B</r>", "unerwartetes Zeichen"},
        {"<r><!-- a -- b --></r>", "unerwartetes Zeichen"},
        {"<r>\xEF\xBF\xBE</r>", "unerwartetes Zeichen"},
        {"<r>&#0;</r>", "ungültiger Zeichenverweis"},
        {"<r>&x;</r>", "unbekannter Entitätsverweis"},
        {"<r>a]]>b</r>", "die Zeichenfolge \"]]>\" ist im Text nicht erlaubt"},
        {"<?xml version='2.0'?><r/>", "die XML-Version wird nicht unterstützt"},
        {"<?xml version='1.0' standalone='vielleicht'?><r/>", "\"standalone\" erlaubt nur \"yes\" oder \"no\""},
        {"<?xml version='1.0' standalone='yes' encoding='utf-8'?><r/>",
         "in der XML-Deklaration muss \"standalone\" nach \"encoding\" stehen"},
        {"<?xml version='1.0' x='1'?><r/>", "ungültiges Attribut in der XML-Deklaration"},
        {" <?xml version='1.0'?><r/>", "die XML-Deklaration steht nicht am Anfang der Datei"},
        {"<!DOCTYPE r PUBLIC \"a{b\" \"x.dtd\"><r/>", "ungültige PUBLIC-Kennung"},
        {"<!DOCTYPE r [<!ENTITY % p SYSTEM \"a\" NDATA n>]><r/>",
         "NDATA in der Deklaration einer Parameter-Entität"},
        {"<!DOCTYPE r [ kaputt ]><r/>", "unerwartetes Zeichen"},
    };
    const auto check = [&](const char* mode) {
        for (const TCase& c : cases) {
            const QString err = LoadError(c.content);
            const QString expected =
                QStringLiteral("Die Datei \"%1\" ist kein gültiges XML-Dokument: %2 (Zeile 1, Spalte ")
                    .arg(File(), QString::fromUtf8(c.reason));
            EXPECT_TRUE(err.startsWith(expected) && err.endsWith(").")) << mode << " " << c.content.toStdString()
                                                                        << "\n" << err;
        }
    };
    check("englisch");
    QTranslator qt;
    ASSERT_TRUE(qt.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&qt);
    check("mit Qt-Übersetzung");
    QCoreApplication::removeTranslator(&qt);
}

TEST_F(XmlDatei, FilesAboveEightMebibytesAreRefusedUnread) {
    const qint64 limit = 8 * 1024 * 1024;
    QByteArray content = "<Orbana><!--";
    content += QByteArray(limit - content.size() - 13, 'x');
    content += "--></Orbana>\n";
    ASSERT_EQ(content.size(), limit);
    EXPECT_EQ(LoadError(content), "<kein Fehler>"); // just at the limit

    content.insert(12, "y");
    EXPECT_EQ(LoadError(content), "Die Datei \"" + File() +
                                      "\" ist 8.388.609 Bytes groß; eine Konfigurationsdatei darf höchstens "
                                      "8.388.608 Bytes (8 MiB) groß sein.");
    // a large file is not even read
    QFile large(File());
    ASSERT_TRUE(large.open(QIODevice::ReadWrite) && large.resize(100 * 1024 * 1024));
    large.close();
    TXmlDatei d;
    EXPECT_EQ(ErrorOf([&] { LoadXmlFile(File(), d); }), "Die Datei \"" + File() +
                                      "\" ist 104.857.600 Bytes groß; eine Konfigurationsdatei darf höchstens "
                                      "8.388.608 Bytes (8 MiB) groß sein.");
}

} // namespace
