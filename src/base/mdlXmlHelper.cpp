#include "base/mdlXmlHelper.h"

#include "base/OrbanaError.h"
#include "base/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <cstring>

pugi::xml_node FirstElementChild(pugi::xml_node parent, const char* name) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0)
            return n;
    }
    return pugi::xml_node();
}

QString NodeName(pugi::xml_node node) { return QString::fromUtf8(node.name()); }

static EOrbanaError NoSingleTextNode(pugi::xml_node element) {
    return EOrbanaError(QStringLiteral("Element \"%1\" enthält keinen einzelnen Textknoten").arg(NodeName(element)));
}

static bool IsSingleText(pugi::xml_node element) {
    const pugi::xml_node first = element.first_child();
    return first && first == element.last_child() &&
           (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata);
}

bool IsBlankText(pugi::xml_node element) {
    if (!IsSingleText(element) || element.first_child().type() != pugi::node_pcdata)
        return false;
    for (const char* c = element.first_child().value(); *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r')
            return false;
    }
    return true;
}

QString NodeText(pugi::xml_node element) {
    if (!element.first_child())
        return QString();
    if (!IsSingleText(element))
        throw NoSingleTextNode(element);
    return QString::fromUtf8(element.first_child().value());
}

// XML 1.0 has no way to hold control characters other than tab and line
// breaks, nor U+FFFE/U+FFFF or a broken surrogate pair: written as they are,
// they would leave a file that the viewer refuses as a whole.
static void CheckXmlText(const QString& owner, const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        const bool allowed = (c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D) && c != 0xFFFE && c != 0xFFFF &&
                             !QChar::isSurrogate(c);
        if (!allowed)
            throw EOrbanaError(QStringLiteral("Der Wert für \"%1\" enthält das Zeichen U+%2, das eine XML-Datei "
                                              "nicht aufnehmen kann.")
                                   .arg(owner, QString::number(c, 16).toUpper().rightJustified(4, '0')));
    }
}

void SetNodeText(pugi::xml_node element, const QString& text) {
    CheckXmlText(NodeName(element), text);
    if (!element.first_child()) {
        if (!text.isEmpty())
            element.append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
        return;
    }
    if (!IsSingleText(element))
        throw NoSingleTextNode(element);
    element.first_child().set_value(text.toUtf8().constData());
}

void SetAttributeText(pugi::xml_node element, const char* name, const QString& value) {
    CheckXmlText(NodeName(element) + QLatin1Char('@') + QLatin1String(name), value);
    pugi::xml_attribute a = element.attribute(name);
    if (!a)
        a = element.append_attribute(name);
    a.set_value(value.toUtf8().constData());
}

static QString ParseStatusText(pugi::xml_parse_status status) {
    switch (status) {
    case pugi::status_out_of_memory: return QStringLiteral("nicht genügend Arbeitsspeicher");
    case pugi::status_unrecognized_tag: return QStringLiteral("ungültiges Tag");
    case pugi::status_bad_pi: return QStringLiteral("fehlerhafte XML-Deklaration oder Verarbeitungsanweisung");
    case pugi::status_bad_comment: return QStringLiteral("fehlerhafter Kommentar");
    case pugi::status_bad_cdata: return QStringLiteral("fehlerhafter CDATA-Abschnitt");
    case pugi::status_bad_doctype: return QStringLiteral("fehlerhafte Dokumenttyp-Deklaration");
    case pugi::status_bad_pcdata: return QStringLiteral("fehlerhafter Text");
    case pugi::status_bad_start_element: return QStringLiteral("fehlerhaftes Start-Tag");
    case pugi::status_bad_attribute: return QStringLiteral("fehlerhaftes Attribut");
    case pugi::status_bad_end_element: return QStringLiteral("fehlerhaftes End-Tag");
    case pugi::status_end_element_mismatch: return QStringLiteral("End-Tag passt nicht zum Start-Tag");
    case pugi::status_append_invalid_root: return QStringLiteral("ungültiges Wurzelelement");
    case pugi::status_no_document_element: return QStringLiteral("das Dokument enthält kein Element");
    default: return QStringLiteral("unbekannter Fehler");
    }
}

// Encodings a save can write back unchanged.
static bool EncodingKeepable(const QString& declared) {
    static const char* const names[] = {"utf-8", "utf8", "utf-16", "utf-16le", "utf-16be", "iso-8859-1", "latin1"};
    if (declared.isEmpty())
        return true;
    for (const char* n : names) {
        if (declared.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Deeper than any real configuration; a formatted save of such a document
// grows with the square of its depth.
constexpr int kMaxTiefe = 200;

// The German reason for the errors of the strict pass.
static QString StrictReason(const QString& english) {
    static const struct {
        const char* start;
        const char* german;
    } known[] = {
        {"Extra content at end of document", "nach dem Wurzelelement folgt weiterer Inhalt"},
        {"Attribute ", "ein Attribut ist doppelt vorhanden"},
        {"Encountered incorrectly encoded content", "ungültige Bytefolge für die Zeichenkodierung der Datei"},
        {"Invalid XML character", "ungültiges Zeichen"},
        {"Invalid character reference", "ungültiger Zeichenverweis"},
        {"Invalid entity", "ungültiger Entitätsverweis"},
        {"Entity '", "unbekannter Entitätsverweis"},
        {"Opening and ending tag mismatch", "End-Tag passt nicht zum Start-Tag"},
        {"Premature end of document", "unerwartetes Dateiende"},
        {"Unexpected '", "unerwartetes Zeichen"},
        {"Expected '", "unerwartetes Zeichen"},
        {"Encoding ", "die Zeichenkodierung wird nicht unterstützt"},
    };
    for (const auto& k : known) {
        if (english.startsWith(QLatin1String(k.start)))
            return QString::fromUtf8(k.german);
    }
    return QStringLiteral("nicht wohlgeformt (%1)").arg(english);
}

// Line and column (from 1) of a byte offset, as administrators count them.
static std::pair<qsizetype, qsizetype> LineColumn(const QByteArray& data, qsizetype offset) {
    const QByteArray before = data.left(qBound<qsizetype>(0, offset, data.size()));
    return {before.count('\n') + 1, QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size() + 1};
}

// Offset of the first byte that does not belong to a valid UTF-8 sequence,
// or -1. Qt's reader notices such bytes only per block, at the wrong line.
static qsizetype FirstInvalidUtf8(const QByteArray& data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        int extra = 0;
        char32_t cp = 0, min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return i;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += extra + 1;
    }
    return -1;
}

// pugixml accepts documents that the viewer's XML reader refuses (a second
// root, a repeated attribute, a bare "&", bytes invalid in the encoding);
// saving such a document would write it back still broken.
static void CheckWellFormed(const QString& fileName, const QByteArray& data, pugi::xml_encoding encoding) {
    if (encoding == pugi::encoding_utf8) {
        const qsizetype bad = FirstInvalidUtf8(data);
        if (bad >= 0) {
            const auto [line, column] = LineColumn(data, bad);
            throw EOrbanaError(
                QStringLiteral("Die Datei \"%1\" ist kein gültiges XML-Dokument: ungültige Bytefolge für die "
                               "Zeichenkodierung der Datei (Zeile %2, Spalte %3).")
                    .arg(fileName)
                    .arg(line)
                    .arg(column));
        }
    }
    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxTiefe)
            throw EOrbanaError(QStringLiteral("Die Datei \"%1\" ist zu tief verschachtelt: mehr als %2 Ebenen "
                                              "(Zeile %3).")
                                   .arg(fileName)
                                   .arg(kMaxTiefe)
                                   .arg(reader.lineNumber()));
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (reader.hasError())
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" ist kein gültiges XML-Dokument: %2 (Zeile %3, Spalte %4).")
                               .arg(fileName, StrictReason(reader.errorString()))
                               .arg(reader.lineNumber())
                               .arg(reader.columnNumber() + 1));
}

void LoadXmlFile(const QString& fileName, TXmlDatei& datei) {
    if (!QFileInfo(fileName).isFile())
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht gefunden werden.").arg(fileName));
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EOrbanaError(
            QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden (%2).").arg(fileName, FileErrorReason(f)));
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw EOrbanaError(
            QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden (%2).").arg(fileName, FileErrorReason(f)));
    if (data.trimmed().isEmpty())
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" ist leer.").arg(fileName));

    // A value of blanks only is a value (a password may be blanks).
    const pugi::xml_parse_result r = datei.Doc.load_buffer(data.constData(), size_t(data.size()),
                                                           pugi::parse_full | pugi::parse_ws_pcdata_single,
                                                           pugi::encoding_auto);
    if (!r) {
        // The parser gives an offset; administrators need line and column.
        const auto [line, column] = LineColumn(data, qsizetype(r.offset));
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" ist kein gültiges XML-Dokument: %2 (Zeile %3, Spalte %4).")
                               .arg(fileName, ParseStatusText(r.status))
                               .arg(line)
                               .arg(column));
    }

    QString declared;
    for (pugi::xml_node n = datei.Doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_declaration)
            declared = QString::fromUtf8(n.attribute("encoding").value());
    }
    if (!EncodingKeepable(declared))
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" verwendet die Zeichenkodierung \"%2\", die nicht "
                                          "unterstützt wird. Bitte speichern Sie die Datei als UTF-8.")
                               .arg(fileName, declared));
    CheckWellFormed(fileName, data, r.encoding);
    datei.Encoding = r.encoding;
    datei.Bom = data.startsWith("\xEF\xBB\xBF") || data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF");
}

void NewXmlDocument(TXmlDatei& datei) {
    datei.Doc.reset();
    pugi::xml_node decl = datei.Doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    datei.Encoding = pugi::encoding_utf8;
    datei.Bom = false;
}

namespace {
struct TByteWriter : pugi::xml_writer {
    QByteArray& out;
    explicit TByteWriter(QByteArray& o) : out(o) {}
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), qsizetype(size)); }
};
} // namespace

// Latin-1 cannot hold every character a user types: the others go in as
// character references, which any XML reader turns back into the character.
static QByteArray ToLatin1WithReferences(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c <= 0xFF)
            out.append(char(c));
        else
            out.append("&#x" + QByteArray::number(uint(c), 16).toUpper() + ';');
    }
    return out;
}

QByteArray FormatXml(const TXmlDatei& datei) {
    QByteArray utf8;
    TByteWriter writer(utf8);
    // A file without a declaration keeps having none.
    datei.Doc.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    // Every XML reader turns a raw carriage return into a line feed; pugixml
    // escapes it in attributes only. After parsing, the document holds no raw
    // carriage return outside the values the editor wrote.
    utf8.replace("\r", "&#13;");

    switch (datei.Encoding) {
    case pugi::encoding_latin1: return ToLatin1WithReferences(QString::fromUtf8(utf8));
    case pugi::encoding_utf16_le:
    case pugi::encoding_utf16_be:
    case pugi::encoding_utf32_le:
    case pugi::encoding_utf32_be: {
        const bool le = datei.Encoding == pugi::encoding_utf16_le || datei.Encoding == pugi::encoding_utf32_le;
        const bool wide = datei.Encoding == pugi::encoding_utf32_le || datei.Encoding == pugi::encoding_utf32_be;
        const auto encoding = wide ? (le ? QStringConverter::Utf32LE : QStringConverter::Utf32BE)
                                   : (le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        QStringEncoder encoder(encoding, datei.Bom ? QStringConverter::Flag::WriteBom
                                                   : QStringConverter::Flag::Default);
        return encoder.encode(QString::fromUtf8(utf8));
    }
    default: return datei.Bom ? QByteArray("\xEF\xBB\xBF") + utf8 : utf8;
    }
}

void SaveXmlFile(const QString& fileName, const TXmlDatei& datei) { WriteFileSafely(fileName, FormatXml(datei)); }
