#include "base/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace {
const struct {
    int code;
    const char* text;
} kKnownErrors[] = {
    {ENOSPC, "kein Speicherplatz mehr frei"},
#ifdef EDQUOT
    {EDQUOT, "das Speicherkontingent ist erschöpft"},
#endif
    {EFBIG, "die Datei ist zu groß"},
    {EACCES, "keine Berechtigung"},
    {EPERM, "keine Berechtigung"},
    {EROFS, "das Laufwerk ist schreibgeschützt"},
    {ENOENT, "die Datei oder der Ordner existiert nicht"},
    {EISDIR, "an dieser Stelle liegt ein Ordner"},
    {ENOTDIR, "ein Teil des Pfads ist kein Ordner"},
    {ENOTEMPTY, "der Ordner ist nicht leer"},
    {EXDEV, "Quelle und Ziel liegen auf verschiedenen Laufwerken"},
    {EIO, "Ein-/Ausgabefehler des Datenträgers"},
    {ENAMETOOLONG, "der Dateiname ist zu lang"},
    {EMFILE, "zu viele offene Dateien"},
};
} // namespace

QString SystemErrorReason(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        for (const auto& k : kKnownErrors) {
            if (ec.value() == k.code)
                return QString::fromUtf8(k.text);
        }
    }
    return QString::fromLocal8Bit(ec.message().c_str());
}

QString FileErrorReason(const QFileDevice& file) {
    // Qt passes the system's English text on; match it to say it in German.
    const QString system = file.errorString();
    for (const auto& k : kKnownErrors) {
        if (system == QString::fromLocal8Bit(std::strerror(k.code)))
            return QString::fromUtf8(k.text);
    }
    switch (file.error()) {
    case QFileDevice::NoError: return QStringLiteral("unbekannter Fehler");
    case QFileDevice::ReadError: return QStringLiteral("Lesefehler: ") + system;
    case QFileDevice::WriteError: return QStringLiteral("Schreibfehler: ") + system;
    case QFileDevice::OpenError: return QStringLiteral("Öffnen nicht möglich: ") + system;
    case QFileDevice::PermissionsError: return QStringLiteral("keine Berechtigung");
    case QFileDevice::ResourceError: return QStringLiteral("zu wenig Systemressourcen: ") + system;
    default: return system;
    }
}

static EOrbanaError NotWritten(const QString& fileName, const QString& reason) {
    return EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2). "
                                       "Die bisherige Datei bleibt unverändert.")
                            .arg(fileName, reason));
}

// A short write is retried with the rest, so the call that fails reports why.
static bool WriteAll(QFileDevice& f, const QByteArray& content) {
    qsizetype done = 0;
    while (done < content.size()) {
        const qint64 n = f.write(content.constData() + done, content.size() - done);
        if (n <= 0)
            return false;
        done += qsizetype(n);
    }
    return f.flush();
}

// The folder refused the temporary file: rewrite the file itself and put the
// old bytes back when that fails.
static void RewriteInPlace(const QString& fileName, const QByteArray& content) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw NotWritten(fileName, FileErrorReason(f));
    const QByteArray previous = f.readAll();
    f.close();
    // Unbuffered, so the failing write itself carries the system's reason.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw NotWritten(fileName, FileErrorReason(f));
    if (WriteAll(f, content))
        return;
    const QString reason = FileErrorReason(f);
    f.close();
    QFile restore(fileName);
    if (restore.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) && WriteAll(restore, previous))
        throw NotWritten(fileName, reason);
    throw EDateiBeschaedigt(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2). Die bisherige "
                                           "Fassung konnte nicht zurückgeschrieben werden; die Datei ist jetzt "
                                           "unvollständig.")
                                .arg(fileName, reason));
}

void WriteFileSafely(const QString& fileName, const QByteArray& content) {
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        const QFileInfo info(fileName);
        if (info.isFile() && info.isWritable())
            return RewriteInPlace(fileName, content);
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht zum Schreiben geöffnet werden (%2).")
                               .arg(fileName, FileErrorReason(f)));
    }
    if (!WriteAll(f, content)) {
        const QString reason = FileErrorReason(f);
        f.cancelWriting();
        throw NotWritten(fileName, reason);
    }
    if (!f.commit())
        throw NotWritten(fileName, FileErrorReason(f));
}
