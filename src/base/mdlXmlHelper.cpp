#include "base/mdlXmlHelper.h"

#include "base/OrbanaError.h"
#include "base/SafeFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

pugi::xml_node FirstElementChild(pugi::xml_node parent, const char* name) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0)
            return n;
    }
    return pugi::xml_node();
}

QString NodeName(pugi::xml_node node) { return QString::fromUtf8(node.name()); }

// Documents read from a file, so a message about one of their elements can
// name its line.
namespace {
std::mutex gDateienMutex;
std::vector<const TXmlDatei*> gDateien;
} // namespace

TXmlDatei::TXmlDatei() {
    const std::lock_guard<std::mutex> lock(gDateienMutex);
    gDateien.push_back(this);
}

TXmlDatei::~TXmlDatei() {
    const std::lock_guard<std::mutex> lock(gDateienMutex);
    gDateien.erase(std::remove(gDateien.begin(), gDateien.end(), this), gDateien.end());
}

// The line (from 1) of an offset in the lines of `starts`.
static qsizetype LineAt(const std::vector<ptrdiff_t>& starts, ptrdiff_t offset) {
    return qsizetype(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
}

// 0 when the node was made after the load or its document was not read from a file.
static qsizetype LineOf(pugi::xml_node node) {
    const ptrdiff_t offset = node.offset_debug();
    if (offset < 0)
        return 0;
    const pugi::xml_node root = node.root();
    const std::lock_guard<std::mutex> lock(gDateienMutex);
    for (const TXmlDatei* d : gDateien) {
        if (d->Doc.internal_object() == root.internal_object())
            return d->LineStarts.empty() ? 0 : LineAt(d->LineStarts, offset);
    }
    return 0;
}

QString NodeLocation(pugi::xml_node element) {
    QString path;
    for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent())
        path.prepend(QLatin1Char('/') + NodeName(n));
    const qsizetype line = LineOf(element);
    return line > 0 ? QStringLiteral("%1, Zeile %2").arg(path).arg(line) : path;
}

static bool IsTextPiece(pugi::xml_node n) {
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

static bool IsBlank(const char* c) {
    for (; *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r')
            return false;
    }
    return true;
}

// A value: text and CDATA pieces, with comments or processing instructions
// between them at most, as an XML reader takes an element's text.
static bool IsValue(pugi::xml_node element) {
    for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling()) {
        if (!IsTextPiece(n) && n.type() != pugi::node_comment && n.type() != pugi::node_pi)
            return false;
    }
    return true;
}

static std::string JoinedText(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling()) {
        if (IsTextPiece(n))
            text += n.value();
    }
    return text;
}

bool IsBlankText(pugi::xml_node element) {
    const pugi::xml_node first = element.first_child();
    return first && first == element.last_child() && first.type() == pugi::node_pcdata && IsBlank(first.value());
}

QString NodeText(pugi::xml_node element) {
    if (!IsValue(element))
        throw EOrbanaError(
            QStringLiteral("Element \"%1\" enthält keinen einzelnen Textknoten").arg(NodeName(element)));
    // A value written as "a]]]]><![CDATA[>b" or around a character reference
    // comes back in several pieces; an XML reader sees one text.
    return QString::fromStdString(JoinedText(element));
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
    // A child element inside a value cannot be kept around a new value; the
    // administrator has to find it in the file.
    if (!IsValue(element))
        throw EOrbanaError(QStringLiteral("Element \"%1\" enthält keinen einzelnen Textknoten (%2)")
                               .arg(NodeName(element), NodeLocation(element)));
    const QByteArray utf8 = text.toUtf8();
    // An unchanged value keeps its pieces, and a comment between them its place.
    if (JoinedText(element) == utf8.toStdString())
        return;
    bool cdata = false;
    for (pugi::xml_node n = element.first_child(); n;) {
        const pugi::xml_node next = n.next_sibling();
        if (IsTextPiece(n)) {
            cdata = cdata || n.type() == pugi::node_cdata;
            element.remove_child(n);
        }
        n = next;
    }
    // A password kept as CDATA stays CDATA, also when it is emptied; comments
    // follow the new value.
    if (cdata || !text.isEmpty())
        element.prepend_child(cdata ? pugi::node_cdata : pugi::node_pcdata).set_value(utf8.constData());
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
    default: return QStringLiteral("fehlerhafter XML-Aufbau");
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

// Whether a reader's message is an instance of `pattern` ("%1" standing for any text).
static bool MatchesPattern(const QString& message, const QString& pattern) {
    static const QRegularExpression placeholder(QStringLiteral("%[0-9]"));
    QStringList parts = pattern.split(placeholder);
    for (QString& part : parts)
        part = QRegularExpression::escape(part);
    const QString expression = parts.join(QStringLiteral(".*"));
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::DotMatchesEverythingOption)
        .match(message)
        .hasMatch();
}

// The German reason for the errors of the strict pass. The reader's message
// comes in English or, with Qt's translation loaded, in Qt's own German.
static QString StrictReason(const QString& message) {
    static const struct {
        const char* english;
        const char* german;
    } known[] = {
        {"Extra content at end of document.", "nach dem Wurzelelement folgt weiterer Inhalt"},
        {"Attribute '%1' redefined.", "ein Attribut ist doppelt vorhanden"},
        {"Encountered incorrectly encoded content.", "ungültige Bytefolge für die Zeichenkodierung der Datei"},
        {"Invalid XML character.", "ungültiges Zeichen"},
        {"Invalid character reference.", "ungültiger Zeichenverweis"},
        {"Entity '%1' not declared.", "unbekannter Entitätsverweis"},
        {"Opening and ending tag mismatch.", "End-Tag passt nicht zum Start-Tag"},
        {"Premature end of document.", "unerwartetes Dateiende"},
        {"Unexpected '%1'.", "unerwartetes Zeichen"},
        {"Expected %1, but got '%2'.", "unerwartetes Zeichen"},
        {"Expected character data.", "an dieser Stelle wird Text erwartet"},
        {"Start tag expected.", "an dieser Stelle wird ein Start-Tag erwartet"},
        {"Invalid document.", "ungültiger Dokumentaufbau"},
        {"Invalid XML name.", "ungültiger Name"},
        {"Invalid entity value.", "ungültiger Entitätswert"},
        {"Self-referencing entity detected.", "eine Entität verweist auf sich selbst"},
        {"Entity expands to more characters than the entity expansion limit.",
         "eine Entität ergibt mehr Zeichen als erlaubt"},
        {"Reference to unparsed entity '%1'.", "Verweis auf eine nicht analysierbare Entität"},
        {"Reference to external entity '%1' in attribute value.",
         "Verweis auf eine externe Entität in einem Attributwert"},
        {"NDATA in parameter entity declaration.", "NDATA in der Deklaration einer Parameter-Entität"},
        {"Sequence ']]>' not allowed in content.", "die Zeichenfolge \"]]>\" ist im Text nicht erlaubt"},
        {"Invalid XML version string.", "ungültige XML-Versionsangabe"},
        {"Unsupported XML version.", "die XML-Version wird nicht unterstützt"},
        {"Encoding %1 is unsupported", "die Zeichenkodierung wird nicht unterstützt"},
        {"%1 is an invalid encoding name.", "ungültiger Name einer Zeichenkodierung"},
        {"Standalone accepts only yes or no.", "\"standalone\" erlaubt nur \"yes\" oder \"no\""},
        {"The standalone pseudo attribute must appear after the encoding.",
         "in der XML-Deklaration muss \"standalone\" nach \"encoding\" stehen"},
        {"Invalid attribute in XML declaration.", "ungültiges Attribut in der XML-Deklaration"},
        {"XML declaration not at start of document.", "die XML-Deklaration steht nicht am Anfang der Datei"},
        {"%1 is an invalid processing instruction name.", "ungültiger Name einer Verarbeitungsanweisung"},
        {"Invalid processing instruction name.", "ungültiger Name einer Verarbeitungsanweisung"},
        {"%1 is an invalid PUBLIC identifier.", "ungültige PUBLIC-Kennung"},
        {"Unexpected character '%1' in public id literal.", "unerwartetes Zeichen in einer PUBLIC-Kennung"},
        {"Namespace prefix '%1' not declared", "ein Namensraum-Präfix ist nicht deklariert"},
        {"Illegal namespace declaration.", "ungültige Namensraum-Deklaration"},
    };
    for (const auto& k : known) {
        if (MatchesPattern(message, QLatin1String(k.english)) ||
            MatchesPattern(message, QCoreApplication::translate("QXmlStream", k.english)))
            return QString::fromUtf8(k.german);
    }
    // A message of a later Qt version: its words would be English.
    return QStringLiteral("fehlerhafter XML-Aufbau");
}

// The text as pugixml parsed it (converted to UTF-8, a byte order mark
// included): offset_debug() and the parser's error offset count in it.
static QByteArray ParsedText(const QByteArray& data, pugi::xml_encoding encoding) {
    const auto decoded = [&](QStringConverter::Encoding e) {
        QStringDecoder decoder(e, QStringConverter::Flag::ConvertInitialBom);
        return QString(decoder.decode(data)).toUtf8();
    };
    switch (encoding) {
    case pugi::encoding_latin1: return QString::fromLatin1(data).toUtf8();
    case pugi::encoding_utf16_le: return decoded(QStringConverter::Utf16LE);
    case pugi::encoding_utf16_be: return decoded(QStringConverter::Utf16BE);
    case pugi::encoding_utf32_le: return decoded(QStringConverter::Utf32LE);
    case pugi::encoding_utf32_be: return decoded(QStringConverter::Utf32BE);
    default: return data;
    }
}

static std::vector<ptrdiff_t> LineStartsOf(const QByteArray& text) {
    std::vector<ptrdiff_t> starts{0};
    for (qsizetype i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1))
        starts.push_back(ptrdiff_t(i + 1));
    return starts;
}

// Line and column (from 1) of a byte offset of UTF-8 text, as administrators count them.
static std::pair<qsizetype, qsizetype> LineColumn(const QByteArray& text, qsizetype offset) {
    const QByteArray before = text.left(qBound<qsizetype>(0, offset, text.size()));
    QString line = QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1));
    if (line.startsWith(QChar(0xFEFF)))
        line.remove(0, 1);
    return {before.count('\n') + 1, line.size() + 1};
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

// The offset in `value` of the first reference to an entity other than the
// five every reader knows, with its name; -1 when there is none.
// The node after `n` in document order; with `descend` false its children are passed over.
static pugi::xml_node NextInDocument(pugi::xml_node n, bool descend) {
    if (descend && n.first_child())
        return n.first_child();
    while (n && !n.next_sibling())
        n = n.parent();
    return n ? n.next_sibling() : n;
}

static ptrdiff_t FindEntityReference(const char* value, std::string& name) {
    static const char* const predefined[] = {"lt", "gt", "amp", "quot", "apos"};
    for (const char* p = std::strchr(value, '&'); p; p = std::strchr(p + 1, '&')) {
        const char* end = p + 1;
        while (*end && *end != ';' && *end != '&' && *end != '<' && *end != ' ' && *end != '\n' && *end != '\t' &&
               *end != '\r')
            ++end;
        if (*end != ';' || end == p + 1 || p[1] == '#')
            continue;
        name.assign(p + 1, end);
        if (std::none_of(std::begin(predefined), std::end(predefined), [&](const char* n) { return name == n; }))
            return p - value;
    }
    return -1;
}

// pugixml reads no document type declaration: "&srv;" of an entity declared
// there would stay a literal text and be written back as "&amp;srv;", and the
// viewer would then read another value. The file is refused instead of
// expanding the entity; a save could not keep the reference. An external
// entity is never read.
static void CheckNoDeclaredEntities(const QString& fileName, const QByteArray& data,
                                    const std::vector<ptrdiff_t>& lineStarts) {
    pugi::xml_document raw;
    const unsigned structure =
        pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration | pugi::parse_doctype;
    if (!raw.load_buffer(data.constData(), size_t(data.size()), structure, pugi::encoding_auto))
        return;
    std::string name;
    pugi::xml_node n = raw.first_child();
    while (n) {
        ptrdiff_t offset = -1;
        if (n.type() == pugi::node_pcdata) {
            const ptrdiff_t at = FindEntityReference(n.value(), name);
            if (at >= 0)
                offset = n.offset_debug() + at;
        } else if (n.type() == pugi::node_element) {
            for (const pugi::xml_attribute a : n.attributes()) {
                const ptrdiff_t at = FindEntityReference(a.value(), name);
                if (at >= 0) {
                    // The raw document is unchanged: its texts still lie in its buffer.
                    offset = n.offset_debug() + (a.value() - n.name()) + at;
                    break;
                }
            }
        }
        if (offset >= 0)
            throw EOrbanaError(QStringLiteral("Die Datei \"%1\" verwendet in Zeile %2 die Entität \"&%3;\" aus der "
                                              "Dokumenttyp-Deklaration. Solche Entitäten werden nicht unterstützt: "
                                              "bitte ersetzen Sie \"&%3;\" durch den gemeinten Text.")
                                   .arg(fileName)
                                   .arg(LineAt(lineStarts, offset))
                                   .arg(QString::fromStdString(name)));
        n = NextInDocument(n, true);
    }
}

enum class TInhalt { Leer, Wert, Gemischt, Elemente };

// What an element holds: nothing, a value (text and CDATA pieces), text
// beside other nodes, or other nodes with at most blanks between them.
static TInhalt InhaltVon(pugi::xml_node element) {
    bool text = false, wort = false, andere = false;
    for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling()) {
        if (!IsTextPiece(n)) {
            andere = true;
            continue;
        }
        const bool cdata = n.type() == pugi::node_cdata;
        text = text || cdata || *n.value();
        wort = wort || cdata || !IsBlank(n.value());
    }
    if (!andere)
        return text ? TInhalt::Wert : TInhalt::Leer;
    return wort ? TInhalt::Gemischt : TInhalt::Elemente;
}

// Blanks between child elements are layout that the formatter writes anew;
// beside text (mixed content) and as a value of their own they are content.
static void DropLayoutBlanks(pugi::xml_document& doc) {
    pugi::xml_node n = doc.first_child();
    while (n) {
        if (n.type() == pugi::node_element) {
            const TInhalt inhalt = InhaltVon(n);
            if (inhalt == TInhalt::Elemente) {
                for (pugi::xml_node c = n.first_child(); c;) {
                    const pugi::xml_node next = c.next_sibling();
                    if (c.type() == pugi::node_pcdata)
                        n.remove_child(c);
                    c = next;
                }
            }
            n = NextInDocument(n, inhalt == TInhalt::Elemente);
            continue;
        }
        n = NextInDocument(n, false);
    }
}

static QString GroesseText(qint64 bytes) { return QLocale(QLocale::German, QLocale::Germany).toString(bytes); }

static EOrbanaError ZuGross(const QString& fileName, qint64 size) {
    return EOrbanaError(QStringLiteral("Die Datei \"%1\" ist %2 Bytes groß; eine Konfigurationsdatei darf höchstens "
                                       "%3 Bytes (8 MiB) groß sein.")
                            .arg(fileName, GroesseText(size), GroesseText(kMaxXmlDateiGroesse)));
}

void LoadXmlFile(const QString& fileName, TXmlDatei& datei) {
    const QFileInfo info(fileName);
    if (!info.isFile())
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht gefunden werden.").arg(fileName));
    // Parsed and checked twice, a file of 100 MB would hold the window for seconds.
    if (info.size() > kMaxXmlDateiGroesse)
        throw ZuGross(fileName, info.size());
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EOrbanaError(
            QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden (%2).").arg(fileName, FileErrorReason(f)));
    const QByteArray data = f.read(kMaxXmlDateiGroesse + 1);
    if (f.error() != QFileDevice::NoError)
        throw EOrbanaError(
            QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden (%2).").arg(fileName, FileErrorReason(f)));
    if (data.size() > kMaxXmlDateiGroesse)
        throw ZuGross(fileName, std::max<qint64>(f.size(), data.size()));
    if (data.trimmed().isEmpty())
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" ist leer.").arg(fileName));

    // Every blank is read: a value of blanks only is a value (a password may
    // be blanks), and so are the blanks of mixed content.
    datei.LineStarts.clear();
    const pugi::xml_parse_result r = datei.Doc.load_buffer(data.constData(), size_t(data.size()),
                                                           pugi::parse_full | pugi::parse_ws_pcdata,
                                                           pugi::encoding_auto);
    const QByteArray parsed = ParsedText(data, r.encoding);
    if (!r) {
        // The parser gives an offset; administrators need line and column. A
        // file cut off in the middle fails only past its last character.
        const bool cut = r.status == pugi::status_end_element_mismatch && qsizetype(r.offset) >= parsed.size() - 1;
        const auto [line, column] = LineColumn(parsed, qsizetype(r.offset));
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" ist kein gültiges XML-Dokument: %2 (Zeile %3, Spalte %4).")
                               .arg(fileName, cut ? QStringLiteral("die Datei endet vor dem Ende des Dokuments, sie "
                                                                   "ist wohl abgeschnitten")
                                                  : ParseStatusText(r.status))
                               .arg(line)
                               .arg(column));
    }

    QString declared;
    bool doctype = false;
    for (pugi::xml_node n = datei.Doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_declaration)
            declared = QString::fromUtf8(n.attribute("encoding").value());
        doctype = doctype || n.type() == pugi::node_doctype;
    }
    if (!EncodingKeepable(declared))
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" verwendet die Zeichenkodierung \"%2\", die nicht "
                                          "unterstützt wird. Bitte speichern Sie die Datei als UTF-8.")
                               .arg(fileName, declared));
    std::vector<ptrdiff_t> lineStarts = LineStartsOf(parsed);
    // Without a document type declaration the strict pass refuses every entity.
    if (doctype)
        CheckNoDeclaredEntities(fileName, data, lineStarts);
    CheckWellFormed(fileName, data, r.encoding);
    DropLayoutBlanks(datei.Doc);
    datei.Encoding = r.encoding;
    datei.Bom = data.startsWith("\xEF\xBB\xBF") || data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF");
    datei.LineStarts = std::move(lineStarts);
}

void NewXmlDocument(TXmlDatei& datei) {
    datei.Doc.reset();
    pugi::xml_node decl = datei.Doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    datei.Encoding = pugi::encoding_utf8;
    datei.Bom = false;
    datei.LineStarts.clear();
}

namespace {

// Writes a document as UTF-8 text. Every text and attribute value reads back
// as it is held: a carriage return (which a reader would turn into a line
// feed) and, for a Latin-1 file, every character beyond U+00FF go in as
// character references; inside CDATA, where a reference means nothing, the
// section is ended around them.
class TFormatierer {
public:
    explicit TFormatierer(bool latin1) : bLatin1(latin1) {}

    QByteArray Dokument(const pugi::xml_document& doc) {
        for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
            Zeile(n, 0);
        return out;
    }

private:
    bool bLatin1;
    QByteArray out;

    // The length of the UTF-8 sequence at `s` and its code point.
    static int Zeichen(const char* s, char32_t& cp) {
        const auto c = static_cast<unsigned char>(*s);
        int n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (int k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[k]);
            if ((d & 0xC0) != 0x80)
                return k;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        return n;
    }

    // Characters that must go in as a reference.
    bool Verweis(char32_t c) const {
        return c == '\r' || (c < 0x20 && c != '\t' && c != '\n') || (bLatin1 && c > 0xFF);
    }

    void Referenz(char32_t c) {
        if (c < 0x100)
            out += "&#" + QByteArray::number(uint(c)) + ';';
        else
            out += "&#x" + QByteArray::number(uint(c), 16).toUpper() + ';';
    }

    void Text(const char* s, bool attribut) {
        while (*s) {
            char32_t c = 0;
            const int n = Zeichen(s, c);
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>' && !attribut)
                out += "&gt;";
            else if (c == '"' && attribut)
                out += "&quot;";
            else if (Verweis(c) || (attribut && (c == '\n' || c == '\t')))
                Referenz(c);
            else
                out.append(s, n);
            s += n;
        }
    }

    void Cdata(const char* s) {
        bool offen = false, geschrieben = false;
        const auto oeffne = [&] {
            if (!offen)
                out += "<![CDATA[";
            offen = geschrieben = true;
        };
        const auto schliesse = [&] {
            if (offen)
                out += "]]>";
            offen = false;
        };
        while (*s) {
            if (std::strncmp(s, "]]>", 3) == 0) {
                oeffne();
                out += "]]";
                schliesse();
                s += 2;
                continue;
            }
            char32_t c = 0;
            const int n = Zeichen(s, c);
            if (Verweis(c)) {
                schliesse();
                Referenz(c);
            } else {
                oeffne();
                out.append(s, n);
            }
            s += n;
        }
        if (!geschrieben)
            oeffne(); // the form stays CDATA
        schliesse();
    }

    void Attributes(pugi::xml_node n) {
        for (const pugi::xml_attribute a : n.attributes()) {
            out += ' ';
            out += a.name();
            out += "=\"";
            Text(a.value(), true);
            out += '"';
        }
    }

    void StartTag(pugi::xml_node e) {
        out += '<';
        out += e.name();
        Attributes(e);
    }

    void EndTag(pugi::xml_node e) {
        out += "</";
        out += e.name();
        out += '>';
    }

    // A node exactly as it stands, without added line breaks.
    void Roh(pugi::xml_node n) {
        switch (n.type()) {
        case pugi::node_element:
            StartTag(n);
            if (InhaltVon(n) == TInhalt::Leer) {
                out += "/>";
                break;
            }
            out += '>';
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
                Roh(c);
            EndTag(n);
            break;
        case pugi::node_pcdata: Text(n.value(), false); break;
        case pugi::node_cdata: Cdata(n.value()); break;
        case pugi::node_comment:
            out += "<!--";
            out += n.value();
            out += "-->";
            break;
        case pugi::node_pi:
        case pugi::node_declaration:
            out += "<?";
            out += n.name();
            if (n.type() == pugi::node_declaration) {
                Attributes(n);
            } else if (*n.value()) {
                out += ' ';
                out += n.value();
            }
            out += "?>";
            break;
        case pugi::node_doctype:
            out += "<!DOCTYPE";
            if (*n.value()) {
                out += ' ';
                out += n.value();
            }
            out += '>';
            break;
        default: break;
        }
    }

    // A node on a line of its own at `tiefe` levels.
    void Zeile(pugi::xml_node n, int tiefe) {
        out += QByteArray(2 * tiefe, ' ');
        if (n.type() != pugi::node_element) {
            Roh(n);
        } else {
            switch (InhaltVon(n)) {
            case TInhalt::Leer:
                StartTag(n);
                out += " />";
                break;
            case TInhalt::Wert:
            case TInhalt::Gemischt: Roh(n); break;
            case TInhalt::Elemente:
                StartTag(n);
                out += ">\n";
                for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
                    if (!IsTextPiece(c))
                        Zeile(c, tiefe + 1);
                }
                out += QByteArray(2 * tiefe, ' ');
                EndTag(n);
                break;
            }
        }
        out += '\n';
    }
};

} // namespace

// Comments and names of a Latin-1 file cannot hold more than it could read;
// should one hold more, a reference is better than a question mark.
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
    const QByteArray utf8 = TFormatierer(datei.Encoding == pugi::encoding_latin1).Dokument(datei.Doc);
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
