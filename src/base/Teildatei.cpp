#include "base/Teildatei.h"

#include "base/OrbanaError.h"
#include "base/SafeFile.h"

#include <QRandomGenerator>
#include <atomic>

std::filesystem::path ToFsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(path.toStdString());
#endif
}

QString PartName(const QString& target) {
    static const QString prozess = QString::number(QRandomGenerator::global()->generate(), 36);
    static std::atomic<unsigned> nummer{0};
    return target + QStringLiteral(".orbana-part-%1-%2").arg(prozess).arg(++nummer, 0, 36);
}

void ReplaceBy(const QString& partial, const QString& target) {
    std::error_code ec;
    std::filesystem::rename(ToFsPath(partial), ToFsPath(target), ec);
    if (ec)
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2).")
                               .arg(target, SystemErrorReason(ec)));
}
