#include "config/mdlXmlHelper.h"

#include "config/OrbanaError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

void LoadXmlFile(const QString& fileName, TXmlDatei& datei) {
    if (!QFileInfo(fileName).isFile())
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht gefunden werden.").arg(fileName));
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EOrbanaError(
            QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden (%2).").arg(fileName, f.errorString()));
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw EOrbanaError(
            QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden (%2).").arg(fileName, f.errorString()));
    if (data.trimmed().isEmpty())
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" ist leer.").arg(fileName));

    const pugi::xml_parse_result r =
        datei.Doc.load_buffer(data.constData(), data.size(), pugi::parse_full, pugi::encoding_auto);
    if (!r) {
        // The parser gives an offset; administrators need line and column.
        const qsizetype offset = qBound<qsizetype>(0, qsizetype(r.offset), data.size());
        const QByteArray before = data.left(offset);
        const int line = before.count('\n') + 1;
        const int column = QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size() + 1;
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

QByteArray FormatXml(const TXmlDatei& datei) {
    QByteArray out;
    TByteWriter writer(out);
    // A file without a declaration keeps having none.
    unsigned flags = pugi::format_indent | pugi::format_no_declaration;
    if (datei.Bom)
        flags |= pugi::format_write_bom;
    datei.Doc.save(writer, "  ", flags, datei.Encoding);
    return out;
}

void SaveXmlFile(const QString& fileName, const TXmlDatei& datei) {
    const QByteArray text = FormatXml(datei);
    QSaveFile f(fileName);
    // A folder that takes no new file still lets an existing file be rewritten.
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly))
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht zum Schreiben geöffnet werden (%2).")
                               .arg(fileName, f.errorString()));
    if (f.write(text) != text.size()) {
        const QString reason = f.errorString();
        f.cancelWriting();
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2). "
                                          "Die bisherige Datei bleibt unverändert.")
                               .arg(fileName, reason));
    }
    if (!f.commit())
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2). "
                                          "Die bisherige Datei bleibt unverändert.")
                               .arg(fileName, f.errorString()));
}
