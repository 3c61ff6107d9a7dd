#include "base/IniDatei.h"

#include "base/OrbanaError.h"
#include "base/RegionalNumbers.h"
#include "base/SafeFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// No legacy file comes near this; a bigger one is no INI file of the viewer.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
constexpr int kMaxValueLength = 2047;

// Windows-1252 differs from Latin-1 only in 0x80…0x9F.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString DecodeCp1252(const QByteArray& bytes) {
    QString s;
    s.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        s += (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return s;
}

} // namespace

QString TIniDatei::Decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(QStringConverter::Utf16);
        return utf16.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString s = utf8.decode(bytes);
    return utf8.hasError() ? DecodeCp1252(bytes) : s;
}

TIniDatei::TIniDatei(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EOrbanaError(QStringLiteral("Die Konfigurationsdatei \"%1\" konnte nicht gelesen werden (%2).")
                               .arg(fileName, FileErrorReason(f)));
    if (f.size() > kMaxFileSize)
        throw EOrbanaError(QStringLiteral("Die Konfigurationsdatei \"%1\" ist mit %2 Bytes zu groß für eine "
                                          "INI-Datei.")
                               .arg(fileName)
                               .arg(f.size()));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw EOrbanaError(QStringLiteral("Die Konfigurationsdatei \"%1\" konnte nicht gelesen werden (%2).")
                               .arg(fileName, FileErrorReason(f)));
    Parse(Decode(bytes));
}

TIniDatei TIniDatei::FromBytes(const QByteArray& bytes) {
    TIniDatei ini;
    ini.Parse(Decode(bytes));
    return ini;
}

static QString StripQuotes(const QString& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

void TIniDatei::Parse(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (QStringView line : QStringView(text).split(lineBreak)) {
        line = line.trimmed();
        if (line.isEmpty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const qsizetype end = line.indexOf(']');
            if (end > 0)
                lstSektionen.push_back({line.mid(1, end - 1).trimmed().toString(), {}});
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (lstSektionen.empty() || eq < 0)
            continue;
        QString value = StripQuotes(line.mid(eq + 1).trimmed().toString());
        value.truncate(kMaxValueLength);
        lstSektionen.back().Werte.emplace_back(line.left(eq).trimmed().toString(), value);
    }
}

const QString* TIniDatei::Find(const QString& section, const QString& key) const {
    // Only the first section and the first key of a name count.
    for (const TSektion& s : lstSektionen) {
        if (s.Name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        for (const auto& [k, v] : s.Werte) {
            if (k.compare(key, Qt::CaseInsensitive) == 0)
                return &v;
        }
        return nullptr;
    }
    return nullptr;
}

QString TIniDatei::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const QString* v = Find(section, key);
    return v ? *v : defaultValue;
}

int TIniDatei::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const QString s = ReadString(section, key, QString());
    if (s.size() > 2 && s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        const uint v = s.mid(2).toUInt(&ok, 16);
        return ok ? static_cast<int>(v) : defaultValue;
    }
    int v = defaultValue;
    return TryStrToInt(s, v) ? v : defaultValue;
}

bool TIniDatei::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TIniDatei::ReadFloat(const QString& section, const QString& key, double defaultValue) const {
    double v = defaultValue;
    return TryStrToFloat(ReadString(section, key, QString()), v) ? v : defaultValue;
}
